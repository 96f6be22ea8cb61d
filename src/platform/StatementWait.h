#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

// One piece of a connection's work (opening it, a statement, a step of a transaction) that runs on the connection's
// own thread while the thread that asked for it waits.
class PendingStatement {
public:
    explicit PendingStatement(std::function<void()> interrupt);
    PendingStatement(const PendingStatement&) = delete;
    PendingStatement& operator=(const PendingStatement&) = delete;

    bool finished() const;
    // Called once, on the connection's thread, when the work has finished; at once when it has already. It may come
    // after this object has gone (when the waiter was called away): it must hold nothing of the waiter's stack.
    void whenFinished(std::function<void()> notify);
    // Waits for it without doing anything else meanwhile.
    void waitBlocking() const;
    // Ends the work now: the user no longer waits for it (取消), or the program ends. Its answer says it was cut.
    void cancel();
    bool cancelled() const;

    // The connection's thread: the work has finished.
    void finish();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_finished = false;
    bool m_cancelled = false;
    std::function<void()> m_notify;
    std::function<void()> m_interrupt;
};

// How the thread that sent a statement waits for its answer: by default it blocks; the window keeps answering its
// user and the window system meanwhile, and lets him end the wait.
class StatementWait {
public:
    virtual ~StatementWait() = default;
    // Returns when the statement has finished.
    virtual void wait(PendingStatement& statement) = 0;
};

} // namespace platform
