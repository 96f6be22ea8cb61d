#pragma once

#include "platform/StatementWait.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <memory>

class QLabel;
class QPushButton;

namespace kit {

// Marks a control that acts even while the window waits for the database: 关闭系统 and 退出.
void actWhileWaiting(QWidget* control);

// The window's wait for the database. While a statement runs on the connection's thread the window keeps painting,
// moving and answering the window system and assistive technology, but the user's clicks and keys are held (dropped,
// not replayed later): no second action starts while one runs. After a second it says so at the bottom of the window
// ("正在等待数据库服务器… N 秒") with a 取消 button, which Esc presses too; 取消 ends the statement, and the action
// ends as an interrupted statement does.
class StatementWaitBar : public QFrame {
    Q_OBJECT

public:
    // After how long the bar appears.
    static constexpr int kShowAfterMs = 1000;

    explicit StatementWaitBar(QWidget* window);
    ~StatementWaitBar() override;

    // What the window's connection waits through (Database::setStatementWait): it stays valid after the bar has
    // gone, and then waits without the window.
    std::shared_ptr<platform::StatementWait> statementWait();

    // Waits for the statement, as described above.
    void wait(platform::PendingStatement& statement);
    bool waiting() const { return m_statement != nullptr; }
    // The user ends the wait (取消, Esc).
    void cancelWait();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBar();
    void showSeconds();
    // Whether an event of the user's for receiver goes through while a statement is awaited.
    bool letThrough(QWidget* receiver, QEvent* event) const;

    QWidget* m_window;
    QLabel* m_text;
    QPushButton* m_cancelButton;
    platform::PendingStatement* m_statement = nullptr;
    QElapsedTimer m_waited;
    QTimer m_showTimer;
    QTimer m_secondsTimer;
    QPointer<QWidget> m_focusBefore;
    std::shared_ptr<platform::StatementWait> m_wait;
};

} // namespace kit
