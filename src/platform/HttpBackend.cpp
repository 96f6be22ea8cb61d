// libclmis-http.so: the only part of the launcher that links QtNetwork (HttpBackend.h).
#include "HttpBackend.h"

#include <QEventLoop>
#include <QFileDevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

constexpr qint64 kReadBufferSize = 512 * 1024;
// Written data is handed to the disk every few megabytes while the transfer goes on, so that making the finished
// file durable does not wait for all of it at the end.
constexpr qint64 kWritebackStep = 8 * 1024 * 1024;
// A server that sends a request on and on is not serving the file.
constexpr int kMaxRedirects = 5;
// The most of an answer that is not the file (an error page, a redirect's note) read before it is given up.
constexpr qint64 kMaxIgnoredBody = 64 * 1024;

// Why a transfer was ended from this side before the server ended it.
enum class Stop { None, NotTheFile, TooLarge, TimedOut, RedirectRefused, Cancelled, WriteFailed };

class NetworkBackend final : public HttpBackend {
public:
    HttpFetch fetch(const HttpRequest& request, QIODevice& sink, int idleTimeoutMs) override;
    void cancel() override;

private:
    QNetworkAccessManager m_manager;
    QNetworkReply* m_reply = nullptr; // the running transfer
    bool m_cancelRequested = false;
};

HttpFetch NetworkBackend::fetch(const HttpRequest& request, QIODevice& sink, int idleTimeoutMs)
{
    HttpFetch fetch;
    if (m_reply) {
        fetch.error = u"另一个下载正在进行"_s;
        return fetch;
    }
    if (request.deadline.hasExpired()) {
        fetch.outcome = HttpFetch::TimedOut;
        fetch.error = u"下载时限已到"_s;
        return fetch;
    }

    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(idleTimeoutMs);
    // Every redirect is looked at before it is followed (isRedirectAllowed).
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(kMaxRedirects);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!request.userAgent.isEmpty())
        networkRequest.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
    QNetworkReply* reply = m_manager.get(networkRequest);
    reply->setReadBufferSize(kReadBufferSize);
    m_reply = reply;
    m_cancelRequested = false;

    Stop stop = Stop::None;
    const auto stopWith = [&](Stop why) {
        if (stop == Stop::None)
            stop = why;
        reply->abort();
    };
    QUrl current = request.url;
    QString writeError;
    QString sslErrors;
    qint64 written = 0;
    qint64 handedToDisk = 0;
    auto* file = qobject_cast<QFileDevice*>(&sink);
    // The pieces the body is read into. request.received may keep a piece (to hash it on another thread, say); it
    // is read into again once nobody else holds it.
    std::vector<QByteArray> pieces;
    const auto freePiece = [&pieces]() -> QByteArray& {
        for (QByteArray& piece : pieces) {
            if (piece.isDetached()) {
                // Whoever let go of the piece has finished reading it before the bytes are overwritten.
                std::atomic_thread_fence(std::memory_order_acquire);
                piece.resize(kReadBufferSize);
                return piece;
            }
        }
        return pieces.emplace_back(kReadBufferSize, Qt::Uninitialized);
    };

    const auto status = [reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    // The head is judged before any byte of the body is written: only a 200 answer is the file, and one that
    // announces more than may come is refused whole.
    const auto headAccepted = [&] {
        const int code = status();
        if (code == 200) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (request.maxBytes >= 0 && length.isValid() && length.toLongLong() > request.maxBytes) {
                stopWith(Stop::TooLarge);
                return false;
            }
            return true;
        }
        // A redirect is judged by itself (below). An error status ends the reply by itself once its short page has
        // been read; any other answer is ended here.
        if ((code >= 300 && code < 400) || stop == Stop::NotTheFile)
            return false;
        if (code >= 400)
            stop = Stop::NotTheFile;
        else
            stopWith(Stop::NotTheFile);
        return false;
    };

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, headAccepted);
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        const QUrl next = current.resolved(target);
        if (!isRedirectAllowed(current, next)) {
            fetch.redirectTarget = next;
            stopWith(Stop::RedirectRefused);
            return;
        }
        current = next;
        Q_EMIT reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            sslErrors += (sslErrors.isEmpty() ? QString() : u"；"_s) + error.errorString();
    });
    qint64 ignored = 0;
    QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
        if (stop != Stop::None && stop != Stop::NotTheFile)
            return;
        if (!headAccepted()) {
            // Not the file: read past it, so that the reply can end, but only as far as an error page goes.
            ignored += reply->skip(reply->bytesAvailable());
            if (ignored > kMaxIgnoredBody)
                reply->abort();
            return;
        }
        while (reply->bytesAvailable() > 0) {
            QByteArray& buffer = freePiece();
            const qint64 n = reply->read(buffer.data(), buffer.size());
            if (n <= 0)
                break;
            if (request.maxBytes >= 0 && written + n > request.maxBytes) {
                stopWith(Stop::TooLarge);
                return;
            }
            if (sink.write(buffer.constData(), n) != n) {
                writeError = sink.errorString();
                stopWith(Stop::WriteFailed);
                return;
            }
            written += n;
            if (request.received) {
                buffer.resize(n);
                request.received(buffer);
            }
        }
        if (file && written - handedToDisk >= kWritebackStep && file->flush()) {
            ::sync_file_range(file->handle(), handedToDisk, written - handedToDisk, SYNC_FILE_RANGE_WRITE);
            handedToDisk = written;
        }
    });
    if (request.progress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, request.progress);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    if (!request.deadline.isForever()) {
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::CoarseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { stopWith(Stop::TimedOut); });
        deadline.start(int(std::min<qint64>(request.deadline.remainingTime(), INT_MAX)));
    }
    if (!reply->isFinished())
        loop.exec();
    // The loop also ends when the program is asked to quit while the transfer runs (a nested loop is left then).
    if (!reply->isFinished())
        stopWith(Stop::Cancelled);
    if (m_cancelRequested && stop == Stop::None)
        stop = Stop::Cancelled;
    m_reply = nullptr;

    fetch.status = status();
    fetch.written = written;
    const QNetworkReply::NetworkError error = reply->error();
    switch (stop) {
    case Stop::WriteFailed:
        fetch.outcome = HttpFetch::Unreachable;
        fetch.error = writeError;
        break;
    case Stop::NotTheFile:
        fetch.outcome = HttpFetch::Incomplete;
        fetch.error = u"HTTP %1"_s.arg(fetch.status);
        break;
    case Stop::TooLarge:
        fetch.outcome = HttpFetch::TooLarge;
        fetch.error = u"超过 %1 字节"_s.arg(request.maxBytes);
        break;
    case Stop::TimedOut:
        fetch.outcome = HttpFetch::TimedOut;
        fetch.error = u"下载时限已到"_s;
        break;
    case Stop::RedirectRefused:
        fetch.outcome = HttpFetch::RedirectRefused;
        fetch.error = fetch.redirectTarget.toDisplayString();
        break;
    case Stop::Cancelled:
        fetch.outcome = HttpFetch::Cancelled;
        break;
    case Stop::None:
        if (error == QNetworkReply::NoError && fetch.status == 200) {
            fetch.outcome = HttpFetch::Complete;
        } else if (error == QNetworkReply::SslHandshakeFailedError) {
            fetch.outcome = HttpFetch::Untrusted;
            fetch.error = sslErrors.isEmpty() ? reply->errorString() : sslErrors;
        } else if (fetch.status != 0 || error == QNetworkReply::RemoteHostClosedError) {
            // The server was there: a status it refused the file with, or a body it broke off.
            fetch.outcome = HttpFetch::Incomplete;
            fetch.error = error == QNetworkReply::NoError ? u"HTTP %1"_s.arg(fetch.status) : reply->errorString();
        } else {
            fetch.outcome = HttpFetch::Unreachable;
            fetch.error = reply->errorString();
        }
        break;
    }
    reply->disconnect(&loop);
    delete reply;
    return fetch;
}

void NetworkBackend::cancel()
{
    if (!m_reply)
        return;
    m_cancelRequested = true;
    m_reply->abort();
}

} // namespace

} // namespace platform

extern "C" Q_DECL_EXPORT platform::HttpBackend* clmis_http_backend(int interfaceVersion)
{
    if (interfaceVersion != platform::kHttpBackendInterface)
        return nullptr;
    return new platform::NetworkBackend;
}
