#include "StatementCancel.h"

#include "Log.h"
#include "Postgres.h"
#include "SqlDialect.h"

#include <condition_variable>
#include <dlfcn.h>
#include <map>
#include <thread>

namespace platform {

// One thread for the whole program that cuts the statements that run past their time.
class StatementWatch {
public:
    using Clock = std::chrono::steady_clock;

    static StatementWatch& instance()
    {
        static StatementWatch watch;
        return watch;
    }

    void arm(Clock::time_point when, const std::shared_ptr<StatementCancel>& cancel, unsigned long long serial)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { watch(); });
        m_due.emplace(when, Due{cancel, serial});
        m_wake.notify_one();
    }

private:
    struct Due {
        std::weak_ptr<StatementCancel> cancel;
        unsigned long long serial;
    };

    StatementWatch() = default;
    ~StatementWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_wake.notify_one();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_due.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto first = m_due.begin();
            if (Clock::now() < first->first) {
                m_wake.wait_until(lock, first->first);
                continue;
            }
            const Due due = first->second;
            m_due.erase(first);
            lock.unlock();
            if (const auto cancel = due.cancel.lock())
                cancel->expire(due.serial);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, Due> m_due;
    bool m_stop = false;
    std::thread m_thread;
};

namespace {

// SQLCancel of the ODBC driver manager that Qt's ODBC driver has loaded (unixODBC); null when none is loaded.
using SqlCancelFunction = short (*)(void*);
SqlCancelFunction odbcCancel()
{
    static const SqlCancelFunction function = [] {
        void* library = dlopen("libodbc.so.2", RTLD_LAZY | RTLD_NOLOAD);
        return library ? reinterpret_cast<SqlCancelFunction>(dlsym(library, "SQLCancel")) : nullptr;
    }();
    return function;
}

// sqlite3_interrupt of the SQLite library that Qt's SQLite driver has loaded.
using SqliteInterruptFunction = void (*)(void*);
SqliteInterruptFunction sqliteInterrupt()
{
    static const SqliteInterruptFunction function = [] {
        void* library = dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD);
        return library ? reinterpret_cast<SqliteInterruptFunction>(dlsym(library, "sqlite3_interrupt")) : nullptr;
    }();
    return function;
}

} // namespace

StatementCancel::~StatementCancel()
{
    if (m_pgCancel) {
        postgres::Interrupt interrupt{m_pgCancel, m_socket};
        postgres::freeInterrupt(interrupt);
    }
}

void StatementCancel::cancel()
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (!m_running)
        return;
    if (m_driver == SqlDriver::Odbc) {
        if (const auto function = odbcCancel())
            function(m_odbcStatement);
    } else if (m_driver == SqlDriver::Sqlite) {
        if (const auto function = sqliteInterrupt(); function && m_sqlite)
            function(m_sqlite);
    } else if (m_driver == SqlDriver::Postgres) {
        // The request to the server goes on a thread of its own, which owns the cancel object from now on: a server
        // that answers nothing would keep it waiting. The connection is cut if the statement has not ended soon.
        postgres::Interrupt request{m_pgCancel, -1};
        m_pgCancel = nullptr;
        std::thread([request]() mutable {
            postgres::requestCancel(request);
            postgres::freeInterrupt(request);
        }).detach();
        StatementWatch::instance().arm(StatementWatch::Clock::now() + kCancelGrace, shared_from_this(), m_serial);
    }
}

bool StatementCancel::cancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool StatementCancel::begin(SqlDriver driver, void* handle, std::chrono::milliseconds limit)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return false;
    m_running = true;
    m_cut = false;
    m_pastLimit = false;
    ++m_serial;
    m_driver = driver;
    if (driver == SqlDriver::Odbc) {
        m_odbcStatement = handle;
    } else if (driver == SqlDriver::Sqlite) {
        m_sqlite = handle;
    } else if (driver == SqlDriver::Postgres && handle) {
        const postgres::Interrupt interrupt = postgres::interruptOf(handle);
        m_pgCancel = interrupt.cancel;
        m_socket = interrupt.socket;
        if (limit.count() > 0)
            StatementWatch::instance().arm(StatementWatch::Clock::now() + limit, shared_from_this(), m_serial);
    }
    return true;
}

StatementCancel::Ending StatementCancel::end()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_odbcStatement = nullptr;
    m_sqlite = nullptr;
    postgres::Interrupt interrupt{m_pgCancel, m_socket};
    postgres::freeInterrupt(interrupt);
    m_pgCancel = nullptr;
    m_socket = -1;
    return Ending{m_cut, m_pastLimit};
}

void StatementCancel::expire(unsigned long long serial)
{
    std::lock_guard lock(m_mutex);
    if (!m_running || serial != m_serial || m_cut)
        return;
    m_cut = true;
    m_pastLimit = !m_cancelled;
    qCWarning(lcDb) << (m_pastLimit ? "a statement ran past its time limit without an answer from the server: "
                                      "its connection is cut"
                                    : "a cancelled statement did not end: its connection is cut");
    postgres::breakConnection(postgres::Interrupt{nullptr, m_socket});
}

} // namespace platform
