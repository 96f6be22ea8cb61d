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

// The counter as its thread sees it: null once the counter is gone. The lock keeps the counter from going while the
// thread queues a result to it (queued calls to an object that has gone are dropped with it).
struct PendingCounter::Delivery {
    QMutex mutex;
    PendingCounter* counter = nullptr;
};

// The counting thread's side: the connection, which belongs to that thread (QtSql's connections do), and the counts.
class PendingCounter::Worker : public QObject {
public:
    Worker(QString connectionName, std::shared_ptr<Delivery> delivery)
        : m_connectionName(std::move(connectionName))
        , m_delivery(std::move(delivery))
    {
    }

    void count(quint64 count, const std::shared_ptr<platform::StatementCancel>& cancel, const QString& connectionString,
               const QString& programDir, int statementTimeoutSeconds, const QStringList& postCodes)
    {
        QElapsedTimer timer;
        timer.start();
        PendingCounts counts{};
        QString error;
        bool ok = false;
        if (!cancel->cancelled()) {
            if (!m_db || connectionString != m_connectionString || programDir != m_programDir ||
                statementTimeoutSeconds != m_db->statementTimeout()) {
                m_db = std::make_unique<platform::Database>(m_connectionName);
                m_db->setStatementTimeout(statementTimeoutSeconds);
                m_connectionString = connectionString;
                m_programDir = programDir;
            }
            m_db->setCancel(cancel);
            // Opened at the first count, and again after a count that could not open it or was cancelled; a
            // connection lost in between is opened again by the statement that finds it so. A failed connection is
            // in the log already (clmis.db).
            if (m_db->isOpen() || m_db->open(connectionString, programDir, &error)) {
                ok = 刷新(*m_db, postCodes, &counts, &error);
                if (!ok && !cancel->cancelled())
                    qCWarning(lcPending).noquote() << "cannot count the pending work -" << error.trimmed();
            }
        }
        const bool cancelled = cancel->cancelled();
        const qint64 total = std::accumulate(counts.begin(), counts.end(), qint64(0));
        if (cancelled)
            qCDebug(lcPending) << "a pending-work count was cancelled after" << timer.elapsed() << "ms";
        else if (ok)
            qCDebug(lcPending) << "counted" << total << "pending items in" << timer.elapsed() << "ms";
        QMutexLocker lock(&m_delivery->mutex);
        if (PendingCounter* counter = m_delivery->counter) {
            QMetaObject::invokeMethod(
                counter, [counter, count, cancelled, ok, total] { counter->ended(count, cancelled, ok, total); },
                Qt::QueuedConnection);
        }
    }

private:
    QString m_connectionName;
    std::shared_ptr<Delivery> m_delivery;
    std::unique_ptr<platform::Database> m_db;
    QString m_connectionString;
    QString m_programDir;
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
    if (m_cancel)
        m_cancel->cancel();
    if (!m_thread)
        return;
    m_thread->quit();
    if (m_thread->wait(QDeadlineTimer(kEndWaitMs))) {
        delete m_thread;
        return;
    }
    // Deleting a running thread would abort the program; it ends on its own, and the program may end first.
    qCWarning(lcPending) << "a cancelled pending-work count has not ended yet; it is left to end on its own";
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    ++g_threadsLeft;
}

int PendingCounter::threadsLeft()
{
    return g_threadsLeft;
}

void PendingCounter::start(const QString& connectionString, const QString& programDir, const QStringList& postCodes,
                           int statementTimeoutSeconds)
{
    if (m_cancel)
        m_cancel->cancel();
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(u"pending count"_s);
        // A connection name of its own: the window's connection (or another counter's) must not be touched there.
        m_worker = new Worker(u"clmis-pending-%1"_s.arg(quintptr(this), 0, 16), m_delivery);
        m_worker->moveToThread(m_thread);
        // The worker, and with it the connection, goes on its own thread as the thread ends.
        connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread->start(QThread::LowPriority);
    }
    const quint64 count = ++m_started;
    m_current = count;
    ++m_underWay;
    auto cancel = std::make_shared<platform::StatementCancel>();
    m_cancel = cancel;
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, count, cancel, connectionString, programDir, statementTimeoutSeconds, postCodes] {
            worker->count(count, cancel, connectionString, programDir, statementTimeoutSeconds, postCodes);
        },
        Qt::QueuedConnection);
}

void PendingCounter::drop()
{
    m_current = 0;
    if (m_cancel)
        m_cancel->cancel();
}

void PendingCounter::ended(quint64 count, bool cancelled, bool ok, qint64 total)
{
    --m_underWay;
    if (cancelled || count != m_current)
        return; // dropped, or a later count has started
    m_current = 0;
    if (ok)
        Q_EMIT counted(total);
    else
        Q_EMIT countFailed();
}

} // namespace pending
