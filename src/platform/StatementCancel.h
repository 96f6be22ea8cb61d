#pragma once

#include <mutex>

namespace platform {

class StatementChannel;

// Ends, from any thread, the statements of a connection that runs on another: the one running now is ended and later
// ones are refused (Database::setCancel ties it to a connection).
class StatementCancel {
public:
    StatementCancel() = default;
    StatementCancel(const StatementCancel&) = delete;
    StatementCancel& operator=(const StatementCancel&) = delete;

    // From any thread.
    void cancel();
    bool cancelled() const;

private:
    friend class Database;

    // A statement (or a connection attempt) starts on channel. False when cancelled already.
    bool begin(StatementChannel* channel);
    // It has ended.
    void end();

    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    StatementChannel* m_running = nullptr;
};

} // namespace platform
