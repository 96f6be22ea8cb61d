#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace platform {

namespace {

constexpr QByteArrayView kActivate = "activate\n";
constexpr QByteArrayView kAnswer = "ok\n";
// A request is one short line: a peer that sends more, or nothing for this long, is dropped.
constexpr qsizetype kLongestRequest = 64;
constexpr auto kRequestTimeout = 2000ms;
// How often a later start looks again while the first launcher is not yet (or no longer) listening.
constexpr auto kRetryInterval = 50ms;

QString systemError(const char* what)
{
    return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

bool socketAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.size() >= qsizetype(sizeof(address->sun_path)))
        return false;
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, encoded.constData(), encoded.size());
    return true;
}

qint64 millisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

// Writes all of `data` to a non-blocking socket before the deadline.
bool sendAll(int fd, QByteArrayView data, std::chrono::steady_clock::time_point deadline)
{
    while (!data.isEmpty()) {
        const ssize_t written = ::send(fd, data.data(), size_t(data.size()), MSG_NOSIGNAL);
        if (written > 0) {
            data = data.sliced(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd waiting{fd, POLLOUT, 0};
        const qint64 left = millisecondsLeft(deadline);
        if (left <= 0 || ::poll(&waiting, 1, int(left)) < 0)
            return false;
    }
    return true;
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance(defaultDirectory(), currentDisplay(), parent)
{
}

SingleInstance::SingleInstance(const QString& directory, const QString& display, QObject* parent)
    : QObject(parent)
    , m_directory(directory)
{
    const QString name = u"clmis-%1-%2"_s.arg(::getuid()).arg(display);
    m_lockPath = directory + u'/' + name + u".lock"_s;
    m_socketPath = directory + u'/' + name + u".socket"_s;
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::defaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime);
    return u"/tmp/clmis-%1"_s.arg(::getuid());
}

QString SingleInstance::currentDisplay()
{
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return u"none"_s;
    // "localhost:10.0" or ":1" as they are; a path-like display (a launchd socket) must not reach into directories.
    for (QChar& c : display) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u':' && c != u'-' && c != u'_')
            c = u'_';
    }
    return display;
}

bool SingleInstance::prepareDirectory()
{
    const QByteArray path = QFile::encodeName(m_directory);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        // $XDG_RUNTIME_DIR of a test or a script may name a directory not made yet; its parents are the user's.
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(m_directory).path()) || ::mkdir(path.constData(), 0700) != 0) {
            m_error = systemError("cannot create ") + u" (%1)"_s.arg(m_directory);
            return false;
        }
    }
    // Whoever may write into the directory may replace the socket and answer in the launcher's place: it must be
    // the user's own and closed to the others (a directory under /tmp might have been made by another user first).
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        m_error = systemError("cannot examine ") + u" (%1)"_s.arg(m_directory);
        return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 022) != 0) {
        m_error = u"%1 is not a directory of this user that only the user may write to"_s.arg(m_directory);
        return false;
    }
    return true;
}

bool SingleInstance::tryLock()
{
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // The process id is only for the log of a later start; the lock itself is the flock().
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(m_lockFd, 0) != 0 || ::pwrite(m_lockFd, pid.constData(), size_t(pid.size()), 0) != pid.size())
        m_error = systemError("cannot write the process id into the lock file");
    return true;
}

bool SingleInstance::listen()
{
    sockaddr_un address{};
    if (!socketAddress(m_socketPath, &address)) {
        m_error = u"the socket path is too long: %1"_s.arg(m_socketPath);
        return false;
    }
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0) {
        m_error = systemError("cannot create a socket");
        return false;
    }
    // This process holds the lock: a socket file there is one that a killed launcher left behind.
    ::unlink(address.sun_path);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listenFd, 8) != 0) {
        m_error = systemError("cannot listen on ") + u" (%1)"_s.arg(m_socketPath);
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_listenNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

SingleInstance::Role SingleInstance::start(std::chrono::milliseconds patience)
{
    if (m_lockFd >= 0)
        return Role::Unavailable;
    if (!prepareDirectory())
        return Role::Unavailable;
    sockaddr_un address{};
    if (!socketAddress(m_socketPath, &address)) {
        m_error = u"the socket path is too long: %1"_s.arg(m_socketPath);
        return Role::Unavailable;
    }
    m_lockFd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        m_error = systemError("cannot open ") + u" (%1)"_s.arg(m_lockPath);
        return Role::Unavailable;
    }

    const auto deadline = std::chrono::steady_clock::now() + patience;
    Role role = Role::NoAnswer;
    for (;;) {
        m_error = u"the launcher that holds %1 did not answer"_s.arg(m_lockPath);
        if (tryLock()) {
            if (listen()) {
                m_error.clear();
                return Role::Primary;
            }
            role = Role::Unavailable;
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = systemError("cannot lock ") + u" (%1)"_s.arg(m_lockPath);
            role = Role::Unavailable;
            break;
        }
        char pid[32] = {};
        if (::pread(m_lockFd, pid, sizeof(pid) - 1, 0) > 0)
            m_holderPid = QByteArray(pid).trimmed().toLongLong();
        const Request request = askHolder(std::chrono::milliseconds(qMax<qint64>(millisecondsLeft(deadline), 0)));
        if (request == Request::Answered) {
            role = Role::HandedOver;
            m_error.clear();
            break;
        }
        // Not listening: the first launcher is starting and has not reached its socket yet, or it is ending.
        if (request == Request::Failed || millisecondsLeft(deadline) <= 0)
            break;
        std::this_thread::sleep_for(kRetryInterval);
    }
    ::close(m_lockFd);
    m_lockFd = -1;
    return role;
}

SingleInstance::Request SingleInstance::askHolder(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sockaddr_un address{};
    socketAddress(m_socketPath, &address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Request::Failed;
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // No socket file, or one that nobody listens on: a start or an end in progress. A full backlog (EAGAIN)
        // is a launcher that is busy, which is worth a second try as well.
        return errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN ? Request::NotListening : Request::Failed;
    }
    if (!sendAll(fd, kActivate, deadline))
        return Request::Failed;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kLongestRequest) {
        pollfd waiting{fd, POLLIN, 0};
        const qint64 left = millisecondsLeft(deadline);
        if (left <= 0 || ::poll(&waiting, 1, int(left)) <= 0)
            return Request::Failed;
        char buffer[kLongestRequest];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got == 0)
            return Request::Failed;
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return Request::Failed;
        if (got > 0)
            answer.append(buffer, got);
    }
    return answer == kAnswer ? Request::Answered : Request::Failed;
}

void SingleInstance::acceptConnections()
{
    for (;;) {
        const int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
            return;
        // The directory is the user's alone; the peer's credentials make sure of it all the same.
        ucred peer{};
        socklen_t length = sizeof(peer);
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
            ::close(connection);
            continue;
        }
        serve(connection);
    }
}

void SingleInstance::serve(int connection)
{
    auto* notifier = new QSocketNotifier(connection, QSocketNotifier::Read, this);
    auto* timeout = new QTimer(notifier);
    auto request = std::make_shared<QByteArray>();
    auto open = std::make_shared<bool>(true);
    const auto drop = [notifier, timeout, connection, open] {
        // Once only: the number may name another descriptor after the close.
        if (!std::exchange(*open, false))
            return;
        timeout->stop();
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(connection);
    };
    connect(timeout, &QTimer::timeout, notifier, drop);
    timeout->start(kRequestTimeout);
    connect(notifier, &QSocketNotifier::activated, this, [this, connection, request, drop] {
        char buffer[kLongestRequest];
        const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            drop();
            return;
        }
        request->append(buffer, got);
        if (!request->contains('\n')) {
            if (request->size() >= kLongestRequest)
                drop();
            return;
        }
        const bool activate = *request == kActivate;
        if (activate)
            sendAll(connection, kAnswer, std::chrono::steady_clock::now() + 200ms);
        drop();
        if (activate)
            Q_EMIT activationRequested();
    });
}

void SingleInstance::release()
{
    if (m_listenNotifier) {
        delete m_listenNotifier;
        m_listenNotifier = nullptr;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        // Before the lock goes: once it is free, the socket file may already be the next launcher's.
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

} // namespace platform
