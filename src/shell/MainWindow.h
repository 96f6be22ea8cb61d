#pragma once

#include "Connection.h"
#include "StartUp.h"
#include "platform/Processes.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;

namespace platform {
class MessageBox;
}

namespace shell {

// Everything outside the window that it works through; tests pass fakes.
struct WindowServices {
    platform::MessageBox& messages;
    platform::Processes& processes;
    QString programDir;
    std::function<void(int exitCode)> endProgram;
};

// frm启动: the launcher's one borderless window.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(WindowServices services, QWidget* parent = nullptr);

    Connection& connection() { return m_connection; }
    const StartUp& startUp() const { return m_startUp; }
    const QList<platform::ProcessHandle>& ModuleHandles() const { return m_moduleHandles; }

    // The start-up sequence; the window runs it when it first becomes active.
    void runStartUp();

Q_SIGNALS:
    // The start-up has finished and the window waits for a login.
    void startUpFinished();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void load();

    WindowServices m_services;
    Connection m_connection;
    StartUp m_startUp;
    QList<platform::ProcessHandle> m_moduleHandles;
    QLabel* m_organisation = nullptr;
};

} // namespace shell
