#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Finds a running program's main window by its title and brings it to the front.
class WindowFinder {
public:
    virtual ~WindowFinder() = default;
    // Looks for a top-level window whose title is exactly `title` and activates it. False when there is none.
    virtual bool activate(const QString& title) = 0;
};

// X11 through xcb: the title is _NET_WM_NAME, else WM_NAME. With a window manager the window is activated through
// _NET_ACTIVE_WINDOW; without one it is mapped, raised and given the input focus. Without an X server (no DISPLAY,
// or a Wayland-only session) nothing is ever found.
class X11WindowFinder : public WindowFinder {
public:
    bool activate(const QString& title) override;
};

} // namespace platform
