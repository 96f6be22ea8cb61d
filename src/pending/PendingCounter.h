#pragma once

#include "platform/ConnectionString.h"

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
// own, over one database connection that it keeps: opened from the connection string at the first count, opened
// again when it was lost, and used by every later count, so that a count costs one statement, not a connection. The
// window does not wait for the count, however large the routing table. The result comes back on the thread this
// object lives in.
class PendingCounter : public QObject {
    Q_OBJECT

public:
    // How long the destructor waits for the counting thread to end.
    static constexpr int kEndWaitMs = 2000;

    explicit PendingCounter(QObject* parent = nullptr);
    // Cancels the count running and waits a moment for the counting thread, which closes the connection on its way
    // out. A thread that does not end by then (it is still connecting to a server that does not answer) is left to
    // end on its own: it delivers nothing and touches nothing of this object.
    ~PendingCounter() override;

    // Starts a count of the work waiting for the posts with these codes, each statement held to the time limit given.
    // The counts started before it are cancelled (on the server, when one runs there) and will not deliver their
    // results.
    void start(const QString& connectionString, const QString& programDir, const QStringList& postCodes,
               int statementTimeoutSeconds = platform::kDefaultStatementTimeoutSeconds);
    // The count running now (if any) is cancelled on the server and will not deliver its result.
    void drop();
    // A count whose result is still to come.
    bool counting() const { return m_current != 0; }
    // A count, dropped or not, has not yet ended on the counting thread, or its end has not been handled here (its
    // result, if any, has been handled once this is false).
    bool countsUnderWay() const { return m_underWay > 0; }
    // Counting threads that destructors left running, in the whole program (for tests).
    static int threadsLeft();

Q_SIGNALS:
    // The total of all the counters.
    void counted(qint64 total);
    // The connection or a statement failed; what went wrong is in the log, nothing is shown.
    void countFailed();

private:
    class Worker;
    struct Delivery;
    void ended(quint64 count, bool cancelled, bool ok, qint64 total);

    // Where the counting thread hands its results over; cut off when this object goes.
    std::shared_ptr<Delivery> m_delivery;
    QThread* m_thread = nullptr;                         // from the first count on
    Worker* m_worker = nullptr;                          // lives on m_thread
    std::shared_ptr<platform::StatementCancel> m_cancel; // the latest count's
    int m_underWay = 0;
    quint64 m_started = 0; // counts started so far; each is known by its number
    quint64 m_current = 0; // the number of the count whose result is awaited, 0 when none
};

} // namespace pending
