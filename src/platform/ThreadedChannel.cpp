/*
 * Runs every call of a StatementChannel on one worker thread fed by a queue of closures. run()
 * queues the caller's work with a PendingStatement that lives on the caller's stack, then waits
 * through the StatementWait. The worker runs the work, records whether the channel is open, and
 * finishes the pending. interrupt() and clearInterrupt() skip the queue and reach the channel
 * under the mutex, so they act while a step runs. The destructor interrupts, queues the channel's
 * destruction, then stops and joins the thread.
 */
#include "ThreadedChannel.h"

#include "DatabaseMessages.h"

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// Reads the rows the driver still holds into the answer, so that the query can go on the connection's thread.
void readWhole(ChannelAnswer& answer)
{
    // An answer that already has rows, or a statement with no active result, only drops its query.
    if (answer.rows || !answer.query.isActive()) {
        answer.query = QSqlQuery();
        return;
    }
    auto rows = std::make_shared<RowSet>();
    if (answer.query.isSelect()) {
        const QSqlRecord record = answer.query.record();
        for (int i = 0; i < record.count(); ++i)
            rows->columns << record.fieldName(i);
        qsizetype bytes = 0;
        while (answer.query.next()) {
            QVariantList row;
            row.reserve(record.count());
            for (int i = 0; i < record.count(); ++i) {
                row << answer.query.value(i);
                // This is a size estimate: 32 per value, plus the raw length of a byte array or 2
                // bytes per character of text. A row of the int 5 and the text "abc" counts
                // (32+2)+(32+6) = 72.
                bytes += 32 + (row.back().metaType().id() == QMetaType::QByteArray ? row.back().toByteArray().size()
                                                                                   : row.back().toString().size() * 2);
            }
            rows->rows << std::move(row);
            // Going past either limit discards the rows read so far and leaves answer.rows unset.
            if (rows->rows.size() > kMaxAnswerRows || bytes > kMaxAnswerBytes) {
                answer.error =
                    QSqlError(u"无法执行语句"_s, answerTooLargeMessage(), QSqlError::StatementError, u"54000"_s);
                answer.query = QSqlQuery();
                return;
            }
        }
        // This catches an error raised while fetching.
        if (answer.query.lastError().isValid()) {
            answer.error = answer.query.lastError();
            answer.query = QSqlQuery();
            return;
        }
    }
    // An active statement that is not a select gets an empty RowSet with no columns.
    answer.rows = std::move(rows);
    answer.query = QSqlQuery();
}

} // namespace

ThreadedChannel::ThreadedChannel(std::function<std::unique_ptr<StatementChannel>()> make,
                                 std::shared_ptr<StatementWait> wait)
    : m_wait(std::move(wait))
{
    // The channel is made by the first queued closure, so it is created on the worker thread, and
    // every later call queues behind it.
    m_thread = std::thread([this] { serve(); });
    m_queue.push_back([this, make = std::move(make)] {
        auto channel = make();
        std::lock_guard lock(m_mutex);
        m_channel = std::move(channel);
    });
    m_queued.notify_one();
}

ThreadedChannel::~ThreadedChannel()
{
    {
        std::lock_guard lock(m_mutex);
        // This interrupts the running statement so that the join below does not wait for it to
        // end.
        if (m_channel)
            m_channel->interrupt(); // a statement a quitting program left running
        m_queue.push_back([this] {
            std::unique_ptr<StatementChannel> channel;
            {
                std::lock_guard lock(m_mutex);
                channel = std::move(m_channel);
            }
            channel.reset(); // closed on the thread it was opened on
        });
        // serve() returns only when the queue is empty and this flag is set, so the closing
        // closure still runs.
        m_stopping = true;
    }
    m_queued.notify_one();
    m_thread.join();
}

void ThreadedChannel::serve()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty())
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

bool ThreadedChannel::run(std::function<void()> work) const
{
    PendingStatement pending([this] { interruptRunning(); });
    {
        std::lock_guard lock(m_mutex);
        // pending is captured by reference. This holds because run() does not return before
        // finish(): when the wait ends early, waitBlocking() waits for it.
        m_queue.push_back([this, &pending, work = std::move(work)] {
            work();
            // The atomic is updated after each step, so isOpen() never goes through the queue.
            m_open = m_channel && m_channel->isOpen();
            pending.finish();
        });
    }
    m_queued.notify_one();
    m_wait->wait(pending);
    if (!pending.finished()) {
        // The waiter was called away (the program ends): what runs is ended, and its answer is still awaited.
        pending.cancel();
        pending.waitBlocking();
    }
    // This is true only when cancel() came before finish().
    return pending.cancelled();
}

bool ThreadedChannel::open(const ConnectionTarget& target, int loginTimeoutSeconds, QString* error)
{
    bool opened = false;
    QString failure;
    const bool cancelled = run([&] { opened = m_channel && m_channel->open(target, loginTimeoutSeconds, &failure); });
    // A login that succeeded despite cancellation keeps its success.
    if (cancelled && !opened)
        failure = kStatementCancelled;
    if (error)
        *error = failure;
    return opened;
}

void ThreadedChannel::close()
{
    run([this] {
        if (m_channel)
            m_channel->close();
    });
}

bool ThreadedChannel::isOpen() const
{
    return m_open;
}

ChannelAnswer ThreadedChannel::execute(const QString& sql, const QVariantList& params, std::chrono::seconds limit,
                                       Form form)
{
    ChannelAnswer answer;
    const bool cancelled = run([&] {
        if (!m_channel) {
            answer.error = QSqlError(QString(), kNotConnected, QSqlError::ConnectionError);
            return;
        }
        answer = m_channel->execute(sql, params, limit, form);
        readWhole(answer);
    });
    // A cancelled step that still succeeded keeps its answer. Only a failed one is marked cut,
    // with pastLimit cleared.
    if (cancelled && answer.error.isValid()) {
        answer.cut = true;
        answer.pastLimit = false;
    }
    return answer;
}

bool ThreadedChannel::transaction(TransactionStep step, std::chrono::seconds limit, QString* error)
{
    bool done = false;
    run([&] { done = m_channel && m_channel->transaction(step, limit, error); });
    return done;
}

std::optional<ConnectionFacts> ThreadedChannel::facts() const
{
    std::optional<ConnectionFacts> known;
    run([&] {
        if (m_channel)
            known = m_channel->facts();
    });
    return known;
}

void ThreadedChannel::interrupt()
{
    interruptRunning();
}

void ThreadedChannel::interruptRunning() const
{
    std::lock_guard lock(m_mutex);
    // The mutex keeps the destructor's closure from destroying the channel during the interrupt.
    if (m_channel)
        m_channel->interrupt();
}

void ThreadedChannel::clearInterrupt()
{
    std::lock_guard lock(m_mutex);
    if (m_channel)
        m_channel->clearInterrupt();
}

void ThreadedChannel::setBusyTimeout(int milliseconds)
{
    run([this, milliseconds] {
        if (m_channel)
            m_channel->setBusyTimeout(milliseconds);
    });
}

} // namespace platform
