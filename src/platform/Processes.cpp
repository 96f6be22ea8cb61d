#include "Processes.h"

#include "FreeTdsConfig.h"
#include "Log.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

bool protectProcessMemory(QString* error)
{
    const rlimit noCoreFile{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCoreFile) != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    return true;
}

PosixProcesses::PosixProcesses(std::chrono::milliseconds gracePeriod, QObject* parent)
    : QObject(parent)
    , m_gracePeriod(gracePeriod)
{
}

PosixProcesses::~PosixProcesses()
{
    // Children that still run are left alone (finishEnding is the owner's to call); the launcher never waits for a
    // module it has not asked to end.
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

    // The launcher's own environment, unless it has changed FREETDSCONF for itself.
    const std::optional<QList<QByteArray>> ownEnvironment = environmentForChildren();
    std::vector<char*> environment;
    if (ownEnvironment) {
        for (const QByteArray& entry : *ownEnvironment)
            environment.push_back(const_cast<char*>(entry.constData()));
        environment.push_back(nullptr);
    }
    pid_t pid = 0;
    const int rc =
        posix_spawn(&pid, path.constData(), &actions, &attributes, argv, ownEnvironment ? environment.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        // The argument is never logged: it carries the database login and password.
        qCWarning(lcModules).noquote() << "cannot start" << program << "-" << systemError(rc);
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
    m_running.insert(handle, Child{pidfd, pid, program, notifier, std::nullopt, false});
    qCInfo(lcModules).noquote() << "started" << program << "pid" << pid;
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
        if (info.si_code == CLD_EXITED)
            qCInfo(lcModules).noquote() << child.program << "pid" << child.pid << "ended, exit code" << info.si_status;
        else
            qCInfo(lcModules).noquote() << child.program << "pid" << child.pid << "ended by signal" << info.si_status;
        child.notifier->setEnabled(false);
        child.notifier->deleteLater();
        ::close(child.pidfd);
    }
}

void PosixProcesses::endAll(const QList<ProcessHandle>& handles)
{
    const auto killAt = std::chrono::steady_clock::now() + m_gracePeriod;
    QList<ProcessHandle> asked;
    for (const ProcessHandle handle : handles) {
        const auto it = m_running.find(handle);
        // A program asked before keeps its first deadline.
        if (it == m_running.end() || it->killAt)
            continue;
        pidfdSendSignal(it->pidfd, SIGTERM);
        qCDebug(lcModules).noquote() << "asked" << it->program << "pid" << it->pid << "to end";
        it->killAt = killAt;
        asked << handle;
    }
    // A program that ignores SIGTERM would keep the previous user's login and database connection after a log-out.
    if (!asked.isEmpty())
        QTimer::singleShot(m_gracePeriod, this, [this, asked] { killThoseLeft(asked); });
}

void PosixProcesses::killThoseLeft(const QList<ProcessHandle>& handles)
{
    // An ended program is reaped and gone from the list; its handle is never given out again.
    for (const ProcessHandle handle : handles) {
        const auto it = m_running.find(handle);
        if (it == m_running.end() || it->killed)
            continue;
        pidfdSendSignal(it->pidfd, SIGKILL);
        it->killed = true;
        qCWarning(lcModules).noquote() << it->program << "pid" << it->pid << "did not end when asked: killed";
    }
}

void PosixProcesses::finishEnding()
{
    using Clock = std::chrono::steady_clock;
    // A killed process is gone at once, unless it hangs in the kernel; such a one is not waited for any longer.
    constexpr std::chrono::milliseconds kAfterKill{500};
    Clock::time_point giveUpAt = Clock::now() + kAfterKill;
    for (;;) {
        const Clock::time_point now = Clock::now();
        std::vector<pollfd> waiting;
        QList<ProcessHandle> handles;
        std::optional<Clock::time_point> nextKill;
        for (auto it = m_running.begin(); it != m_running.end(); ++it) {
            if (!it->killAt)
                continue;
            if (!it->killed && *it->killAt <= now) {
                pidfdSendSignal(it->pidfd, SIGKILL);
                it->killed = true;
                giveUpAt = std::max(giveUpAt, now + kAfterKill);
            }
            if (!it->killed)
                nextKill = std::min(nextKill.value_or(Clock::time_point::max()), *it->killAt);
            waiting.push_back(pollfd{it->pidfd, POLLIN, 0});
            handles << it.key();
        }
        if (waiting.empty() || (!nextKill && now >= giveUpAt))
            return;
        const Clock::time_point wakeAt = nextKill.value_or(giveUpAt);
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
        if (::poll(waiting.data(), waiting.size(), int(std::max<qint64>(timeout, 0))) < 0 && errno != EINTR)
            return;
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].revents != 0)
                reap(handles.at(qsizetype(i)));
        }
    }
}

qint64 PosixProcesses::processId(ProcessHandle handle) const
{
    return m_running.value(handle).pid;
}

} // namespace platform
