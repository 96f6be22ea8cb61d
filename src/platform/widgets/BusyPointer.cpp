/*
 * Turns each BusyCursor notice into Qt's override cursor: the wait pointer while busy, and the
 * earlier pointer back after.
 */
#include "BusyPointer.h"

#include "platform/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform {

void installBusyPointer()
{
    BusyCursor::setHandler([](bool busy) {
        // A console-only application has no pointer, so notices are ignored there.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        if (busy)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::restoreOverrideCursor();
    });
}

} // namespace platform
