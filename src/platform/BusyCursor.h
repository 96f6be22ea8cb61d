#pragma once

namespace platform {

// Shows the busy pointer for its lifetime, so that every path out of a long operation restores it. With `show`
// false it does nothing: for work that is known to be quick, where loading the pointer's picture would cost more.
class BusyCursor {
public:
    explicit BusyCursor(bool show = true);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_set = false;
};

} // namespace platform
