#include "ConnectionString.h"

#include "ProgramIdentity.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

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

// The section of FreeTDS's configuration for an encrypted connection to address, or why there can be none.
std::optional<FreeTdsSection> encryptedSection(const ServerAddress& address, bool checkCertificate, QString* unusable)
{
    const qsizetype backslash = address.server.indexOf(u'\\');
    const QString host = backslash < 0 ? address.server : address.server.left(backslash);
    const QString instance = backslash < 0 ? QString() : address.server.mid(backslash + 1);
    QList<std::pair<QString, QString>> lines{{u"host"_s, host}};
    // A port says where the server listens; only without one is a named instance looked up through the SQL Server
    // Browser (FreeTDS refuses a section that gives both).
    if (!address.port.isEmpty())
        lines.append({u"port"_s, address.port});
    else if (!instance.isEmpty())
        lines.append({u"instance"_s, instance});
    else
        lines.append({u"port"_s, u"1433"_s});
    lines.append({u"tds version"_s, u"7.4"_s});
    lines.append({u"encryption"_s, u"require"_s});
    if (checkCertificate) {
        lines.append({u"ca file"_s, sqlServerCertificateAuthorities()});
        lines.append({u"check certificate hostname"_s, u"yes"_s});
    }
    for (const auto& [key, value] : std::as_const(lines)) {
        // A name or a port holds no blank; a path may.
        if (freeTdsCanCarry(value) && (key == u"ca file"_s || !value.contains(QRegularExpression(u"\\s"_s))))
            continue;
        if (key == u"ca file"_s)
            *unusable = u"FreeTDS 配置中“ca file”的路径“%1”太长或含有“;”“#”，无法用于加密连接"_s.arg(value);
        else
            *unusable = u"服务器地址“%1”含有空白、“;”或“#”，不是有效的服务器名称"_s.arg(address.server);
        return std::nullopt;
    }
    return makeFreeTdsSection(lines);
}

QString odbcConnection(const QHash<QString, QString>& keys, const std::optional<FreeTdsSection>& section,
                       int statementTimeoutSeconds)
{
    const ServerAddress address = serverAddress(keys.value(u"data source"_s));
    QStringList parts{u"DRIVER="_s + odbcValue(odbcDriverName())};
    if (section) {
        // Where the server is, and how the connection is encrypted, come from the section.
        parts << u"SERVERNAME="_s + odbcValue(section->name);
    } else {
        parts << u"SERVER="_s + odbcValue(address.server);
        if (!address.port.isEmpty())
            parts << u"PORT="_s + odbcValue(address.port);
        else if (!address.server.contains(u'\\'))
            parts << u"PORT=1433"_s; // a named instance without a port is looked up through the SQL Server Browser
    }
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
          // The application name of the login, which the server lists with its sessions: program and version.
          << u"APP="_s + odbcValue(programIdentity())
          // The query time-out: a statement that runs longer (held up by a lock, say) is cancelled.
          << u"Timeout=%1"_s.arg(statementTimeoutSeconds);
    // Encrypted or refused, even were the section not found.
    if (section)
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
    QStringList parts{u"DRIVER="_s + odbcValue(postgresOdbcDriverName()), u"SERVER="_s + value(target.host),
                      u"PORT="_s + QString::number(target.port), u"DATABASE="_s + value(target.database),
                      u"UID="_s + value(target.user), u"PWD="_s + value(target.password),
                      // The values go into the statement in the driver, escaped as its connection's server wants:
                      // one round trip a statement, where preparing on the server takes four (prepare, describe,
                      // execute, deallocate).
                      u"UseServerSidePrepare=0"_s};
    // libpq's options, through psqlODBC: the server gives up a statement past the limit; the encryption asked for
    // goes in psqlODBC's own keyword (which would otherwise override it), the rest beside the limit.
    QStringList libpqOptions{u"options=-cstatement_timeout=%1"_s.arg(target.statementTimeoutSeconds * 1000)};
    for (const QString& option : postgresEncryptionOptions(target)) {
        if (option.startsWith(u"sslmode="_s))
            parts << u"SSLmode="_s + option.mid(8);
        else
            libpqOptions << option;
    }
    parts << u"pqopt={"_s + libpqOptions.join(u' ') + u'}';
    return parts.join(u';');
}

} // namespace

QString odbcDriverName()
{
    return qEnvironmentVariable("CLMIS_ODBC_DRIVER", u"FreeTDS"_s);
}

QString postgresOdbcDriverName()
{
    return qEnvironmentVariable("CLMIS_PG_ODBC_DRIVER", u"PostgreSQL Unicode"_s);
}

namespace {

// A value in braces at from (the ODBC rule, "}" doubled inside), and where it ends: at the ";" after its closing
// brace, or the string's end. Nothing when the value does not begin with "{" or has no such closing brace (it is then
// read as written, as before braces were known).
std::optional<std::pair<QString, qsizetype>> bracedValue(const QString& s, qsizetype from)
{
    if (from >= s.size() || s.at(from) != u'{')
        return std::nullopt;
    QString value;
    for (qsizetype i = from + 1; i < s.size(); ++i) {
        if (s.at(i) != u'}') {
            value += s.at(i);
            continue;
        }
        if (i + 1 < s.size() && s.at(i + 1) == u'}') {
            value += u'}';
            ++i;
            continue;
        }
        // The closing brace, with only blanks before the next ";".
        qsizetype next = i + 1;
        while (next < s.size() && s.at(next) == u' ')
            ++next;
        if (next == s.size() || s.at(next) == u';')
            return std::make_pair(value, next);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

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
        if (const std::optional<std::pair<QString, qsizetype>> braced = bracedValue(s, i)) {
            value = braced->first;
            i = braced->second + 1;
        } else if (i < s.size() && (s.at(i) == u'\'' || s.at(i) == u'"')) {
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
    if (const QString chosen = administratorsFreeTdsConfiguration(); !chosen.isEmpty())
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
            if (key == u"cafile"_s) {
                // As FreeTDS reads a value: up to a ";" or "#", blanks in a row folded into one.
                QString value = line.mid(equals + 1);
                if (const qsizetype comment = value.indexOf(QRegularExpression(u"[;#]"_s)); comment >= 0)
                    value.truncate(comment);
                authorities = value.simplified();
            }
        }
        if (hasGlobal || path == candidates.last())
            return authorities;
    }
    return {};
}

std::optional<std::pair<QString, int>> sqlServerEndpoint(const ConnectionTarget& target)
{
    const ServerAddress address = serverAddress(target.server);
    if (address.port.isEmpty() && address.server.contains(u'\\'))
        return std::nullopt;
    bool ok = true;
    const int port = address.port.isEmpty() ? 1433 : address.port.toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return std::nullopt;
    return std::make_pair(address.server.section(u'\\', 0, 0), port);
}

bool onThisMachine(const ConnectionTarget& target)
{
    QString host;
    switch (target.backend) {
    case SqlBackend::Sqlite:
        return true;
    case SqlBackend::SqlServer:
        host = serverAddress(target.server).server.section(u'\\', 0, 0);
        break;
    case SqlBackend::PostgreSql:
        host = target.host;
        break;
    }
    if (host.startsWith(u'/'))
        return true; // a Unix-domain socket
    static const QRegularExpression loopback(u"^(127(\\.\\d{1,3}){3}|::1|\\[::1\\])$"_s);
    return loopback.match(host).hasMatch() || host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

QString sqlServerCertificateAuthorities()
{
    const QString authorities = freeTdsCertificateAuthorities();
    return authorities.isEmpty() ? kFreeTdsSystemAuthorities : authorities;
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

ConnectionTarget resolveConnectionString(const QString& connectionString, const QString& programDir,
                                         int statementTimeoutSeconds)
{
    const QHash<QString, QString> keys = parseConnectionString(connectionString);
    const QString source = keys.value(u"data source"_s).trimmed();
    ConnectionTarget target;
    target.statementTimeoutSeconds = std::clamp(statementTimeoutSeconds, 1, kMaxStatementTimeoutSeconds);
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
        target.server = source;
        target.database = keys.value(u"initial catalog"_s);
        target.connectTimeout = connectTimeout(keys);
        target.encrypt = encryptionAsked(keys);
        target.trustServerCertificate = certificateTrusted(keys);
        if (target.encrypt && !source.isEmpty())
            target.freeTdsSection =
                encryptedSection(serverAddress(source), !target.trustServerCertificate, &target.unusable);
        target.odbcConnection = odbcConnection(keys, target.freeTdsSection, target.statementTimeoutSeconds);
    }
    return target;
}

} // namespace platform
