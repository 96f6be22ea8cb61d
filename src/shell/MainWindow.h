#pragma once

#include "MainWindowUi.h"
#include "kit/WindowDrag.h"
#include "login/Login.h"
#include "login/Session.h"
#include "modules/RunningModules.h"
#include "platform/Processes.h"
#include "platform/SystemLog.h"
#include "startup/Connection.h"
#include "startup/StartUp.h"

#include <QDateTime>
#include <QEvent>
#include <QList>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>

namespace platform {
class HttpClient;
class MessageBox;
class WindowFinder;
} // namespace platform

namespace login {
class PostChooser;
}

namespace modules {
class DownloadPanel;
class TilePages;
class TileSearch;
} // namespace modules

namespace delegation {
class DelegationPanel;
}

namespace kit {
class Panel;
class StatementWaitBar;
} // namespace kit

namespace pending {
class PendingBadge;
class PendingPanel;
} // namespace pending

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

// The launcher's one borderless window: the frame with its artwork, the menu bar, the login column, and which of the
// panels of the content area is in front. The panels are each a widget of their own; who is logged in is the
// session's.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    startup::Connection& connection() { return m_connection; }
    const startup::StartUp& startUp() const { return m_startUp; }
    const MainWindowUi& ui() const { return m_ui; }
    // The panels of the content area, made with the window; each builds its controls the first time it is shown,
    // or asked for here.
    pending::PendingPanel& pendingPanel() const;
    delegation::DelegationPanel& delegationPanel() const;
    // Shown by the menu.
    personal::PasswordPrompt& passwordPrompt();
    // Shown when the password prompt lets the user in.
    personal::PersonalPanel& personalPanel();

    // The tile pages with the module tiles, and the download panel that opens beside a tile.
    modules::TilePages& tilePages() const { return *m_pages; }
    // Finding a module by typing over the tile pages.
    modules::TileSearch& tileSearch() const { return *m_tileSearch; }
    // The module programs started from the tiles and the pending work's links, with their handles.
    const modules::RunningModules& runningModules() const { return m_runningModules; }
    modules::DownloadPanel& downloadPanel() const;
    // The count of the pending work on the menu entry 我的事务.
    pending::PendingBadge& pendingBadge() const { return *m_pendingBadge; }
    // Who is logged in, with which posts, in which post, and the password his login compared.
    const login::Session& session() const { return m_session; }
    // The list a user with more than one post picks his post from, in the login column.
    login::PostChooser& postChooser() const { return *m_postChooser; }
    // A post is chosen (or the super-user logged in): the login button says 注销.
    bool loggedIn() const { return m_session.acting(); }

    // The start-up sequence; the window runs it when it first becomes active.
    void runStartUp();

    // What a click on an entry of the menu bar does.
    void openMenuEntry(MenuEntry entry);
    // 登录 or 注销, whichever the button says: Enter in the password box as well.
    void logInOrOut();
    // Checks the typed number and password, and lets the user choose his post (or takes his only one).
    void logIn();
    // The user acts in the post of this row of the chooser; nothing happens unless posts are offered and the row is
    // one of them.
    void choosePost(int row);
    void logOut();
    // 关闭系统 and 退出: the download stops, the modules are asked to end, the program ends.
    void closeSystem();

Q_SIGNALS:
    // The start-up has finished and the window waits for a login.
    void startUpFinished();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Keys that no control took: typing over the tile pages finds a module.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // An older installation left Command.Dll in the program directory.
    void removeLeftOverFiles();
    void connectControls();
    // The session acts in a post (or as the super-user): the window shows who, the tiles of his post, and counts
    // his pending work.
    void enterSession();
    // Hides the chooser and forgets its posts; the keyboard focus it held goes to the panel in front.
    void withdrawPostChooser();
    void showPanel(QWidget* panel);
    void moveHighlightUnder(MenuEntry entry);
    // The login button's caption: 注销 while logged in, 登录 otherwise.
    void showLoginButtonCaption();
    void setMenuEnabled(bool enabled);
    // What a login attempt that passed the empty-field checks hides first: the tile pages, the download panel and
    // the delegation panel.
    void hideContentArea();
    // The tile pages and the download panel, at their place among the window's controls (MainWindowUi::setupUi).
    void buildContentArea();
    // The panels that open over the tile pages, right after them; only their frames, hidden.
    void buildPanels();
    // During a download nothing may start another one or cover the panel: the pages and the menu are disabled.
    void setDownloadRunning(bool running);
    // The password prompt let the user in: the personal panel opens, prepared afresh.
    void openPersonalPanel();
    // A tile or a link of the pending work asks for a module: it starts, or its window comes to the front.
    void startModule(const QString& name);
    // Hides a panel of the content area and shows the tile page again, as its close mark does.
    void closePanel(QWidget* panel);
    // Hides a panel; the keyboard focus it held goes to the panel in front.
    void hidePanelKeepingFocus(QWidget* panel);
    // The first control of the front-most panel of the content area takes the focus, or the first menu entry.
    void focusFrontPanel();
    // The front-most panel of the content area that is shown, or nothing.
    QWidget* frontPanel() const;
    // The panels that open over the tile pages.
    QList<kit::Panel*> panels() const;
    bool inLoginColumn(const QWidget* widget) const;
    void keepFocusOutOfLoginColumn(QWidget* previous, QWidget* now);
    // What one login left in the panels: the personal panel's boxes and bank card, the delegation editor.
    void forgetPanelState();

    WindowServices m_services;
    startup::Connection m_connection;
    // Before the panels that read it, so that it outlives them.
    login::Session m_session;
    startup::StartUp m_startUp;
    MainWindowUi m_ui;
    pending::PendingPanel* m_pendingPanel = nullptr;
    delegation::DelegationPanel* m_delegation = nullptr;
    pending::PendingBadge* m_pendingBadge = nullptr;
    // Owned here rather than by the window as its children: they go before the connection and the stored password
    // they use, so that a control of theirs losing the focus while the window goes does not reach them.
    std::unique_ptr<personal::PasswordPrompt> m_passwordPrompt;
    std::unique_ptr<personal::PersonalPanel> m_personalPanel;

    std::unique_ptr<modules::TilePages> m_pages;
    std::unique_ptr<modules::TileSearch> m_tileSearch;
    modules::RunningModules m_runningModules;
    login::PostChooser* m_postChooser = nullptr;
    // Says that the window waits for the database, and lets the user end the wait.
    kit::StatementWaitBar* m_statementWaitBar = nullptr;
    QList<bool> m_menuBeforeDownload;
    // Any mouse button held down on the background drags the window.
    kit::WindowDrag m_drag{*this};
};

} // namespace shell
