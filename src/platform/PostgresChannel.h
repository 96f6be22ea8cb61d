#pragma once

#include "Postgres.h"
#include "StatementChannel.h"

struct pg_conn;
struct pg_result;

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
class PostgresChannel : public StatementChannel {
public:
    // How long past the time limit a statement may go without an answer before it is given up (the server ends it at
    // the limit; an answer that has not come by then is not coming).
    static constexpr std::chrono::milliseconds kTimeLimitGrace{2000};

    PostgresChannel();
    ~PostgresChannel() override;
    PostgresChannel(const PostgresChannel&) = delete;
    PostgresChannel& operator=(const PostgresChannel&) = delete;

    bool open(const ConnectionTarget& target, int loginTimeoutSeconds, QString* error) override;
    void close() override;
    bool isOpen() const override;
    // The error of a statement is valid when it failed, with SQLSTATE 08006 when the connection broke. Its rows are
    // read whole, within the answer's bound; the wait for them ends at the limit and kTimeLimitGrace more.
    ChannelAnswer execute(const QString& sql, const QVariantList& params, std::chrono::seconds limit,
                          Form form = Form::Bound) override;
    bool transaction(TransactionStep step, std::chrono::seconds limit, QString* error) override;
    void interrupt() override;
    void clearInterrupt() override;
    // libpq's own: the server's version as it said at the login, TLS in use, and the sslmode the connection ran with.
    std::optional<ConnectionFacts> facts() const override;

private:
    enum class Wait { Ready, Interrupted, TimedOut, Failed };
    ChannelAnswer run(const QString& sql, const QVariantList& params, std::chrono::milliseconds limit, bool withLimit);
    Wait waitFor(bool writing, std::chrono::steady_clock::time_point deadline) const;
    // Whether the server has ended the session of an idle connection (it then closes it).
    bool endedByServer();
    // What the server says beside the answers: a warning goes to the log; its last word as it ends the session
    // (FATAL) marks the connection as ended.
    static void noticeReceived(void* channel, const pg_result* notice);
    QSqlError brokenError(const QString& text) const;

    pg_conn* m_connection = nullptr;
    int m_serverVersion = 0;
    bool m_endedByServer = false;
    int m_wake[2] = {-1, -1}; // written by interrupt(), watched beside the socket
};

} // namespace platform
