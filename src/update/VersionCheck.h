#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {
class Database;
}

namespace update {

// What the version table records about a release that has to be fetched.
struct ReleaseInfo {
    QString Explain;
    QString FtpFilename;
    qint64 FileSize = 0;
    // The row's own, which a signed release must have been signed for: the name as the row holds it (the database
    // may have found the row for a name in another case), and the version, when the row has one.
    QString ApplicationName;
    std::optional<qint64> Version;
};

enum class VersionStatus : qint16 {
    Current = 0,      // may run as it is
    NeedsUpdate = 1,  // a newer file must be fetched first
    NotAvailable = 2, // no record and no file
};

// The launcher's own record in the version table.
inline const QString kLauncherFileName = QStringLiteral("澄岚MIS.EXE");

// Compares program files in the program directory with the releases recorded in ApplicationUpdate配置版.
// A recorded Version is newer when it is greater than the high 32 bits of the file's last-write time.
class VersionCheck {
public:
    VersionCheck(const platform::Database& db, QString programDir);

    // The status of one program file; for NeedsUpdate, release receives the row's data. Nothing on failure.
    std::optional<VersionStatus> 新版本查询(const QString& fileName, ReleaseInfo* release,
                                            QString* error = nullptr) const;

    // The status of many program files at once, in one statement (a few for very many files): the same answers as
    // 新版本查询 for each, in the order of fileNames, each with the row's data in releases when it needs an update.
    std::optional<QList<VersionStatus>> 新版本查询(const QStringList& fileNames, QList<ReleaseInfo>* releases,
                                                   QString* error = nullptr) const;

    // Every release the version table offers to download: the rows that name a file on the update server, in the
    // order of their ApplicationName, without the launcher's own (its updater fetches that one). Nothing on failure.
    std::optional<QList<ReleaseInfo>> releases(QString* error = nullptr) const;

    // True when a newer launcher is recorded; launcherUpdateArgs then holds FtpFilename "|" FileSize.
    std::optional<bool> 有更新(QString* launcherUpdateArgs, QString* error = nullptr) const;

private:
    const platform::Database& m_db;
    QString m_programDir;
};

} // namespace update
