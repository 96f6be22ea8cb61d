#pragma once

#include "ConnectionString.h"
#include "DatabaseMessages.h"
#include "DbReader.h"
#include "SqlDialect.h"
#include "StatementCancel.h"
#include "StatementChannel.h"
#include "StatementWait.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace platform {

class Database;

// How a statement ended, as a TransactionHook is told.
enum class StatementEnd { Succeeded, Failed, ConnectionCut };

// Lets the user of a connection hold it inside a transaction of his own (clmis-check-sql's keep-nothing mode, which
// rolls back everything it was sent): Database tells the hook where the connection opens and closes, asks it before
// each write, and tells it of each statement. Without a hook nothing of this happens.
class TransactionHook {
public:
    virtual ~TransactionHook() = default;

    // The connection has been opened, or opened again after it was lost: false, with the reason in the error, refuses
    // it, and it is closed again.
    virtual bool opened(Database&, QString*) { return true; }
    // The connection is about to close: closed, opened again, or its Database goes (told again when it is closed
    // already).
    virtual void closing(Database&) {}
    // Before each write (execute, insert, each statement of a script) on an open connection: false, with the reason
    // in the error, refuses it, and it is not sent.
    virtual bool beforeWrite(Database&, QString*) { return true; }
    // Before a statement is prepared or run (told again before it runs, once it is prepared), and when it has ended.
    virtual void beforeStatement(const Database&) {}
    virtual void afterStatement(const Database&, StatementEnd) {}
    // Whether executeScript runs inside the hook's transaction instead of one of its own, which it commits.
    virtual bool scriptsInsideTransaction() const { return false; }
    // Whether a statement that finds the connection lost leaves it so, instead of opening it again (and sending a
    // read once more): what the hook's transaction held went with the connection.
    virtual bool leaveLostConnection() const { return false; }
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
    // The login time-out towards a server when the connection string names none (Connect Timeout).
    void setLoginTimeout(int seconds) { m_loginTimeoutSeconds = seconds; }
    // How long one statement may run on a server (kDefaultStatementTimeoutSeconds unless set; 1 to
    // kMaxStatementTimeoutSeconds): for every opening from now on.
    void setStatementTimeout(int seconds);
    int statementTimeout() const { return m_statementTimeoutSeconds; }
    // How long a statement on the embedded database waits while another program holds the file locked (5 s
    // unless set); applies at once and to every later opening.
    void setBusyTimeout(int milliseconds);

    // Ties the connection's statements to cancel, which another thread may use to end them (by default the connection
    // has one of its own that nobody else holds).
    void setCancel(std::shared_ptr<StatementCancel> cancel);

    // Runs the connection on a thread of its own from the next opening on, and waits for each statement through
    // wait (the window's keeps answering its user meanwhile, and lets him end the wait); an empty wait runs it on the
    // calling thread, as by default.
    void setStatementWait(std::shared_ptr<StatementWait> wait);

    // Tells observer about every statement sent from now on (read, execute, insert and each statement of a
    // script): its text and whether it succeeded. An empty observer removes it; without one nothing is recorded.
    void setStatementObserver(StatementObserver observer);

    // Tells hook where the connection opens and closes, and asks it before each write (TransactionHook); an empty
    // hook removes it. One hook at a time: a new one takes the place of the one before.
    void setTransactionHook(std::shared_ptr<TransactionHook> hook);
    TransactionHook* transactionHook() const { return m_hook.get(); }

    DbReader read(const QString& sql, const QVariantList& params = {}) const;
    bool execute(const QString& sql, const QVariantList& params = {}, QString* error = nullptr,
                 int* rowsAffected = nullptr);
    // Runs an INSERT and returns the ID the database gave the new row (on PostgreSQL: its column ID).
    std::optional<qint64> insert(const QString& sql, const QVariantList& params = {}, QString* error = nullptr);
    // Runs every statement of a script (statements end with ";"), all or nothing.
    bool executeScript(const QString& script, QString* error = nullptr);
    // A read that no statement observer is told of and that is not sent again when the connection is found lost:
    // for a TransactionHook's own statements. error must be empty; it receives the failure.
    DbReader readUnobserved(const QString& sql, const QVariantList& params, QString* error) const;
    // A transaction of the caller's own (a TransactionHook's), begun and rolled back on the open connection; nothing
    // is told to the hook or an observer.
    bool beginTransaction(QString* error = nullptr);
    bool rollbackTransaction(QString* error = nullptr);
    // A statement of a TransactionHook's own (a savepoint, say), as readUnobserved.
    bool executeUnobserved(const QString& sql, QString* error = nullptr) const;

    QString connectionName() const { return m_name; }

    // What the driver (or, where the driver does not say, the server) tells of the open connection: the server's
    // version, and whether the connection is encrypted and the server's certificate was checked. Nothing, with the
    // error, when the connection is not open or the server cannot be asked.
    std::optional<ConnectionFacts> connectionFacts(QString* error = nullptr) const;

private:
    // loginTimeoutSeconds, when given, takes the place of the connection's own login time-out.
    bool openTarget(const ConnectionTarget& target, QString* error, std::optional<int> loginTimeoutSeconds = {});
    bool transactionStep(TransactionStep step, QString* error);
    // Sends a statement, opening a lost connection again (see open()): a read is repeated once, a write never.
    enum class Repeat { Read, Write };
    ChannelAnswer send(const QString& sql, const QVariantList& params, Repeat repeat, QString* error,
                       StatementChannel::Form form = StatementChannel::Form::Bound) const;
    // One statement on the open channel, with the hook told of it and the cancel watching it; not sent (the answer
    // says so) when there is no open channel.
    ChannelAnswer sendOnce(const QString& sql, const QVariantList& params, StatementChannel::Form form) const;
    // A statement of a TransactionHook's own: nobody is told, nothing is repeated.
    ChannelAnswer sendUnobserved(const QString& sql, const QVariantList& params, StatementChannel::Form form,
                                 QString* error) const;
    DbReader readerOf(ChannelAnswer answer, const QString& error, const QString& sql = QString()) const;
    // error, when given, learns why it did not open.
    bool reopen(std::optional<int> loginTimeoutSeconds = {}, QString* error = nullptr) const;
    void closeConnection();
    void notify(const QString& sql, const QString& error, StatementKind kind) const;
    DbReader observedRead(const QString& sql, const QVariantList& params, StatementKind kind) const;
    bool writeAllowed(QString* error);
    std::chrono::seconds limit() const { return std::chrono::seconds(m_statementTimeoutSeconds); }

    QString m_name;
    SqlBackend m_backend = SqlBackend::Sqlite;
    SqlDriver m_driver = SqlDriver::Sqlite;
    int m_loginTimeoutSeconds = kDefaultLoginTimeoutSeconds;
    int m_statementTimeoutSeconds = kDefaultStatementTimeoutSeconds;
    int m_busyTimeoutMs = 5000;
    std::shared_ptr<const StatementObserver> m_observer; // null: nothing is recorded
    std::shared_ptr<StatementCancel> m_cancel = std::make_shared<StatementCancel>();
    std::shared_ptr<TransactionHook> m_hook; // null: none
    std::shared_ptr<StatementWait> m_wait;   // null: statements run on the calling thread
    // The connection, through the driver the target asks for: libpq's own for PostgreSQL, QtSql's (under m_name) for
    // the embedded database and ODBC.
    std::unique_ptr<StatementChannel> m_channel;
    // What open() was given, to open a lost connection again; m_wanted until close().
    QString m_connectionString;
    QString m_programDir;
    QString m_where;
    bool m_wanted = false;
};

} // namespace platform
