// libclmis-http.so: the only part of the launcher that links QtNetwork (HttpBackend.h).
#include "HttpBackend.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <fcntl.h>

namespace platform {

namespace {

constexpr qint64 kReadBufferSize = 256 * 1024;
// Written data is handed to the disk every few megabytes while the transfer goes on, so that making the finished
// file durable does not wait for all of it at the end.
constexpr qint64 kWritebackStep = 8 * 1024 * 1024;

class NetworkBackend final : public HttpBackend {
public:
    HttpFetch fetchToFile(const QUrl& url, const QString& path, int idleTimeoutMs,
                          const std::function<void(qint64 received, qint64 total)>& progress) override;

private:
    QNetworkAccessManager m_manager;
};

HttpFetch NetworkBackend::fetchToFile(const QUrl& url, const QString& path, int idleTimeoutMs,
                                      const std::function<void(qint64 received, qint64 total)>& progress)
{
    HttpFetch fetch;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fetch.error = file.errorString();
        return fetch;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(idleTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_manager.get(request);
    reply->setReadBufferSize(kReadBufferSize);

    QString writeError;
    qint64 handedToDisk = 0;
    QEventLoop loop;
    QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kReadBufferSize);
            // An error page is not a program file: only a successful answer goes to disk.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 400)
                continue;
            if (file.write(chunk) != chunk.size()) {
                writeError = file.errorString();
                reply->abort();
                return;
            }
        }
        const qint64 written = file.pos();
        if (written - handedToDisk >= kWritebackStep && file.flush()) {
            ::sync_file_range(file.handle(), handedToDisk, written - handedToDisk, SYNC_FILE_RANGE_WRITE);
            handedToDisk = written;
        }
    });
    if (progress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, progress);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    fetch.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!file.flush() && writeError.isEmpty())
        writeError = file.errorString();
    fetch.written = file.size();
    file.close();

    const QNetworkReply::NetworkError error = reply->error();
    if (!writeError.isEmpty()) {
        fetch.outcome = HttpFetch::Unreachable;
        fetch.error = writeError;
    } else if (error == QNetworkReply::NoError) {
        fetch.outcome = HttpFetch::Complete;
    } else if (fetch.status != 0 || error == QNetworkReply::RemoteHostClosedError) {
        // The server was there: a status it refused the file with, or a body it broke off.
        fetch.outcome = HttpFetch::Incomplete;
        fetch.error = reply->errorString();
    } else {
        fetch.outcome = HttpFetch::Unreachable;
        fetch.error = reply->errorString();
    }
    reply->deleteLater();
    return fetch;
}

} // namespace

} // namespace platform

extern "C" Q_DECL_EXPORT platform::HttpBackend* clmis_http_backend(int interfaceVersion)
{
    if (interfaceVersion != platform::kHttpBackendInterface)
        return nullptr;
    return new platform::NetworkBackend;
}
