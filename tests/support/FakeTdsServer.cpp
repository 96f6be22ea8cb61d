/*
 * Plays the server side of TDS well enough to capture what a client sends at login, serving one
 * connection at a time on a thread of its own. Each connection gets a pre-login answer that offers
 * encryption when a certificate was given. Without one, the next packet is kept if it is a login.
 * With one, the TLS handshake runs through memory BIOs and travels inside pre-login packets, and
 * the first TDS packet then read through TLS is kept if it is a login. Counts and captured packets
 * sit in m_seen under m_mutex, and seen() returns a copy.
 */
#include "FakeTdsServer.h"

#include "Relay.h"

#include <QDeadlineTimer>
#include <array>
#include <cerrno>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing {

namespace {

constexpr char kPrelogin = 0x12;
constexpr char kReply = 0x04;
constexpr char kLogin = 0x10;
// A TDS header is eight bytes; bytes 2 and 3 hold the length of the whole packet, header included,
// big-endian.
constexpr int kHeaderSize = 8;
// Keeps every packet sent within 4096 bytes, header included.
constexpr int kLargestBody = 4096 - kHeaderSize;
constexpr int kWaitMs = 10000;

bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    pollfd watched{fd, events, 0};
    int rc = 0;
    do
        rc = ::poll(&watched, 1, int(qMax<qint64>(0, deadline.remainingTime())));
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

bool readExactly(int fd, char* into, int size)
{
    // One deadline covers the whole read, not each recv: a peer that trickles bytes still fails
    // after kWaitMs.
    const QDeadlineTimer deadline(kWaitMs);
    int done = 0;
    while (done < size) {
        if (!waitFor(fd, POLLIN, deadline))
            return false;
        const ssize_t n = ::recv(fd, into + done, size_t(size - done), 0);
        // 0 means the peer closed; EINTR is retried.
        if (n <= 0 && !(n < 0 && errno == EINTR))
            return false;
        done += int(qMax<ssize_t>(0, n));
    }
    return true;
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR)
            return false;
        done += qMax<ssize_t>(0, n);
    }
    return true;
}

// A whole TDS packet, header and body.
std::optional<QByteArray> readPacket(int fd)
{
    QByteArray packet(kHeaderSize, '\0');
    if (!readExactly(fd, packet.data(), kHeaderSize))
        return std::nullopt;
    const int length = quint8(packet[2]) << 8 | quint8(packet[3]);
    // A length below the header's size cannot hold even the header.
    if (length < kHeaderSize)
        return std::nullopt;
    packet.resize(length);
    if (!readExactly(fd, packet.data() + kHeaderSize, length - kHeaderSize))
        return std::nullopt;
    return packet;
}

QByteArray packet(char type, const QByteArray& body)
{
    const int length = kHeaderSize + int(body.size());
    // Status 0x01 marks the packet as the last of its message, so each answer stands alone; byte 6
    // is the packet id.
    const std::array<char, kHeaderSize> header{type, 0x01, char(length >> 8), char(length & 0xff), 0, 0, 1, 0};
    return QByteArray(header.data(), kHeaderSize) + body;
}

// The answer to a pre-login: the version, encryption on (1) or not supported (2), the instance matched, MARS off.
QByteArray preloginAnswer(bool encryption)
{
    const std::array<std::pair<char, QByteArray>, 4> options{{
        {0x00, QByteArray("\x10\x00\x10\x00\x00\x00", 6)}, // 16.0, build 4096
        {0x01, QByteArray(1, encryption ? '\x01' : '\x02')},
        {0x02, QByteArray(1, '\0')},
        {0x04, QByteArray(1, '\0')},
    }};
    QByteArray table;
    QByteArray data;
    for (const auto& [type, bytes] : options) {
        // Offsets count from the start of the option table: four entries of five bytes plus the
        // 0xff terminator make 21, so the version lies at 21, encryption at 27, the instance at 28
        // and MARS at 29.
        const int offset = int(options.size()) * 5 + 1 + int(data.size());
        table += type;
        table += char(offset >> 8);
        table += char(offset & 0xff);
        table += '\0';
        table += char(bytes.size());
        data += bytes;
    }
    return table + char(0xff) + data;
}

// What OpenSSL has to send, as pre-login packets: the handshake travels inside them.
bool sendHandshake(int fd, BIO* out)
{
    std::array<char, kLargestBody> chunk{};
    int n = 0;
    // Reads until the memory BIO is empty, sending one packet per chunk.
    while ((n = BIO_read(out, chunk.data(), int(chunk.size()))) > 0) {
        if (!writeAll(fd, packet(kPrelogin, QByteArray(chunk.data(), n))))
            return false;
    }
    return true;
}

} // namespace

FakeTdsServer::FakeTdsServer(std::optional<Certificate> certificate)
{
    if (certificate) {
        m_tls = SSL_CTX_new(TLS_server_method());
        // Capped at TLS 1.2; if any step fails, the constructor returns before it listens or
        // starts the thread.
        if (!m_tls || SSL_CTX_set_max_proto_version(m_tls, TLS1_2_VERSION) != 1 ||
            SSL_CTX_use_certificate_chain_file(m_tls, certificate->certificateFile.toLocal8Bit().constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_tls, certificate->keyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
            return;
    }
    std::uint16_t port = 0;
    m_listener = listenOnLoopback(8, &port);
    if (m_listener < 0)
        return;
    m_port = port;
    m_thread = std::thread([this] { serve(); });
}

FakeTdsServer::~FakeTdsServer()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    SSL_CTX_free(m_tls);
}

FakeTdsServer::Seen FakeTdsServer::seen() const
{
    const std::lock_guard lock(m_mutex);
    return m_seen;
}

void FakeTdsServer::serve()
{
    while (!m_stopping) {
        pollfd watched{m_listener, POLLIN, 0};
        // The 50 ms timeout lets the loop see m_stopping soon after the destructor sets it, since
        // nothing else wakes it.
        if (::poll(&watched, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            const std::lock_guard lock(m_mutex);
            ++m_seen.connections;
        }
        // Connections are served one after another; a second client waits in the backlog until the
        // first is done.
        serveConnection(fd);
        ::close(fd);
    }
}

void FakeTdsServer::serveConnection(int fd)
{
    const std::optional<QByteArray> prelogin = readPacket(fd);
    // The client's pre-login must come first; anything else ends the connection with nothing
    // recorded.
    if (!prelogin || prelogin->at(0) != kPrelogin || !writeAll(fd, packet(kReply, preloginAnswer(m_tls != nullptr))))
        return;
    if (!m_tls) {
        if (const std::optional<QByteArray> login = readPacket(fd); login && login->at(0) == kLogin) {
            const std::lock_guard lock(m_mutex);
            m_seen.loginInTheClear = *login;
        }
        return;
    }

    SSL* tls = SSL_new(m_tls);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    // Freeing tls in end() frees both BIOs with it.
    SSL_set_bio(tls, in, out); // tls owns both now
    SSL_set_accept_state(tls);
    const auto end = [tls] {
        SSL_free(tls);
    };
    for (;;) {
        const int rc = SSL_do_handshake(tls);
        // Whatever the handshake produced is sent before rc is looked at, so the last flight still
        // goes out when the handshake has just finished.
        if (!sendHandshake(fd, out))
            return end();
        if (rc == 1)
            break;
        // The client gave up (a certificate it refused, say): nothing more comes.
        if (SSL_get_error(tls, rc) != SSL_ERROR_WANT_READ)
            return end();
        const std::optional<QByteArray> next = readPacket(fd);
        if (!next || next->at(0) != kPrelogin)
            return end();
        // Only the body goes to OpenSSL; the header belongs to the TDS framing around the
        // handshake.
        BIO_write(in, next->constData() + kHeaderSize, int(next->size() - kHeaderSize));
    }
    {
        const std::lock_guard lock(m_mutex);
        ++m_seen.handshakes;
    }
    // From here TLS records come straight over the connection, each holding TDS packets.
    QByteArray plain;
    std::array<char, 16384> buffer{};
    // Loops until plain holds a whole header and as many bytes as that header's length gives.
    while (plain.size() < kHeaderSize || plain.size() < (quint8(plain[2]) << 8 | quint8(plain[3]))) {
        const int n = SSL_read(tls, buffer.data(), int(buffer.size()));
        if (n > 0) {
            plain.append(buffer.data(), n);
            continue;
        }
        // WANT_READ means OpenSSL needs more record bytes, which are read raw from the socket and
        // written into the in BIO.
        if (SSL_get_error(tls, n) != SSL_ERROR_WANT_READ || !waitFor(fd, POLLIN, QDeadlineTimer(kWaitMs)))
            return end();
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received <= 0)
            return end();
        BIO_write(in, buffer.data(), int(received));
    }
    if (plain.at(0) == kLogin) {
        const std::lock_guard lock(m_mutex);
        m_seen.loginInTls = plain;
    }
    end();
}

} // namespace testing
