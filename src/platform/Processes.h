#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class QSocketNotifier;

namespace platform {

// A started program. Behind it lies a pidfd, which keeps naming that one process even after its id is reused; the
// handle itself is a number that is never given out twice, so once the program has ended, been reaped and its
// pidfd closed, the handle names nothing any more, whatever the descriptor's number comes to name.
// 0 means "none", as for a tile whose module was never started.
using ProcessHandle = int;

class Processes {
public:
    virtual ~Processes() = default;
    // Starts the program detached with exactly one argument (no shell), in the given working directory.
    virtual ProcessHandle startDetached(const QString& program, const QString& argument,
                                        const QString& workingDirectory, QString* error = nullptr) = 0;
    // Ends the programs, which cannot refuse: SIGTERM to each at once, and SIGKILL to those still running after one
    // grace period for all of them together. Does not wait. Handles of 0 or of ended processes are ignored.
    virtual void endAll(const QList<ProcessHandle>& handles) = 0;
};

// How long a module program has to end on SIGTERM (to save its work and close its database connection) before it is
// killed.
inline constexpr std::chrono::milliseconds kEndingGracePeriod{3000};

// Makes this process non-dumpable and gives it no core file, so that neither a core dump nor a tracer of the same
// user reads the passwords it holds. Children start dumpable again, but inherit the core file limit of 0.
bool protectProcessMemory(QString* error = nullptr);

class PosixProcesses : public QObject, public Processes {
public:
    explicit PosixProcesses(std::chrono::milliseconds gracePeriod = kEndingGracePeriod, QObject* parent = nullptr);
    ~PosixProcesses() override;

    ProcessHandle startDetached(const QString& program, const QString& argument, const QString& workingDirectory,
                                QString* error = nullptr) override;
    void endAll(const QList<ProcessHandle>& handles) override;
    // Before the launcher itself ends: waits for the programs that endAll is ending, no longer than what is left of
    // their grace period, kills those still running then, and reaps them.
    void finishEnding();

    // The process id of a child that has not been reaped yet; 0 for any other handle.
    qint64 processId(ProcessHandle handle) const;

private:
    struct Child {
        int pidfd = -1;
        qint64 pid = 0;
        QString program;
        QSocketNotifier* notifier = nullptr;
        std::optional<std::chrono::steady_clock::time_point> killAt; // set once endAll has asked it to end
        bool killed = false;
    };

    void reap(ProcessHandle handle);
    void killThoseLeft(const QList<ProcessHandle>& handles);

    // Started children, reaped as soon as they end so that none stays a zombie and no pidfd stays open.
    QHash<ProcessHandle, Child> m_running;
    ProcessHandle m_next = 1;
    std::chrono::milliseconds m_gracePeriod;
};

} // namespace platform
