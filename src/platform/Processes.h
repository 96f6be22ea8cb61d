#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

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
    // Asks the process to end (SIGTERM) and does not wait. A handle of 0 or of an ended process is ignored.
    virtual void terminate(ProcessHandle handle) = 0;
};

class PosixProcesses : public QObject, public Processes {
public:
    explicit PosixProcesses(QObject* parent = nullptr);
    ~PosixProcesses() override;

    ProcessHandle startDetached(const QString& program, const QString& argument, const QString& workingDirectory,
                                QString* error = nullptr) override;
    void terminate(ProcessHandle handle) override;

    // The process id of a child that has not been reaped yet; 0 for any other handle.
    qint64 processId(ProcessHandle handle) const;

private:
    struct Child {
        int pidfd = -1;
        qint64 pid = 0;
        QSocketNotifier* notifier = nullptr;
    };

    void reap(ProcessHandle handle);

    // Started children, reaped as soon as they end so that none stays a zombie and no pidfd stays open.
    QHash<ProcessHandle, Child> m_running;
    ProcessHandle m_next = 1;
};

class FakeProcesses : public Processes {
public:
    struct Start {
        QString program;
        QString argument;
        QString workingDirectory;
    };

    ProcessHandle startDetached(const QString& program, const QString& argument, const QString& workingDirectory,
                                QString* error = nullptr) override;
    void terminate(ProcessHandle handle) override { terminated << handle; }

    QList<Start> started;
    QList<ProcessHandle> terminated;
    QString failWith; // when set, every start fails with this text

private:
    ProcessHandle m_next = 100;
};

} // namespace platform
