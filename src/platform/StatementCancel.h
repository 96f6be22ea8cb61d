#pragma once

#include <chrono>
#include <memory>
#include <mutex>

namespace platform {

enum class SqlDriver;
class PostgresChannel;

// Ends, from any thread, the statements of a connection that runs on another: the one running now is ended and later
// ones are refused (Database::setCancel ties it to a connection).
class StatementCancel {
public:
    // How long past the time limit a statement on PostgreSQL may go without an answer before it is given up (the
    // server ends it at the limit; an answer that has not come by then is not coming).
    static constexpr std::chrono::milliseconds kTimeLimitGrace{2000};

    StatementCancel() = default;
    StatementCancel(const StatementCancel&) = delete;
    StatementCancel& operator=(const StatementCancel&) = delete;

    // From any thread.
    void cancel();
    bool cancelled() const;

private:
    friend class Database;

    // A statement (or, on PostgreSQL, a connection attempt) starts on what handle names: the ODBC statement handle,
    // SQLite's connection, or the PostgresChannel. False when cancelled already.
    bool begin(SqlDriver driver, void* handle);
    // It has ended.
    void end();

    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    bool m_running = false;
    SqlDriver m_driver{};
    void* m_odbcStatement = nullptr;
    void* m_sqlite = nullptr; // sqlite3
    PostgresChannel* m_postgres = nullptr;
};

} // namespace platform
