#pragma once

#include "MainWindowUi.h"
#include "login/Login.h"
#include "modules/Catalogue.h"
#include "platform/Processes.h"
#include "platform/SystemLog.h"
#include "startup/Connection.h"
#include "startup/StartUp.h"
#include "update/Download.h"

#include <QDateTime>
#include <QEvent>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace platform {
class HttpClient;
class MessageBox;
class WindowFinder;
} // namespace platform

namespace modules {
class ModuleTile;
}

namespace delegation {
class DelegationPanel;
}

namespace personal {
class PasswordPrompt;
class PersonalPanel;
} // namespace personal

namespace shell {

// Everything outside the window that it works through; tests pass fakes.
struct WindowServices {
    platform::MessageBox& messages;
    platform::Processes& processes;
    platform::WindowFinder& windows;
    platform::HttpClient& http;
    QString programDir;
    std::function<void(int exitCode)> endProgram;
    std::function<QDateTime()> now = [] {
        return QDateTime::currentDateTime();
    };
    std::function<void(const QString& message)> systemLog = platform::writeSystemLog;
};

// frm启动: the launcher's one borderless window.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    startup::Connection& connection() { return m_connection; }
    const startup::StartUp& startUp() const { return m_startUp; }
    const MainWindowUi& ui() const { return m_ui; }
    // Built on first use.
    delegation::DelegationPanel& delegationPanel() const;
    // Built the first time the menu opens the prompt.
    personal::PasswordPrompt& passwordPrompt();
    // Built the first time the password prompt lets the user in.
    personal::PersonalPanel& personalPanel();

    const QList<platform::ProcessHandle>& ModuleHandles() const { return m_moduleHandles; }
    const QList<modules::ModuleUpdateInfo>& ModuleUpdates() const { return m_moduleUpdates; }
    // The tile of a tile index (2 for the first), or nothing.
    modules::ModuleTile* tile(int index) const;
    int tileCount() const;
    // What the download panel holds: the tile that filled it last.
    const update::DownloadRequest& downloadPanel() const { return m_downloadPanel; }
    bool downloadRunning() const { return m_runningDownload != nullptr; }
    QString UserKind() const { return m_userKind; }
    const QList<login::PostRecord>& PostTable() const { return m_postTable; }
    QString MyPostCodes() const { return m_myPostCodes; }
    // The password as the login statement compared it; the password change checks the old one against it.
    QString storedPassword() const { return m_storedPassword; }
    bool loggedIn() const;

    // The start-up sequence; the window runs it when it first becomes active.
    void runStartUp();

    // Event handlers, named by their controls.
    void Label1_Click(int index);
    void Label2_Click(int index);
    void Label4_Click(int index);
    void MSFlexGrid1_Click(int row);
    void Picture1_MouseMove(int index);
    void Picture1_Click(int index);
    void Label7_Click(int index);

    void LogInUser();
    void logOut();
    void 结束所有模块();
    // Builds the module catalogue of the chosen post: its tiles on the pages.
    bool 权限控制();
    // Recounts the pending work into the counters of its panel.
    void 刷新();
    // Starts the module, or brings its window to the front, and keeps the handle at the tile index.
    bool RunModule(const QString& name, int index);

Q_SIGNALS:
    // The start-up has finished and the window waits for a login.
    void startUpFinished();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void load();
    void connectControls();
    // Build a control's contents on first use (MainWindowUi::setupPostChooser and the rest) and connect them.
    void buildPostChooser();
    void showPanel(QWidget* panel);
    void moveHighlightUnder(int menuIndex);
    void setMenuEnabled(bool enabled);
    void hideLoginPanels();
    void pageMouse(int page, QEvent::Type type, qreal x);
    void fillDownloadPanel(int index);
    void setDownloadRunning(update::ModuleDownloader* downloader);
    // The download panel's 取消 (and Esc); log-out and ending the program stop a running download too.
    void cancelDownload();
    void setTextOneHeight(int heightTwips);
    void updatePageMarks();
    void enableModuleLink(const QString& name, int index);
    void reportStepError(int step);
    // The password prompt let the user in: the personal panel opens, prepared afresh.
    void openPersonalPanel();
    void showDatabaseError(const QString& action, const QString& error);
    // Hides a panel of the content area and shows the tile page again, as its close mark does.
    void closePanel(QWidget* panel);
    // Hides a panel; the keyboard focus it held goes to the panel in front.
    void hidePanelKeepingFocus(QWidget* panel);
    static bool containsFocus(const QWidget* panel);
    // The first control of the front-most panel of the content area takes the focus, or the first menu entry.
    void focusFrontPanel();
    bool inLoginColumn(const QWidget* widget) const;
    void keepFocusOutOfLoginColumn(QWidget* previous, QWidget* now);
    // What one login left in the panels: the personal panel's boxes and bank card, the delegation editor.
    void forgetPanelState();

    WindowServices m_services;
    startup::Connection m_connection;
    startup::StartUp m_startUp;
    MainWindowUi m_ui;
    delegation::DelegationPanel* m_delegation = nullptr;
    // Owned here rather than by their frames: they go before the connection and the stored password they use, so
    // that a control of theirs losing the focus while the window goes does not reach them.
    std::unique_ptr<personal::PasswordPrompt> m_passwordPrompt;
    std::unique_ptr<personal::PersonalPanel> m_personalPanel;

    QList<platform::ProcessHandle> m_moduleHandles;
    QList<modules::ModuleUpdateInfo> m_moduleUpdates;
    QList<modules::ModuleTile*> m_tiles; // by tile index; 0 and 1 are the templates
    update::DownloadRequest m_downloadPanel;
    update::ModuleDownloader* m_runningDownload = nullptr;
    QList<bool> m_menuBeforeDownload;
    QPointer<QWidget> m_focusBeforeDownload;
    QString m_userKind;
    QList<login::PostRecord> m_postTable;
    QString m_myPostCodes;
    QString m_storedPassword;

    bool m_dragging = false;
    QPointF m_dragStart;
    bool m_pageSwiping = false;
    int m_swipeStartX = 0; // twips
};

} // namespace shell
