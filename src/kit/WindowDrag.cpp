#include "WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace kit {

WindowDrag::WindowDrag(QWidget& window)
    : m_window(window)
{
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
    if (m_state == State::Pressed) {
        // Qt hands the move over as one of the left button on X11, and window managers end it when that button is
        // released: a drag with another button stays the window's own.
        QWindow* handle = m_window.windowHandle();
        const bool bySystem = m_button == Qt::LeftButton && handle && handle->startSystemMove();
        m_state = bySystem ? State::MovedBySystem : State::MovedByProgram;
    }
    if (m_state == State::MovedByProgram)
        m_window.move(m_window.pos() + (event.position() - m_start).toPoint());
}

void WindowDrag::release()
{
    m_state = State::Idle;
}

} // namespace kit
