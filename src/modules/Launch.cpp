/*
 * Checks that the module's program file exists, then tries to bring a window of the module to the
 * front, and only when none is found starts the program detached. The outcome goes back in a
 * LaunchResult. The file check comes first, so a module whose program file is missing reports a
 * failure even while a window of it is open.
 */
#include "Launch.h"

#include "Catalogue.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/WindowFinder.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace modules {

LaunchResult RunModule(const QString& programDir, const QString& name, const QString& commandLine,
                       platform::WindowFinder& windows, platform::Processes& processes)
{
    // It starts as Failed with handle 0, so each early return below reports a failure unless it
    // sets the outcome.
    LaunchResult result;
    const QString program = moduleProgramPath(programDir, name);
    if (!platform::isFile(program)) {
        qCWarning(lcModules).noquote() << "no program file for" << name << "-" << program;
        result.message = u"找不到模块程序 "_s + QDir::toNativeSeparators(program);
        return result;
    }
    // Activation is tried before starting, so a module that is already running is not started a
    // second time.
    if (windows.activate(name)) {
        qCInfo(lcModules).noquote() << name << "runs already: its window brought to the front";
        result.outcome = LaunchResult::Activated;
        return result;
    }
    QString error;
    result.handle = processes.startDetached(program, commandLine, programDir, &error);
    // A handle of 0 means the start failed, and the error text from startDetached is added to the
    // user's message.
    if (result.handle == 0) {
        result.message = u"无法启动模块程序 "_s + QDir::toNativeSeparators(program) + u"："_s + error;
        return result;
    }
    qCInfo(lcModules).noquote() << "module" << name << "started";
    result.outcome = LaunchResult::Started;
    return result;
}

} // namespace modules
