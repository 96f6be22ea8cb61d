#include "VersionCheck.h"

#include "platform/Database.h"
#include "platform/Files.h"

using namespace Qt::StringLiterals;

namespace update {

namespace {

const QString kVersionQuery = u"Select * From ApplicationUpdate配置版 Where ApplicationName = ?"_s;

// Whether the recorded version is newer than the file; nothing when the file's time cannot be read.
std::optional<bool> isNewer(const platform::DbReader& row, const QString& path, QString* error)
{
    const std::optional<qint64> fileTime = platform::lastWriteFileTime(path, error);
    if (!fileTime)
        return std::nullopt;
    const std::optional<qint64> version = row.integer(u"Version"_s);
    return version && *version > platform::versionStamp(*fileTime);
}

} // namespace

VersionCheck::VersionCheck(const platform::Database& db, QString programDir)
    : m_db(db)
    , m_programDir(std::move(programDir))
{
}

std::optional<VersionStatus> VersionCheck::新版本查询(const QString& fileName, ReleaseInfo* release,
                                                      QString* error) const
{
    platform::DbReader row = m_db.read(kVersionQuery, {fileName});
    if (!row.next()) {
        if (!row.ok()) {
            if (error)
                *error = row.error();
            return std::nullopt;
        }
        return platform::isFile(m_programDir + u'/' + fileName) ? VersionStatus::Current : VersionStatus::NotAvailable;
    }

    const QString path = m_programDir + u'/' + row.text(u"ApplicationName"_s);
    if (platform::isFile(path)) {
        const std::optional<bool> newer = isNewer(row, path, error);
        if (!newer)
            return std::nullopt;
        if (!*newer)
            return VersionStatus::Current;
    }
    if (release) {
        release->Explain = row.text(u"Explain"_s);
        release->FtpFilename = row.text(u"FtpFilename"_s);
        // A release recorded without a size yields 0, which no download will match.
        release->FileSize = row.integer(u"FileSize"_s).value_or(0);
    }
    return VersionStatus::NeedsUpdate;
}

std::optional<bool> VersionCheck::有更新(QString* launcherUpdateArgs, QString* error) const
{
    platform::DbReader row = m_db.read(kVersionQuery, {kLauncherFileName});
    if (!row.next()) {
        if (!row.ok()) {
            if (error)
                *error = row.error();
            return std::nullopt;
        }
        return false;
    }
    const QString path = m_programDir + u'/' + row.text(u"ApplicationName"_s);
    if (!platform::isFile(path))
        return false;
    const std::optional<bool> newer = isNewer(row, path, error);
    if (!newer || !*newer)
        return newer;
    if (launcherUpdateArgs)
        *launcherUpdateArgs = row.text(u"FtpFilename"_s) + u'|' + row.text(u"FileSize"_s);
    return true;
}

} // namespace update
