#pragma once

#include <QString>
#include <QtGlobal>
#include <initializer_list>

namespace platform {

// Whose SQL the statements speak: the embedded database's, SQL Server's or PostgreSQL's.
enum class SqlBackend { Sqlite, SqlServer, PostgreSql };

// Whether the database is a server across the network (every statement a round trip that may wait), not a file.
constexpr bool isServer(SqlBackend backend)
{
    return backend != SqlBackend::Sqlite;
}

// How the connection is made: Qt's SQLite driver, its ODBC driver (SQL Server through FreeTDS, or PostgreSQL through
// psqlODBC), or its PostgreSQL driver (libpq).
enum class SqlDriver { Sqlite, Odbc, Postgres };

// The form in which the embedded database keeps date-time values; it sorts and compares as text.
inline constexpr auto kSqliteDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

// The most values one statement binds. SQL Server takes at most 2,100 parameters in one request, and sp_executesql,
// which carries a statement with its values, takes two of them for itself; PostgreSQL and the embedded database take
// far more. A statement that would bind more is split or refused by whoever builds it.
inline constexpr qsizetype kMaxBoundValues = 2000;

// The placeholders of an IN list of count bound values: "?, ?, ?". An IN list needs at least one value; for a count
// below 1 this is empty, which no statement accepts.
QString placeholders(qsizetype count);

// The few places where the embedded database, SQL Server and PostgreSQL spell a statement differently.
class SqlDialect {
public:
    explicit SqlDialect(SqlBackend backend)
        : m_backend(backend)
    {
    }

    SqlBackend backend() const { return m_backend; }
    // String concatenation: a + b on SQL Server, a || b on SQLite and PostgreSQL.
    QString concat(std::initializer_list<QString> parts) const;
    // A fixed Unicode text literal: N'…' on SQL Server, '…' elsewhere; quotes are doubled.
    QString nationalLiteral(const QString& text) const;
    // An INSERT as sent to a server so that it answers with the new row's ID in a column ID: in the INSERT's scope on
    // SQL Server (SCOPE_IDENTITY), from the row on PostgreSQL (RETURNING); the embedded database's driver gives the
    // ID without a word in the statement, so there it stays as it is.
    QString insertReturningId(const QString& insert) const;

private:
    SqlBackend m_backend;
};

} // namespace platform
