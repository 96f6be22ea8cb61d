#pragma once

namespace platform {

// Shows the busy pointer for its lifetime, so that every path out of a long operation restores it.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_set = false;
};

} // namespace platform
