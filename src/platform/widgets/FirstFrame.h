#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace platform {

// Calls `shown` once, after a top-level window has painted its first frame: the point at which the user sees it. The
// window's own paint event comes first in a repaint pass, its children's follow in the same pass, and the pass ends by
// handing the frame to the display; a call queued during the window's paint event runs after all of that. Used where a
// program must know that its window is really on the screen (the start-up benchmark, the demo's screenshot). Header
// only, so that the benchmark's bare window can use it without linking the launcher's core.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget* window, std::function<void()> shown)
        : QObject(window)
        , m_shown(std::move(shown))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                const std::function<void()> shown = std::move(m_shown);
                deleteLater();
                shown();
            });
        }
        return false;
    }

private:
    std::function<void()> m_shown;
};

} // namespace platform
