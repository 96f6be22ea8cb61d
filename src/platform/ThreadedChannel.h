#pragma once

#include "StatementChannel.h"
#include "StatementWait.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// A channel whose connection lives on a thread of its own: the channel made by `make` is made, opened, used and
// closed there, and the thread that calls waits for each step through `wait` (the window's keeps answering). The rows
// of an answer are read whole on that thread (within kMaxAnswerRows and kMaxAnswerBytes), so that nothing of the
// driver is touched elsewhere. A step the waiter cancels is interrupted; its answer says it was cut.
class ThreadedChannel final : public StatementChannel {
public:
    ThreadedChannel(std::function<std::unique_ptr<StatementChannel>()> make, std::shared_ptr<StatementWait> wait);
    ~ThreadedChannel() override;

    bool open(const ConnectionTarget& target, int loginTimeoutSeconds, QString* error) override;
    void close() override;
    bool isOpen() const override;
    ChannelAnswer execute(const QString& sql, const QVariantList& params, std::chrono::seconds limit,
                          Form form) override;
    bool transaction(TransactionStep step, std::chrono::seconds limit, QString* error) override;
    void interrupt() override;
    void clearInterrupt() override;
    void setBusyTimeout(int milliseconds) override;
    std::optional<ConnectionFacts> facts() const override;

private:
    // Runs work on the connection's thread and waits for it; true when it was cancelled meanwhile.
    bool run(std::function<void()> work) const;
    void serve();
    void interruptRunning() const;

    std::shared_ptr<StatementWait> m_wait;
    std::unique_ptr<StatementChannel> m_channel; // only on the connection's thread, apart from its interruption
    mutable std::atomic<bool> m_open = false;

    mutable std::mutex m_mutex; // guards the queue, and m_channel's coming and going against interrupt()
    mutable std::condition_variable m_queued;
    mutable std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace platform
