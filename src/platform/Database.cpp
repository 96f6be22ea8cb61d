#include "Database.h"

#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// The statement time limit of every connection opened from now on (setDefaultStatementTimeout).
std::atomic<int> g_statementTimeoutSeconds{kDefaultStatementTimeoutSeconds};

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

// Whether a statement failed because the connection to the server is gone (the server restarted, the session was
// ended, the link dropped), rather than because of the statement: ODBC's SQLSTATE class 08 (08S01 from FreeTDS) and
// PostgreSQL's ends of a session (57P01 to 57P03), or libpq's words for a connection that broke.
bool isConnectionLost(const QSqlError& error)
{
    const QString state = error.nativeErrorCode();
    if (state.startsWith(u"08"_s) || state == u"57P01"_s || state == u"57P02"_s || state == u"57P03"_s)
        return true;
    const QString text = error.text().toLower();
    for (const QString& words :
         {u"server closed the connection unexpectedly"_s, u"no connection to the server"_s,
          u"could not send data to server"_s, u"could not receive data from server"_s, u"terminating connection"_s,
          u"connection to server was lost"_s, u"ssl syscall error: eof detected"_s, u"communication link failure"_s})
        if (text.contains(words))
            return true;
    return false;
}

// ODBC needs a value in braces when it holds a separator or blanks at its ends; "}" is doubled inside.
QString odbcValue(const QString& value)
{
    QString escaped = value;
    escaped.replace(u'}', u"}}"_s);
    return u'{' + escaped + u'}';
}

// The server part of a Data Source: "tcp:" dropped, "." and "(local)" for this machine, a port after a comma.
struct ServerAddress {
    QString server; // host, or host\instance
    QString port;   // empty: none given
};

ServerAddress serverAddress(const QString& dataSource)
{
    QString server = dataSource.trimmed();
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
    return {server, port};
}

// A yes of a connection string's keyword: "yes", "true", "1", and SQL Server's "mandatory" and "strict" for Encrypt.
bool saysYes(const QHash<QString, QString>& keys, std::initializer_list<QString> names)
{
    for (const QString& name : names) {
        const QString value = keys.value(name).trimmed().toLower();
        if (value == u"yes"_s || value == u"true"_s || value == u"1"_s || value == u"mandatory"_s ||
            value == u"strict"_s)
            return true;
    }
    return false;
}

bool encryptionAsked(const QHash<QString, QString>& keys)
{
    return saysYes(keys, {u"encrypt"_s, u"use encryption for data"_s});
}

bool certificateTrusted(const QHash<QString, QString>& keys)
{
    return saysYes(keys, {u"trustservercertificate"_s, u"trust server certificate"_s});
}

QString odbcConnection(const QHash<QString, QString>& keys)
{
    const ServerAddress address = serverAddress(keys.value(u"data source"_s));
    QStringList parts{u"DRIVER="_s + odbcValue(odbcDriverName()), u"SERVER="_s + odbcValue(address.server)};
    if (!address.port.isEmpty())
        parts << u"PORT="_s + odbcValue(address.port);
    else if (!address.server.contains(u'\\'))
        parts << u"PORT=1433"_s; // a named instance without a port is looked up through the SQL Server Browser
    parts << u"DATABASE="_s + odbcValue(keys.value(u"initial catalog"_s))
          << u"UID="_s + odbcValue(keys.value(u"user id"_s))
          << u"PWD="_s + odbcValue(keys.value(u"password"_s))
          // TDS 7.4 is SQL Server 2012's protocol (an older server answers with the version it speaks); the
          // client character set is UTF-8, which Qt's ODBC driver and the Chinese texts need.
          << u"TDS_Version=7.4"_s
          << u"ClientCharset=UTF-8"_s
          // Several statements may have rows pending at once (a reader still open while the next statement
          // runs); without MARS, FreeTDS refuses the second with "Invalid cursor state".
          << u"MARS_Connection=Yes"_s
          // The query time-out: a statement that runs longer (held up by a lock, say) is cancelled.
          << u"Timeout=%1"_s.arg(defaultStatementTimeout());
    // Encrypted or refused: FreeTDS checks the certificate against the authorities of its configuration.
    if (encryptionAsked(keys))
        parts << u"Encryption=require"_s;
    return parts.join(u';');
}

// "Connect Timeout" (ADO) or "Connection Timeout" (ADO.NET), the first usable one.
std::optional<int> connectTimeout(const QHash<QString, QString>& keys)
{
    for (const QString& key : {u"connect timeout"_s, u"connection timeout"_s}) {
        const auto it = keys.constFind(key);
        if (it == keys.constEnd())
            continue;
        bool ok = false;
        const int seconds = it->trimmed().toInt(&ok);
        // 0 would mean waiting for ever, which a silent server would turn into a hang.
        if (ok && seconds >= 1 && seconds <= kMaxLoginTimeoutSeconds)
            return seconds;
    }
    return std::nullopt;
}

// Why a connection to SQL Server failed, in Chinese, from the driver's words.
QString sqlServerReason(const QString& driverText, int timeoutSeconds)
{
    const QString text = driverText.toLower();
    if (text.contains(u"timeout expired"_s) || text.contains(u"login timeout"_s) || text.contains(u"timed out"_s))
        return u"服务器在 %1 秒的登录时限内没有应答（登录超时）。请检查服务器地址和端口、防火墙，以及 SQL Server "
               "是否在运行"_s.arg(timeoutSeconds);
    if (text.contains(u"unknown host"_s))
        return u"找不到这个服务器名称，请检查服务器地址（域名解析）"_s;
    if (text.contains(u"login failed"_s))
        return u"登录名或密码不正确（登录失败）"_s;
    if (text.contains(u"cannot open database"_s))
        return u"服务器上没有这个数据库，或者登录名无权打开它"_s;
    if (text.contains(u"can't open lib"_s) || text.contains(u"data source name not found"_s) ||
        text.contains(u"file not found"_s))
        return u"找不到 ODBC 驱动程序“%1”。请安装 tdsodbc，并在 /etc/odbcinst.ini 中以这个名称登记它"_s.arg(
            odbcDriverName());
    if (text.contains(u"adaptive server is unavailable"_s) || text.contains(u"connection refused"_s))
        return u"服务器不可达或拒绝连接：地址、端口或实例名不对，SQL Server 没有在该端口接受 TCP/IP 连接，"
               "或者不支持所用的 TDS 版本"_s;
    return u"连接失败"_s;
}

// Why a connection to PostgreSQL failed, in Chinese, from libpq's or psqlODBC's words.
QString postgresReason(const QString& driverText, int timeoutSeconds, SqlDriver driver)
{
    const QString text = driverText.toLower();
    if (text.contains(u"timeout expired"_s) || text.contains(u"timed out"_s))
        return u"服务器在 %1 秒的登录时限内没有应答（登录超时）。请检查服务器地址和端口、防火墙，以及 PostgreSQL "
               "是否在运行"_s.arg(timeoutSeconds);
    if (text.contains(u"could not translate host name"_s) || text.contains(u"name or service not known"_s))
        return u"找不到这个服务器名称，请检查服务器地址（域名解析）"_s;
    if (text.contains(u"password authentication failed"_s) || text.contains(u"no password supplied"_s) ||
        (text.contains(u"role"_s) && text.contains(u"does not exist"_s)))
        return u"登录名或密码不正确（登录失败）"_s;
    if (text.contains(u"database"_s) && text.contains(u"does not exist"_s))
        return u"服务器上没有这个数据库，或者登录名无权打开它"_s;
    if (text.contains(u"no pg_hba.conf entry"_s))
        return u"服务器不接受从这台计算机以这个登录名连接（pg_hba.conf）"_s;
    if (text.contains(u"certificate verify failed"_s) || text.contains(u"server certificate for"_s) ||
        text.contains(u"root certificate file"_s))
        return u"服务器的证书没有通过验证：它不是受信任的证书颁发机构签发的，或者与服务器地址不符。加密连接没有建立"_s;
    if (text.contains(u"server does not support ssl"_s))
        return u"连接要求加密，但服务器不提供加密连接（ssl = off）"_s;
    if (driver == SqlDriver::Odbc &&
        (text.contains(u"can't open lib"_s) || text.contains(u"data source name not found"_s) ||
         text.contains(u"file not found"_s)))
        return u"找不到 ODBC 驱动程序“%1”。请安装 odbc-postgresql，并在 /etc/odbcinst.ini 中以这个名称登记它"_s.arg(
            postgresOdbcDriverName());
    if (text.contains(u"connection refused"_s) || text.contains(u"could not connect"_s))
        return u"服务器不可达或拒绝连接：地址或端口不对，或者 PostgreSQL 没有在该端口接受 TCP/IP 连接"_s;
    return u"连接失败"_s;
}

QString serverFailure(const ConnectionTarget& target, const QString& reason, const QString& driverText)
{
    const QString product = target.backend == SqlBackend::PostgreSql ? u"PostgreSQL"_s : u"SQL Server"_s;
    QString where = u"无法连接 "_s + product + u" 数据库服务器 "_s + target.server;
    if (!target.database.isEmpty())
        where += u"（数据库 "_s + target.database + u"）"_s;
    QString message = where + u"："_s + reason + u"。"_s;
    if (!driverText.isEmpty())
        message += (target.driver == SqlDriver::Odbc ? u"\nODBC："_s : u"\nPostgreSQL："_s) + driverText;
    return message;
}

// A PostgreSQL Data Source ("postgresql://host:port" or "postgresql+odbc://host:port"): its host and port, or
// nothing when it is none of these forms.
std::optional<std::pair<QString, int>> postgresAddress(const QString& dataSource, SqlDriver* driver)
{
    const qsizetype separator = dataSource.indexOf(u"://"_s);
    if (separator < 0)
        return std::nullopt;
    const QString scheme = dataSource.left(separator).toLower();
    if (scheme == kPostgresScheme)
        *driver = SqlDriver::Postgres;
    else if (scheme == kPostgresOdbcScheme)
        *driver = SqlDriver::Odbc;
    else
        return std::nullopt;
    const QUrl url(u"postgresql://"_s + dataSource.mid(separator + 3), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        (!url.path().isEmpty() && url.path() != u"/"))
        return std::make_pair(QString(), 0); // a PostgreSQL form, but no usable address: refused when opening
    return std::make_pair(url.host(), url.port(kDefaultPostgresPort));
}

QString postgresOdbcConnection(const ConnectionTarget& target)
{
    // psqlODBC takes a value in braces only where it must be: one that holds a ";" or begins with "{".
    const auto value = [](const QString& text) {
        return text.contains(u';') || text.startsWith(u'{') || text != text.trimmed() ? odbcValue(text) : text;
    };
    QStringList parts{u"DRIVER="_s + odbcValue(postgresOdbcDriverName()),
                      u"SERVER="_s + value(target.host),
                      u"PORT="_s + QString::number(target.port),
                      u"DATABASE="_s + value(target.database),
                      u"UID="_s + value(target.user),
                      u"PWD="_s + value(target.password),
                      // The values go into the statement in the driver, escaped as its connection's server wants:
                      // one round trip a statement, where preparing on the server takes four (prepare, describe,
                      // execute, deallocate).
                      u"UseServerSidePrepare=0"_s};
    // libpq's options, through psqlODBC: the server gives up a statement past the limit; the encryption asked for
    // goes in psqlODBC's own keyword (which would otherwise override it), the rest beside the limit.
    QStringList libpqOptions{u"options=-cstatement_timeout=%1"_s.arg(defaultStatementTimeout() * 1000)};
    for (const QString& option : postgresEncryptionOptions(target)) {
        if (option.startsWith(u"sslmode="_s))
            parts << u"SSLmode="_s + option.mid(8);
        else
            libpqOptions << option;
    }
    parts << u"pqopt={"_s + libpqOptions.join(u' ') + u'}';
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

void setDefaultStatementTimeout(int seconds)
{
    g_statementTimeoutSeconds = std::clamp(seconds, 1, kMaxStatementTimeoutSeconds);
}

int defaultStatementTimeout()
{
    return g_statementTimeoutSeconds;
}

QString statementTimeoutMessage(int seconds)
{
    return u"数据库服务器在 %1 秒内没有完成这条语句（语句超时），这条语句没有生效。"_s.arg(seconds);
}

QString odbcDriverName()
{
    return qEnvironmentVariable("CLMIS_ODBC_DRIVER", u"FreeTDS"_s);
}

QString postgresOdbcDriverName()
{
    return qEnvironmentVariable("CLMIS_PG_ODBC_DRIVER", u"PostgreSQL Unicode"_s);
}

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

QString freeTdsCertificateAuthorities()
{
    // The file FreeTDS reads its [global] section from.
    QStringList candidates;
    if (const QString chosen = qEnvironmentVariable("FREETDSCONF"); !chosen.isEmpty())
        candidates << chosen;
    else
        candidates << QDir::homePath() + u"/.freetds.conf"_s << u"/etc/freetds/freetds.conf"_s;
    for (const QString& path : std::as_const(candidates)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        bool inGlobal = false;
        bool hasGlobal = false;
        QString authorities;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
                continue;
            if (line.startsWith(u'[')) {
                inGlobal = line.compare(u"[global]"_s, Qt::CaseInsensitive) == 0;
                hasGlobal = hasGlobal || inGlobal;
                continue;
            }
            const qsizetype equals = line.indexOf(u'=');
            if (!inGlobal || equals < 0)
                continue;
            // FreeTDS compares its keys without regard to case or the blanks inside them.
            QString key = line.left(equals).toLower();
            key.remove(u' ');
            key.remove(u'\t');
            if (key == u"cafile"_s)
                authorities = line.mid(equals + 1).trimmed();
        }
        if (hasGlobal || path == candidates.last())
            return authorities;
    }
    return {};
}

QStringList postgresEncryptionOptions(const ConnectionTarget& target)
{
    if (!target.encrypt)
        return {};
    // Encrypted, the certificate taken on trust: libpq would still check it against an authorities file that it
    // finds (PGSSLROOTCERT, ~/.postgresql/root.crt), so it is pointed at none.
    if (target.trustServerCertificate)
        return {u"sslmode=require"_s, u"sslrootcert=/nonexistent/clmis-takes-the-certificate-on-trust"_s};
    // libpq reads PGSSLROOTCERT only when the option is not given.
    if (!qEnvironmentVariableIsEmpty("PGSSLROOTCERT"))
        return {u"sslmode=verify-full"_s};
    return {u"sslmode=verify-full"_s, u"sslrootcert="_s + kSystemCertificateAuthorities};
}

ConnectionTarget resolveConnectionString(const QString& connectionString, const QString& programDir)
{
    const QHash<QString, QString> keys = parseConnectionString(connectionString);
    const QString source = keys.value(u"data source"_s).trimmed();
    ConnectionTarget target;
    SqlDriver postgresDriver = SqlDriver::Postgres;
    if (source.endsWith(u".db"_s, Qt::CaseInsensitive)) {
        target.backend = SqlBackend::Sqlite;
        target.driver = SqlDriver::Sqlite;
        target.sqliteFile = QDir::cleanPath(QDir(programDir).absoluteFilePath(source));
    } else if (const auto address = postgresAddress(source, &postgresDriver)) {
        target.backend = SqlBackend::PostgreSql;
        target.driver = postgresDriver;
        target.server = source;
        target.host = address->first;
        target.port = address->second;
        target.database = keys.value(u"initial catalog"_s);
        target.user = keys.value(u"user id"_s);
        target.password = keys.value(u"password"_s);
        target.connectTimeout = connectTimeout(keys);
        target.encrypt = encryptionAsked(keys);
        target.trustServerCertificate = certificateTrusted(keys);
        if (postgresDriver == SqlDriver::Odbc)
            target.odbcConnection = postgresOdbcConnection(target);
    } else {
        target.backend = SqlBackend::SqlServer;
        target.odbcConnection = odbcConnection(keys);
        target.server = source;
        target.database = keys.value(u"initial catalog"_s);
        target.connectTimeout = connectTimeout(keys);
        target.encrypt = encryptionAsked(keys);
        target.trustServerCertificate = certificateTrusted(keys);
    }
    return target;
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

QString DbReader::error() const
{
    if (!m_error.isEmpty() || m_rows)
        return m_error;
    return m_query.lastError().isValid() ? errorText(m_query.lastError()) : QString();
}

bool DbReader::next()
{
    if (!m_error.isEmpty())
        return false;
    if (m_rows)
        return ++m_row < m_rows->rows.size();
    if (m_query.next())
        return true;
    if (m_query.lastError().isValid()) {
        m_error = errorText(m_query.lastError());
        if (m_observer)
            (*m_observer)(StatementEvent{m_sql, m_error, true, StatementKind::Read});
    }
    return false;
}

int DbReader::indexOf(const QString& column) const
{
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
    const int index = m_columns.value(column.toLower(), -1);
    Q_ASSERT_X(index >= 0, "DbReader", "column not in the result");
    return index;
}

QVariant DbReader::value(const QString& column) const
{
    const int index = indexOf(column);
    if (index < 0)
        return QVariant();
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
        endKeptNothing(nullptr);
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

namespace {

std::optional<std::pair<quint64, quint64>> fileIdentity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::make_pair(quint64(info.st_dev), quint64(info.st_ino));
}

} // namespace

bool Database::open(const QString& connectionString, const QString& programDir, QString* error)
{
    const ConnectionTarget target = resolveConnectionString(connectionString, programDir);
    // Where, never with whom: the login and the password stay out of the log.
    QString where;
    switch (target.backend) {
    case SqlBackend::Sqlite:
        where = u"the embedded database "_s + target.sqliteFile;
        break;
    case SqlBackend::SqlServer:
        where = u"SQL Server "_s + target.server + u", database "_s + target.database;
        break;
    case SqlBackend::PostgreSql:
        where = u"PostgreSQL "_s + target.server + u", database "_s + target.database +
                (target.driver == SqlDriver::Odbc ? u" (ODBC)"_s : QString());
        break;
    }
    QString failure;
    const bool opened = openTarget(target, &failure);
    m_connectionString = connectionString;
    m_programDir = programDir;
    m_where = where;
    m_wanted = true;
    if (opened)
        qCInfo(lcDb).noquote() << "connected to" << where;
    else
        qCWarning(lcDb).noquote() << "cannot connect to" << where << "-" << failure;
    if (error && !opened)
        *error = failure;
    return opened;
}

bool Database::openTarget(const ConnectionTarget& target, QString* error)
{
    closeConnection();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);

    m_backend = target.backend;
    m_driver = target.driver;
    const int loginTimeout = target.loginTimeoutSeconds(m_loginTimeoutSeconds);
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
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(m_busyTimeoutMs));
    } else if (target.server.isEmpty()) {
        if (error)
            *error = u"连接字符串没有指定数据库服务器（Data Source）"_s;
        return false;
    } else if (target.backend == SqlBackend::PostgreSql && target.host.isEmpty()) {
        if (error)
            *error = u"PostgreSQL 服务器的地址“%1”无效：应为 postgresql://主机[:端口]"_s.arg(target.server);
        return false;
    } else if (target.driver == SqlDriver::Postgres) {
        db = QSqlDatabase::addDatabase(u"QPSQL"_s, m_name);
        db.setHostName(target.host);
        db.setPort(target.port);
        db.setDatabaseName(target.database);
        db.setUserName(target.user);
        db.setPassword(target.password);
        // A login time-out (without one a silent server keeps the connect waiting for ever), and a statement time
        // limit: the server gives up a statement that runs past it, and undoes what it did.
        db.setConnectOptions(
            (QStringList{u"connect_timeout=%1;application_name=clmis;options=-cstatement_timeout=%2"_s.arg(loginTimeout)
                             .arg(defaultStatementTimeout() * 1000)} +
             postgresEncryptionOptions(target))
                .join(u';'));
    } else if (target.backend == SqlBackend::SqlServer && target.encrypt && !target.trustServerCertificate &&
               freeTdsCertificateAuthorities().isEmpty()) {
        // FreeTDS would encrypt, but take any certificate: a machine in the middle could read the login.
        if (error)
            *error = u"连接字符串要求加密并验证服务器证书，但 FreeTDS 没有配置受信任的证书颁发机构。请在 "
                     "/etc/freetds/freetds.conf 的 [global] 一节加上“ca file = %1”（或者服务器证书的颁发机构），"
                     "或者在连接字符串中写明 TrustServerCertificate=True（加密但不验证证书）。"_s.arg(
                         kSystemCertificateAuthorities);
        return false;
    } else {
        db = QSqlDatabase::addDatabase(u"QODBC"_s, m_name);
        db.setDatabaseName(target.odbcConnection);
        // Without a login time-out a silent server keeps the connect waiting for ever.
        db.setConnectOptions(u"SQL_ATTR_LOGIN_TIMEOUT=%1"_s.arg(loginTimeout));
    }
    if (!db.isValid()) {
        if (error) {
            switch (target.driver) {
            case SqlDriver::Odbc:
                *error = u"缺少 Qt 的 ODBC 数据库驱动（请安装 libqt6sql6-odbc）："_s + errorText(db.lastError());
                break;
            case SqlDriver::Postgres:
                *error = u"缺少 Qt 的 PostgreSQL 数据库驱动（请安装 libqt6sql6-psql）："_s + errorText(db.lastError());
                break;
            case SqlDriver::Sqlite:
                *error = u"缺少数据库驱动："_s + errorText(db.lastError());
                break;
            }
        }
        return false;
    }
    if (!db.open()) {
        if (error) {
            const QString driverText = errorText(db.lastError());
            switch (target.backend) {
            case SqlBackend::SqlServer:
                *error = serverFailure(target, sqlServerReason(driverText, loginTimeout), driverText);
                break;
            case SqlBackend::PostgreSql:
                *error = serverFailure(target, postgresReason(driverText, loginTimeout, target.driver), driverText);
                break;
            case SqlBackend::Sqlite:
                *error = driverText;
                break;
            }
        }
        return false;
    }
    m_sqliteFile.clear();
    if (target.backend == SqlBackend::Sqlite) {
        if (const auto identity = fileIdentity(target.sqliteFile)) {
            m_sqliteFile = target.sqliteFile;
            m_sqliteIdentity = *identity;
        }
    }
    if (m_keepNothing && !beginKeptNothing(error)) {
        db.close();
        return false;
    }
    return true;
}

void Database::setBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = qMax(0, milliseconds);
    if (m_backend == SqlBackend::Sqlite && isOpen())
        QSqlQuery(QSqlDatabase::database(m_name, false)).exec(u"PRAGMA busy_timeout = %1"_s.arg(m_busyTimeoutMs));
}

void Database::close()
{
    m_wanted = false;
    closeConnection();
}

void Database::closeConnection()
{
    if (QSqlDatabase::contains(m_name)) {
        endKeptNothing(nullptr);
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
}

bool Database::reopen() const
{
    if (!m_wanted || m_connectionString.isEmpty() || m_cancel->cancelled())
        return false;
    // The object stays what it was to its users (the same connection string, observer and mode): only its link to
    // the server is made anew.
    auto* self = const_cast<Database*>(this);
    QString failure;
    self->closeConnection();
    const bool opened = self->openTarget(resolveConnectionString(m_connectionString, m_programDir), &failure);
    if (opened)
        qCInfo(lcDb).noquote() << "connection to" << m_where << "lost: connected again";
    else
        qCWarning(lcDb).noquote() << "connection to" << m_where << "lost, and cannot connect again -" << failure;
    return opened;
}

void Database::setCancel(std::shared_ptr<StatementCancel> cancel)
{
    m_cancel = cancel ? std::move(cancel) : std::make_shared<StatementCancel>();
}

void Database::setStatementObserver(StatementObserver observer)
{
    m_observer = observer ? std::make_shared<const StatementObserver>(std::move(observer)) : nullptr;
}

void Database::notify(const QString& sql, const QString& error, StatementKind kind) const
{
    if (m_observer)
        (*m_observer)(StatementEvent{sql, error, false, kind});
}

bool Database::setKeepNothing(bool on, QString* error)
{
    if (on == m_keepNothing)
        return true;
    if (on) {
        m_keepNothing = true;
        if (isOpen() && !beginKeptNothing(error)) {
            m_keepNothing = false;
            return false;
        }
        return true;
    }
    const bool rolledBack = endKeptNothing(error);
    m_keepNothing = false;
    return rolledBack;
}

bool Database::beginKeptNothing(QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.transaction()) {
        if (error)
            *error = u"无法开始事务："_s + errorText(db.lastError());
        return false;
    }
    m_inKeepNothingTransaction = true;
    return true;
}

bool Database::endKeptNothing(QString* error)
{
    if (!m_inKeepNothingTransaction)
        return true;
    m_inKeepNothingTransaction = false;
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.isOpen())
        return true;
    if (!db.rollback()) {
        if (error)
            *error = u"回滚失败："_s + errorText(db.lastError());
        // A connection closed without a commit loses its changes as well.
        db.close();
        return false;
    }
    return true;
}

bool Database::writeAllowed(QString* error)
{
    if (!m_keepNothing || !isOpen())
        return true; // without a connection the statement fails by itself
    const auto refuse = [error](const QString& why) {
        if (error)
            *error = u"不保存更改的模式下没有可回滚的事务，这条写入语句没有执行"_s +
                     (why.isEmpty() ? QString() : u"："_s + why);
        return false;
    };
    if (!m_inKeepNothingTransaction)
        return refuse({});
    if (m_backend != SqlBackend::SqlServer)
        return true; // SQLite keeps its transaction across failing statements
    // SQL Server ends a transaction by itself on some errors (a deadlock, say); a write after that would be
    // committed at once. Count the open transactions first, and start a new one when there is none.
    QString failure;
    const auto open = [this, &failure]() {
        DbReader rows = readUnobserved(u"SELECT @@TRANCOUNT AS n"_s, {}, &failure);
        return rows.next() && rows.integer(u"n"_s).value_or(0) > 0;
    };
    if (open())
        return true;
    QSqlDatabase::database(m_name, false).rollback();
    m_inKeepNothingTransaction = false;
    if (beginKeptNothing(&failure) && open())
        return true;
    return refuse(failure);
}

bool Database::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlQuery Database::prepared(const QString& sql, const QVariantList& params, QString* error) const
{
    if (!m_sqliteFile.isEmpty() && m_backend == SqlBackend::Sqlite && fileIdentity(m_sqliteFile) != m_sqliteIdentity) {
        *error = u"数据库文件已被删除、移走或替换："_s + QDir::toNativeSeparators(m_sqliteFile);
        return QSqlQuery();
    }
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    query.setForwardOnly(true);
    openSavepoint();
    if (!query.prepare(sql)) {
        closeSavepoint(false);
        *error = errorText(query.lastError());
        if (error->isEmpty())
            *error = u"数据库连接未打开"_s;
        return query;
    }
    for (const QVariant& param : params)
        query.addBindValue(boundValue(param, m_backend));
    return query;
}

// In keep-nothing mode on PostgreSQL a failing statement would end every later one of the transaction ("current
// transaction is aborted"): each runs inside a savepoint of its own, from before it is prepared (the server reads it
// then), undone when it fails.
void Database::openSavepoint() const
{
    if (m_savepointOpen || !m_inKeepNothingTransaction || m_backend != SqlBackend::PostgreSql)
        return;
    QSqlQuery(QSqlDatabase::database(m_name, false)).exec(u"SAVEPOINT clmis_statement"_s);
    m_savepointOpen = true;
}

void Database::closeSavepoint(bool ok) const
{
    if (!m_savepointOpen)
        return;
    m_savepointOpen = false;
    QSqlQuery(QSqlDatabase::database(m_name, false))
        .exec(ok ? u"RELEASE SAVEPOINT clmis_statement"_s : u"ROLLBACK TO SAVEPOINT clmis_statement"_s);
}

bool Database::run(QSqlQuery& query, const QString& statement, Sent* sent) const
{
    openSavepoint();
    // The ODBC statement handle exists once the statement is prepared; a statement run as it stands cannot be
    // cancelled from another thread.
    void* handle = nullptr;
    if (m_driver == SqlDriver::Odbc && statement.isNull() && query.result()) {
        const QVariant h = query.result()->handle();
        // SQLHANDLE is void*, which is how Qt names it.
        if (h.isValid() && (qstrcmp(h.typeName(), "void*") == 0 || qstrcmp(h.typeName(), "SQLHANDLE") == 0))
            handle = *static_cast<void* const*>(h.data());
    } else if (m_driver == SqlDriver::Sqlite && query.driver()) {
        // The connection itself: SQLite interrupts whatever runs on it.
        const QVariant h = query.driver()->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
            handle = *static_cast<void* const*>(h.data());
    }
    if (!m_cancel->begin(m_driver, handle, {})) {
        closeSavepoint(false);
        if (sent)
            sent->cut = true;
        return false;
    }
    const bool ok = statement.isNull() ? query.exec() : query.exec(statement);
    const StatementCancel::Ending ending = m_cancel->end();
    if (sent)
        sent->cut = ending.cut || m_cancel->cancelled();
    closeSavepoint(ok);
    return ok;
}

bool Database::sendDirect(const QString& sql, const QVariantList& params, Sent* sent) const
{
    void* connection = postgres::connectionHandle(QSqlDatabase::database(m_name, false));
    if (!connection || postgres::isBroken(connection))
        return false; // nothing was sent
    openSavepoint();
    using std::chrono::milliseconds;
    const milliseconds limit = milliseconds(defaultStatementTimeout() * 1000) + StatementCancel::kTimeLimitGrace;
    if (!m_cancel->begin(m_driver, connection, limit)) {
        closeSavepoint(false);
        sent->cut = true;
        sent->error = QSqlError(QString(), kStatementCancelled, QSqlError::StatementError);
        return true;
    }
    postgres::Outcome outcome = postgres::execute(connection, sql, params);
    const StatementCancel::Ending ending = m_cancel->end();
    sent->cut = ending.cut || (!outcome.ok() && m_cancel->cancelled());
    sent->pastLimit = ending.pastLimit;
    sent->error = outcome.error;
    sent->rows = std::move(outcome.rows);
    sent->rowsAffected = outcome.rowsAffected;
    // A connection cut here is useless from now on: the next statement opens it again.
    if (ending.cut)
        m_savepointOpen = false;
    else
        closeSavepoint(outcome.ok());
    return true;
}

DbReader Database::readUnobserved(const QString& sql, const QVariantList& params, QString* error) const
{
    QSqlQuery query = prepared(sql, params, error);
    if (error->isEmpty() && !run(query))
        *error = errorText(query.lastError());
    return DbReader(std::move(query), *error, m_backend);
}

Database::Sent Database::send(const QString& sql, const QVariantList& params, Repeat repeat, QString* error) const
{
    if (m_cancel->cancelled()) {
        *error = kStatementCancelled;
        Sent refused;
        refused.cut = true;
        return refused;
    }
    // A connection lost before this statement (by an earlier one that could not open it again) is tried again first.
    if (isServer(m_backend) && m_wanted && !isOpen())
        reopen();
    for (int attempt = 0;; ++attempt) {
        error->clear();
        Sent sent;
        bool notSent = false;
        if (m_driver == SqlDriver::Postgres) {
            notSent = !sendDirect(sql, params, &sent);
            if (notSent)
                *error = u"数据库连接未打开"_s;
        } else {
            sent.query = prepared(sql, params, error);
            notSent = !error->isEmpty();
            if (!notSent && !run(sent.query, QString(), &sent))
                sent.error = sent.query.lastError();
        }
        if (!notSent && !sent.error.isValid())
            return sent;
        if (!notSent) {
            *error = errorText(sent.error);
            if (sent.cut) {
                // Never sent again; the connection, if it was cut, is opened anew by the next statement.
                const QString reason =
                    sent.pastLimit ? statementTimeoutMessage(defaultStatementTimeout()) : kStatementCancelled;
                *error = error->startsWith(reason) ? *error : reason + u'\n' + *error;
                if (sent.pastLimit || m_driver == SqlDriver::Postgres)
                    const_cast<Database*>(this)->closeConnection();
                if (repeat == Repeat::Write && sent.pastLimit)
                    *error = kUnconfirmedWrite + u'\n' + *error;
                return sent;
            }
            // PostgreSQL's cancelled statement, or ODBC's time-out (FreeTDS cancels it on the server).
            const QString state = sent.error.nativeErrorCode();
            if (state == u"57014"_s || state == u"HYT00"_s || state == u"HYT01"_s ||
                error->contains(u"due to statement timeout"_s)) // psqlODBC passes the server's words on
                *error = statementTimeoutMessage(defaultStatementTimeout()) + u'\n' + *error;
        }
        const bool lost = isServer(m_backend) && m_wanted && (!isOpen() || isConnectionLost(sent.error));
        if (!lost || m_inKeepNothingTransaction)
            return sent; // in keep-nothing mode the transaction, and all it held, went with the connection
        qCWarning(lcDb).noquote() << "the connection to" << m_where << "is gone -" << *error;
        sent.query = QSqlQuery(); // nothing may hold on to the connection that is replaced
        const bool again = reopen();
        // What the server never got may be sent again, and a read may be repeated; a change that was sent may have
        // been made or not: it is not sent twice.
        if (again && attempt == 0 && (notSent || repeat == Repeat::Read))
            continue;
        if (!notSent && repeat == Repeat::Write)
            *error = kUnconfirmedWrite + (again ? QString() : kNotConnectedAgain) + u"\n"_s + *error;
        return sent;
    }
}

DbReader Database::readerOf(Sent sent, const QString& error) const
{
    if (sent.rows || m_driver == SqlDriver::Postgres)
        return DbReader(sent.rows ? std::move(sent.rows) : std::make_shared<const RowSet>(), error, m_backend);
    return DbReader(std::move(sent.query), error, m_backend);
}

DbReader Database::read(const QString& sql, const QVariantList& params) const
{
    return observedRead(sql, params, StatementKind::Read);
}

DbReader Database::observedRead(const QString& sql, const QVariantList& params, StatementKind kind) const
{
    QString error;
    Sent sent = send(sql, params, kind == StatementKind::Insert ? Repeat::Write : Repeat::Read, &error);
    notify(sql, error, kind);
    // Rows read whole have no error left to come while they are read.
    if (!m_observer || m_driver == SqlDriver::Postgres)
        return readerOf(std::move(sent), error);
    return DbReader(std::move(sent.query), error, m_backend, m_observer, sql);
}

bool Database::execute(const QString& sql, const QVariantList& params, QString* error, int* rowsAffected)
{
    QString failure;
    int affected = 0;
    if (writeAllowed(&failure)) {
        const Sent sent = send(sql, params, Repeat::Write, &failure);
        if (failure.isEmpty())
            affected = sent.query.isActive() ? sent.query.numRowsAffected() : sent.rowsAffected;
    }
    notify(sql, failure, StatementKind::Execute);
    if (rowsAffected)
        *rowsAffected = affected;
    if (error)
        *error = failure;
    return failure.isEmpty();
}

std::optional<qint64> Database::insert(const QString& sql, const QVariantList& params, QString* error)
{
    QString failure;
    if (!writeAllowed(&failure)) {
        notify(sql, failure, StatementKind::Insert);
    } else if (isServer(m_backend)) {
        // The new ID is read with the INSERT itself: in its scope on SQL Server, from the row on PostgreSQL.
        const QString withId =
            m_backend == SqlBackend::SqlServer
                ? QString(u"SET NOCOUNT ON; "_s + sql + u"; SELECT CAST(SCOPE_IDENTITY() AS BIGINT) AS ID"_s)
                : QString(sql + u" RETURNING ID"_s);
        DbReader rows = observedRead(withId, params, StatementKind::Insert);
        if (rows.next()) {
            if (const auto id = rows.integer(u"ID"_s))
                return id;
        }
        failure = rows.ok() ? u"数据库没有返回新记录的 ID"_s : rows.error();
    } else {
        const Sent sent = send(sql, params, Repeat::Write, &failure);
        if (failure.isEmpty()) {
            bool ok = false;
            const qint64 id = sent.query.lastInsertId().toLongLong(&ok);
            if (ok) {
                notify(sql, {}, StatementKind::Insert);
                return id;
            }
            failure = u"数据库没有返回新记录的 ID"_s;
        }
        notify(sql, failure, StatementKind::Insert);
    }
    if (error)
        *error = failure;
    return std::nullopt;
}

bool Database::executeScript(const QString& script, QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    // In keep-nothing mode the script runs inside the transaction that is rolled back later.
    const bool ownTransaction = !m_keepNothing;
    if (ownTransaction && !db.transaction()) {
        if (error)
            *error = errorText(db.lastError());
        return false;
    }
    for (const QString& statement : splitSqlScript(script)) {
        QString failure;
        if (writeAllowed(&failure)) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!run(query, statement))
                failure = errorText(query.lastError());
        }
        notify(statement, failure, StatementKind::Script);
        if (!failure.isEmpty()) {
            if (error)
                *error = failure + u"\n"_s + statement.left(200);
            if (ownTransaction)
                db.rollback();
            return false;
        }
    }
    if (ownTransaction && !db.commit()) {
        if (error)
            *error = errorText(db.lastError());
        return false;
    }
    return true;
}

QString databaseErrorMessage(const QString& action, const QString& driverText)
{
    qCWarning(lcDb).noquote() << "cannot" << action << "-" << driverText.trimmed();
    QString message = u"无法"_s + action + u"。\n请稍后再试；如果问题仍然存在，请与系统管理员联系。"_s;
    if (!driverText.trimmed().isEmpty())
        message += u"\n详细信息："_s + driverText.trimmed();
    return message;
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
