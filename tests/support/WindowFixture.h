#pragma once

#include "Fakes.h"
#include "TestSupport.h"
#include "modules/widgets/DownloadPanel.h"
#include "modules/widgets/TilePages.h"
#include "pending/widgets/PendingPanel.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "platform/WindowFinder.h"
#include "shell/MainWindow.h"

#include <QDateTime>
#include <memory>

namespace testing {

// A real main window on a small organisation (the login fixture), started up, with every outside thing faked
// but HTTP, which tests point at a server of their own. Its settings give the super-user kSuperUserPassword.
struct WindowFixture {
    // Real processes and a real window finder may stand in for the fakes; extraScript runs before the start-up;
    // extraSettings are more settings lines (CR LF after each).
    explicit WindowFixture(platform::Processes* realProcesses = nullptr, platform::WindowFinder* realWindows = nullptr,
                           const QString& extraScript = {}, const QString& extraSettings = {});

    ProgramDir dir;
    platform::FakeMessageBox messages;
    platform::FakeProcesses processes;
    platform::FakeWindowFinder windows;
    platform::HttpClient http;
    QList<int> exits;
    QStringList systemLog;
    QDateTime now = QDateTime(QDate(2026, 12, 12), QTime(14, 7, 31));
    std::unique_ptr<shell::MainWindow> window;

    const shell::MainWindowUi& ui() const { return window->ui(); }
    // The tile pages' controls, and the download panel over them.
    const modules::TilePages::Controls& pageControls() const { return window->tilePages().controls(); }
    modules::DownloadPanel& downloadPanel() const { return window->downloadPanel(); }
    void logIn(const QString& number, const QString& password);
    // 王五's post P20 may use the module, whose program in the program directory is a copy of program.
    void permitModuleProgram(const QString& module, const QString& program);
    QString lastMessage() const { return messages.shown.isEmpty() ? QString() : messages.shown.last().text; }
    QString menuState() const;
};

// Sends one mouse event with a position in logical pixels, fractions included.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button);

} // namespace testing
