#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QThread;

namespace pending {

// Counts the work waiting for the user's posts (pending::刷新, the same statements as the panel) on a thread of its
// own, with a database connection of its own opened from the connection string: the window does not wait for the
// count, however large the routing table. The result comes back on the thread this object lives in.
class PendingCounter : public QObject {
    Q_OBJECT

public:
    explicit PendingCounter(QObject* parent = nullptr);
    // Waits for the counts still running: their connections must close on their own threads.
    ~PendingCounter() override;

    // Starts a count. The results of the counts started before it will not be delivered.
    void start(const QString& connectionString, const QString& programDir, const QString& postCodes);
    // The count running now (if any) will not deliver its result.
    void drop();
    // A count whose result is still to come.
    bool counting() const { return m_current != 0; }
    // The thread of a count, dropped or not, has not wholly ended yet (its result, if any, has been handled once
    // this is false).
    bool threadsRunning() const { return !m_threads.isEmpty(); }

Q_SIGNALS:
    // The total of all the counters.
    void counted(qint64 total);
    // The connection or a statement failed; what went wrong is in the log, nothing is shown.
    void countFailed();

private:
    void deliver(quint64 count, bool ok, qint64 total);

    QList<QThread*> m_threads;
    quint64 m_started = 0; // counts started so far; each is known by its number
    quint64 m_current = 0; // the number of the count whose result is awaited, 0 when none
};

} // namespace pending
