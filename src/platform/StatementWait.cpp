/*
 * Carries one piece of work between the thread that waits and the connection's thread. finish()
 * marks it done, wakes waitBlocking() and runs any callback left by whenFinished(). cancel() marks
 * it cut and runs the interrupt, but only before it has finished.
 */
#include "StatementWait.h"

namespace platform {

PendingStatement::PendingStatement(std::function<void()> interrupt)
    : m_interrupt(std::move(interrupt))
{
}

bool PendingStatement::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void PendingStatement::whenFinished(std::function<void()> notify)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_finished) {
            m_notify = std::move(notify);
            return;
        }
    }
    notify();
}

void PendingStatement::waitBlocking() const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_finished; });
}

void PendingStatement::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finished || m_cancelled)
            return;
        m_cancelled = true;
    }
    // This runs after the lock is released, so the interrupt never runs under this object's mutex.
    // A second cancel(), or one after finish(), returned above without interrupting.
    m_interrupt();
}

bool PendingStatement::cancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void PendingStatement::finish()
{
    std::function<void()> notify;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        notify = std::move(m_notify);
        // Under the lock: a waiter that sees it finished may take this object with it once the lock is free.
        m_changed.notify_all();
    }
    if (notify)
        notify();
}

} // namespace platform
