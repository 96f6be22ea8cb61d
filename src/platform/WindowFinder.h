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
// _NET_ACTIVE_WINDOW (weston's, on a Wayland desktop, ignores that: there it is mapped anew, see
// x11ActivatesOnlyWhenMapped()); without one it is mapped, raised and given the input focus. The windows looked at
// are those of the manager's client list; a manager without one (weston's) has each in a frame, a child of the root.
// Without an X server (no DISPLAY, or a Wayland-only session) nothing is ever found.
class X11WindowFinder : public WindowFinder {
public:
    bool activate(const QString& title) override;
};

// Whether an X server answers on the display DISPLAY names: without one the launcher cannot open its window there.
bool x11DisplayAnswers();

// Whether the window manager of the X display brings a window to the front only when it maps it: weston's for
// XWayland lists _NET_ACTIVE_WINDOW as supported but ignores the request, and gives the focus back to its own choice
// when a program takes it. False without an X server or a window manager.
bool x11ActivatesOnlyWhenMapped();
// For such a window manager: the top-level X window is unmapped and mapped again, and the manager maps it anew, on
// top and active. False when the request could not be sent.
bool remapX11Window(quint32 window);

} // namespace platform
