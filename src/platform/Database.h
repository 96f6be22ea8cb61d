#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <optional>

namespace platform {

enum class SqlBackend { Sqlite, SqlServer };

// The few places where the embedded database and SQL Server spell a statement differently.
class SqlDialect {
public:
    explicit SqlDialect(SqlBackend backend)
        : m_backend(backend)
    {
    }

    SqlBackend backend() const { return m_backend; }
    // String concatenation: a + b on SQL Server, a || b on SQLite.
    QString concat(std::initializer_list<QString> parts) const;
    // A fixed Unicode text literal: N'…' on SQL Server, '…' on SQLite; quotes are doubled.
    QString nationalLiteral(const QString& text) const;

private:
    SqlBackend m_backend;
};

// How the connection string's Data Source is reached.
struct ConnectionTarget {
    SqlBackend backend = SqlBackend::SqlServer;
    QString sqliteFile;     // absolute path, for SqlBackend::Sqlite
    QString odbcConnection; // ODBC connection text, for SqlBackend::SqlServer
};

// Splits an OLE DB connection string into its keywords (lower case) and values.
QHash<QString, QString> parseConnectionString(const QString& connectionString);
// Chooses the backend: a Data Source that names a ".db" file is the embedded database, relative to programDir;
// anything else is a SQL Server reached through ODBC with the FreeTDS driver (CLMIS_ODBC_DRIVER overrides it).
ConnectionTarget resolveConnectionString(const QString& connectionString, const QString& programDir);

// A forward-only, read-only result. Columns are taken by name.
class DbReader {
public:
    DbReader() = default;
    DbReader(QSqlQuery query, QString error, SqlBackend backend);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const;
    bool next();

    QVariant value(const QString& column) const;
    bool isNull(const QString& column) const;
    // The column's text, or the empty text when it is null.
    QString text(const QString& column) const;
    std::optional<qint64> integer(const QString& column) const;
    QDateTime dateTime(const QString& column) const;
    // The day of a date-time column, without building the date-time itself; invalid when null.
    QDate date(const QString& column) const;

private:
    int indexOf(const QString& column) const;

    QSqlQuery m_query;
    QString m_error;
    SqlBackend m_backend = SqlBackend::Sqlite;
    // Column positions by name, read from the result's record once.
    mutable QHash<QString, int> m_columns;
};

// The one connection to the organisation's database. Statements take their values as bound parameters ("?").
class Database {
public:
    explicit Database(QString connectionName = QStringLiteral("clmis"));
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool open(const QString& connectionString, const QString& programDir, QString* error = nullptr);
    void close();
    bool isOpen() const;
    SqlBackend backend() const { return m_backend; }
    SqlDialect dialect() const { return SqlDialect(m_backend); }
    void setLoginTimeout(int seconds) { m_loginTimeoutSeconds = seconds; }

    DbReader read(const QString& sql, const QVariantList& params = {}) const;
    bool execute(const QString& sql, const QVariantList& params = {}, QString* error = nullptr,
                 int* rowsAffected = nullptr);
    // Runs an INSERT and returns the ID the database gave the new row.
    std::optional<qint64> insert(const QString& sql, const QVariantList& params = {}, QString* error = nullptr);
    // Runs every statement of a script (statements end with ";"), all or nothing.
    bool executeScript(const QString& script, QString* error = nullptr);

    QString connectionName() const { return m_name; }

private:
    QSqlQuery prepared(const QString& sql, const QVariantList& params, QString* error) const;

    QString m_name;
    SqlBackend m_backend = SqlBackend::Sqlite;
    int m_loginTimeoutSeconds = 30;
};

// Splits a script into statements at ";" outside quotes and comments.
QStringList splitSqlScript(const QString& script);

} // namespace platform
