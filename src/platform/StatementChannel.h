#pragma once

#include "DbReader.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>

namespace platform {

struct ConnectionTarget;

enum class TransactionStep { Begin, Commit, Rollback };

// What the driver tells of an open connection: for the support report, which a help desk reads.
struct ConnectionFacts {
    QString serverVersion; // as the server names itself ("16.4", "15.0.2000.5", SQLite's "3.40.1")
    // Whether what crosses the network is encrypted, and whether the server's certificate was checked against the
    // trusted authorities and the server's name; nothing where the driver cannot tell, or where nothing crosses a
    // network (the embedded file).
    std::optional<bool> encrypted;
    std::optional<bool> certificateChecked;
    QString protocol; // the encryption's protocol when the driver names it ("TLSv1.3"), else empty
};

// What one statement on a channel gave.
struct ChannelAnswer {
    QSqlError error; // valid when it failed
    // Its rows: read whole (PostgreSQL, or a channel on a thread of its own), or still with the driver, to be read
    // one by one (QtSql).
    std::shared_ptr<const RowSet> rows;
    QSqlQuery query;
    // The ID the embedded database gave the row an INSERT made (Qt's ODBC driver would ask the server for it).
    QVariant newId;
    int rowsAffected = 0;
    bool sent = false;      // the statement went out: the server may have received it
    bool cut = false;       // given up: interrupted, or past its deadline (the connection is then closed)
    bool pastLimit = false; // given up at its deadline
};

// A connection to the database through one driver, which the channel alone owns, and the statements sent on it. It
// knows nothing of what they are for: reopening, repeating, the messages the user sees of a statement and who is told
// of it are the Database's.
class StatementChannel {
public:
    virtual ~StatementChannel() = default;

    // Connects within the login time-out; false with what the user is told (for a server: the server and the reason
    // in Chinese on the first line, the driver's own words on the next). An interruption ends the attempt where the
    // driver lets it.
    virtual bool open(const ConnectionTarget& target, int loginTimeoutSeconds, QString* error) = 0;
    virtual void close() = 0;
    // Open, and not known to be broken.
    virtual bool isOpen() const = 0;

    // How a statement goes: with its values bound ("?" placeholders), or as it stands (a script's statements, a
    // savepoint), which the driver runs without preparing it first.
    enum class Form { Bound, AsItStands };
    // Sends one statement, held to the time limit (on the server where it can be, else by the driver), and waits for
    // its answer.
    virtual ChannelAnswer execute(const QString& sql, const QVariantList& params, std::chrono::seconds limit,
                                  Form form = Form::Bound) = 0;
    // Begins, commits or rolls back a transaction of the caller's.
    virtual bool transaction(TransactionStep step, std::chrono::seconds limit, QString* error) = 0;

    // From any thread: ends the statement (or the connecting) now running, or the next one to start.
    virtual void interrupt() = 0;
    // Takes back an interruption that found nothing running.
    virtual void clearInterrupt() = 0;

    // How long a statement on the embedded database waits while another program holds the file locked; applies at
    // once and to every later opening. Nothing for a server.
    virtual void setBusyTimeout(int milliseconds) { (void)milliseconds; }

    // What the driver itself knows of the open connection, without a statement; nothing when it knows nothing (then
    // the server is asked).
    virtual std::optional<ConnectionFacts> facts() const { return std::nullopt; }
};

} // namespace platform
