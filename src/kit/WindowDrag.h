#pragma once

#include <QPointF>
#include <Qt>
#include <functional>

class QMouseEvent;
class QWidget;

namespace kit {

// Moving a borderless window by a mouse button held down on its background. At the first movement with the left
// button held, the window system is asked to move the window (QWindow::startSystemMove()): the window manager on X11,
// XWayland's or the compositor on Wayland, where a program cannot place its window itself. It then follows the
// pointer until the button is released, and the release goes to the window system, not to the window. Where the
// platform cannot (an X server without a window manager, the offscreen platform), and with any other button, the
// window follows the pointer by move() until the release.
//
// A press alone starts nothing: a click on the background is no drag, and a window manager given the pointer for it
// would hold it until the next release. At the first movement the window first catches up with the pointer: the
// window system moves it on from where the pointer is then, so the point grabbed stays under the pointer.
class WindowDrag {
public:
    enum class State {
        Idle,           // no button held on the background
        Pressed,        // a button went down, the pointer has not moved since
        MovedBySystem,  // the window system moves the window
        MovedByProgram, // the window follows the pointer by move()
    };

    // How the window system is asked to move the window: true when it will.
    using SystemMove = std::function<bool(QWidget&)>;
    static bool askWindowSystem(QWidget& window);

    explicit WindowDrag(QWidget& window, SystemMove systemMove = askWindowSystem);

    void press(const QMouseEvent& event);
    void move(const QMouseEvent& event);
    void release();

    State state() const { return m_state; }

private:
    QWidget& m_window;
    SystemMove m_systemMove;
    State m_state = State::Idle;
    // Where the button went down, in the window's coordinates: the window follows the pointer from there.
    QPointF m_start;
    Qt::MouseButton m_button = Qt::NoButton;
};

} // namespace kit
