/*
 * Sends a TDS pre-login message that asks for encryption to each of the host's addresses in turn,
 * and sorts the server's reply into offered, not offered or no answer. Sockets are non-blocking,
 * and every connect, send and receive waits through poll against one shared deadline, so those
 * steps stop when the timeout runs out. The first address whose reply gives something other than
 * NoAnswer decides the result. Its socket closes as askAt returns, before any login bytes are
 * sent.
 */
#include "TdsPrelogin.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr unsigned char kPreloginPacket = 0x12;
constexpr unsigned char kReplyPacket = 0x04;
constexpr unsigned char kEndOfMessage = 0x01;
constexpr unsigned char kEncryptionOption = 0x01;
constexpr unsigned char kOptionsEnd = 0xff;
constexpr unsigned char kEncryptionNotSupported = 0x02;
constexpr int kHeaderSize = 8;

// A pre-login body: each option's type, offset and length, the end mark, then the options' bytes.
QByteArray preloginBody(const QList<std::pair<quint8, QByteArray>>& options)
{
    QByteArray table;
    QByteArray data;
    // Each table entry is 5 bytes (type, two-byte offset, two-byte length), plus one end mark;
    // offsets count from the body's start. With the 5 options below the data starts at 26: version
    // at 26, encryption at 32, instance at 33, thread id at 45, MARS at 49, for a 50-byte body.
    const int dataStart = int(options.size()) * 5 + 1;
    for (const auto& [type, bytes] : options) {
        const int offset = dataStart + int(data.size());
        const int length = int(bytes.size());
        table += char(type);
        // Offsets and lengths are big-endian, high byte first.
        table += char(offset >> 8);
        table += char(offset & 0xff);
        table += char(length >> 8);
        table += char(length & 0xff);
        data += bytes;
    }
    return table + char(kOptionsEnd) + data;
}

// The pre-login message FreeTDS sends for TDS 7.4, asking for encryption: the version, encryption on, the default
// instance, a thread id and MARS off.
QByteArray preloginMessage()
{
    const QByteArray body = preloginBody({
        {0x00, QByteArray("\x09\x00\x00\x00\x00\x00", 6)}, // version
        {kEncryptionOption, QByteArray(1, '\x01')},        // encryption on
        {0x02, QByteArray("MSSQLServer", 12)},             // the instance, with its terminating zero
        {0x03, QByteArray(4, '\0')},                       // thread id
        {0x04, QByteArray(1, '\0')},                       // MARS off
    });
    // The length counts the 8-byte header too: 8 + 50 = 58 for this body.
    const int length = kHeaderSize + int(body.size());
    QByteArray packet;
    packet += char(kPreloginPacket);
    packet += char(kEndOfMessage);
    packet += char(length >> 8);
    packet += char(length & 0xff);
    packet += QByteArray("\0\0\x01\0", 4); // channel, packet number, window
    return packet + body;
}

// Owns the descriptor so that every early return in askAt closes it. It is not copyable, so it is
// closed only once.
class Socket {
public:
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    pollfd watched{fd, events, 0};
    for (;;) {
        // The value is clamped to at least 0, so a negative value never reaches poll, where it
        // would mean waiting without end.
        const int rc = ::poll(&watched, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (rc > 0)
            return true;
        // 0 means the deadline passed. An interrupted poll is retried with the remaining time
        // computed again.
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

bool connectTo(int fd, const addrinfo& address, const QDeadlineTimer& deadline)
{
    // On a non-blocking socket the connect usually returns EINPROGRESS. Writability then marks its
    // end, and SO_ERROR tells whether it succeeded.
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return true;
    if (errno != EINPROGRESS || !waitFor(fd, POLLOUT, deadline))
        return false;
    int result = 0;
    socklen_t size = sizeof result;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) == 0 && result == 0;
}

bool sendAll(int fd, const QByteArray& data, const QDeadlineTimer& deadline)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL makes a peer that has closed give an error here instead of a SIGPIPE to the
        // process.
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        // EINTR and EAGAIN loop back to poll and try again.
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (n > 0)
            sent += n;
    }
    return true;
}

bool receive(int fd, char* into, int wanted, const QDeadlineTimer& deadline)
{
    int received = 0;
    while (received < wanted) {
        if (!waitFor(fd, POLLIN, deadline))
            return false;
        const ssize_t n = ::recv(fd, into + received, size_t(wanted - received), 0);
        // 0 means the peer closed before all wanted bytes came, which counts as failure.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return false;
        if (n > 0)
            received += int(n);
    }
    return true;
}

// The encryption the answer's options give, as FreeTDS reads them.
TdsEncryptionOffer readAnswer(const QByteArray& options)
{
    const auto byte = [&options](qsizetype i) {
        return quint8(options.at(i));
    };
    // Entries are 5 bytes each, up to the end mark. Offsets count from the start of the options,
    // which begin right after the header.
    for (qsizetype i = 0; i < options.size(); i += 5) {
        if (byte(i) == kOptionsEnd)
            break;
        // An entry cut short by the end of the data reads as no answer.
        if (i + 4 >= options.size())
            return TdsEncryptionOffer::NoAnswer;
        const int offset = byte(i + 1) << 8 | byte(i + 2);
        const int length = byte(i + 3) << 8 | byte(i + 4);
        // The option's data must lie within what was received.
        if (offset + length > options.size())
            return TdsEncryptionOffer::NoAnswer;
        // Only the first value byte counts: 0x02 gives NotOffered; 0x00, 0x01, 0x03 or anything
        // else gives Offered.
        if (byte(i) == kEncryptionOption && length >= 1)
            return byte(offset) == kEncryptionNotSupported ? TdsEncryptionOffer::NotOffered
                                                           : TdsEncryptionOffer::Offered;
    }
    // No encryption option at all: FreeTDS takes that as none offered.
    return TdsEncryptionOffer::NotOffered;
}

TdsEncryptionOffer askAt(const addrinfo& address, const QDeadlineTimer& deadline)
{
    const Socket socket(
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (socket.fd() < 0 || !connectTo(socket.fd(), address, deadline) ||
        !sendAll(socket.fd(), preloginMessage(), deadline))
        return TdsEncryptionOffer::NoAnswer;
    std::array<char, kHeaderSize> header{};
    // Byte 0 must be the reply type. Bytes 2 and 3 give the packet's whole length, big-endian,
    // header included.
    if (!receive(socket.fd(), header.data(), kHeaderSize, deadline) || quint8(header[0]) != kReplyPacket)
        return TdsEncryptionOffer::NoAnswer;
    const int length = quint8(header[2]) << 8 | quint8(header[3]);
    // A reply with no body has no options to read.
    if (length <= kHeaderSize)
        return TdsEncryptionOffer::NoAnswer;
    // For example, a length of 0x0030 (48) leaves 40 bytes of options.
    QByteArray options(length - kHeaderSize, '\0');
    if (!receive(socket.fd(), options.data(), int(options.size()), deadline))
        return TdsEncryptionOffer::NoAnswer;
    return readAnswer(options);
}

} // namespace

TdsEncryptionOffer askTdsEncryption(const QString& host, int port, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    // The port goes in as a decimal service string. A failed lookup is no answer.
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &addresses) != 0)
        return TdsEncryptionOffer::NoAnswer;
    TdsEncryptionOffer offer = TdsEncryptionOffer::NoAnswer;
    // This stops at the first classified reply or when the deadline runs out. The list is freed
    // after the loop in either case.
    for (const addrinfo* address = addresses;
         address && offer == TdsEncryptionOffer::NoAnswer && !deadline.hasExpired(); address = address->ai_next)
        offer = askAt(*address, deadline);
    ::freeaddrinfo(addresses);
    return offer;
}

} // namespace platform
