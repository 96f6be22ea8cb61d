#include "KeepNothing.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace sqlcheck {

bool setKeepNothing(platform::Database& db, bool on, QString* error)
{
    auto* mode = dynamic_cast<KeepNothing*>(db.transactionHook());
    if (on == (mode != nullptr))
        return true;
    if (on) {
        auto started = std::make_shared<KeepNothing>();
        if (db.isOpen() && !started->begin(db, error))
            return false;
        db.setTransactionHook(std::move(started));
        return true;
    }
    const bool rolledBack = mode->end(db, error);
    db.setTransactionHook(nullptr);
    // A connection closed without a commit loses its changes as well.
    if (!rolledBack)
        db.close();
    return rolledBack;
}

bool keepsNothing(const platform::Database& db)
{
    return dynamic_cast<const KeepNothing*>(db.transactionHook()) != nullptr;
}

bool KeepNothing::opened(platform::Database& db, QString* error)
{
    return begin(db, error);
}

void KeepNothing::closing(platform::Database& db)
{
    end(db, nullptr);
}

bool KeepNothing::begin(platform::Database& db, QString* error)
{
    QString why;
    if (!db.beginTransaction(&why)) {
        if (error)
            *error = u"无法开始事务："_s + why;
        return false;
    }
    m_inTransaction = true;
    return true;
}

bool KeepNothing::end(platform::Database& db, QString* error)
{
    if (!m_inTransaction)
        return true;
    m_inTransaction = false;
    if (!db.isOpen())
        return true;
    QString why;
    if (!db.rollbackTransaction(&why)) {
        if (error)
            *error = u"回滚失败："_s + why;
        return false;
    }
    return true;
}

bool KeepNothing::beforeWrite(platform::Database& db, QString* error)
{
    const auto refuse = [error](const QString& why) {
        if (error)
            *error = u"不保存更改的模式下没有可回滚的事务，这条写入语句没有执行"_s +
                     (why.isEmpty() ? QString() : u"："_s + why);
        return false;
    };
    if (!m_inTransaction)
        return refuse({});
    if (db.backend() != platform::SqlBackend::SqlServer)
        return true; // SQLite keeps its transaction across failing statements
    // SQL Server ends a transaction by itself on some errors (a deadlock, say); a write after that would be
    // committed at once. Count the open transactions first, and start a new one when there is none.
    QString failure;
    const auto open = [&db, &failure]() {
        platform::DbReader rows = db.readUnobserved(u"SELECT @@TRANCOUNT AS n"_s, {}, &failure);
        return rows.next() && rows.integer(u"n"_s).value_or(0) > 0;
    };
    if (open())
        return true;
    db.rollbackTransaction();
    m_inTransaction = false;
    if (begin(db, &failure) && open())
        return true;
    return refuse(failure);
}

// On PostgreSQL a failing statement would end every later one of the transaction ("current transaction is
// aborted"): each runs inside a savepoint of its own, from before it is prepared (the server reads it then), undone
// when it fails.
void KeepNothing::beforeStatement(const platform::Database& db)
{
    if (m_savepointOpen || !m_inTransaction || db.backend() != platform::SqlBackend::PostgreSql)
        return;
    db.executeUnobserved(u"SAVEPOINT clmis_statement"_s);
    m_savepointOpen = true;
}

void KeepNothing::afterStatement(const platform::Database& db, platform::StatementEnd end)
{
    if (!m_savepointOpen)
        return;
    m_savepointOpen = false;
    // A connection cut under the statement is useless from now on, and its savepoint with it.
    if (end == platform::StatementEnd::ConnectionCut)
        return;
    db.executeUnobserved(end == platform::StatementEnd::Succeeded ? u"RELEASE SAVEPOINT clmis_statement"_s
                                                                  : u"ROLLBACK TO SAVEPOINT clmis_statement"_s);
}

} // namespace sqlcheck
