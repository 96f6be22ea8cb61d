#include "StatementCancel.h"

#include "PostgresChannel.h"
#include "SqlDialect.h"

#include <dlfcn.h>

namespace platform {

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
    } else if (m_driver == SqlDriver::Postgres && m_postgres) {
        m_postgres->interrupt();
    }
}

bool StatementCancel::cancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool StatementCancel::begin(SqlDriver driver, void* handle)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return false;
    m_running = true;
    m_driver = driver;
    if (driver == SqlDriver::Odbc) {
        m_odbcStatement = handle;
    } else if (driver == SqlDriver::Sqlite) {
        m_sqlite = handle;
    } else if (driver == SqlDriver::Postgres) {
        m_postgres = static_cast<PostgresChannel*>(handle);
        // An interruption meant for an earlier statement is no concern of this one.
        if (m_postgres)
            m_postgres->clearInterrupt();
    }
    return true;
}

void StatementCancel::end()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_odbcStatement = nullptr;
    m_sqlite = nullptr;
    m_postgres = nullptr;
}

} // namespace platform
