#include "UpdateServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <optional>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kChunk = 64 * 1024;      // bytes read from the body at a time
constexpr qint64 kHighWater = 4 * kChunk; // more is written only while the socket holds less than this
constexpr qsizetype kMaxHead = 64 * 1024; // a request head larger than this is refused

// Unknown codes still get a phrase, so the status line stays well-formed.
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// A negative length announces none: the body ends with the connection.
QByteArray head(int status, qint64 length, const QByteArray& contentType, const QByteArray& extra = {})
{
    // For example, head(200, 5, "text/plain") gives "HTTP/1.1 200 OK", "Content-Type: text/plain",
    // "Content-Length: 5" and "Connection: close", each ending in CR LF, then a blank line; extra
    // must bring its own CR LF.
    const QByteArray contentLength =
        length < 0 ? QByteArray() : "Content-Length: " + QByteArray::number(length) + "\r\n";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: " + contentType +
           "\r\n" + contentLength + extra + "Connection: close\r\n\r\n";
}

} // namespace

// Accepts plain connections, or with a certificate starts TLS on each before it is handed out.
class UpdateServer::Listener : public QTcpServer {
public:
    // Unset means plain TCP; useTls sets it, and baseUrl reads it to choose the scheme. Only
    // connections accepted after it is set use it.
    std::optional<QSslConfiguration> tls;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!tls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        // The socket is parented to the listener, as the plain sockets made by QTcpServer are, so
        // the destructor's search for direct children finds both kinds. A descriptor that cannot
        // be adopted drops the connection without a word.
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(*tls);
        // A client that refuses the certificate ends the connection before it sends a request.
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
        addPendingConnection(socket);
        // The handshake runs asynchronously after this; the socket is already queued, and
        // readyRead delivers only decrypted data.
        socket->startServerEncryption();
    }
};

// One accepted socket and the answer being written to it. Owned by the socket.
struct UpdateServer::Connection : QObject {
    // Parented to the socket: when deleteLater removes the socket on disconnect, the Connection
    // goes with it, together with its body device and drip timer.
    explicit Connection(QTcpSocket* s)
        : QObject(s)
        , socket(s)
    {
    }

    QTcpSocket* socket;
    QByteArray request;
    QByteArray userAgent; // the request's, for the log
    bool answered = false;
    std::unique_ptr<QIODevice> body;
    qint64 toSend = 0; // body bytes still to write before the connection closes
    // Set from closeEarly; the default Close ends a complete body with an orderly disconnect.
    EarlyEnd end = EarlyEnd::Close;
    bool endless = false;
    std::unique_ptr<QTimer> drip; // while the body trickles
    qint64 dripBytes = 0;
};

UpdateServer::UpdateServer()
    : m_server(std::make_unique<Listener>())
{
    // The listener is the context object, so the lambda and its captured this stop with the
    // listener.
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] { acceptConnections(); });
}

UpdateServer::~UpdateServer()
{
    // Signals are cut before the abort, so readyRead and bytesWritten lambdas that capture this
    // cannot run while the server is being destroyed.
    const QList<QTcpSocket*> sockets = m_server->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket* socket : sockets) {
        socket->disconnect();
        socket->abort();
    }
    m_server->close();
}

bool UpdateServer::listen(quint16 port, QString* error)
{
    // Bound to loopback only; with port 0 the system picks a free port, which port() then reports.
    if (m_server->listen(QHostAddress::LocalHost, port))
        return true;
    if (error)
        *error = u"无法在 127.0.0.1:%1 上监听：%2"_s.arg(port).arg(m_server->errorString());
    return false;
}

quint16 UpdateServer::port() const
{
    return m_server->serverPort();
}

QString UpdateServer::baseUrl() const
{
    return (m_server->tls ? u"https://127.0.0.1:%1"_s : u"http://127.0.0.1:%1"_s).arg(port());
}

bool UpdateServer::useTls(const QByteArray& certificatePem, const QByteArray& keyPem, QString* error)
{
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    // The key is tried as EC first, then as RSA. The error names the first of certificate, key and
    // TLS support that fails.
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    if (certificate.isNull() || key.isNull() || !QSslSocket::supportsSsl()) {
        if (error)
            *error = certificate.isNull() ? u"证书无效"_s : key.isNull() ? u"私钥无效"_s : u"没有可用的 TLS"_s;
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    // Clients are not asked for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->tls = tls;
    return true;
}

void UpdateServer::setRoot(const QString& dir)
{
    m_root = QDir(dir).absolutePath();
}

void UpdateServer::serve(const QString& path, QList<QByteArray> responses)
{
    // Replacing the list restarts its rotation at the first body; an empty list removes the canned
    // bodies, so the path falls back to files under the root.
    const QString key = normalised(path);
    m_bodyIndex.remove(key);
    if (responses.isEmpty())
        m_bodies.remove(key);
    else
        m_bodies.insert(key, std::move(responses));
}

void UpdateServer::setStatus(const QString& path, int status)
{
    // 0 or 200 clears the override, and the path is answered normally again.
    if (status == 0 || status == 200)
        m_status.remove(normalised(path));
    else
        m_status.insert(normalised(path), status);
}

void UpdateServer::setSilent(bool silent)
{
    m_silent = silent;
}

void UpdateServer::closeEarly(const QString& path, qint64 afterBytes, EarlyEnd how)
{
    // A negative count clears the setting; 0 sends only the head and then ends as how says.
    if (afterBytes < 0)
        m_closeAfter.remove(normalised(path));
    else
        m_closeAfter.insert(normalised(path), {afterBytes, how});
}

void UpdateServer::announceLength(const QString& path, qint64 length)
{
    // Only the Content-Length header changes; the body written is still governed by the real
    // length and any closeEarly limit.
    if (length < 0)
        m_announcedLength.remove(normalised(path));
    else
        m_announcedLength.insert(normalised(path), length);
}

void UpdateServer::serveEndless(const QString& path, bool endless)
{
    if (endless)
        m_endless.insert(normalised(path));
    else
        m_endless.remove(normalised(path));
}

void UpdateServer::trickle(const QString& path, int intervalMs, qint64 bytes)
{
    if (intervalMs <= 0 || bytes <= 0)
        m_trickle.remove(normalised(path));
    else
        m_trickle.insert(normalised(path), {intervalMs, bytes});
}

void UpdateServer::redirect(const QString& path, const QString& location, int status)
{
    if (location.isEmpty())
        m_redirect.remove(normalised(path));
    else
        m_redirect.insert(normalised(path), {location, status});
}

int UpdateServer::requests(const QString& path) const
{
    // A path never requested gives 0.
    return m_requests.value(normalised(path));
}

int UpdateServer::allRequests() const
{
    int all = 0;
    for (const int count : m_requests)
        all += count;
    return all;
}

void UpdateServer::setRequestLog(std::function<void(const QString&)> log)
{
    m_log = std::move(log);
}

QString UpdateServer::normalised(const QString& path)
{
    qsizetype start = 0;
    // Only leading slashes go: "//a/b" becomes "a/b" and "/" becomes the empty path.
    while (start < path.size() && path.at(start) == u'/')
        ++start;
    return path.mid(start);
}

void UpdateServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* connection = new Connection(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, connection, [this, connection] { readRequest(*connection); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, connection, [this, connection] { pump(*connection); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Data that arrived before readyRead was connected would not raise the signal again, so it
        // is read here.
        if (socket->bytesAvailable() > 0)
            readRequest(*connection);
    }
}

void UpdateServer::readRequest(Connection& connection)
{
    // Read even after the answer, so that later bytes are drained and dropped rather than left in
    // the buffer.
    const QByteArray incoming = connection.socket->readAll();
    if (connection.answered)
        return; // one request per connection; anything after it is dropped
    connection.request += incoming;

    const qsizetype headEnd = connection.request.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // The request line is unknown yet, so the log shows "?" for method and path; answerStatus
        // marks the connection answered, so further data is dropped.
        if (connection.request.size() > kMaxHead)
            answerStatus(connection, 431, "?", u"?"_s);
        return;
    }
    connection.answered = true;
    const QByteArray requestLine = connection.request.left(connection.request.indexOf("\r\n"));
    // Splitting on LF leaves a CR on each line, which trimmed removes; when several User-Agent
    // lines come, the last one wins.
    for (const QByteArray& line : connection.request.left(headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "user-agent") {
            // What a client says goes to the log as printable ASCII only, and not at any length.
            connection.userAgent = line.mid(colon + 1).trimmed().left(200);
            for (char& c : connection.userAgent)
                if (c < 0x20 || c > 0x7e || c == '"')
                    c = '?';
        }
    }
    connection.request.clear();

    const QList<QByteArray> parts = requestLine.split(' ');
    // For example "GET /a%20b?x=1 HTTP/1.1" has three parts; the target loses its query and
    // decodes to the path "a b".
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1.") || !parts.at(1).startsWith('/')) {
        answerStatus(connection, 400, parts.value(0, "?"), u"?"_s);
        return;
    }
    QByteArray target = parts.at(1);
    const qsizetype query = target.indexOf('?');
    if (query >= 0)
        target.truncate(query);
    const QString path = normalised(QString::fromUtf8(QByteArray::fromPercentEncoding(target)));
    // Counted before the silent check, so tests can see requests that got no answer.
    ++m_requests[path];

    // The connection stays open with nothing written to it.
    if (m_silent)
        return;
    answer(connection, parts.at(0), path);
}

void UpdateServer::answer(Connection& connection, const QByteArray& method, const QString& path)
{
    if (method != "GET") {
        answerStatus(connection, 405, method, path);
        return;
    }
    // A forced status takes precedence over redirects, endless streams, canned bodies and files.
    if (const int status = m_status.value(path); status != 0) {
        answerStatus(connection, status, method, path);
        return;
    }
    if (const auto moved = m_redirect.constFind(path); moved != m_redirect.cend()) {
        // The redirect has an empty body with Content-Length 0, and the disconnect follows once
        // the head has gone out.
        logRequest(connection, method, path, moved->second, 0);
        connection.socket->write(
            head(moved->second, 0, "text/plain; charset=utf-8", "Location: " + moved->first.toUtf8() + "\r\n"));
        connection.socket->disconnectFromHost();
        return;
    }
    if (m_endless.contains(path)) {
        connection.endless = true;
        logRequest(connection, method, path, 200, -1);
        connection.socket->write(head(200, -1, "application/octet-stream"));
        pump(connection);
        return;
    }

    std::unique_ptr<QIODevice> body;
    qint64 length = 0;
    if (const auto bodies = m_bodies.constFind(path); bodies != m_bodies.cend()) {
        // The index rotates through the bodies and then stays on the last: with two bodies,
        // requests 1, 2 and 3 get body 0, body 1 and body 1.
        int& index = m_bodyIndex[path];
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bodies->at(qMin(index, int(bodies->size()) - 1)));
        ++index;
        length = buffer->size();
        buffer->open(QIODevice::ReadOnly);
        body = std::move(buffer);
    } else {
        const QStringList segments = path.split(u'/');
        // Empty paths, ".." segments and NUL characters are refused before the file system is
        // touched.
        if (m_root.isEmpty() || path.isEmpty() || segments.contains(u".."_s) || path.contains(QChar(0))) {
            answerStatus(connection, 404, method, path);
            return;
        }
        // The file must lie below the root also after symbolic links are followed.
        const QString root = QFileInfo(m_root).canonicalFilePath();
        const QFileInfo info(m_root + u'/' + path);
        // The prefix includes the slash, so a root "/srv/a" does not accept a file under
        // "/srv/ab".
        if (root.isEmpty() || !info.isFile() || !info.canonicalFilePath().startsWith(root + u'/')) {
            answerStatus(connection, 404, method, path);
            return;
        }
        auto file = std::make_unique<QFile>(info.filePath());
        if (!file->open(QIODevice::ReadOnly)) {
            // The file exists but cannot be opened, so 403 rather than 404.
            answerStatus(connection, 403, method, path);
            return;
        }
        length = file->size();
        body = std::move(file);
    }

    connection.body = std::move(body);
    connection.toSend = length;
    if (const auto after = m_closeAfter.constFind(path); after != m_closeAfter.cend()) {
        // The limit never exceeds the real length, so a limit past the end sends the whole body
        // and then ends as how says.
        connection.toSend = qMin(after->first, length);
        connection.end = after->second;
    }
    logRequest(connection, method, path, 200, connection.toSend);
    // The log shows the bytes that will be sent, while the header shows the announced length, if
    // one is set.
    connection.socket->write(head(200, m_announcedLength.value(path, length), "application/octet-stream"));
    // While the timer exists, pump returns at once, and the timer alone writes the body, dripBytes
    // per tick.
    if (const auto drip = m_trickle.constFind(path); drip != m_trickle.cend()) {
        connection.dripBytes = drip->second;
        connection.drip = std::make_unique<QTimer>(&connection);
        QObject::connect(connection.drip.get(), &QTimer::timeout, &connection,
                         [this, &connection] { dripOnce(connection); });
        connection.drip->start(drip->first);
        return;
    }
    pump(connection);
}

void UpdateServer::dripOnce(Connection& connection)
{
    // The timer is called from its own signal: it goes later, not here.
    const auto stopDripping = [&connection] {
        // release leaves drip null at once, so the pump call below writes nothing more and goes
        // straight to the ending; the timer itself is deleted only after its timeout signal
        // returns.
        connection.drip.release()->deleteLater();
    };
    if (connection.socket->state() != QAbstractSocket::ConnectedState) {
        stopDripping(); // the client has gone
        return;
    }
    const QByteArray piece = connection.body->read(qMin(connection.dripBytes, connection.toSend));
    connection.socket->write(piece);
    connection.toSend -= piece.size();
    // An empty piece means the body ran out early; unlike pump, this path then ends the connection
    // as configured instead of aborting it.
    if (connection.toSend <= 0 || piece.isEmpty()) {
        connection.toSend = 0;
        stopDripping();
        pump(connection);
    }
}

void UpdateServer::answerStatus(Connection& connection, int status, const QByteArray& method, const QString& path)
{
    connection.answered = true;
    const QByteArray text = QByteArray::number(status) + ' ' + reason(status) + '\n';
    // A 405 names the one method the server accepts.
    const QByteArray extra = status == 405 ? QByteArray("Allow: GET\r\n") : QByteArray();
    logRequest(connection, method, path, status, text.size());
    connection.socket->write(head(status, text.size(), "text/plain; charset=utf-8", extra) + text);
    connection.socket->disconnectFromHost();
}

void UpdateServer::pump(Connection& connection)
{
    if (connection.endless) {
        // The filler is queued up to the high-water mark on every bytesWritten, until the client
        // goes away; no Content-Length is sent, so the stream never ends by itself.
        static const QByteArray filler(kChunk, 'E');
        while (connection.socket->state() == QAbstractSocket::ConnectedState &&
               connection.socket->bytesToWrite() < kHighWater) {
            if (connection.socket->write(filler) < 0)
                break;
        }
        return;
    }
    if (!connection.body || connection.drip)
        return;
    // At most about four chunks are queued at a time; each bytesWritten signal calls pump again to
    // refill the buffer.
    while (connection.toSend > 0 && connection.socket->bytesToWrite() < kHighWater) {
        const QByteArray chunk = connection.body->read(qMin(kChunk, connection.toSend));
        if (chunk.isEmpty()) {
            // The file shrank or cannot be read: the announced length cannot be kept.
            connection.body.reset();
            connection.socket->abort();
            return;
        }
        connection.socket->write(chunk);
        connection.toSend -= chunk.size();
    }
    if (connection.toSend > 0)
        return;
    switch (connection.end) {
    case EarlyEnd::Close:
        connection.body.reset();
        connection.socket->disconnectFromHost(); // after the written bytes have gone out
        break;
    case EarlyEnd::Reset:
        // The reset must come only after the preceding bytes are sent, or the abort would discard
        // them.
        if (connection.socket->bytesToWrite() > 0)
            return; // called again once the bytes before the reset are out
        connection.body.reset();
        {
            // A zero linger time makes the close a reset (RST) instead of an orderly end (FIN).
            const linger hard{1, 0};
            ::setsockopt(int(connection.socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        connection.socket->abort();
        break;
    case EarlyEnd::Stall:
        // Later bytesWritten signals still call pump, which returns at once because the body is
        // gone.
        connection.body.reset(); // the connection stays open and says nothing more
        break;
    }
}

void UpdateServer::logRequest(const Connection& connection, const QByteArray& method, const QString& path, int status,
                              qint64 length) const
{
    // The client last, quoted: which program and version asked ("clmis/0.1.277").
    if (m_log)
        m_log(
            QString::fromLatin1(method) + u" /"_s + path + u' ' + QString::number(status) + u' ' +
            QString::number(length) + u" \""_s +
            QString::fromLatin1(connection.userAgent.isEmpty() ? QByteArray("-") : connection.userAgent).remove(u'"') +
            u'"');
}
