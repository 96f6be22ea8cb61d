#include "Database.h"

#include "Log.h"
#include "SqlScript.h"
#include "TdsPrelogin.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// The statement time limit of every connection opened from now on (setDefaultStatementTimeout).
std::atomic<int> g_statementTimeoutSeconds{kDefaultStatementTimeoutSeconds};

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

// The reason of a certificate that failed its check, on every driver.
const QString kCertificateRefused =
    u"服务器的证书没有通过验证：它不是受信任的证书颁发机构签发的，或者与服务器地址不符。加密连接没有建立"_s;
// The reason of a server that would not encrypt a connection that must be.
const QString kEncryptionNotOffered = u"连接要求加密，但服务器不提供加密连接"_s;
const QString kConnectionFailedReason = u"连接失败"_s;

// How long the question to a SQL Server whether it encrypts may take, after an encrypted connection failed.
constexpr int kEncryptionQuestionSeconds = 10;

// Why a connection to SQL Server failed, in Chinese, from the driver's words; empty when they say only that it did.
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
    if (text.contains(u"unexpected eof"_s) || text.contains(u"read from the server failed"_s))
        return u"服务器在建立连接的过程中断开了连接"_s;
    return {};
}

// Why an encrypted connection to SQL Server failed where FreeTDS says only that it did ("Adaptive Server connection
// failed", for a certificate it refused as for a server that offers no encryption): the server is asked whether it
// would encrypt, without a login. One that would, with a certificate to check, failed the check.
QString sqlServerEncryptionReason(const ConnectionTarget& target, int timeoutSeconds)
{
    const auto endpoint = sqlServerEndpoint(target);
    if (!endpoint)
        return {};
    const auto timeout = std::chrono::seconds(std::min(timeoutSeconds, kEncryptionQuestionSeconds));
    switch (askTdsEncryption(endpoint->first, endpoint->second, timeout)) {
    case TdsEncryptionOffer::NotOffered:
        return kEncryptionNotOffered;
    case TdsEncryptionOffer::Offered:
        return target.trustServerCertificate ? u"服务器提供加密，但加密连接没有建立（TLS 握手失败）"_s
                                             : kCertificateRefused;
    case TdsEncryptionOffer::NoAnswer:
        break;
    }
    return {};
}

// The first line of a driver's message, without libpq's "connection to server at … failed:" before it.
QString firstLine(const QString& driverText)
{
    QString line = driverText.section(u'\n', 0, 0).trimmed();
    static const QRegularExpression where(u"^connection to server at [^:]*(:[^:]*)?failed:\\s*"_s);
    line.remove(where);
    return line;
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
        return kCertificateRefused;
    if (text.contains(u"server does not support ssl"_s))
        return kEncryptionNotOffered + u"（ssl = off）"_s;
    if (driver == SqlDriver::Odbc &&
        (text.contains(u"can't open lib"_s) || text.contains(u"data source name not found"_s) ||
         text.contains(u"file not found"_s)))
        return u"找不到 ODBC 驱动程序“%1”。请安装 odbc-postgresql，并在 /etc/odbcinst.ini 中以这个名称登记它"_s.arg(
            postgresOdbcDriverName());
    // A connection pooler (pgbouncer) in front of the server, in its own words.
    if (text.contains(u"unsupported startup parameter"_s))
        return u"连接池（pgbouncer）拒绝了连接的启动参数：%1"_s.arg(firstLine(driverText));
    if (text.contains(u"no more connections allowed"_s) || text.contains(u"too many clients"_s) ||
        text.contains(u"too many connections"_s))
        return u"服务器或连接池的连接数已满（max_connections、max_client_conn）"_s;
    if (text.contains(u"pgbouncer cannot connect to server"_s) || text.contains(u"server login has been failing"_s))
        return u"连接池（pgbouncer）无法登录数据库服务器，请检查它的配置"_s;
    if (text.contains(u"connection refused"_s) || text.contains(u"could not connect"_s))
        return u"服务器不可达或拒绝连接：地址或端口不对，或者 PostgreSQL 没有在该端口接受 TCP/IP 连接"_s;
    // The server's (or the pooler's) own first words, rather than nothing.
    const QString said = firstLine(driverText);
    return said.isEmpty() ? kConnectionFailedReason : kConnectionFailedReason + u"："_s + said;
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

Database::Database(QString connectionName)
    : m_name(std::move(connectionName))
{
}

Database::~Database()
{
    if (m_postgres && m_postgres->isOpen() && m_hook)
        m_hook->closing(*this);
    if (QSqlDatabase::contains(m_name)) {
        if (m_hook)
            m_hook->closing(*this);
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

namespace {

// How the connection to a server is encrypted, for the log.
QString encryptionForLog(const ConnectionTarget& target)
{
    if (!target.encrypt)
        return target.backend == SqlBackend::PostgreSql
                   ? u", encryption not asked for (libpq encrypts if the server offers it, checking nothing)"_s
                   : u", encryption not asked for"_s;
    if (target.trustServerCertificate)
        return u", encrypted, any certificate taken"_s;
    if (target.backend == SqlBackend::SqlServer)
        return u", encrypted, the certificate checked against "_s + sqlServerCertificateAuthorities();
    return u", encrypted, the certificate checked"_s;
}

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
        where = u"SQL Server "_s + target.server + u", database "_s + target.database + encryptionForLog(target);
        break;
    case SqlBackend::PostgreSql:
        where = u"PostgreSQL "_s + target.server + u", database "_s + target.database +
                (target.driver == SqlDriver::Odbc ? u" (ODBC)"_s : QString()) + encryptionForLog(target);
        break;
    }
    QString failure;
    const bool opened = openTarget(target, &failure);
    m_connectionString = connectionString;
    m_programDir = programDir;
    m_where = where;
    m_wanted = true;
    if (opened && target.encrypt && target.trustServerCertificate)
        qCWarning(lcDb).noquote() << "connected to" << where
                                  << "- as the settings ask (不验证证书, TrustServerCertificate): a machine in the "
                                     "middle could pose as the server";
    else if (opened)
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
    } else if (!target.unusable.isEmpty()) {
        if (error)
            *error = serverFailure(target, target.unusable, {});
        return false;
    } else if (target.backend == SqlBackend::PostgreSql && target.host.isEmpty()) {
        if (error)
            *error = u"PostgreSQL 服务器的地址“%1”无效：应为 postgresql://主机[:端口]"_s.arg(target.server);
        return false;
    } else if (target.driver == SqlDriver::Postgres) {
        if (!m_postgres)
            m_postgres = std::make_unique<PostgresChannel>();
        QString driverText;
        // A cancel (a count dropped at the log-out, say) ends the attempt too.
        const bool started = m_cancel->begin(SqlDriver::Postgres, m_postgres.get());
        const bool opened = started && m_postgres->open(target, loginTimeout, &driverText);
        if (started)
            m_cancel->end();
        if (!opened) {
            if (error)
                *error =
                    started ? serverFailure(target, postgresReason(driverText, loginTimeout, target.driver), driverText)
                            : kStatementCancelled;
            return false;
        }
        if (m_hook && !m_hook->opened(*this, error)) {
            m_postgres->close();
            return false;
        }
        return true;
    } else {
        // FreeTDS checks the certificate of an encrypted connection only through a section of its configuration.
        QString why;
        if (target.freeTdsSection && !publishFreeTdsSection(*target.freeTdsSection, &why)) {
            if (error)
                *error = serverFailure(target, why, {});
            return false;
        }
        db = QSqlDatabase::addDatabase(u"QODBC"_s, m_name);
        db.setDatabaseName(target.odbcConnection);
        // Without a login time-out a silent server keeps the connect waiting for ever.
        db.setConnectOptions(u"SQL_ATTR_LOGIN_TIMEOUT=%1"_s.arg(loginTimeout));
    }
    if (!db.isValid()) {
        if (error) {
            switch (target.driver) {
            case SqlDriver::Odbc:
                *error = u"缺少 Qt 的 ODBC 数据库驱动（请安装 libqt6sql6-odbc）："_s + sqlErrorText(db.lastError());
                break;
            case SqlDriver::Postgres:
            case SqlDriver::Sqlite:
                *error = u"缺少数据库驱动："_s + sqlErrorText(db.lastError());
                break;
            }
        }
        return false;
    }
    if (!db.open()) {
        if (error) {
            const QString driverText = sqlErrorText(db.lastError());
            switch (target.backend) {
            case SqlBackend::SqlServer: {
                QString reason = sqlServerReason(driverText, loginTimeout);
                if (reason.isEmpty() && target.encrypt)
                    reason = sqlServerEncryptionReason(target, loginTimeout);
                *error = serverFailure(target, reason.isEmpty() ? kConnectionFailedReason : reason, driverText);
                break;
            }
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
    if (m_hook && !m_hook->opened(*this, error)) {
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
    if (m_postgres && m_postgres->isOpen()) {
        if (m_hook)
            m_hook->closing(*this);
        m_postgres->close();
    }
    if (QSqlDatabase::contains(m_name)) {
        if (m_hook)
            m_hook->closing(*this);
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

void Database::setTransactionHook(std::shared_ptr<TransactionHook> hook)
{
    m_hook = std::move(hook);
}

bool Database::writeAllowed(QString* error)
{
    if (!m_hook || !isOpen())
        return true; // without a connection the statement fails by itself
    return m_hook->beforeWrite(*this, error);
}

bool Database::isOpen() const
{
    if (m_driver == SqlDriver::Postgres)
        return m_postgres && m_postgres->isOpen();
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
    beforeStatement();
    if (!query.prepare(sql)) {
        afterStatement(StatementEnd::Failed);
        *error = sqlErrorText(query.lastError());
        if (error->isEmpty())
            *error = u"数据库连接未打开"_s;
        return query;
    }
    for (const QVariant& param : params)
        query.addBindValue(boundValue(param, m_backend));
    return query;
}

void Database::beforeStatement() const
{
    if (m_hook)
        m_hook->beforeStatement(*this);
}

void Database::afterStatement(StatementEnd end) const
{
    if (m_hook)
        m_hook->afterStatement(*this, end);
}

bool Database::run(QSqlQuery& query, const QString& statement, Sent* sent) const
{
    beforeStatement();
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
    if (!m_cancel->begin(m_driver, handle)) {
        afterStatement(StatementEnd::Failed);
        if (sent)
            sent->cut = true;
        return false;
    }
    const bool ok = statement.isNull() ? query.exec() : query.exec(statement);
    m_cancel->end();
    if (sent)
        sent->cut = m_cancel->cancelled();
    afterStatement(ok ? StatementEnd::Succeeded : StatementEnd::Failed);
    return ok;
}

PostgresChannel::Result Database::onChannel(const QString& sql, const QVariantList& params) const
{
    return m_postgres->execute(sql, params, std::chrono::seconds(defaultStatementTimeout()),
                               StatementCancel::kTimeLimitGrace);
}

bool Database::sendDirect(const QString& sql, const QVariantList& params, Sent* sent) const
{
    if (!m_postgres || !m_postgres->isOpen())
        return false; // nothing was sent
    beforeStatement();
    if (!m_cancel->begin(m_driver, m_postgres.get())) {
        afterStatement(StatementEnd::Failed);
        sent->cut = true;
        sent->error = QSqlError(QString(), kStatementCancelled, QSqlError::StatementError);
        return true;
    }
    PostgresChannel::Result result = onChannel(sql, params);
    m_cancel->end();
    sent->cut = result.cut;
    sent->pastLimit = result.pastLimit;
    sent->error = result.error;
    sent->rows = std::move(result.rows);
    sent->rowsAffected = result.rowsAffected;
    // A connection given up here is closed: the next statement opens it again.
    afterStatement(result.cut               ? StatementEnd::ConnectionCut
                   : !sent->error.isValid() ? StatementEnd::Succeeded
                                            : StatementEnd::Failed);
    return result.sent;
}

DbReader Database::readUnobserved(const QString& sql, const QVariantList& params, QString* error) const
{
    if (m_driver == SqlDriver::Postgres) {
        if (!m_postgres || !m_postgres->isOpen()) {
            *error = u"数据库连接未打开"_s;
            return DbReader(std::make_shared<const RowSet>(), *error, m_backend);
        }
        PostgresChannel::Result result = onChannel(sql, params);
        *error = result.error.isValid() ? sqlErrorText(result.error) : QString();
        return DbReader(result.rows ? std::move(result.rows) : std::make_shared<const RowSet>(), *error, m_backend);
    }
    QSqlQuery query = prepared(sql, params, error);
    if (error->isEmpty() && !run(query))
        *error = sqlErrorText(query.lastError());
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
            *error = sqlErrorText(sent.error);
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
        if (!lost || (m_hook && m_hook->leaveLostConnection()))
            return sent;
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

bool Database::transactionStep(TransactionStep step, QString* error)
{
    if (m_driver == SqlDriver::Postgres) {
        const QString statement = step == TransactionStep::Begin    ? u"BEGIN"_s
                                  : step == TransactionStep::Commit ? u"COMMIT"_s
                                                                    : u"ROLLBACK"_s;
        return executeUnobserved(statement, error);
    }
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    const bool done = step == TransactionStep::Begin    ? db.transaction()
                      : step == TransactionStep::Commit ? db.commit()
                                                        : db.rollback();
    if (!done && error)
        *error = sqlErrorText(db.lastError());
    return done;
}

bool Database::beginTransaction(QString* error)
{
    return transactionStep(TransactionStep::Begin, error);
}

bool Database::rollbackTransaction(QString* error)
{
    return transactionStep(TransactionStep::Rollback, error);
}

bool Database::executeUnobserved(const QString& sql, QString* error) const
{
    QString failure;
    if (m_driver == SqlDriver::Postgres) {
        readUnobserved(sql, {}, &failure);
    } else {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(sql))
            failure = sqlErrorText(query.lastError());
    }
    if (error)
        *error = failure;
    return failure.isEmpty();
}

bool Database::executeScript(const QString& script, QString* error)
{
    // A hook's transaction (keep-nothing mode's, which is rolled back later) holds the script instead.
    const bool ownTransaction = !(m_hook && m_hook->scriptsInsideTransaction());
    if (ownTransaction && !beginTransaction(error))
        return false;
    for (const QString& statement : splitSqlScript(script)) {
        QString failure;
        if (writeAllowed(&failure)) {
            if (m_driver == SqlDriver::Postgres) {
                Sent sent;
                if (!sendDirect(statement, {}, &sent))
                    failure = u"数据库连接未打开"_s;
                else if (sent.error.isValid())
                    failure = sqlErrorText(sent.error);
            } else {
                QSqlQuery query(QSqlDatabase::database(m_name, false));
                query.setForwardOnly(true);
                if (!run(query, statement))
                    failure = sqlErrorText(query.lastError());
            }
        }
        notify(statement, failure, StatementKind::Script);
        if (!failure.isEmpty()) {
            if (error)
                *error = failure + u"\n"_s + statement.left(200);
            if (ownTransaction && isOpen())
                rollbackTransaction();
            return false;
        }
    }
    return !ownTransaction || transactionStep(TransactionStep::Commit, error);
}

QString databaseErrorMessage(const QString& action, const QString& driverText)
{
    qCWarning(lcDb).noquote() << "cannot" << action << "-" << driverText.trimmed();
    QString message = u"无法"_s + action + u"。\n请稍后再试；如果问题仍然存在，请与系统管理员联系。"_s;
    if (!driverText.trimmed().isEmpty())
        message += u"\n详细信息："_s + driverText.trimmed();
    return message;
}

} // namespace platform
