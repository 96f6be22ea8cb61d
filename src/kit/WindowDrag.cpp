#include "WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace kit {

WindowDrag::WindowDrag(QWidget& window, SystemMove systemMove)
    : m_window(window)
    , m_systemMove(std::move(systemMove))
{
}

bool WindowDrag::askWindowSystem(QWidget& window)
{
    QWindow* handle = window.windowHandle();
    return handle && handle->startSystemMove();
}

void WindowDrag::press(const QMouseEvent& event)
{
    // A press that finds a drag going: the release of the window system's move never reached the window.
    m_state = State::Pressed;
    m_start = event.position();
    m_button = event.button();
}

void WindowDrag::move(const QMouseEvent& event)
{
    if (m_state != State::Pressed && m_state != State::MovedByProgram)
        return;
    m_window.move(m_window.pos() + (event.position() - m_start).toPoint());
    if (m_state == State::Pressed) {
        // Qt hands the move over as one of the left button on X11, and window managers end it when that button is
        // released: a drag with another button stays the window's own.
        const bool bySystem = m_button == Qt::LeftButton && m_systemMove(m_window);
        m_state = bySystem ? State::MovedBySystem : State::MovedByProgram;
    }
}

void WindowDrag::release()
{
    m_state = State::Idle;
}

} // namespace kit
