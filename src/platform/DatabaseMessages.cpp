#include "DatabaseMessages.h"

#include "Log.h"
#include "TdsPrelogin.h"

#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// The reason of a certificate that failed its check, on every driver.
const QString kCertificateRefused =
    u"服务器的证书没有通过验证：它不是受信任的证书颁发机构签发的，或者与服务器地址不符。加密连接没有建立"_s;
// The reason of a server that would not encrypt a connection that must be.
const QString kEncryptionNotOffered = u"连接要求加密，但服务器不提供加密连接"_s;
const QString kConnectionFailedReason = u"连接失败"_s;

// How long the question to a SQL Server whether it encrypts may take, after an encrypted connection failed.
constexpr int kEncryptionQuestionSeconds = 10;

// Why a connection to SQL Server failed, in Chinese, from the driver's words; empty when they say only that it did.
QString sqlServerWords(const QString& driverText, int timeoutSeconds)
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

} // namespace

QString statementTimeoutMessage(int seconds)
{
    return u"数据库服务器在 %1 秒内没有完成这条语句（语句超时），这条语句没有生效。"_s.arg(seconds);
}

QString unansweredMessage(int seconds)
{
    return u"数据库服务器在 %1 秒内没有答复这条语句。"_s.arg(seconds);
}

bool isUnconfirmedWrite(const QString& error)
{
    return error.startsWith(kUnconfirmedWrite);
}

QString databaseErrorMessage(const QString& action, const QString& driverText)
{
    if (isUnconfirmedWrite(driverText)) {
        qCWarning(lcDb).noquote() << "cannot tell whether this was done:" << action << "-" << driverText.trimmed();
        const QString detail = driverText.mid(kUnconfirmedWrite.size()).trimmed();
        return detail.isEmpty() ? kUnconfirmedWrite : kUnconfirmedWrite + u"\n详细信息："_s + detail;
    }
    qCWarning(lcDb).noquote() << "cannot" << action << "-" << driverText.trimmed();
    QString message = u"无法"_s + action + u"。\n请稍后再试；如果问题仍然存在，请与系统管理员联系。"_s;
    if (!driverText.trimmed().isEmpty())
        message += u"\n详细信息："_s + driverText.trimmed();
    return message;
}

// ODBC's SQLSTATE class 08 (08S01 from FreeTDS) and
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

// PostgreSQL's cancelled statement, ODBC's time-out (FreeTDS cancels it on the server), or psqlODBC passing the
// server's words on.
bool isPastTimeLimit(const QSqlError& error)
{
    const QString state = error.nativeErrorCode();
    return state == u"57014"_s || state == u"HYT00"_s || state == u"HYT01"_s ||
           error.text().contains(u"due to statement timeout"_s);
}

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

QString sqlServerReason(const ConnectionTarget& target, const QString& driverText, int timeoutSeconds)
{
    QString reason = sqlServerWords(driverText, timeoutSeconds);
    if (reason.isEmpty() && target.encrypt)
        reason = sqlServerEncryptionReason(target, timeoutSeconds);
    return reason.isEmpty() ? kConnectionFailedReason : reason;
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

QString connectionForLog(const ConnectionTarget& target)
{
    switch (target.backend) {
    case SqlBackend::Sqlite:
        return u"the embedded database "_s + target.sqliteFile;
    case SqlBackend::SqlServer:
        return u"SQL Server "_s + target.server + u", database "_s + target.database + encryptionForLog(target);
    case SqlBackend::PostgreSql:
        break;
    }
    return u"PostgreSQL "_s + target.server + u", database "_s + target.database +
           (target.driver == SqlDriver::Odbc ? u" (ODBC)"_s : QString()) + encryptionForLog(target);
}

} // namespace platform
