#pragma once

#include "DbReader.h"
#include "Postgres.h"

#include <QSqlError>
#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>

struct pg_conn;

namespace platform {

struct ConnectionTarget;

// A connection to PostgreSQL that this object alone owns, through libpq: opened from keyword and value arrays, so
// that no login, password or database name is ever quoted or parsed; no start-up option beyond libpq's own (a
// connection pooler refuses any other), no statement of its own at set-up. Each statement goes with its values and
// its time limit in one round trip (a pipeline: the limit set for the statement's own transaction, so that it holds
// through a pooler that hands each transaction to another server connection), its rows are read one by one as they
// arrive within the answer's bound, and the wait for them watches the connection's socket, the statement's deadline
// and an interruption from another thread. A statement given up (interrupted, past its deadline, or its answer too
// large) closes the connection: the server ends it by itself, at its time limit or when it finds the client gone.
class PostgresChannel {
public:
    PostgresChannel();
    ~PostgresChannel();
    PostgresChannel(const PostgresChannel&) = delete;
    PostgresChannel& operator=(const PostgresChannel&) = delete;

    // Connects within the login time-out; false with libpq's words. An interruption ends the attempt as well.
    bool open(const ConnectionTarget& target, int loginTimeoutSeconds, QString* error);
    void close();
    // Open, and not known to be broken.
    bool isOpen() const;

    struct Result {
        QSqlError error; // valid when it failed; SQLSTATE 08006 when the connection broke
        std::shared_ptr<RowSet> rows;
        int rowsAffected = 0;
        bool sent = false;      // the statement went out: the server may have received it
        bool cut = false;       // given up: interrupted or past its deadline (the connection is closed)
        bool pastLimit = false; // given up at its deadline
    };
    // Sends one statement ("?" placeholders) with the time limit the server is to hold it to, and waits for its
    // answer until the limit and grace more have passed.
    Result execute(const QString& sql, const QVariantList& params, std::chrono::milliseconds limit,
                   std::chrono::milliseconds grace);

    // From any thread: ends the statement (or the connecting) now running, or the next one to start.
    void interrupt();
    // Takes back an interruption that found nothing running.
    void clearInterrupt();

private:
    enum class Wait { Ready, Interrupted, TimedOut, Failed };
    Result run(const QString& sql, const QVariantList& params, std::chrono::milliseconds limit,
               std::chrono::milliseconds grace, bool withLimit);
    Wait waitFor(bool writing, std::chrono::steady_clock::time_point deadline) const;
    QSqlError brokenError(const QString& text) const;

    pg_conn* m_connection = nullptr;
    int m_serverVersion = 0;
    int m_wake[2] = {-1, -1}; // written by interrupt(), watched beside the socket
};

} // namespace platform
