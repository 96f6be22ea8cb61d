/*
 * Builds and reads the embedded demo database. Schema and demo-row scripts come from Qt resources
 * and are run into a hidden partial file; then passwords may be rewritten and a caller's step may
 * run, and the partial file is renamed over the target. releaseRows opens an existing file by
 * itself and reads the version rows. On failure, functions set *error when error is non-null and
 * return false or nullopt.
 */
#include "DemoDatabase.h"

#include "codec/PasswordRules.h"
#include "platform/Database.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace demo {

namespace {

// A resource that cannot be opened yields an empty string, so a missing script is not reported
// here.
QString resourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString schemaScript(platform::SqlBackend backend)
{
    // Sqlite, and any value the switch does not list, falls through to the embedded schema.
    switch (backend) {
    case platform::SqlBackend::PostgreSql:
        return resourceText(u":/db/schema-pg.sql"_s);
    case platform::SqlBackend::SqlServer:
        return resourceText(u":/db/schema-mssql.sql"_s);
    case platform::SqlBackend::Sqlite:
        break;
    }
    return resourceText(u":/db/schema.sql"_s);
}

QString demoDataScript()
{
    return resourceText(u":/db/demo-data.sql"_s);
}

bool protectPasswords(platform::Database& db, QString* error)
{
    // Rows are collected first and updated afterwards, so no Update runs while the reader is still
    // stepping through the same table.
    QList<std::pair<QString, QString>> staff;
    platform::DbReader rows = db.read(u"Select 工号, 帐号密码 From 员工档案 Where 帐号密码 Is Not Null"_s);
    while (rows.next())
        staff.append({rows.text(u"工号"_s), rows.text(u"帐号密码"_s)});
    if (!rows.ok()) {
        if (error)
            *error = rows.error();
        return false;
    }
    // The first failing update ends the function, with the error set by execute.
    for (const auto& [number, password] : staff) {
        if (!db.execute(u"Update 员工档案 Set 帐号密码 = ? Where 工号 = ?"_s, {codec::个人登录密码(password), number},
                        error))
            return false;
    }
    // Deleting before inserting leaves a single 口令加密 row even when the setting already existed.
    if (!db.execute(u"Delete From SystemSetup Where Code = ?"_s, {u"口令加密"_s}, error))
        return false;
    return db.execute(u"Insert Into SystemSetup (Code, Value) Values (?, ?)"_s, {u"口令加密"_s, u"1"_s}, error);
}

bool recordReleaseSize(platform::Database& db, qint64 size, QString* error)
{
    if (size < 0) {
        if (error)
            *error = u"文件大小无效：%1"_s.arg(size);
        return false;
    }
    // Rows whose FileSize is null stay null; only rows already carrying a size get the new one.
    return db.execute(u"Update ApplicationUpdate配置版 Set FileSize = ? "
                      u"Where FtpFilename Is Not Null And FileSize Is Not Null"_s,
                      {size}, error);
}

std::optional<QList<ReleaseRow>> releaseRows(const QString& path, QString* error)
{
    const QFileInfo file(path);
    // A fresh uuid-based connection name keeps this connection apart from any other open Database.
    platform::Database db(u"demo-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!file.isFile()) {
        if (error)
            *error = u"找不到数据库文件："_s + path;
        return std::nullopt;
    }
    if (!db.open(u"Data Source='"_s + file.absoluteFilePath() + u"'"_s, file.absolutePath(), error))
        return std::nullopt;
    QList<ReleaseRow> releases;
    platform::DbReader rows = db.read(u"Select FtpFilename, ApplicationName, Version From ApplicationUpdate配置版 "
                                      u"Where FtpFilename Is Not Null And Version Is Not Null Order By FtpFilename"_s);
    while (rows.next())
        releases.append(
            {rows.text(u"FtpFilename"_s), rows.text(u"ApplicationName"_s), rows.integer(u"Version"_s).value_or(0)});
    if (!rows.ok()) {
        if (error)
            *error = rows.error();
        return std::nullopt;
    }
    return releases;
}

bool createDemoDatabase(const QString& path, bool protectedPasswords, QString* error, const DemoDatabaseStep& finish)
{
    const QFileInfo target(path);
    // For path /tmp/demo.db the work file is /tmp/.demo.db.partial.db, beside the target in the
    // same directory.
    const QString partial = target.absolutePath() + u"/."_s + target.fileName() + u".partial.db"_s;
    QFile::remove(partial);
    QFile(partial).open(QIODevice::WriteOnly); // the embedded database opens only an existing file

    bool ok = false;
    {
        platform::Database db(u"demo-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
        // The steps short-circuit: the first false leaves the later steps unrun and keeps its
        // error.
        ok = db.open(u"Data Source='"_s + partial + u"'"_s, target.absolutePath(), error) &&
             db.executeScript(schemaScript(), error) && db.executeScript(demoDataScript(), error) &&
             (!protectedPasswords || protectPasswords(db, error)) && (!finish || finish(db, error));
        db.close();
    }
    if (!ok) {
        QFile::remove(partial);
        return false;
    }
    // The old file is removed only once the new one is complete; if the rename then fails, neither
    // file remains.
    QFile::remove(path);
    if (!QFile::rename(partial, path)) {
        if (error)
            *error = u"无法写入 "_s + path;
        QFile::remove(partial);
        return false;
    }
    return true;
}

} // namespace demo
