#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QThread;

namespace platform {
class StatementCancel;
}

namespace pending {

// Counts the work waiting for the user's posts (pending::刷新, the same statements as the panel) on a thread of its
// own, with a database connection of its own opened from the connection string: the window does not wait for the
// count, however large the routing table. The result comes back on the thread this object lives in.
class PendingCounter : public QObject {
    Q_OBJECT

public:
    // How long the destructor waits for cancelled counts to end.
    static constexpr int kEndWaitMs = 2000;

    explicit PendingCounter(QObject* parent = nullptr);
    // Cancels the counts still running and waits a moment for their threads (their connections close on their own
    // threads). A thread that does not end by then (it is still connecting to a server that does not answer) is left
    // to end on its own: it delivers nothing and touches nothing of this object.
    ~PendingCounter() override;

    // Starts a count of the work waiting for the posts with these codes. The counts started before it are cancelled
    // and will not deliver their results.
    void start(const QString& connectionString, const QString& programDir, const QStringList& postCodes);
    // The count running now (if any) is cancelled on the server and will not deliver its result.
    void drop();
    // A count whose result is still to come.
    bool counting() const { return m_current != 0; }
    // The thread of a count, dropped or not, has not wholly ended yet (its result, if any, has been handled once
    // this is false).
    bool threadsRunning() const { return !m_threads.isEmpty(); }
    // Counts whose threads were left running by a destructor, in the whole program (for tests).
    static int threadsLeft();

Q_SIGNALS:
    // The total of all the counters.
    void counted(qint64 total);
    // The connection or a statement failed; what went wrong is in the log, nothing is shown.
    void countFailed();

private:
    struct Delivery;
    struct Count {
        QThread* thread;
        std::shared_ptr<platform::StatementCancel> cancel;
    };
    void deliver(quint64 count, bool ok, qint64 total);
    void cancelAll();

    // Where the threads hand their results over; cut off when this object goes.
    std::shared_ptr<Delivery> m_delivery;
    QList<Count> m_threads;
    quint64 m_started = 0; // counts started so far; each is known by its number
    quint64 m_current = 0; // the number of the count whose result is awaited, 0 when none
};

} // namespace pending
