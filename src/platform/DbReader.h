#pragma once

#include "Postgres.h"
#include "SqlDialect.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The largest answer a statement may give: far above the launcher's largest (the delegation tree of 20,000
// departments, about 2 MiB), far below what would make the launcher's memory grow noticeably. An answer is
// reckoned as its values' bytes and 32 more for each value (what holding it costs); where the rows are read one by
// one from the driver (ODBC, SQLite), by its rows.
inline constexpr qsizetype kMaxAnswerRows = 200'000;
inline constexpr qsizetype kMaxAnswerBytes = 32 * 1024 * 1024;
QString answerTooLargeMessage();

// The database's own words for a failure: its text, else the driver's, else Qt's.
QString sqlErrorText(const QSqlError& error);

// How a statement was sent: read() for rows, execute(), insert() or one statement of executeScript().
enum class StatementKind { Read, Execute, Insert, Script };

// What a statement observer is told about each statement sent to the database.
struct StatementEvent {
    QString sql;               // the statement exactly as sent
    QString error;             // empty when it succeeded
    bool whileReading = false; // the error came while its rows were read, after the statement itself had run
    StatementKind kind = StatementKind::Read;

    bool ok() const { return error.isEmpty(); }
};
using StatementObserver = std::function<void(const StatementEvent&)>;

// A forward-only, read-only result. Columns are taken by name.
class DbReader {
public:
    DbReader() = default;
    DbReader(QSqlQuery query, QString error, SqlBackend backend);
    // With an observer: an error while the rows are read is reported to it under the statement's text.
    DbReader(QSqlQuery query, QString error, SqlBackend backend, std::shared_ptr<const StatementObserver> observer,
             QString sql);
    // Over rows read whole.
    DbReader(std::shared_ptr<const RowSet> rows, QString error, SqlBackend backend);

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
    std::shared_ptr<const RowSet> m_rows; // instead of the query, when the rows were read whole
    qsizetype m_row = -1;
    QString m_error;
    SqlBackend m_backend = SqlBackend::Sqlite;
    // Column positions by name, read from the result's record once.
    mutable QHash<QString, int> m_columns;
    // Only while a statement observer is set (see Database::setStatementObserver).
    std::shared_ptr<const StatementObserver> m_observer;
    QString m_sql;
};

} // namespace platform
