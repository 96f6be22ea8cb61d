#include "Database.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// The form in which the embedded database keeps date-time values; it sorts and compares as text.
constexpr auto kSqliteDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

QString errorText(const QSqlError& error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text;
}

// ODBC needs a value in braces when it holds a separator or blanks at its ends; "}" is doubled inside.
QString odbcValue(const QString& value)
{
    QString escaped = value;
    escaped.replace(u'}', u"}}"_s);
    return u'{' + escaped + u'}';
}

QString odbcConnection(const QHash<QString, QString>& keys)
{
    QString server = keys.value(u"data source"_s).trimmed();
    QString port;
    if (server.startsWith(u"tcp:"_s, Qt::CaseInsensitive))
        server = server.mid(4);
    if (const qsizetype comma = server.indexOf(u','); comma >= 0) {
        port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
    }
    if (server == u"."_s || server.compare(u"(local)"_s, Qt::CaseInsensitive) == 0)
        server = u"localhost"_s;
    else if (server.startsWith(u".\\"_s) || server.startsWith(u"(local)\\"_s, Qt::CaseInsensitive))
        server = u"localhost"_s + server.mid(server.indexOf(u'\\'));

    const QString driver = qEnvironmentVariable("CLMIS_ODBC_DRIVER", u"FreeTDS"_s);
    QStringList parts{u"DRIVER="_s + odbcValue(driver), u"SERVER="_s + odbcValue(server)};
    if (!port.isEmpty())
        parts << u"PORT="_s + odbcValue(port);
    else if (!server.contains(u'\\'))
        parts << u"PORT=1433"_s;
    parts << u"DATABASE="_s + odbcValue(keys.value(u"initial catalog"_s))
          << u"UID="_s + odbcValue(keys.value(u"user id"_s)) << u"PWD="_s + odbcValue(keys.value(u"password"_s))
          << u"TDS_Version=7.4"_s << u"ClientCharset=UTF-8"_s;
    return parts.join(u';');
}

QVariant boundValue(const QVariant& value, SqlBackend backend)
{
    // SQL Server takes date-times as typed ODBC timestamps; the embedded database keeps them as sortable text.
    if (backend == SqlBackend::Sqlite && value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(QLatin1StringView(kSqliteDateTimeFormat));
    if (backend == SqlBackend::Sqlite && value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay().toString(QLatin1StringView(kSqliteDateTimeFormat));
    return value;
}

} // namespace

QString SqlDialect::concat(std::initializer_list<QString> parts) const
{
    const QString glue = m_backend == SqlBackend::SqlServer ? u" + "_s : u" || "_s;
    return QStringList(parts).join(glue);
}

QString SqlDialect::nationalLiteral(const QString& text) const
{
    QString quoted = text;
    quoted.replace(u'\'', u"''"_s);
    return (m_backend == SqlBackend::SqlServer ? u"N'"_s : u"'"_s) + quoted + u'\'';
}

QHash<QString, QString> parseConnectionString(const QString& connectionString)
{
    QHash<QString, QString> keys;
    const QString& s = connectionString;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype eq = s.indexOf(u'=', i);
        if (eq < 0)
            break;
        const QString key = s.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        while (i < s.size() && s.at(i) == u' ')
            ++i;
        QString value;
        if (i < s.size() && (s.at(i) == u'\'' || s.at(i) == u'"')) {
            // A quoted value runs to its closing quote; a doubled quote stands for one.
            const QChar quote = s.at(i++);
            while (i < s.size()) {
                if (s.at(i) == quote) {
                    if (i + 1 < s.size() && s.at(i + 1) == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s.at(i++);
            }
            const qsizetype semicolon = s.indexOf(u';', i);
            i = semicolon < 0 ? s.size() : semicolon + 1;
        } else {
            const qsizetype semicolon = s.indexOf(u';', i);
            const qsizetype end = semicolon < 0 ? s.size() : semicolon;
            value = s.mid(i, end - i).trimmed();
            i = end + 1;
        }
        if (!key.isEmpty())
            keys.insert(key, value);
    }
    return keys;
}

ConnectionTarget resolveConnectionString(const QString& connectionString, const QString& programDir)
{
    const QHash<QString, QString> keys = parseConnectionString(connectionString);
    const QString source = keys.value(u"data source"_s).trimmed();
    ConnectionTarget target;
    if (source.endsWith(u".db"_s, Qt::CaseInsensitive)) {
        target.backend = SqlBackend::Sqlite;
        target.sqliteFile = QDir::cleanPath(QDir(programDir).absoluteFilePath(source));
    } else {
        target.backend = SqlBackend::SqlServer;
        target.odbcConnection = odbcConnection(keys);
    }
    return target;
}

DbReader::DbReader(QSqlQuery query, QString error, SqlBackend backend)
    : m_query(std::move(query))
    , m_error(std::move(error))
    , m_backend(backend)
{
}

QString DbReader::error() const
{
    if (!m_error.isEmpty())
        return m_error;
    return m_query.lastError().isValid() ? errorText(m_query.lastError()) : QString();
}

bool DbReader::next()
{
    if (!m_error.isEmpty())
        return false;
    if (m_query.next())
        return true;
    if (m_query.lastError().isValid())
        m_error = errorText(m_query.lastError());
    return false;
}

int DbReader::indexOf(const QString& column) const
{
    if (m_columns.isEmpty()) {
        const QSqlRecord record = m_query.record();
        for (int i = record.count() - 1; i >= 0; --i)
            m_columns.insert(record.fieldName(i), i); // the first of two equal names wins, as in indexOf
    }
    const int index = m_columns.value(column, -1);
    Q_ASSERT_X(index >= 0, "DbReader", "column not in the result");
    return index;
}

QVariant DbReader::value(const QString& column) const
{
    const int index = indexOf(column);
    return index < 0 ? QVariant() : m_query.value(index);
}

bool DbReader::isNull(const QString& column) const
{
    const int index = indexOf(column);
    return index < 0 || m_query.isNull(index);
}

QString DbReader::text(const QString& column) const
{
    const QVariant v = value(column);
    return v.isNull() ? QString() : v.toString();
}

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
    QDateTime dt = QDateTime::fromString(s, QLatin1StringView(kSqliteDateTimeFormat));
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    return dt;
}

Database::Database(QString connectionName)
    : m_name(std::move(connectionName))
{
}

Database::~Database()
{
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool Database::open(const QString& connectionString, const QString& programDir, QString* error)
{
    const ConnectionTarget target = resolveConnectionString(connectionString, programDir);
    close();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);

    m_backend = target.backend;
    QSqlDatabase db;
    if (target.backend == SqlBackend::Sqlite) {
        // SQLite would quietly create an empty database in place of a missing file.
        if (!QFileInfo(target.sqliteFile).isFile()) {
            if (error)
                *error = u"数据库文件不存在："_s + QDir::toNativeSeparators(target.sqliteFile);
            return false;
        }
        db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        db.setDatabaseName(target.sqliteFile);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    } else {
        db = QSqlDatabase::addDatabase(u"QODBC"_s, m_name);
        db.setDatabaseName(target.odbcConnection);
        // Without a login time-out a silent server keeps the connect waiting for ever.
        db.setConnectOptions(u"SQL_ATTR_LOGIN_TIMEOUT=%1"_s.arg(m_loginTimeoutSeconds));
    }
    if (!db.isValid()) {
        if (error)
            *error = u"缺少数据库驱动："_s + errorText(db.lastError());
        return false;
    }
    if (!db.open()) {
        if (error)
            *error = errorText(db.lastError());
        return false;
    }
    return true;
}

void Database::close()
{
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
}

bool Database::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlQuery Database::prepared(const QString& sql, const QVariantList& params, QString* error) const
{
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        *error = errorText(query.lastError());
        if (error->isEmpty())
            *error = u"数据库连接未打开"_s;
        return query;
    }
    for (const QVariant& param : params)
        query.addBindValue(boundValue(param, m_backend));
    return query;
}

DbReader Database::read(const QString& sql, const QVariantList& params) const
{
    QString error;
    QSqlQuery query = prepared(sql, params, &error);
    if (error.isEmpty() && !query.exec())
        error = errorText(query.lastError());
    return DbReader(std::move(query), error, m_backend);
}

bool Database::execute(const QString& sql, const QVariantList& params, QString* error, int* rowsAffected)
{
    QString failure;
    QSqlQuery query = prepared(sql, params, &failure);
    if (failure.isEmpty() && !query.exec())
        failure = errorText(query.lastError());
    if (rowsAffected)
        *rowsAffected = failure.isEmpty() ? query.numRowsAffected() : 0;
    if (error)
        *error = failure;
    return failure.isEmpty();
}

std::optional<qint64> Database::insert(const QString& sql, const QVariantList& params, QString* error)
{
    QString failure;
    if (m_backend == SqlBackend::SqlServer) {
        // The new ID has to be read in the scope of the INSERT itself.
        DbReader rows =
            read(u"SET NOCOUNT ON; "_s + sql + u"; SELECT CAST(SCOPE_IDENTITY() AS BIGINT) AS ID"_s, params);
        if (rows.next()) {
            if (const auto id = rows.integer(u"ID"_s))
                return id;
        }
        failure = rows.ok() ? u"数据库没有返回新记录的 ID"_s : rows.error();
    } else {
        QSqlQuery query = prepared(sql, params, &failure);
        if (failure.isEmpty()) {
            if (query.exec()) {
                bool ok = false;
                const qint64 id = query.lastInsertId().toLongLong(&ok);
                if (ok)
                    return id;
                failure = u"数据库没有返回新记录的 ID"_s;
            } else {
                failure = errorText(query.lastError());
            }
        }
    }
    if (error)
        *error = failure;
    return std::nullopt;
}

bool Database::executeScript(const QString& script, QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.transaction()) {
        if (error)
            *error = errorText(db.lastError());
        return false;
    }
    for (const QString& statement : splitSqlScript(script)) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            if (error)
                *error = errorText(query.lastError()) + u"\n"_s + statement.left(200);
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        if (error)
            *error = errorText(db.lastError());
        return false;
    }
    return true;
}

QStringList splitSqlScript(const QString& script)
{
    QStringList statements;
    QString current;
    bool inString = false;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (inString) {
            current += c;
            if (c == u'\'')
                inString = false; // a doubled quote re-enters at once
            continue;
        }
        if (c == u'-' && i + 1 < script.size() && script.at(i + 1) == u'-') {
            while (i < script.size() && script.at(i) != u'\n')
                ++i;
            current += u'\n';
            continue;
        }
        if (c == u';') {
            if (!current.trimmed().isEmpty())
                statements << current.trimmed();
            current.clear();
            continue;
        }
        if (c == u'\'')
            inString = true;
        current += c;
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

} // namespace platform
