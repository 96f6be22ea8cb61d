#pragma once

#include "platform/Database.h"

#include <QString>

namespace sqlcheck {

// Keep-nothing mode, for checking the statements against a live database: while it is on, the connection runs inside
// a transaction that is rolled back, never committed: when the mode is switched off, when the connection is closed or
// opened again (the new connection starts a new transaction at once) and when the Database goes. executeScript then
// runs inside that transaction instead of committing its own. On SQL Server, every write first makes sure the
// transaction is still there (a deadlock, say, makes the server end it) and starts a new one, or refuses to write.
// On PostgreSQL every statement runs inside a savepoint of its own, so that a failing one does not end the
// transaction for those after it. A connection lost in the transaction stays lost for the statement that found it:
// what it held went with it.
//
// Switching it on fails (and it stays off) when no transaction can be started; switching it off fails when the
// rollback fails (the connection is then closed, which loses the changes as well). It takes the database's
// TransactionHook.
bool setKeepNothing(platform::Database& db, bool on, QString* error = nullptr);
bool keepsNothing(const platform::Database& db);

// The mode itself, as the database's TransactionHook.
class KeepNothing final : public platform::TransactionHook {
public:
    bool opened(platform::Database& db, QString* error) override;
    void closing(platform::Database& db) override;
    bool beforeWrite(platform::Database& db, QString* error) override;
    void beforeStatement(const platform::Database& db) override;
    void afterStatement(const platform::Database& db, platform::StatementEnd end) override;
    bool scriptsInsideTransaction() const override { return true; }
    bool leaveLostConnection() const override { return m_inTransaction; }

    // Starts the transaction on the open connection.
    bool begin(platform::Database& db, QString* error);
    // Rolls it back, when one was started and the connection is still open.
    bool end(platform::Database& db, QString* error);

private:
    bool m_inTransaction = false;
    bool m_savepointOpen = false; // the running statement's, on PostgreSQL
};

} // namespace sqlcheck
