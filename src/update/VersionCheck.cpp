/*
 * Answers, from the version table ApplicationUpdate配置版, whether program files in the program
 * directory must be fetched again. A row's Version is compared with versionStamp of the file's
 * last-write time, and a row with a greater version, or whose file is missing, calls for an
 * update. The one-name query reads a single row. The list form asks for many names in statements
 * of up to kNamesPerStatement names, keeps each name's first row, and then judges each file as the
 * one-name query does. releases lists the rows that can be downloaded, and 有更新 asks the same
 * question for the launcher's own row. A database or file-time failure ends a query with nothing
 * and the reason in error.
 */
#include "VersionCheck.h"

#include "platform/Database.h"
#include "platform/Files.h"

#include <QHash>
#include <QVariantList>

using namespace Qt::StringLiterals;

namespace update {

namespace {

const QString kVersionQuery = u"Select * From ApplicationUpdate配置版 Where ApplicationName = ?"_s;
const QString kReleasesQuery = u"Select * From ApplicationUpdate配置版 Where FtpFilename Is Not Null And "
                               "FtpFilename <> '' And ApplicationName <> ? Order By ApplicationName"_s;

// Whether the recorded version is newer than the file; nothing when the file's time cannot be read.
std::optional<bool> isNewer(const platform::DbReader& row, const QString& path, QString* error)
{
    // The file's time is read first, so a file whose time cannot be read fails the check even when
    // the row has no Version.
    const std::optional<qint64> fileTime = platform::lastWriteFileTime(path, error);
    if (!fileTime)
        return std::nullopt;
    const std::optional<qint64> version = row.integer(u"Version"_s);
    // A row without a Version is never newer, so its file counts as current.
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
    // next() is false both when there is no row and when the read failed; ok() tells the two
    // apart.
    if (!row.next()) {
        if (!row.ok()) {
            if (error)
                *error = row.error();
            return std::nullopt;
        }
        // No row: the file is Current when it is present (a program the table does not record) and
        // NotAvailable otherwise.
        return platform::isFile(m_programDir + u'/' + fileName) ? VersionStatus::Current : VersionStatus::NotAvailable;
    }

    // The path uses the name as the row holds it, which may differ in case from fileName when the
    // database's collation matched the two.
    const QString path = m_programDir + u'/' + row.text(u"ApplicationName"_s);
    // A missing file is never current: it falls through to NeedsUpdate so that it is fetched.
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
        release->ApplicationName = row.text(u"ApplicationName"_s);
        release->Version = row.integer(u"Version"_s);
    }
    return VersionStatus::NeedsUpdate;
}

namespace {

// A row of the version table, as 新版本查询 reads it.
struct VersionRow {
    QString ApplicationName;
    std::optional<qint64> Version;
    QString Explain;
    QString FtpFilename;
    std::optional<qint64> FileSize;
};

// As many names as one statement asks for: well below the bound parameters every server takes (SQL Server 2100).
constexpr qsizetype kNamesPerStatement = 500;

} // namespace

std::optional<QList<VersionStatus>> VersionCheck::新版本查询(const QStringList& fileNames, QList<ReleaseInfo>* releases,
                                                             QString* error) const
{
    // The rows of all names in one statement: each name is compared with ApplicationName by the database itself, as
    // the statement for one name does (its collation decides what is equal), and the first row of a name counts.
    QHash<QString, VersionRow> rows;
    // Names go in slices of kNamesPerStatement: 1200 names take three statements, of 500, 500 and
    // 200 names.
    for (qsizetype from = 0; from < fileNames.size(); from += kNamesPerStatement) {
        const QStringList names = fileNames.mid(from, kNamesPerStatement);
        QStringList selects;
        for (qsizetype i = 0; i < names.size(); ++i)
            selects << (i == 0 ? u"SELECT ? AS Requested"_s : u"SELECT ?"_s);
        const QString sql = u"SELECT Asked.Requested, ApplicationUpdate配置版.* FROM ("_s +
                            selects.join(u" UNION ALL "_s) +
                            u") Asked INNER JOIN ApplicationUpdate配置版 ON ApplicationUpdate配置版.ApplicationName = "
                            "Asked.Requested"_s;
        QVariantList params;
        for (const QString& name : names)
            params << name;
        platform::DbReader row = m_db.read(sql, params);
        while (row.next()) {
            // Keyed by the name that was asked for, not by ApplicationName, so the lookup by
            // fileName below finds the row even when its case differs.
            const QString requested = row.text(u"Requested"_s);
            // A name listed twice, or one that matches several rows, yields several joined rows;
            // only the first is kept, as the one-name query uses only its first row.
            if (rows.contains(requested))
                continue;
            rows.insert(requested, {row.text(u"ApplicationName"_s), row.integer(u"Version"_s), row.text(u"Explain"_s),
                                    row.text(u"FtpFilename"_s), row.integer(u"FileSize"_s)});
        }
        // Checked after the loop, since next() also turns false when reading fails.
        if (!row.ok()) {
            if (error)
                *error = row.error();
            return std::nullopt;
        }
    }

    QList<VersionStatus> statuses;
    if (releases)
        releases->clear();
    for (const QString& fileName : fileNames) {
        ReleaseInfo release;
        const auto found = rows.constFind(fileName);
        VersionStatus status = VersionStatus::NeedsUpdate;
        if (found == rows.constEnd()) {
            status =
                platform::isFile(m_programDir + u'/' + fileName) ? VersionStatus::Current : VersionStatus::NotAvailable;
        } else {
            const QString path = m_programDir + u'/' + found->ApplicationName;
            if (platform::isFile(path)) {
                // One unreadable file time ends the whole query with nothing, as the one-name
                // query would for that file.
                const std::optional<qint64> fileTime = platform::lastWriteFileTime(path, error);
                if (!fileTime)
                    return std::nullopt;
                if (!(found->Version && *found->Version > platform::versionStamp(*fileTime)))
                    status = VersionStatus::Current;
            }
            // Only NeedsUpdate carries the row's data; every other entry gets an empty
            // ReleaseInfo, so releases stays aligned with fileNames by index.
            if (status == VersionStatus::NeedsUpdate)
                release = {found->Explain, found->FtpFilename, found->FileSize.value_or(0), found->ApplicationName,
                           found->Version};
        }
        statuses << status;
        if (releases)
            releases->append(release);
    }
    return statuses;
}

std::optional<QList<ReleaseInfo>> VersionCheck::releases(QString* error) const
{
    QList<ReleaseInfo> releases;
    // The launcher's name is the parameter of "ApplicationName <> ?", which keeps its row out of
    // the list.
    platform::DbReader row = m_db.read(kReleasesQuery, {kLauncherFileName});
    while (row.next())
        releases.append({row.text(u"Explain"_s), row.text(u"FtpFilename"_s), row.integer(u"FileSize"_s).value_or(0),
                         row.text(u"ApplicationName"_s), row.integer(u"Version"_s)});
    if (!row.ok()) {
        if (error)
            *error = row.error();
        return std::nullopt;
    }
    return releases;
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
    // Unlike 新版本查询, a missing launcher file does not count as needing an update.
    if (!platform::isFile(path))
        return false;
    const std::optional<bool> newer = isNewer(row, path, error);
    // Passes on both the failure (nothing) and false unchanged.
    if (!newer || !*newer)
        return newer;
    if (launcherUpdateArgs)
        *launcherUpdateArgs = row.text(u"FtpFilename"_s) + u'|' + row.text(u"FileSize"_s);
    return true;
}

} // namespace update
