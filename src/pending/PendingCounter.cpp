#include "PendingCounter.h"

#include "PendingWork.h"
#include "platform/Database.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <numeric>

using namespace Qt::StringLiterals;

namespace pending {

namespace {
std::atomic<int> g_threadsLeft{0};
}

// The counter as its threads see it: null once the counter is gone. The lock keeps the counter from going while a
// thread queues its result to it (queued calls to an object that has gone are dropped with it).
struct PendingCounter::Delivery {
    QMutex mutex;
    PendingCounter* counter = nullptr;
};

PendingCounter::PendingCounter(QObject* parent)
    : QObject(parent)
    , m_delivery(std::make_shared<Delivery>())
{
    m_delivery->counter = this;
}

PendingCounter::~PendingCounter()
{
    {
        QMutexLocker lock(&m_delivery->mutex);
        m_delivery->counter = nullptr;
    }
    cancelAll();
    QDeadlineTimer deadline(kEndWaitMs);
    for (const Count& count : std::as_const(m_threads)) {
        if (count.thread->wait(deadline)) {
            delete count.thread;
        } else {
            // Deleting a running thread would abort the program; it ends on its own, and the program may end first.
            qCWarning(lcPending) << "a cancelled pending-work count has not ended yet; it is left to end on its own";
            QObject::disconnect(count.thread, nullptr, this, nullptr);
            QObject::connect(count.thread, &QThread::finished, count.thread, &QObject::deleteLater);
            ++g_threadsLeft;
        }
    }
}

int PendingCounter::threadsLeft()
{
    return g_threadsLeft;
}

void PendingCounter::start(const QString& connectionString, const QString& programDir, const QStringList& postCodes)
{
    cancelAll();
    const quint64 count = ++m_started;
    m_current = count;
    // A connection name of its own: QtSql connections belong to the thread that opened them, and the window's
    // connection (or another counter's) must not be touched from here.
    const QString connectionName = u"clmis-pending-%1-%2"_s.arg(quintptr(this), 0, 16).arg(count);
    auto cancel = std::make_shared<platform::StatementCancel>();
    QThread* thread = QThread::create(
        [delivery = m_delivery, cancel, count, connectionName, connectionString, programDir, postCodes] {
            QElapsedTimer timer;
            timer.start();
            PendingCounts counts{};
            QString error;
            bool ok = false;
            {
                platform::Database db(connectionName);
                db.setCancel(cancel);
                // A failed connection is in the log already (clmis.db).
                if (!cancel->cancelled() && db.open(connectionString, programDir, &error)) {
                    ok = 刷新(db, postCodes, &counts, &error);
                    if (!ok && !cancel->cancelled())
                        qCWarning(lcPending).noquote() << "cannot count the pending work -" << error.trimmed();
                }
            }
            if (cancel->cancelled()) {
                qCDebug(lcPending) << "a pending-work count was cancelled after" << timer.elapsed() << "ms";
                return;
            }
            const qint64 total = std::accumulate(counts.begin(), counts.end(), qint64(0));
            if (ok)
                qCDebug(lcPending) << "counted" << total << "pending items in" << timer.elapsed() << "ms";
            QMutexLocker lock(&delivery->mutex);
            if (PendingCounter* counter = delivery->counter) {
                // Queued to the counter's thread; dropped there if the count has been dropped meanwhile.
                QMetaObject::invokeMethod(
                    counter, [counter, count, ok, total] { counter->deliver(count, ok, total); }, Qt::QueuedConnection);
            }
        });
    thread->setObjectName(u"pending count"_s);
    m_threads << Count{thread, cancel};
    connect(thread, &QThread::finished, this, [this, thread] {
        m_threads.removeIf([thread](const Count& c) { return c.thread == thread; });
        thread->wait(); // finished() comes just before the thread has wholly ended
        delete thread;
    });
    thread->start(QThread::LowPriority);
}

void PendingCounter::drop()
{
    m_current = 0;
    cancelAll();
}

void PendingCounter::cancelAll()
{
    for (const Count& count : std::as_const(m_threads))
        count.cancel->cancel();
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
