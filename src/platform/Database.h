#pragma once

#include "Postgres.h"
#include "StatementCancel.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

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

private:
    SqlBackend m_backend;
};

// What a change that was sent when the connection broke tells the user, before the driver's words: it may have been
// made or not, and it is not sent again.
inline const QString kUnconfirmedWrite =
    QStringLiteral("与数据库服务器的连接中断了，无法确认这次更改是否已经保存。请查看重新读出的内容，再决定是否重做。");
inline const QString kNotConnectedAgain = QStringLiteral("（现在仍然无法连接数据库服务器。）");
// What a statement that was cancelled (StatementCancel) fails with.
inline const QString kStatementCancelled = QStringLiteral("语句已被取消。");

// How long a connection to SQL Server may take to log in when the connection string names no time-out.
inline constexpr int kDefaultLoginTimeoutSeconds = 30;
// How long one statement may run on a server before the server (PostgreSQL's statement_timeout) or the driver
// (FreeTDS's query time-out) gives it up, unless setDefaultStatementTimeout says otherwise; the settings key 语句时限.
inline constexpr int kDefaultStatementTimeoutSeconds = 30;
inline constexpr int kMaxStatementTimeoutSeconds = 3600;
// The limit for every connection opened from now on (the window's, the badge's, the personal panel's).
void setDefaultStatementTimeout(int seconds);
int defaultStatementTimeout();
// What the user is told, before the driver's words, about a statement that ran past the limit.
QString statementTimeoutMessage(int seconds);

// The longest login time-out a connection string may ask for; a longer or unusable one is ignored.
inline constexpr int kMaxLoginTimeoutSeconds = 3600;

// The Data Source forms that name a PostgreSQL server: "postgresql://host[:port]" through Qt's PostgreSQL driver,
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
    // "Connect Timeout" or "Connection Timeout" in whole seconds, 1 to kMaxLoginTimeoutSeconds; nothing when the
    // string names none or an unusable one (0, which would mean waiting for ever, a negative or a non-number).
    std::optional<int> connectTimeout;

    int loginTimeoutSeconds(int fallback = kDefaultLoginTimeoutSeconds) const
    {
        return connectTimeout.value_or(fallback);
    }
};

// Where the system keeps the certificate authorities it trusts (Debian's ca-certificates).
inline const QString kSystemCertificateAuthorities = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
// The certificate authorities FreeTDS checks a server's certificate against: "ca file" in the [global] section of
// its configuration (FREETDSCONF, else ~/.freetds.conf when it has a [global] section, else
// /etc/freetds/freetds.conf); empty when none is set, and FreeTDS then takes any certificate.
QString freeTdsCertificateAuthorities();
// libpq's connection options for encryption: nothing when the connection string asks for none (libpq then encrypts
// when the server offers it, checking nothing); "sslmode=require" when the certificate is taken on trust;
// "sslmode=verify-full" with the system's authorities (or PGSSLROOTCERT's when it is set) otherwise.
QStringList postgresEncryptionOptions(const ConnectionTarget& target);

// Splits an OLE DB connection string into its keywords (lower case) and values.
QHash<QString, QString> parseConnectionString(const QString& connectionString);
// Chooses the backend: a Data Source that names a ".db" file is the embedded database, relative to programDir; one of
// the PostgreSQL forms above a PostgreSQL server; anything else is a SQL Server reached through ODBC with the FreeTDS
// driver (CLMIS_ODBC_DRIVER overrides it).
// Keywords other than Data Source, Initial Catalog, User ID, Password and Connect Timeout / Connection Timeout
// (Provider, Persist Security Info, ...) are ignored.
ConnectionTarget resolveConnectionString(const QString& connectionString, const QString& programDir);

// The ODBC driver name the SQL Server connections use: CLMIS_ODBC_DRIVER, or FreeTDS when it is not set.
QString odbcDriverName();
// The ODBC driver name of PostgreSQL connections through ODBC: CLMIS_PG_ODBC_DRIVER, or "PostgreSQL Unicode" (the
// name psqlODBC registers on Debian).
QString postgresOdbcDriverName();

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

// The one connection to the organisation's database. Statements take their values as bound parameters ("?").
class Database {
public:
    explicit Database(QString connectionName = QStringLiteral("clmis"));
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (or reopens) the connection. A server connection that is lost later (the server restarted, the session
    // was ended, the link dropped) is opened again by the next statement: a read is then sent once more, a change is
    // not (its error begins with kUnconfirmedWrite), unless the server never got it. A SQL Server that cannot be
    // reached fails within the login time-out, with a message in Chinese that names the server and the reason on its
    // first line and gives the driver's own words on the next.
    bool open(const QString& connectionString, const QString& programDir, QString* error = nullptr);
    void close();
    bool isOpen() const;
    SqlBackend backend() const { return m_backend; }
    SqlDialect dialect() const { return SqlDialect(m_backend); }
    // The login time-out towards SQL Server when the connection string names none (Connect Timeout).
    void setLoginTimeout(int seconds) { m_loginTimeoutSeconds = seconds; }
    // How long a statement on the embedded database waits while another program holds the file locked (5 s
    // unless set); applies at once and to every later opening.
    void setBusyTimeout(int milliseconds);

    // Ties the connection's statements to cancel, which another thread may use to end them (by default the connection
    // has one of its own that nobody else holds).
    void setCancel(std::shared_ptr<StatementCancel> cancel);

    // Tells observer about every statement sent from now on (read, execute, insert and each statement of a
    // script): its text and whether it succeeded. An empty observer removes it; without one nothing is recorded.
    void setStatementObserver(StatementObserver observer);

    // Keep-nothing mode, for checking the statements against a live database: while it is on, the connection runs
    // inside a transaction that is rolled back, never committed: when the mode is switched off, when the
    // connection is closed or opened again (the new connection starts a new transaction at once) and when this
    // object goes. executeScript then runs inside that transaction instead of committing its own. On SQL Server,
    // every write first makes sure the transaction is still there (a deadlock, say, makes the server end it) and
    // starts a new one, or refuses to write. Fails (and stays off) when no transaction can be started.
    bool setKeepNothing(bool on, QString* error = nullptr);
    bool keepsNothing() const { return m_keepNothing; }

    DbReader read(const QString& sql, const QVariantList& params = {}) const;
    bool execute(const QString& sql, const QVariantList& params = {}, QString* error = nullptr,
                 int* rowsAffected = nullptr);
    // Runs an INSERT and returns the ID the database gave the new row (on PostgreSQL: its column ID).
    std::optional<qint64> insert(const QString& sql, const QVariantList& params = {}, QString* error = nullptr);
    // Runs every statement of a script (statements end with ";"), all or nothing.
    bool executeScript(const QString& script, QString* error = nullptr);

    QString connectionName() const { return m_name; }

private:
    bool openTarget(const ConnectionTarget& target, QString* error);
    // The query with its values bound.
    QSqlQuery prepared(const QString& sql, const QVariantList& params, QString* error) const;
    // What a statement gave: its query, or (on Qt's PostgreSQL driver) its rows read whole.
    struct Sent {
        QSqlQuery query;
        std::shared_ptr<const RowSet> rows;
        int rowsAffected = 0;
        QSqlError error;
        bool cut = false; // cancelled, or cut for running past its time limit
        bool pastLimit = false;
    };
    // Prepares and runs a statement, opening a lost connection again (see open()).
    enum class Repeat { Read, Write };
    Sent send(const QString& sql, const QVariantList& params, Repeat repeat, QString* error) const;
    // Sends a statement through libpq (Qt's PostgreSQL driver): false when it could not be sent at all.
    bool sendDirect(const QString& sql, const QVariantList& params, Sent* sent) const;
    DbReader readerOf(Sent sent, const QString& error) const;
    bool reopen() const;
    void closeConnection();
    // Runs the prepared query, or statement when given; sent (when given) learns whether it was cut.
    bool run(QSqlQuery& query, const QString& statement = QString(), Sent* sent = nullptr) const;
    void openSavepoint() const;
    void closeSavepoint(bool ok) const;
    void notify(const QString& sql, const QString& error, StatementKind kind) const;
    DbReader observedRead(const QString& sql, const QVariantList& params, StatementKind kind) const;
    DbReader readUnobserved(const QString& sql, const QVariantList& params, QString* error) const;
    bool beginKeptNothing(QString* error);
    bool endKeptNothing(QString* error);
    bool writeAllowed(QString* error);

    QString m_name;
    SqlBackend m_backend = SqlBackend::Sqlite;
    SqlDriver m_driver = SqlDriver::Sqlite;
    int m_loginTimeoutSeconds = kDefaultLoginTimeoutSeconds;
    int m_busyTimeoutMs = 5000;
    // The embedded database's file as it was opened: a statement is refused once the path no longer names that
    // file (deleted, moved away or replaced), since what it wrote would go to a file nobody reads any more.
    QString m_sqliteFile;
    std::pair<quint64, quint64> m_sqliteIdentity;        // device and inode
    std::shared_ptr<const StatementObserver> m_observer; // null: nothing is recorded
    std::shared_ptr<StatementCancel> m_cancel = std::make_shared<StatementCancel>();
    bool m_keepNothing = false;
    bool m_inKeepNothingTransaction = false;
    mutable bool m_savepointOpen = false; // a statement's savepoint, in keep-nothing mode on PostgreSQL
    // What open() was given, to open a lost connection again; m_wanted until close().
    QString m_connectionString;
    QString m_programDir;
    QString m_where;
    bool m_wanted = false;
};

// What the user is told when a statement fails: what could not be done ("登录", "保存昵称", …), what he can do about
// it, and the driver's own words as a detail line for the administrator. The failure goes to the log as well.
QString databaseErrorMessage(const QString& action, const QString& driverText);

// Splits a script into statements at ";" outside quotes and comments.
QStringList splitSqlScript(const QString& script);

} // namespace platform
