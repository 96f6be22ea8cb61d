#pragma once

#include "pending/PendingCounter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>

class QLabel;
class QWidget;

namespace pending {

// The badge on the menu entry 我的事务: how many items wait for the user's posts, counted after the login and then
// at an interval on a thread of its own (PendingCounter), hidden while nothing waits. A count that fails leaves the
// badge as it was and tells the user nothing: the panel itself still says so when it is opened.
class PendingBadge : public QObject {
    Q_OBJECT

public:
    // Where the counts read.
    struct Context {
        std::function<QString()> connectionString;
        QString programDir;
        std::function<QStringList()> postCodes; // the login's post codes
        // How long after a login the first count waits, towards a server, given the interval: by default a random
        // time within it, so that a morning's logins do not all count at once. The embedded database counts at once.
        std::function<std::chrono::milliseconds(std::chrono::milliseconds)> firstCountDelay = randomDelayWithin;
        // How long one statement of a count may run (the window's connection's limit).
        std::function<int()> statementTimeout = [] {
            return platform::kDefaultStatementTimeoutSeconds;
        };
    };

    static std::chrono::milliseconds randomDelayWithin(std::chrono::milliseconds interval);

    // Builds the badge, hidden, at the top right of menuEntry in the window.
    PendingBadge(QWidget* window, QWidget* menuEntry, Context context);

    // "pendingBadge": the total, hidden while it is 0.
    QLabel* badge() const { return m_badge; }
    // The total the badge shows; 0 while it is hidden.
    qint64 total() const { return m_total; }
    PendingCounter& counter() { return m_counter; }
    const QTimer& timer() const { return m_timer; }

    // After a login: counts now (towards a server, after the context's first-count delay) and then every interval; a
    // zero interval turns the badge off.
    void start(std::chrono::milliseconds interval);
    // At the log-out: no more counts, the result of one still running is dropped, the badge goes.
    void stop();
    // Counts now, unless a count is still running; nothing while the badge is off.
    void countNow();
    // The panel has just recounted: the badge shows its total as well, if it is on.
    void showCountedTotal(qint64 total);

private:
    void showTotal(qint64 total);

    Context m_context;
    QWidget* m_menuEntry;
    QLabel* m_badge;
    PendingCounter m_counter;
    QTimer m_timer;
    std::chrono::milliseconds m_interval{0};
    qint64 m_total = 0;
    bool m_on = false; // between a login's start() and its stop()
};

} // namespace pending
