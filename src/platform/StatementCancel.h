#pragma once

#include <chrono>
#include <memory>
#include <mutex>

namespace platform {

enum class SqlDriver;

// Ends, from any thread, the statements of a connection that runs on another: the one running now is cancelled on
// the server and later ones are refused (Database::setCancel ties it to a connection). A statement on Qt's PostgreSQL
// driver is also watched: one that runs past the statement time limit and a few seconds more (the server is not
// answering, so its own limit does not end the statement) has its connection cut, and fails as a lost connection.
class StatementCancel : public std::enable_shared_from_this<StatementCancel> {
public:
    // How long a cancelled statement on PostgreSQL may keep running before its connection is cut.
    static constexpr std::chrono::milliseconds kCancelGrace{1000};
    // How long past the time limit a statement on PostgreSQL may run before its connection is cut.
    static constexpr std::chrono::milliseconds kTimeLimitGrace{2000};

    StatementCancel() = default;
    ~StatementCancel();
    StatementCancel(const StatementCancel&) = delete;
    StatementCancel& operator=(const StatementCancel&) = delete;

    // From any thread.
    void cancel();
    bool cancelled() const;

private:
    friend class Database;
    friend class StatementWatch;

    // A statement starts on the connection behind handle (libpq's connection, SQLite's, or the ODBC statement handle):
    // false when cancelled already. limit: when the connection is cut (PostgreSQL only; zero for none).
    bool begin(SqlDriver driver, void* handle, std::chrono::milliseconds limit);
    // The statement has ended; whether it was cut (by cancel() or for running past its limit) and whether for the
    // limit.
    struct Ending {
        bool cut = false;
        bool pastLimit = false;
    };
    Ending end();
    // From the watch: the statement numbered serial has run past its time.
    void expire(unsigned long long serial);

    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    bool m_running = false;
    bool m_cut = false;
    bool m_pastLimit = false;
    unsigned long long m_serial = 0;
    SqlDriver m_driver{};
    void* m_odbcStatement = nullptr;
    void* m_sqlite = nullptr;   // sqlite3
    void* m_pgCancel = nullptr; // PGcancel
    int m_socket = -1;
};

} // namespace platform
