#pragma once

namespace platform {

// Shows the busy pointer for its lifetime, so that every path out of a long operation restores it. With `show`
// false it does nothing: for work that is known to be quick, where loading the pointer's picture would cost more.
// The pointer belongs to the user interface, which installs how it is shown (platform/widgets/BusyPointer.h); until
// then, as in a program without a window, a BusyCursor does nothing.
class BusyCursor {
public:
    // Called with true when the first busy pointer is wanted, with false when the last one ends.
    using Handler = void (*)(bool busy);
    static void setHandler(Handler handler);

    explicit BusyCursor(bool show = true);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    Handler m_shownBy = nullptr;
};

} // namespace platform
