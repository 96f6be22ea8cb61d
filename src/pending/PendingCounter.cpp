#include "PendingCounter.h"

#include "PendingWork.h"
#include "platform/Database.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QThread>
#include <numeric>

using namespace Qt::StringLiterals;

namespace pending {

PendingCounter::PendingCounter(QObject* parent)
    : QObject(parent)
{
}

PendingCounter::~PendingCounter()
{
    for (QThread* thread : std::as_const(m_threads)) {
        thread->wait();
        delete thread;
    }
}

void PendingCounter::start(const QString& connectionString, const QString& programDir, const QString& postCodes)
{
    const quint64 count = ++m_started;
    m_current = count;
    // A connection name of its own: QtSql connections belong to the thread that opened them, and the window's
    // connection (or another counter's) must not be touched from here.
    const QString connectionName = u"clmis-pending-%1-%2"_s.arg(quintptr(this), 0, 16).arg(count);
    QThread* thread = QThread::create([this, count, connectionName, connectionString, programDir, postCodes] {
        QElapsedTimer timer;
        timer.start();
        PendingCounts counts{};
        QString error;
        bool ok = false;
        {
            platform::Database db(connectionName);
            // A failed connection is in the log already (clmis.db).
            if (db.open(connectionString, programDir, &error)) {
                ok = 刷新(db, postCodes, &counts, &error);
                if (!ok)
                    qCWarning(lcPending).noquote() << "cannot count the pending work -" << error.trimmed();
            }
        }
        const qint64 total = std::accumulate(counts.begin(), counts.end(), qint64(0));
        if (ok)
            qCDebug(lcPending) << "counted" << total << "pending items in" << timer.elapsed() << "ms";
        // Queued to this object's thread; dropped there if the count has been dropped meanwhile.
        QMetaObject::invokeMethod(
            this, [this, count, ok, total] { deliver(count, ok, total); }, Qt::QueuedConnection);
    });
    thread->setObjectName(u"pending count"_s);
    m_threads << thread;
    connect(thread, &QThread::finished, this, [this, thread] {
        m_threads.removeOne(thread);
        thread->wait(); // finished() comes just before the thread has wholly ended
        delete thread;
    });
    thread->start(QThread::LowPriority);
}

void PendingCounter::drop()
{
    m_current = 0;
}

void PendingCounter::deliver(quint64 count, bool ok, qint64 total)
{
    if (count != m_current)
        return; // dropped, or a later count has started
    m_current = 0;
    if (ok)
        Q_EMIT counted(total);
    else
        Q_EMIT countFailed();
}

} // namespace pending
