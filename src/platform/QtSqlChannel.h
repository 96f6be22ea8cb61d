#pragma once

#include "StatementChannel.h"

#include <QString>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

// The embedded database (Qt's SQLite driver) and the ODBC drivers (FreeTDS towards SQL Server, psqlODBC towards
// PostgreSQL) through QtSql, under a connection name of the channel's own. The time limit is the driver's: FreeTDS's
// query time-out and psqlODBC's statement_timeout travel in the ODBC connection text; SQLite's statements run on
// this machine. An interruption cancels the running ODBC statement (SQLCancel) or interrupts SQLite.
class QtSqlChannel : public StatementChannel {
public:
    explicit QtSqlChannel(QString connectionName);
    ~QtSqlChannel() override;

    bool open(const ConnectionTarget& target, int loginTimeoutSeconds, QString* error) override;
    void close() override;
    bool isOpen() const override;
    ChannelAnswer execute(const QString& sql, const QVariantList& params, std::chrono::seconds limit,
                          Form form) override;
    bool transaction(TransactionStep step, std::chrono::seconds limit, QString* error) override;
    void interrupt() override;
    void clearInterrupt() override;

    void setBusyTimeout(int milliseconds) override;

private:
    // Why no statement may go to the embedded database's file: the path no longer names the file that was opened
    // (deleted, moved away or replaced), and what it wrote would go to a file nobody reads any more.
    QString fileReplaced() const;
    // The statement now running, for interrupt(): its ODBC statement handle, or SQLite's connection.
    bool beginRunning(QSqlQuery& query);
    void endRunning();
    // SQLite's busy handler: waits for another program's lock in short steps, up to the busy time-out, and gives up
    // at once when interrupted.
    static int waitWhileBusy(void* channel, int count);

    QString m_name;
    SqlBackend m_backend = SqlBackend::Sqlite;
    int m_busyTimeoutMs = 5000;
    std::chrono::steady_clock::time_point m_busySince; // when the present wait for a lock began
    QString m_sqliteFile;
    std::pair<quint64, quint64> m_sqliteIdentity; // device and inode

    mutable std::mutex m_mutex; // guards what follows, which interrupt() reads from another thread
    void* m_odbcStatement = nullptr;
    void* m_sqlite = nullptr; // sqlite3
    bool m_interrupted = false;
};

} // namespace platform
