#pragma once

#include "modules/Launch.h"
#include "platform/Processes.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {
class WindowFinder;
}

namespace modules {

// The module programs started in this session, by module, with the handles of their processes: it starts a module
// or brings the window of one that runs to the front, and ends them all at the log-out and when the program ends.
// A module started again while its window cannot be found (it has none yet, or was closed and started anew) keeps
// every handle, so that ending them all reaches each of its processes.
class RunningModules {
public:
    RunningModules(platform::Processes& processes, platform::WindowFinder& windows, QString programDir);

    // Brings the module's window to the front when it has one, or starts ‹program directory›/‹name›.EXE with the
    // command line as its one argument and keeps the handle. A failure is returned for the caller to show.
    LaunchResult run(const QString& name, const QString& commandLine);

    // The modules started since they were last ended, in the order of their first start.
    QStringList modules() const;
    bool isEmpty() const { return m_started.isEmpty(); }
    // The handles of a module's processes, oldest first; none for a module not started.
    QList<platform::ProcessHandle> handles(const QString& name) const;
    // The handle of a module's latest start, 0 for a module not started.
    platform::ProcessHandle handle(const QString& name) const;

    // Asks every started module to end (killed when it does not end within the grace period; nothing waits here)
    // and forgets them.
    void endAll();

private:
    struct Started {
        QString name;
        QList<platform::ProcessHandle> handles;
    };
    const Started* find(const QString& name) const;

    platform::Processes& m_processes;
    platform::WindowFinder& m_windows;
    QString m_programDir;
    QList<Started> m_started; // a handful: a list searched by name is as quick as a hash, and keeps the order
};

} // namespace modules
