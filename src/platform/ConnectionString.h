#pragma once

#include "FreeTdsConfig.h"
#include "SqlDialect.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// The connection string the launcher and its modules share (OLE DB form, "Data Source=…;Initial Catalog=…") and what
// it becomes for the drivers: the backend and driver, the ODBC connection text of FreeTDS or psqlODBC, libpq's
// options, encryption and the login time-out.

// How long a connection to SQL Server may take to log in when the connection string names no time-out.
inline constexpr int kDefaultLoginTimeoutSeconds = 30;
// The longest login time-out a connection string may ask for; a longer or unusable one is ignored.
inline constexpr int kMaxLoginTimeoutSeconds = 3600;

// How long one statement may run on a server before the server (PostgreSQL's statement_timeout) or the driver
// (FreeTDS's query time-out) gives it up, unless the connection is given another limit (Database::
// setStatementTimeout, from the settings key 语句时限); the longest limit there may be.
inline constexpr int kDefaultStatementTimeoutSeconds = 30;
inline constexpr int kMaxStatementTimeoutSeconds = 3600;

// The Data Source forms that name a PostgreSQL server: "postgresql://host[:port]" through libpq (PostgresChannel),
// "postgresql+odbc://host[:port]" through ODBC (the psqlODBC driver). The SQL Server forms stay as they are.
inline const QString kPostgresScheme = QStringLiteral("postgresql");
inline const QString kPostgresOdbcScheme = QStringLiteral("postgresql+odbc");
inline constexpr int kDefaultPostgresPort = 5432;

// How the connection string's Data Source is reached.
struct ConnectionTarget {
    SqlBackend backend = SqlBackend::SqlServer;
    SqlDriver driver = SqlDriver::Odbc;
    QString sqliteFile;     // absolute path, for SqlBackend::Sqlite
    QString odbcConnection; // ODBC connection text, for SqlDriver::Odbc
    QString server;         // the Data Source as written (trimmed), for messages
    QString database;       // the Initial Catalog
    // For SqlDriver::Postgres: where and as whom (the ODBC connection text holds them for SqlDriver::Odbc).
    QString host;
    int port = kDefaultPostgresPort;
    QString user;
    QString password;
    // Encryption asked for by the connection string ("Encrypt=yes", "Use Encryption for Data=True"), and whether the
    // server's certificate is then taken on trust ("TrustServerCertificate=True") instead of checked against the
    // system's certificate authorities.
    bool encrypt = false;
    bool trustServerCertificate = false;
    // An encrypted connection to SQL Server: the section of FreeTDS's configuration its ODBC connection text names
    // (SERVERNAME=), with the server's address, encryption required and, unless the certificate is taken on trust,
    // the authorities it is checked against and the check of the server's name. Database writes it before it
    // connects (publishFreeTdsSection).
    std::optional<FreeTdsSection> freeTdsSection;
    // Why no connection can be made from the string as it stands (a server name that FreeTDS's configuration cannot
    // carry, say); empty when one can.
    QString unusable;
    // "Connect Timeout" or "Connection Timeout" in whole seconds, 1 to kMaxLoginTimeoutSeconds; nothing when the
    // string names none or an unusable one (0, which would mean waiting for ever, a negative or a non-number).
    std::optional<int> connectTimeout;

    // How long one statement may run (1 to kMaxStatementTimeoutSeconds): the ODBC connection texts carry it, the
    // PostgreSQL channel sends it with each statement.
    int statementTimeoutSeconds = kDefaultStatementTimeoutSeconds;

    int loginTimeoutSeconds(int fallback = kDefaultLoginTimeoutSeconds) const
    {
        return connectTimeout.value_or(fallback);
    }
};

// Where the system keeps the certificate authorities it trusts (Debian's ca-certificates).
inline const QString kSystemCertificateAuthorities = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
// FreeTDS's word for the system's trusted authorities in "ca file".
inline const QString kFreeTdsSystemAuthorities = QStringLiteral("system");
// The certificate authorities the administrator gave FreeTDS: "ca file" in the [global] section of its
// configuration (the administrator's FREETDSCONF, else ~/.freetds.conf when it has a [global] section, else
// /etc/freetds/freetds.conf), read as FreeTDS reads it; empty when none is set.
QString freeTdsCertificateAuthorities();
// The authorities an encrypted connection to SQL Server checks the server's certificate against: the
// administrator's "ca file", or the system's (kFreeTdsSystemAuthorities) when he set none.
QString sqlServerCertificateAuthorities();
// libpq's connection options for encryption: nothing when the connection string asks for none (libpq then encrypts
// when the server offers it, checking nothing); "sslmode=require" when the certificate is taken on trust;
// "sslmode=verify-full" with the system's authorities (or PGSSLROOTCERT's when it is set) otherwise.
QStringList postgresEncryptionOptions(const ConnectionTarget& target);

// Splits an OLE DB connection string into its keywords (lower case) and values: a value as it stands (blanks around
// it dropped), between single or double quotes (a doubled quote for one), or in braces ("}}" for "}").
QHash<QString, QString> parseConnectionString(const QString& connectionString);
// Chooses the backend: a Data Source that names a ".db" file is the embedded database, relative to programDir; one of
// the PostgreSQL forms above a PostgreSQL server; anything else is a SQL Server reached through ODBC with the FreeTDS
// driver (CLMIS_ODBC_DRIVER overrides it).
// Keywords other than Data Source, Initial Catalog, User ID, Password and Connect Timeout / Connection Timeout
// (Provider, Persist Security Info, ...) are ignored. The target carries the statement time limit given (clamped to
// 1 to kMaxStatementTimeoutSeconds), as do the ODBC connection texts.
ConnectionTarget resolveConnectionString(const QString& connectionString, const QString& programDir,
                                         int statementTimeoutSeconds = kDefaultStatementTimeoutSeconds);

// Where a SQL Server of target listens: its host and TCP port (1433 unless the Data Source names one); nothing for a
// named instance without a port, whose port only the SQL Server Browser knows.
std::optional<std::pair<QString, int>> sqlServerEndpoint(const ConnectionTarget& target);

// Whether target's server is this machine itself (the embedded database, localhost, a loopback address, this
// machine's name, or a PostgreSQL socket): a connection to it never crosses the network.
bool onThisMachine(const ConnectionTarget& target);

// The ODBC driver name the SQL Server connections use: CLMIS_ODBC_DRIVER, or FreeTDS when it is not set.
QString odbcDriverName();
// The ODBC driver name of PostgreSQL connections through ODBC: CLMIS_PG_ODBC_DRIVER, or "PostgreSQL Unicode" (the
// name psqlODBC registers on Debian).
QString postgresOdbcDriverName();

} // namespace platform
