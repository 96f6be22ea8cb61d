#include "Processes.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

PosixProcesses::PosixProcesses(QObject* parent)
    : QObject(parent)
{
}

PosixProcesses::~PosixProcesses()
{
    // Children that still run are left alone; the launcher never waits for a module.
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
        delete it->notifier;
        ::close(it->pidfd);
    }
}

ProcessHandle PosixProcesses::startDetached(const QString& program, const QString& argument,
                                            const QString& workingDirectory, QString* error)
{
    const QByteArray path = QFile::encodeName(program);
    const QByteArray arg = argument.toUtf8();
    const QByteArray dir = QFile::encodeName(workingDirectory);
    char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(arg.constData()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child gets its own process group, so a Ctrl+C in the launcher's terminal does not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        if (error)
            *error = systemError(rc);
        return 0;
    }

    // The child cannot be reaped before this call (only this object waits for it), so its id is still its own.
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) {
        const int code = errno;
        ::waitpid(pid, nullptr, WNOHANG);
        if (error)
            *error = systemError(code);
        return 0;
    }
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    const ProcessHandle handle = m_next++;
    auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, handle] { reap(handle); });
    m_running.insert(handle, Child{pidfd, pid, notifier});
    return handle;
}

void PosixProcesses::reap(ProcessHandle handle)
{
    const auto it = m_running.constFind(handle);
    if (it == m_running.cend())
        return;
    siginfo_t info{};
    if (::waitid(P_PIDFD, id_t(it->pidfd), &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0) {
        // The ended process gives its descriptor back; the notifier goes first, as it watches that descriptor.
        const Child child = m_running.take(handle);
        child.notifier->setEnabled(false);
        child.notifier->deleteLater();
        ::close(child.pidfd);
    }
}

void PosixProcesses::terminate(ProcessHandle handle)
{
    if (const auto it = m_running.constFind(handle); it != m_running.cend())
        pidfdSendSignal(it->pidfd, SIGTERM);
}

qint64 PosixProcesses::processId(ProcessHandle handle) const
{
    return m_running.value(handle).pid;
}

ProcessHandle FakeProcesses::startDetached(const QString& program, const QString& argument,
                                           const QString& workingDirectory, QString* error)
{
    if (!failWith.isEmpty()) {
        if (error)
            *error = failWith;
        return 0;
    }
    started << Start{program, argument, workingDirectory};
    return m_next++;
}

} // namespace platform
