#include "StatementCancel.h"

#include "StatementChannel.h"

namespace platform {

void StatementCancel::cancel()
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (m_running)
        m_running->interrupt();
}

bool StatementCancel::cancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool StatementCancel::begin(StatementChannel* channel)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return false;
    // An interruption meant for an earlier statement is no concern of this one.
    channel->clearInterrupt();
    m_running = channel;
    return true;
}

void StatementCancel::end()
{
    std::lock_guard lock(m_mutex);
    m_running = nullptr;
}

} // namespace platform
