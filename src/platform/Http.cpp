#include "Http.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

constexpr qint64 kReadBufferSize = 256 * 1024;

} // namespace

HttpClient::HttpClient()
    : m_manager(new QNetworkAccessManager)
{
}

HttpClient::~HttpClient()
{
    delete m_manager;
}

HttpFetch HttpClient::fetchToFile(const QUrl& url, const QString& path,
                                  const std::function<void(qint64 received, qint64 total)>& progress)
{
    HttpFetch fetch;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fetch.error = file.errorString();
        return fetch;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(m_idleTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_manager->get(request);
    reply->setReadBufferSize(kReadBufferSize);

    QString writeError;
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

} // namespace platform
