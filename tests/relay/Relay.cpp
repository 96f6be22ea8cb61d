/*
 * Relays loopback TCP connections to a target port on a thread of its own, holding each piece it
 * reads for a fixed delay before writing it on. Each accepted client gets a fresh connection to
 * the target, and the two sockets become a Pair of Directions whose queues of timed Pieces are
 * flushed once they are due. One poll loop watches the wake pipe, the listener and every end that
 * is still being read. setSilent and setAnswersHeld store flags that the loop reads once per turn,
 * then write to the wake pipe so that a waiting poll returns at once. The destructor sets m_stop,
 * wakes the loop and joins it.
 */
#include "Relay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testing {

namespace {

using Clock = std::chrono::steady_clock;

// A piece read from one end; sent counts the bytes already written, so a partial send resumes
// where it stopped.
struct Piece {
    Clock::time_point due;
    std::vector<char> bytes;
    std::size_t sent = 0;
};

// One direction of a connection: what was read from one end, waiting to be written to the other.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Piece> waiting;
    bool ended = false; // the reading end closed: the writing end is shut down once all is written
};

struct Pair {
    Direction up;          // client to server
    Direction down;        // server to client
    bool answered = false; // the server has sent something since the client last did

    // up.from and up.to are the client and the server, the same two sockets that down uses the
    // other way round, so each is closed once.
    ~Pair()
    {
        ::close(up.from);
        ::close(up.to);
    }
};

// TCP_NODELAY keeps the kernel from holding back small pieces, which would add delay on top of the
// relay's own.
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // The connect itself blocks; only the I/O that follows is non-blocking.
    setNonBlocking(fd);
    return fd;
}

// Writes what is due; false when the writing end has failed.
bool flush(Direction& d, Clock::time_point now)
{
    while (!d.waiting.empty() && d.waiting.front().due <= now) {
        Piece& piece = d.waiting.front();
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(d.to, piece.bytes.data() + piece.sent, piece.bytes.size() - piece.sent, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        piece.sent += std::size_t(n);
        // A partial send leaves the piece at the front, and later pieces wait behind it, so the
        // order is kept.
        if (piece.sent < piece.bytes.size())
            return true;
        d.waiting.pop_front();
    }
    // The close is passed on only after every waiting byte, so the far side sees it exactly where
    // the data ends.
    if (d.ended && d.waiting.empty())
        ::shutdown(d.to, SHUT_WR);
    return true;
}

} // namespace

int listenOnLoopback(int backlog, std::uint16_t* port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

Relay::Relay(std::uint16_t targetPort, std::chrono::milliseconds delayEachWay)
    : m_targetPort(targetPort)
    , m_delay(delayEachWay)
{
    std::uint16_t port = 0;
    m_listener = listenOnLoopback(64, &port);
    if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_port = port;
    m_thread = std::thread([this] { run(); });
}

Relay::~Relay()
{
    m_stop = true;
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void Relay::setSilent(bool silent)
{
    m_silent = silent;
    (void)!::write(m_wake[1], "x", 1);
}

void Relay::setAnswersHeld(bool held)
{
    m_answersHeld = held;
    (void)!::write(m_wake[1], "x", 1);
}

void Relay::run()
{
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<pollfd> fds;
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        // The flags are read once per turn, so each turn acts on one consistent setting.
        const bool silent = m_silent;
        const bool answersHeld = m_answersHeld;
        // Write what is due, and drop the connections that have ended both ways.
        Clock::time_point next = now + std::chrono::seconds(1);
        for (auto it = pairs.begin(); it != pairs.end();) {
            Pair& pair = **it;
            bool alive = true;
            if (!silent) {
                // While answers are held, the down direction is neither flushed nor allowed to set
                // the wake time, so its pieces just wait.
                alive = flush(pair.up, now) && (answersHeld || flush(pair.down, now));
                for (Direction* d : {&pair.up, &pair.down})
                    if (!d->waiting.empty() && !(answersHeld && d == &pair.down))
                        next = std::min(next, d->waiting.front().due);
            }
            const bool done = pair.up.ended && pair.down.ended && pair.up.waiting.empty() && pair.down.waiting.empty();
            // A failed write drops the whole pair, which closes both of its sockets.
            if (!alive || done)
                it = pairs.erase(it);
            else
                ++it;
        }
        fds.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listener, POLLIN, 0});
        if (!silent) {
            for (const auto& pair : pairs) {
                // An ended direction stays in fds with no events so that the index arithmetic
                // below holds: entries 2 and 3 are the first pair's up and down, 4 and 5 the
                // second pair's.
                fds.push_back({pair->up.from, short(pair->up.ended ? 0 : POLLIN), 0});
                fds.push_back({pair->down.from, short(pair->down.ended ? 0 : POLLIN), 0});
            }
        }
        // One millisecond more than the truncated gap: a piece due in 2.4 ms gives 3, so poll does
        // not wake just before the piece is due and spin.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        if (::poll(fds.data(), fds.size(), silent ? 1000 : int(std::max<long>(wait, 1))) < 0 && errno != EINTR)
            return;
        // The wake pipe is drained whatever woke poll, so it cannot keep waking it.
        char drain[64];
        while (::read(m_wake[0], drain, sizeof drain) > 0) {
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = connectTo(m_targetPort);
                if (server < 0) {
                    ::close(client);
                } else {
                    setNonBlocking(client);
                    auto pair = std::make_unique<Pair>();
                    pair->up.from = client;
                    pair->up.to = server;
                    pair->down.from = server;
                    pair->down.to = client;
                    // Starting as answered makes the client's first piece count as a round trip.
                    pair->answered = true; // the first piece the client sends starts a round trip
                    pairs.push_back(std::move(pair));
                }
            }
        }
        // While silent nothing is read, so the kernel buffers fill and the peers get neither an
        // answer nor a close.
        if (silent)
            continue;
        const Clock::time_point readAt = Clock::now();
        // A pair accepted in this turn is appended after fds was built, so the indices below still
        // map to the pairs that were polled.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Pair& pair = *pairs[(i - 2) / 2];
            const bool up = (i - 2) % 2 == 0;
            Direction& d = up ? pair.up : pair.down;
            char buffer[65536];
            const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
            if (n > 0) {
                // The delay counts from the read, with one readAt shared by every piece read in
                // this turn.
                d.waiting.push_back(Piece{readAt + m_delay, std::vector<char>(buffer, buffer + n)});
                // A client piece counts only when the server has sent since the client last did; a
                // server piece sets answered again.
                if (up && pair.answered)
                    ++m_roundTrips;
                pair.answered = !up;
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                d.ended = true;
            }
        }
    }
}

} // namespace testing
