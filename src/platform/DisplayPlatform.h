#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Which of Qt's platforms the launcher runs on. Finding a module's window, bringing the running launcher to the front
// and the window manager's moving of the window all speak X11, so wherever an X display is named (DISPLAY) the
// launcher takes Qt's X11 platform, xcb: on an X11 desktop that is what Qt takes anyway, on a Wayland desktop it runs
// through XWayland. A platform the user named (QT_QPA_PLATFORM, or -platform on the command line) is kept.
//
// The choice is made in the environment, so the module programs the launcher starts inherit it: a module that is a Qt
// program runs on XWayland as well, and its window can be found and brought to the front. Other programs do not read
// the variable.

// The platform to set for these values of QT_QPA_PLATFORM and DISPLAY: "xcb" where DISPLAY names a display and
// QT_QPA_PLATFORM is empty or unset (Qt reads an empty one as unset), else nothing (empty).
QByteArray displayPlatformFor(const QByteArray& requestedPlatform, const QByteArray& display);

// Sets QT_QPA_PLATFORM as displayPlatformFor() says; called before the QGuiApplication is made. Returns what it set,
// empty when it left Qt's own choice alone.
QByteArray chooseDisplayPlatform();

// For the log, once Qt has started: the platform Qt runs on and why, e.g. "xcb (chosen by the launcher: DISPLAY :0
// is set, Wayland display wayland-0 too)" or "wayland (as QT_QPA_PLATFORM asks)".
QString describeDisplayPlatform(const QString& platformName, const QByteArray& chosenByLauncher);

} // namespace platform
