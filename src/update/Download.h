#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace platform {
class HttpClient;
}

namespace update {

// What the download panel holds while a download is prepared: from the module's row in ApplicationUpdate配置版.
struct DownloadRequest {
    QString localFileName;  // ‹module name›.EXE in the program directory
    QString serverFileName; // FtpFilename on the update server
    qint64 expectedSize = 0;
    // What a signed release must have been signed for (ReleaseSignature.h): the row's ApplicationName and Version.
    QString applicationName;
    std::optional<qint64> version;
};

enum class DownloadOutcome {
    Done,          // the new file is in place
    Failed,        // four attempts brought no file of the expected size, or with a release key no signature (error
                   // then says so); nothing was changed
    TransferError, // the server could not be reached, or the file could not be put in place; see error
    Refused,       // the release, the server's answer or the file was refused before anything was changed; error
                   // says why, in the user's words
    Cancelled,     // cancel() ended it; nothing was changed
};

inline constexpr int kDownloadAttempts = 4;

// How long one download may take, all its attempts and the signature included: an allowance for connecting and
// retrying, and the file's size at a slow but working rate. A server that trickles is given up at that point even
// though it never falls silent for the idle time-out (HttpClient::setIdleTimeout).
struct DownloadTimeLimit {
    std::chrono::milliseconds allowance = std::chrono::seconds(60);
    qint64 minimumBytesPerSecond = 16 * 1024;

    std::chrono::milliseconds forSize(qint64 bytes) const
    {
        return allowance + std::chrono::milliseconds(bytes * 1000 / minimumBytesPerSecond);
    }
};

// Whether a FtpFilename names a file below the update server's address: a relative path with "/" between its
// folders, without a ".." segment, a backslash, a scheme or drive ("http:", "C:") or a control character, and not
// ending in "/". Blanks around it do not count.
bool isServerPath(const QString& serverFileName);

// Fetches a module's new program file into ‹program directory›/Temp, checks its size (and, with a release key, its
// signature), and on success puts it in place of the old one in a single rename, executable. On any other outcome
// the old program file is untouched and no file of the download is left behind.
class ModuleDownloader {
public:
    ModuleDownloader(platform::HttpClient& http, QString programDir, QString updateServerAddress);

    // With a key (the settings value 更新公钥: one key in Base64, or two separated by a comma), every file must carry
    // a valid signature beside it on the server, made with one of the keys for the request's module and version
    // (ReleaseSignature.h); a value that is no key, or holds more than two, refuses every download.
    void setReleaseKey(std::optional<QString> base64) { m_releaseKey = std::move(base64); }
    void setTimeLimit(const DownloadTimeLimit& limit) { m_timeLimit = limit; }

    // Runs the window's events while it fetches (HttpClient).
    DownloadOutcome DownloadModule(const DownloadRequest& request, QString* error = nullptr,
                                   const std::function<void(qint64 received, qint64 total)>& progress = {});
    // Fetches the release as DownloadModule does, its size and (with a release key) its signature checked, into
    // folder instead of the program directory's Temp, and puts nothing in place: Done says that DownloadModule would
    // install it now. The file fetched is removed again, whatever the outcome.
    DownloadOutcome checkRelease(const DownloadRequest& request, const QString& folder, QString* error = nullptr);

    // Ends a running DownloadModule or checkRelease as Cancelled.
    void cancel();

    // The address of a file on the update server: the server address, "/", the name without surrounding blanks.
    // The name is a path, not a piece of an address: "%", "?" and "#" in it are characters of the file's name.
    QUrl downloadAddress(const QString& serverFileName) const;

private:
    // What becomes of a release that passed its checks.
    enum class Then { Install, Remove };
    // Logs the run and its outcome.
    DownloadOutcome run(const DownloadRequest& request, const QString& folder, Then then, QString* error,
                        const std::function<void(qint64, qint64)>& progress);
    // failedBecause: for Failed, what the log says of it.
    DownloadOutcome fetchAndCheck(const DownloadRequest& request, const QString& folder, Then then, QString* error,
                                  QString* failedBecause, const std::function<void(qint64, qint64)>& progress);
    bool install(const QString& temporary, const QString& target, QString* error) const;

    platform::HttpClient& m_http;
    QString m_programDir;
    QString m_updateServerAddress;
    std::optional<QString> m_releaseKey;
    DownloadTimeLimit m_timeLimit;
    bool m_cancelled = false;
};

} // namespace update
