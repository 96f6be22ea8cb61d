/*
 * Reads a statement's answer forward-only, either from a live QSqlQuery or from a RowSet already
 * read whole, and takes its columns by name. next() moves the row, and for a live query it ends
 * the rows at a driver error or once there are more rows than kMaxAnswerRows, keeping the error.
 * The typed readers all go through value(), which finds the column through indexOf()'s cache built
 * on first use.
 */
#include "DbReader.h"

#include <QSqlError>
#include <QSqlRecord>
#include <utility>

using namespace Qt::StringLiterals;

namespace platform {

QString answerTooLargeMessage()
{
    return u"数据库服务器返回的结果超过了 %1 行或 %2 MiB 的上限，这条语句的结果没有读取。"_s.arg(kMaxAnswerRows)
        .arg(kMaxAnswerBytes / (1024 * 1024));
}

// Each step trims and falls back only when the one before is empty, so an error with no text
// anywhere yields the empty text.
QString sqlErrorText(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text;
}

DbReader::DbReader(QSqlQuery query, QString error, SqlBackend backend)
    : m_query(std::move(query))
    , m_error(std::move(error))
    , m_backend(backend)
{
}

DbReader::DbReader(QSqlQuery query, QString error, SqlBackend backend,
                   std::shared_ptr<const StatementObserver> observer, QString sql)
    : m_query(std::move(query))
    , m_error(std::move(error))
    , m_backend(backend)
    , m_observer(std::move(observer))
    , m_sql(std::move(sql))
{
}

DbReader::DbReader(std::shared_ptr<const RowSet> rows, QString error, SqlBackend backend)
    : m_rows(std::move(rows))
    , m_error(std::move(error))
    , m_backend(backend)
{
}

// Once m_error is set, by the constructor or by next(), it wins; a reader over whole rows has no
// query to ask.
QString DbReader::error() const
{
    if (!m_error.isEmpty() || m_rows)
        return m_error;
    return m_query.lastError().isValid() ? sqlErrorText(m_query.lastError()) : QString();
}

// Once an error is held, no more rows are given, even over whole rows.
bool DbReader::next()
{
    if (!m_error.isEmpty())
        return false;
    if (m_rows)
        return ++m_row < m_rows->rows.size();
    // An error while the rows are read ends them, and the observer hears of it under the statement's text.
    const auto fail = [this](const QString& error) {
        m_error = error;
        if (m_observer)
            (*m_observer)(StatementEvent{m_sql, m_error, true, StatementKind::Read});
        return false;
    };
    // m_row starts at -1, so the 200000th row makes it 199999 and is given, while the next row
    // reaches 200000 and ends the rows with the size error.
    if (m_query.next()) {
        if (++m_row < kMaxAnswerRows)
            return true;
        // A server that sends more than any answer of the launcher's: read no further.
        m_query.finish();
        return fail(answerTooLargeMessage());
    }
    // With no row left, a valid last error means the query stopped on a failure rather than at the
    // end.
    if (m_query.lastError().isValid())
        return fail(sqlErrorText(m_query.lastError()));
    return false;
}

int DbReader::indexOf(const QString& column) const
{
    // The cache is filled from the whole rows' column list or the query's record; a result without
    // columns leaves it empty, so it is built again at each call.
    if (m_columns.isEmpty()) {
        const QStringList names = m_rows ? m_rows->columns : [this] {
            QStringList fromRecord;
            const QSqlRecord record = m_query.record();
            for (int i = 0; i < record.count(); ++i)
                fromRecord << record.fieldName(i);
            return fromRecord;
        }();
        // By the name in lower case: PostgreSQL gives the names of unquoted columns in lower case ("ftpfilename").
        for (int i = int(names.size()) - 1; i >= 0; --i)
            m_columns.insert(names.at(i).toLower(), i); // the first of two equal names wins, as in indexOf
    }
    // A missing column asserts in debug builds; otherwise -1 comes back and the readers below
    // answer null or an invalid value.
    const int index = m_columns.value(column.toLower(), -1);
    Q_ASSERT_X(index >= 0, "DbReader", "column not in the result");
    return index;
}

QVariant DbReader::value(const QString& column) const
{
    const int index = indexOf(column);
    if (index < 0)
        return QVariant();
    // Before the first next() or past the last row, the value is null.
    if (m_rows)
        return m_row >= 0 && m_row < m_rows->rows.size() ? m_rows->rows.at(m_row).value(index) : QVariant();
    return m_query.value(index);
}

bool DbReader::isNull(const QString& column) const
{
    const int index = indexOf(column);
    if (m_rows)
        return value(column).isNull();
    return index < 0 || m_query.isNull(index);
}

QString DbReader::text(const QString& column) const
{
    const QVariant v = value(column);
    return v.isNull() ? QString() : v.toString();
}

// A value that is not an integer is read as a number from its text and cut toward zero: " 12.7"
// gives 12, and text that is no number gives nothing.
std::optional<qint64> DbReader::integer(const QString& column) const
{
    const QVariant v = value(column);
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<qint64>(qint64(d)) : std::nullopt;
}

QDate DbReader::date(const QString& column) const
{
    const QVariant v = value(column);
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime || v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    // The embedded database's text form begins with yyyy-MM-dd.
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

QDateTime DbReader::dateTime(const QString& column) const
{
    const QVariant v = value(column);
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString s = v.toString();
    // The embedded database's format is tried first, then ISO with milliseconds; text that fits
    // neither gives an invalid date-time.
    QDateTime dt = QDateTime::fromString(s, QLatin1StringView(kSqliteDateTimeFormat));
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    return dt;
}

} // namespace platform
