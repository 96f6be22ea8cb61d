#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace platform {

struct HttpFetch {
    enum Outcome {
        Complete,    // the whole response body is in the file
        Incomplete,  // the server answered, but with an error status or a body cut short
        Unreachable, // no answer: refused, unknown host, time-out, or the file could not be written
    };
    Outcome outcome = Unreachable;
    int status = 0;     // the HTTP status, when there was one
    qint64 written = 0; // bytes in the file
    QString error;
};

// Fetches a resource over HTTP or HTTPS straight into a file, through a bounded read buffer, so a large program
// file never sits in memory. The user-interface thread keeps painting meanwhile, but user input waits until the
// transfer has ended.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A transfer that moves no byte for this long is given up; this covers connecting too.
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }

    HttpFetch fetchToFile(const QUrl& url, const QString& path,
                          const std::function<void(qint64 received, qint64 total)>& progress = {});

private:
    QNetworkAccessManager* m_manager;
    int m_idleTimeoutMs = 30'000;
};

} // namespace platform
