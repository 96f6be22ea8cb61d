#pragma once

#include "platform/Database.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace demo {

// The tables, as kept in db/schema.sql for the embedded database (db/schema-pg.sql for PostgreSQL,
// db/schema-mssql.sql for SQL Server).
QString schemaScript(platform::SqlBackend backend = platform::SqlBackend::Sqlite);
// The demo rows, as kept in db/demo-data.sql.
QString demoDataScript();

// A last step on the new database before it takes its place; false (with the error set) leaves no file behind.
using DemoDatabaseStep = std::function<bool(platform::Database& db, QString* error)>;

// Writes a new embedded database at path with the demo rows. With protectedPasswords, every password is stored in
// its protected form and the 口令加密 setting is on; then finish runs, when given. An existing file is replaced
// only when the new one is complete.
bool createDemoDatabase(const QString& path, bool protectedPasswords, QString* error = nullptr,
                        const DemoDatabaseStep& finish = {});

// Rewrites every stored password into its protected form and turns the 口令加密 setting on.
bool protectPasswords(platform::Database& db, QString* error = nullptr);

// Records size as the FileSize of every program file the update server offers: every ApplicationUpdate配置版 row
// with an FtpFilename and a FileSize. A row without FileSize keeps it null.
bool recordReleaseSize(platform::Database& db, qint64 size, QString* error = nullptr);

// A version row that offers a file on the update server: what a release put there is signed for.
struct ReleaseRow {
    QString FtpFilename;
    QString ApplicationName;
    qint64 Version = 0;
};

// The rows of ApplicationUpdate配置版 in the embedded database at path that have an FtpFilename and a Version, in the
// order of their FtpFilename.
std::optional<QList<ReleaseRow>> releaseRows(const QString& path, QString* error = nullptr);

} // namespace demo
