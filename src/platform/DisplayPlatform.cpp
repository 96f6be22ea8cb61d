/*
 * Picks Qt's platform before the application starts and explains the choice for the log
 * afterwards. chooseDisplayPlatform() puts displayPlatformFor()'s answer into QT_QPA_PLATFORM, and
 * describeDisplayPlatform() is given that answer back to tell the launcher's choice from the
 * user's or Qt's.
 */
#include "DisplayPlatform.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace platform {

QByteArray displayPlatformFor(const QByteArray& requestedPlatform, const QByteArray& display)
{
    // A platform the user asked for is never overridden, and without DISPLAY there is no X display
    // to use.
    if (!requestedPlatform.isEmpty() || display.isEmpty())
        return {};
    return "xcb";
}

QByteArray chooseDisplayPlatform()
{
    const QByteArray platform = displayPlatformFor(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    return platform;
}

QString describeDisplayPlatform(const QString& platformName, const QByteArray& chosenByLauncher)
{
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    // Only -platform can make Qt run on something other than what the launcher put in the
    // environment.
    if (!chosenByLauncher.isEmpty() && platformName != QString::fromLatin1(chosenByLauncher))
        return u"%1 (as -platform on the command line asks)"_s.arg(platformName);
    if (!chosenByLauncher.isEmpty()) {
        QString reason = u"chosen by the launcher: DISPLAY %1 is set"_s.arg(qEnvironmentVariable("DISPLAY"));
        if (!wayland.isEmpty())
            reason += u", Wayland display %1 too"_s.arg(wayland);
        return u"%1 (%2)"_s.arg(platformName, reason);
    }
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return u"%1 (as QT_QPA_PLATFORM asks)"_s.arg(platformName);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return u"%1 (Qt's own choice: no DISPLAY)"_s.arg(platformName);
    return u"%1 (Qt's own choice)"_s.arg(platformName);
}

} // namespace platform
