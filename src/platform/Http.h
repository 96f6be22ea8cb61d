#pragma once

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QIODevice;

namespace platform {

class HttpBackend;

// One GET: where, how much may come, until when, and who sees the bytes on their way to the file.
struct HttpRequest {
    QUrl url;
    // The body may hold at most this many bytes (negative: no bound). An announced length above it ends the
    // transfer before a byte is written; a body that grows past it ends it at once, and no byte beyond the bound
    // is written.
    qint64 maxBytes = -1;
    // The transfer is given up when it has not ended by then, however steadily bytes come.
    QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    std::function<void(qint64 received, qint64 total)> progress;
    // Each piece of the body, in order, as it is written. The piece may be kept: it is never written to again.
    std::function<void(const QByteArray& piece)> received;
    // Who asks, for the server's log ("clmis/0.1.277"); HttpClient fills it in.
    QByteArray userAgent;
};

struct HttpFetch {
    enum Outcome {
        Complete,        // the whole response body is in the file
        Incomplete,      // the server answered, but with a status other than 200 or a body cut short
        TooLarge,        // more bytes than the request's bound were announced or sent
        TimedOut,        // the request's deadline passed first
        RedirectRefused, // the server sent the request to another scheme, host or port; see redirectTarget
        Untrusted,       // https: the server's certificate was refused
        Cancelled,       // HttpClient::cancel() ended it
        Unreachable,     // no answer: refused, unknown host, idle time-out, or the file could not be written, or the
                         // HTTP module could not be loaded
    };
    Outcome outcome = Unreachable;
    int status = 0;     // the HTTP status, when there was one
    qint64 written = 0; // bytes in the file
    QString error;
    QUrl redirectTarget;
};

// Whether a transfer may follow a redirect from `from` to `to`: only to the same scheme, host and port, or from
// http to https on the same host. Never from https to http, never to another host. (Inline: the HTTP module, which
// follows the redirects, links nothing of the launcher's own.)
inline bool isRedirectAllowed(const QUrl& from, const QUrl& to)
{
    const QString fromScheme = from.scheme().toLower();
    const QString toScheme = to.scheme().toLower();
    const auto web = [](const QString& scheme) {
        return scheme == u"http" || scheme == u"https";
    };
    // QUrl keeps host names in lower case.
    if (!web(fromScheme) || !web(toScheme) || from.host().isEmpty() || from.host() != to.host())
        return false;
    if (fromScheme != toScheme)
        return fromScheme == u"http";
    const int defaultPort = fromScheme == u"https" ? 443 : 80;
    return from.port(defaultPort) == to.port(defaultPort);
}

// The module that holds the transfer (HttpBackend.h), looked for along the program's library path, RUNPATH included.
inline constexpr char kHttpModuleFile[] = "libclmis-http.so";

// Fetches a resource over HTTP or HTTPS straight into a file, through a bounded read buffer, so a large program
// file never sits in memory. The caller's thread runs its events meanwhile: the window keeps painting and takes
// user input, so whoever starts a fetch from the window must keep the window's actions from interfering with it.
// https checks the server's certificate against the system's trust store.
//
// The transfer itself lives in libclmis-http.so, loaded on the first fetch, so that a launcher that downloads
// nothing never maps QtNetwork. A module that cannot be loaded makes every fetch Unreachable with a message that
// names it, and no file is created.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A transfer that moves no byte for this long is given up; this covers connecting too.
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }
    // For the tests: the file name or path that the first fetch loads instead of kHttpModuleFile.
    void setModuleFile(const QString& file) { m_moduleFile = file; }

    HttpFetch fetchToFile(const HttpRequest& request, const QString& path);
    // For small answers only: request.maxBytes bounds what body may hold.
    HttpFetch fetchToMemory(const HttpRequest& request, QByteArray* body);

    // Ends the running fetch, if there is one, as Cancelled.
    void cancel();

private:
    bool loadBackend(QString* error);
    HttpFetch fetch(const HttpRequest& request, QIODevice& sink);

    QString m_moduleFile = QString::fromLatin1(kHttpModuleFile);
    std::unique_ptr<HttpBackend> m_backend;
    int m_idleTimeoutMs = 30'000;
};

} // namespace platform
