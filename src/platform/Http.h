#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace platform {

class HttpBackend;

struct HttpFetch {
    enum Outcome {
        Complete,    // the whole response body is in the file
        Incomplete,  // the server answered, but with an error status or a body cut short
        Unreachable, // no answer: refused, unknown host, time-out, or the file could not be written, or the
                     // HTTP module could not be loaded
    };
    Outcome outcome = Unreachable;
    int status = 0;     // the HTTP status, when there was one
    qint64 written = 0; // bytes in the file
    QString error;
};

// The module that holds the transfer (HttpBackend.h), looked for along the program's library path, RUNPATH included.
inline constexpr char kHttpModuleFile[] = "libclmis-http.so";

// Fetches a resource over HTTP or HTTPS straight into a file, through a bounded read buffer, so a large program
// file never sits in memory. The user-interface thread keeps painting meanwhile, but user input waits until the
// transfer has ended.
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

    HttpFetch fetchToFile(const QUrl& url, const QString& path,
                          const std::function<void(qint64 received, qint64 total)>& progress = {});

private:
    bool loadBackend(QString* error);

    QString m_moduleFile = QString::fromLatin1(kHttpModuleFile);
    std::unique_ptr<HttpBackend> m_backend;
    int m_idleTimeoutMs = 30'000;
};

} // namespace platform
