/*
 * Wraps RunModule with a record of this session's starts. Each successful start adds its process
 * handle under the module's name, and names keep the order of their first start. Activation and
 * failure record nothing. Look-ups scan the list by name, and endAll passes every handle to
 * Processes in one call, then forgets them.
 */
#include "RunningModules.h"

#include "platform/Log.h"

namespace modules {

RunningModules::RunningModules(platform::Processes& processes, platform::WindowFinder& windows, QString programDir)
    : m_processes(processes)
    , m_windows(windows)
    , m_programDir(std::move(programDir))
{
}

LaunchResult RunningModules::run(const QString& name, const QString& commandLine)
{
    LaunchResult result = RunModule(m_programDir, name, commandLine, m_windows, m_processes);
    // Only a newly started process has a handle to keep; Activated and Failed leave the record
    // unchanged.
    if (result.outcome != LaunchResult::Started)
        return result;
    for (Started& started : m_started) {
        // A repeated start, made because no window was found, adds its handle to the earlier ones
        // instead of replacing them.
        if (started.name == name) {
            started.handles << result.handle;
            return result;
        }
    }
    // A first start appends a new entry, which fixes the module's place in modules().
    m_started.append({name, {result.handle}});
    return result;
}

const RunningModules::Started* RunningModules::find(const QString& name) const
{
    for (const Started& started : m_started) {
        if (started.name == name)
            return &started;
    }
    return nullptr;
}

QStringList RunningModules::modules() const
{
    QStringList names;
    names.reserve(m_started.size());
    for (const Started& started : m_started)
        names << started.name;
    return names;
}

QList<platform::ProcessHandle> RunningModules::handles(const QString& name) const
{
    const Started* started = find(name);
    return started ? started->handles : QList<platform::ProcessHandle>();
}

platform::ProcessHandle RunningModules::handle(const QString& name) const
{
    const Started* started = find(name);
    // Each entry is created holding one handle, so the last handle belongs to the latest start.
    return started ? started->handles.constLast() : 0;
}

void RunningModules::endAll()
{
    // With nothing started, neither the log line nor the call to Processes happens.
    if (m_started.isEmpty())
        return;
    QList<platform::ProcessHandle> handles;
    for (const Started& started : std::as_const(m_started))
        handles << started.handles;
    qCInfo(lcModules).noquote() << "ending" << handles.size() << "module processes";
    // A handle of a process that has ended meanwhile is ignored there.
    m_processes.endAll(handles);
    // The record is cleared straight after the hand-off; nothing here waits for the processes to
    // end.
    m_started.clear();
}

} // namespace modules
