#pragma once

// The least rights of the launcher's database login (clmis-check-sql --grants): the GRANT statements that give a login
// what the launcher's statements need and nothing more. The rights are read off the statements themselves, as the
// statement check records them (SqlCheck.h: the launcher's own functions run with sample values), never kept in a
// list of their own: a statement that changes changes the grants with it.
//
// A statement is read for the tables it names and how: SELECT on every table it reads (FROM, JOIN, a comma in a FROM
// list, at any depth), INSERT, UPDATE or DELETE on the table it writes, and SELECT on that table as well where the
// statement reads it (a WHERE, the new ID read back with RETURNING or OUTPUT, a column on the right of SET), as both
// PostgreSQL and SQL Server demand. An INSERT is read as the launcher sends it to that server (with RETURNING ID on
// PostgreSQL; SET NOCOUNT ON and SCOPE_IDENTITY() around it on SQL Server, which need nothing). A statement of
// another kind (a CTE, a DDL, a procedure) is not guessed at: it is a problem, and no list is printed.
//
// The tables are checked against the schema of the tree (db/schema-pg.sql or db/schema-mssql.sql), which also gives
// their spelling; a table it lacks is a problem too. On PostgreSQL a column that takes its value from a sequence by
// default (serial, or DEFAULT nextval(…)) needs USAGE on that sequence where an INSERT leaves the column out; an
// identity column (GENERATED … AS IDENTITY, as in the tree's schema) needs none.

#include "SqlCheck.h"
#include "platform/SqlDialect.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace sqlcheck {

// Table privileges, as flags.
enum Privilege : unsigned { kSelect = 1, kInsert = 2, kUpdate = 4, kDelete = 8 };

// "SELECT, INSERT, UPDATE, DELETE", those of the flags, in this order.
QString privilegeNames(unsigned privileges);

// How one statement uses one table.
struct TableUse {
    QString table; // as the statement spells it, without a schema
    unsigned privileges = 0;
    // An INSERT's column list, as spelt; none when it names no columns (or the statement is no INSERT).
    std::optional<QStringList> insertColumns;
};

// The tables a statement as sent (several, separated by ";", as the SQL Server form of an INSERT) uses and the
// privileges each needs. Empty for a statement that names no table (SET NOCOUNT ON, SELECT SCOPE_IDENTITY()). None,
// with the reason in error, for a statement this cannot read.
std::optional<QList<TableUse>> statementNeeds(const QString& sql, QString* error = nullptr);

// A table of a schema script and its columns that take their value from a sequence by default (PostgreSQL).
struct SchemaTable {
    QString name;
    QList<std::pair<QString, QString>> sequenceColumns; // column, the sequence it takes its default from
};

// The tables a schema script creates, in its order.
QList<SchemaTable> schemaTables(const QString& script);

// The name PostgreSQL gives the sequence of a serial column of a table created without quotes: table_column_seq, the
// Latin letters in lower case, the two names shortened to fit 63 bytes as the server shortens them.
QString serialSequenceName(const QString& table, const QString& column);

// The grants of one table.
struct TableGrant {
    QString table; // as the schema spells it
    unsigned privileges = 0;
    QStringList sequences; // PostgreSQL: USAGE on these, for its inserts
};

struct GrantPlan {
    platform::SqlBackend backend = platform::SqlBackend::PostgreSql;
    QList<TableGrant> tables; // in the schema's order
    QStringList problems;     // what keeps the list from being complete: nothing is to be printed then
    bool recorded = false;    // launcherGrants: the statements were recorded (the copy was made and opened)
};

// A statement as it goes to a server: its text and how it was sent.
struct SentStatement {
    QString sql;
    platform::StatementKind kind = platform::StatementKind::Read;
};

// The statement as the launcher sends it to backend, from one recorded on the embedded database (the same text, but
// for the way an INSERT reads its new ID back).
SentStatement sentTo(const CheckedStatement& recorded, platform::SqlBackend backend);

// The grants for statements sent to backend, checked against a schema script for that backend.
GrantPlan planGrants(const QList<SentStatement>& statements, platform::SqlBackend backend, const QString& schemaScript);

// The launcher's statements recorded on a throw-away copy of the demo database (the statement check with its sample
// values), read as the launcher sends them to backend, against the tree's schema for it. problems says what went wrong,
// a statement that failed on the copy among it.
GrantPlan launcherGrants(platform::SqlBackend backend);

// The placeholders printed where no login or database is named.
inline constexpr auto kLoginPlaceholder = u"‹登录名›";
inline constexpr auto kDatabasePlaceholder = u"‹数据库›";

// A name as an identifier of backend's SQL, whatever it holds: "…" with " doubled on PostgreSQL, […] with ] doubled
// on SQL Server.
QString quotedName(const QString& name, platform::SqlBackend backend);

// The GRANT statements, one a line, each ending with ";", after a few comment lines: on PostgreSQL CONNECT on the
// database and USAGE on the schema public, then the tables' privileges and the sequences'; on SQL Server USE of the
// database, CONNECT, and the tables' privileges on dbo.‹table›. login and database empty: the placeholders.
QString formatGrants(const GrantPlan& plan, const QString& login = {}, const QString& database = {});

} // namespace sqlcheck
