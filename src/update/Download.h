#pragma once

#include <QString>
#include <functional>

namespace platform {
class HttpClient;
}

namespace update {

// What the download panel holds while a download is prepared.
struct DownloadRequest {
    QString localFileName;  // ‹module name›.EXE in the program directory
    QString serverFileName; // FtpFilename on the update server
    qint64 expectedSize = 0;
};

enum class DownloadOutcome {
    Done,          // the new file is in place
    Failed,        // four attempts brought no file of the expected size; nothing was changed
    TransferError, // the server could not be reached, or the file could not be put in place; see error
    Refused,       // a file name that would lead out of its directory; error says which, nothing was fetched
};

inline constexpr int kDownloadAttempts = 4;

// Fetches a module's new program file into ‹program directory›/Temp, checks its size, and on success puts it in
// place of the old one in a single rename, executable. On any failure the old program file is untouched.
class ModuleDownloader {
public:
    ModuleDownloader(platform::HttpClient& http, QString programDir, QString updateServerAddress);

    DownloadOutcome DownloadModule(const DownloadRequest& request, QString* error = nullptr,
                                   const std::function<void(qint64 received, qint64 total)>& progress = {});

    // The address of a file on the update server: the server address, "/", the name without surrounding blanks.
    QString downloadAddress(const QString& serverFileName) const;

private:
    bool install(const QString& temporary, const QString& target, QString* error) const;

    platform::HttpClient& m_http;
    QString m_programDir;
    QString m_updateServerAddress;
};

} // namespace update
