#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>

// A small HTTP/1.1 server for program files, listening on 127.0.0.1 only. It answers GET requests, one per
// connection ("Connection: close"), with files below a root folder, streamed in chunks as the socket drains.
// Tests script it further per path: in-memory bodies, a status, a connection closed part-way, or no answer at all;
// and as a hostile server would: a false length, a body without end, a trickle, a redirect. It speaks https instead
// when given a certificate.
//
// A path is the request path without its leading "/", percent-decoded ("更新/a b.exe" for
// /%E6%9B%B4%E6%96%B0/a%20b.exe); the functions below accept it with or without the leading "/".
class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port the system picks).
    bool listen(quint16 port = 0, QString* error = nullptr);
    quint16 port() const;
    // "http://127.0.0.1:<port>", or https with a certificate
    QString baseUrl() const;

    // Serves https with this certificate and its private key (PEM; an EC or RSA key). Call before listen().
    bool useTls(const QByteArray& certificatePem, const QByteArray& keyPem, QString* error = nullptr);

    // Serves the files below dir by path. Paths with a ".." segment, and files that are not there, get 404.
    void setRoot(const QString& dir);

    // Answers path with these bodies, one per request in order; the last one is repeated. Takes precedence over
    // the root. An empty list removes the path.
    void serve(const QString& path, QList<QByteArray> responses);
    // Answers path with this status and a short text body instead of its content (0 or 200: serve it normally).
    void setStatus(const QString& path, int status);
    // While on, connections are accepted and read, and never answered.
    void setSilent(bool silent);
    // How an answer cut short ends: the connection closed in order, reset, or kept open with nothing more sent.
    enum class EarlyEnd { Close, Reset, Stall };
    // Announces the full Content-Length for path, then ends the answer after afterBytes body bytes, as `how` says.
    // A negative afterBytes serves path whole again.
    void closeEarly(const QString& path, qint64 afterBytes, EarlyEnd how = EarlyEnd::Close);
    // Announces this Content-Length for path, whatever its body holds (negative: the body's own length again).
    void announceLength(const QString& path, qint64 length);
    // Answers path with no Content-Length and a body that never ends, until the client closes the connection.
    void serveEndless(const QString& path, bool endless = true);
    // Sends path's body `bytes` at a time, one piece every intervalMs (0: all at once again).
    void trickle(const QString& path, int intervalMs, qint64 bytes = 1);
    // Answers path with this redirect status and Location, and nothing else (an empty location: serve it again).
    void redirect(const QString& path, const QString& location, int status = 302);
    // The number of requests for path so far, whatever the answer.
    int requests(const QString& path) const;
    // The number of requests for any path so far.
    int allRequests() const;

    // Called with one line per answered request ("GET /a.exe 200 1234"), for a log.
    void setRequestLog(std::function<void(const QString& line)> log);

private:
    struct Connection;
    static QString normalised(const QString& path);
    void acceptConnections();
    void readRequest(Connection& connection);
    void answer(Connection& connection, const QByteArray& method, const QString& path);
    void answerStatus(Connection& connection, int status, const QByteArray& method, const QString& path);
    void pump(Connection& connection);
    void dripOnce(Connection& connection);
    void endAnswer(Connection& connection);
    void logRequest(const Connection& connection, const QByteArray& method, const QString& path, int status,
                    qint64 length) const;

    QString m_root;
    QHash<QString, QList<QByteArray>> m_bodies;
    QHash<QString, int> m_bodyIndex;
    QHash<QString, int> m_status;
    QHash<QString, std::pair<qint64, EarlyEnd>> m_closeAfter;
    QHash<QString, int> m_requests;
    QHash<QString, qint64> m_announcedLength;
    QSet<QString> m_endless;
    QHash<QString, std::pair<int, qint64>> m_trickle;
    QHash<QString, std::pair<QString, int>> m_redirect;
    bool m_silent = false;
    std::function<void(const QString&)> m_log;
    class Listener;
    std::unique_ptr<Listener> m_server; // last: its sockets go before the settings they read
};
