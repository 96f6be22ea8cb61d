#include "MainWindow.h"

#include "codec/PasswordRules.h"
#include "delegation/widgets/DelegationPanel.h"
#include "kit/Artwork.h"
#include "kit/Panel.h"
#include "kit/PanelParts.h"
#include "kit/StatementWaitBar.h"
#include "kit/Widgets.h"
#include "login/Messages.h"
#include "login/PasswordCheck.h"
#include "login/SuperUser.h"
#include "login/widgets/PostChooser.h"
#include "modules/Catalogue.h"
#include "modules/Messages.h"
#include "modules/widgets/DownloadPanel.h"
#include "modules/widgets/TilePages.h"
#include "modules/widgets/TileSearch.h"
#include "pending/PendingWork.h"
#include "pending/widgets/PendingBadge.h"
#include "pending/widgets/PendingPanel.h"
#include "personal/widgets/PasswordPrompt.h"
#include "personal/widgets/PersonalPanel.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/MessageBox.h"
#include "platform/Secrets.h"
#include "platform/widgets/BusyPointer.h"
#include "platform/widgets/WipeBox.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;
using kit::ClickLabel;
using kit::containsFocus;
using kit::ShapeWidget;
using platform::MessageBox;

namespace shell {

MainWindow::MainWindow(WindowServices services, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint)
    , m_services(std::move(services))
    , m_startUp(startup::StartUpContext{
          m_connection,
          m_services.messages,
          m_services.processes,
          m_services.programDir,
          [this] { m_delegation->权限初始设置(); },
          [this](int exitCode) { m_services.endProgram(exitCode); },
      })
    , m_runningModules(m_services.processes, m_services.windows, m_services.programDir)
{
    platform::installBusyPointer();
    kit::keepPasswordsFromAssistiveTechnology();
    setObjectName(u"frm启动"_s);
    setWindowTitle(u"澄岚MIS"_s);
    setFixedSize(911, 568);
    setAttribute(Qt::WA_OpaquePaintEvent); // the background picture covers the whole window
    m_ui.setupUi(this, [this] {
        buildContentArea();
        buildPanels();
    });
    const auto connectionString = [this] {
        return m_connection.ConnectionString;
    };
    m_postChooser = new login::PostChooser(this, m_ui.exitButton);
    const auto postCodes = [this] {
        return m_session.postCodes();
    };
    m_pendingBadge = new pending::PendingBadge(this, m_ui.menuEntry(MenuEntry::MyWork),
                                               {.connectionString = connectionString,
                                                .programDir = m_services.programDir,
                                                .postCodes = postCodes,
                                                .statementTimeout = [this] {
                                                    return m_connection.DbConnection.statementTimeout();
                                                }});
    // The window's statements run on the connection's own thread; it waits for them here, answering meanwhile.
    m_statementWaitBar = new kit::StatementWaitBar(this);
    m_connection.DbConnection.setStatementWait(m_statementWaitBar->statementWait());
    kit::actWhileWaiting(m_ui.exitButton);
    kit::actWhileWaiting(m_ui.menuEntry(MenuEntry::CloseSystem));
    kit::actWhileWaiting(m_ui.menuEntry(MenuEntry::Hide));
    connectControls();
    removeLeftOverFiles();
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::keepFocusOutOfLoginColumn);
}

MainWindow::~MainWindow()
{
    // Closing the window moves the application's focus while QWidget's destructor runs, when this is no longer a
    // MainWindow to tell.
    disconnect(qApp, &QApplication::focusChanged, this, &MainWindow::keepFocusOutOfLoginColumn);
    // What the connection still sends as it goes (its closing) is awaited plainly: a loop of the bar's would run the
    // window's timers while its members are being destroyed.
    delete m_statementWaitBar;
    m_statementWaitBar = nullptr;
}

delegation::DelegationPanel& MainWindow::delegationPanel() const
{
    m_delegation->build();
    return *m_delegation;
}

modules::DownloadPanel& MainWindow::downloadPanel() const
{
    return m_pages->downloadPanel();
}

void MainWindow::buildContentArea()
{
    modules::TilePages::Context context{
        .db = m_connection.DbConnection,
        .messages = m_services.messages,
        .programDir = m_services.programDir,
        .superUser = [this] { return m_session.superUser(); },
        .岗位代号 = [this] { return m_session.values().岗位代号; },
        .hidePage = [this](QWidget* page) { hidePanelKeepingFocus(page); },
        .download =
            {
                .http = m_services.http,
                .programDir = m_services.programDir,
                .serverAddress = [this] { return m_connection.UpdateServerAddress; },
                .releaseKey = [this] { return m_connection.更新公钥; },
            },
    };
    m_pages = std::make_unique<modules::TilePages>(this, std::move(context));
    m_tileSearch = std::make_unique<modules::TileSearch>(*m_pages);
    connect(m_pages.get(), &modules::TilePages::moduleChosen, this, &MainWindow::startModule);
    connect(&m_pages->downloadPanel(), &modules::DownloadPanel::runningChanged, this, &MainWindow::setDownloadRunning);
}

pending::PendingPanel& MainWindow::pendingPanel() const
{
    m_pendingPanel->build();
    return *m_pendingPanel;
}

personal::PasswordPrompt& MainWindow::passwordPrompt()
{
    m_passwordPrompt->build();
    return *m_passwordPrompt;
}

personal::PersonalPanel& MainWindow::personalPanel()
{
    m_personalPanel->build();
    return *m_personalPanel;
}

void MainWindow::buildPanels()
{
    m_pendingPanel = new pending::PendingPanel(this, {m_connection.DbConnection, m_services.messages, [this] {
                                                          return m_session.postCodes();
                                                      }});
    m_delegation = new delegation::DelegationPanel(this, {m_connection.DbConnection, m_services.messages,
                                                          [this] { return m_session.values().工号; }, m_services.now});
    const auto passwordEncryptionOn = [this] {
        return m_startUp.PasswordEncryptionOn();
    };
    const auto storedPassword = [this] {
        return m_session.storedPassword();
    };
    m_personalPanel = std::make_unique<personal::PersonalPanel>(
        this, personal::PersonalPanel::Context{
                  .db = m_connection.DbConnection,
                  .messages = m_services.messages,
                  .programDir = m_services.programDir,
                  .connectionString = [this] { return m_connection.ConnectionString; },
                  .工号 = [this] { return m_session.values().工号; },
                  .姓名 = [this] { return m_session.values().姓名; },
                  .passwordEncryptionOn = passwordEncryptionOn,
                  .storedPassword = storedPassword,
              });
    const auto checkPassword = [this](const QString& typed) {
        return login::口令核对(m_connection.DbConnection, m_services.messages, m_session.values().工号, typed,
                               m_startUp.PasswordEncryptionOn());
    };
    m_passwordPrompt =
        std::make_unique<personal::PasswordPrompt>(this, personal::PasswordPrompt::Context{checkPassword});
    // The password prompt's mark does nothing: only its buttons close it.
    for (kit::Panel* panel : std::initializer_list<kit::Panel*>{m_pendingPanel, m_delegation, m_personalPanel.get()})
        connect(panel, &kit::Panel::closeRequested, this, [this, panel] { closePanel(panel); });
    connect(m_passwordPrompt.get(), &personal::PasswordPrompt::accepted, this, &MainWindow::openPersonalPanel);
    connect(m_passwordPrompt.get(), &personal::PasswordPrompt::cancelled, this,
            [this] { closePanel(m_passwordPrompt.get()); });
    connect(m_personalPanel.get(), &personal::PersonalPanel::passwordChanged, this,
            [this](const QString& newStoredPassword) {
                m_session.replaceStoredPassword(newStoredPassword);
                m_ui.weakPasswordNotice->hide();
            });
}

QList<kit::Panel*> MainWindow::panels() const
{
    return {m_pendingPanel, m_delegation, m_personalPanel.get(), m_passwordPrompt.get()};
}

void MainWindow::connectControls()
{
    for (int i = 0; i < m_ui.menuEntries.size(); ++i)
        connect(m_ui.menuEntries[i], &ClickLabel::clicked, this, [this, i] { openMenuEntry(MenuEntry(i)); });
    // The pending panel's links start what the tiles start; the pages (built before the panel) say which.
    connect(m_pendingPanel, &pending::PendingPanel::moduleLinkClicked, this,
            [this](const QString& name) { startModule(name); });
    connect(m_pages.get(), &modules::TilePages::catalogueCleared, m_pendingPanel,
            &pending::PendingPanel::disableModuleLinks);
    connect(m_pages.get(), &modules::TilePages::moduleAvailable, m_pendingPanel,
            &pending::PendingPanel::enableModuleLink);
    connect(m_pendingPanel, &pending::PendingPanel::counted, m_pendingBadge, &pending::PendingBadge::showCountedTotal);
    connect(m_ui.loginButton, &ClickLabel::clicked, this, &MainWindow::logInOrOut);
    connect(m_ui.exitButton, &ClickLabel::clicked, this, &MainWindow::closeSystem);

    // Enter in the number box goes on to the password; Enter in the password box is the login button.
    connect(m_ui.numberBox, &QLineEdit::returnPressed, this, [this] {
        m_ui.passwordBox->setFocus();
        m_ui.passwordBox->selectAll();
    });
    connect(m_ui.passwordBox, &QLineEdit::returnPressed, this, &MainWindow::logInOrOut);
    connect(m_postChooser, &login::PostChooser::postChosen, this, &MainWindow::choosePost);
}

void MainWindow::removeLeftOverFiles()
{
    const QString commandDll = m_services.programDir + u"/Command.Dll"_s;
    if (QFile::exists(commandDll))
        QFile::remove(commandDll);
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        QTimer::singleShot(0, this, &MainWindow::runStartUp);
    return QWidget::event(event);
}

void MainWindow::runStartUp()
{
    if (m_startUp.finished())
        return;
    m_startUp.onWindowActivated();
    m_ui.organisationLabel->setText(m_connection.单位名称);
    if (m_startUp.finished()) {
        m_ui.numberBox->setFocus();
        Q_EMIT startUpFinished();
    }
}

void MainWindow::showLoginButtonCaption()
{
    m_ui.loginButton->setCaption(loggedIn() ? login::text::kLogOut : login::text::kLogIn);
}

void MainWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    kit::artwork::paintBackground(painter);
}

// Moving the window: any mouse button held down on the background drags it.
void MainWindow::mousePressEvent(QMouseEvent* event)
{
    m_drag.press(*event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.move(*event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.release();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // A text box takes its keys itself; what reaches the window was typed over no text box.
    if (loggedIn() && m_pages->isPage(frontPanel()) && m_tileSearch->typeToSearch(event))
        return;
    QWidget::keyPressEvent(event);
}

void MainWindow::showPanel(QWidget* panel)
{
    panel->move(m_pages->firstPagePosition());
    panel->show();
    panel->raise();
}

void MainWindow::moveHighlightUnder(MenuEntry menuEntry)
{
    const QWidget* entry = m_ui.menuEntry(menuEntry);
    ShapeWidget* highlight = m_ui.menuHighlight;
    highlight->move(entry->x() + (entry->width() - highlight->width()) / 2, highlight->y());
}

void MainWindow::setMenuEnabled(bool enabled)
{
    for (int i = 0; i < 4; ++i)
        m_ui.menuEntries[i]->setEnabled(enabled);
}

void MainWindow::openMenuEntry(MenuEntry entry)
{
    if (entry != MenuEntry::Hide)
        moveHighlightUnder(entry);
    switch (entry) {
    case MenuEntry::ModuleChoice:
        m_pages->showFirstPage();
        break;
    case MenuEntry::MyWork:
        m_pendingPanel->刷新();
        showPanel(m_pendingPanel);
        break;
    case MenuEntry::Delegation:
        m_delegation->loadFor(m_session.values().工号, m_session.values().姓名);
        showPanel(m_delegation);
        break;
    case MenuEntry::PersonalInfo:
        passwordPrompt().open();
        break;
    case MenuEntry::CloseSystem:
        closeSystem();
        break;
    case MenuEntry::Hide:
        showMinimized();
        break;
    }
}

void MainWindow::logInOrOut()
{
    if (loggedIn())
        logOut();
    else
        logIn();
}

void MainWindow::closeSystem()
{
    downloadPanel().cancel();
    m_runningModules.endAll();
    m_services.endProgram(0);
}

void MainWindow::openPersonalPanel()
{
    personalPanel().信息修改初始化();
    showPanel(m_personalPanel.get());
    personalPanel().takeFocus();
}

void MainWindow::closePanel(QWidget* panel)
{
    const bool hadFocus = containsFocus(panel);
    panel->hide();
    openMenuEntry(MenuEntry::ModuleChoice);
    if (hadFocus)
        focusFrontPanel();
}

void MainWindow::hidePanelKeepingFocus(QWidget* panel)
{
    const bool hadFocus = containsFocus(panel);
    panel->hide();
    if (hadFocus)
        focusFrontPanel();
}

QWidget* MainWindow::frontPanel() const
{
    const QList<kit::Panel*> panels = this->panels();
    const auto isContentPanel = [this, &panels](const QWidget* widget) {
        return m_pages->isPage(widget) || std::find(panels.cbegin(), panels.cend(), widget) != panels.cend();
    };
    // The window's children are in stacking order: the last one shown in front is the last child.
    const QObjectList& children = this->children();
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        auto* panel = qobject_cast<QWidget*>(*child);
        if (panel && panel->isVisible() && isContentPanel(panel))
            return panel;
    }
    return nullptr;
}

void MainWindow::focusFrontPanel()
{
    if (QWidget* panel = frontPanel()) {
        for (QWidget* widget = panel->nextInFocusChain(); widget != panel; widget = widget->nextInFocusChain()) {
            if (panel->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
                (widget->focusPolicy() & Qt::TabFocus)) {
                widget->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    if (ClickLabel* modules = m_ui.menuEntry(MenuEntry::ModuleChoice); modules->isEnabled())
        modules->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::inLoginColumn(const QWidget* widget) const
{
    return widget && (widget == m_ui.numberBox || widget == m_ui.passwordBox || widget == m_ui.loginButton ||
                      widget == m_ui.exitButton);
}

void MainWindow::keepFocusOutOfLoginColumn(QWidget* previous, QWidget* now)
{
    // Qt hands the focus of a control that is hidden or disabled to the next one in the window's keyboard order, and
    // that order wraps round to the login column, where Enter logs out (or ends the program). Only the user himself
    // takes the focus there while he is logged in.
    if (!inLoginColumn(now) || !previous || !loggedIn() || (previous->isVisible() && previous->isEnabled()))
        return;
    focusFrontPanel();
}

void MainWindow::hideContentArea()
{
    m_pages->hideAllPages();
    downloadPanel().hide();
    m_delegation->hide();
}

void MainWindow::withdrawPostChooser()
{
    const bool hadFocus = containsFocus(m_postChooser);
    m_postChooser->withdraw();
    if (hadFocus)
        focusFrontPanel();
}

void MainWindow::logIn()
{
    // Whoever tries now, the posts of an earlier attempt are no longer there to be chosen, whatever this one finds,
    // nor is the password it kept for them.
    withdrawPostChooser();
    m_session.end();

    const QString typedNumber = m_ui.numberBox->text();
    const QString typedPassword = m_ui.passwordBox->text();
    login::LoginAttempt attempt = login::LogInUser(m_connection.DbConnection, typedNumber, typedPassword,
                                                   m_startUp.PasswordEncryptionOn(), m_startUp.superUserPasswordHash());

    switch (attempt.result) {
    case login::LoginResult::EmptyNumber:
        m_services.messages.show(login::text::kEmptyNumber, MessageBox::OkOnly, MessageBox::Information);
        return;
    case login::LoginResult::EmptyPassword:
        m_services.messages.show(login::text::kEmptyPassword, MessageBox::OkOnly, MessageBox::Information);
        return;
    default:
        break;
    }

    hideContentArea();

    if (attempt.result == login::LoginResult::SuperUser) {
        // The super-user sees every module and hands the database login to each: the administrator must be able
        // to tell when and where it was used.
        m_services.systemLog(login::superUserLoginRecord(m_services.now(), m_services.programDir));
        m_session.startSuperUser();
        m_ui.menuEntry(MenuEntry::ModuleChoice)->setEnabled(true);
        for (MenuEntry entry : {MenuEntry::MyWork, MenuEntry::Delegation, MenuEntry::PersonalInfo})
            m_ui.menuEntry(entry)->setEnabled(false);
        enterSession();
        return;
    }

    switch (attempt.result) {
    case login::LoginResult::NoMatch:
        m_services.messages.show(login::text::kNoMatch, MessageBox::OkOnly, MessageBox::Information);
        return;
    case login::LoginResult::DatabaseError:
        // The window stays as it is after a failed login: logged out and usable.
        setMenuEnabled(false);
        m_services.messages.show(platform::databaseErrorMessage(login::text::kLoginAction, attempt.error),
                                 MessageBox::OkOnly, MessageBox::Information);
        return;
    case login::LoginResult::NoPost:
        m_services.messages.show(login::text::kNoPost);
        setMenuEnabled(false);
        return;
    default:
        break;
    }

    setMenuEnabled(true);
    // Before a post is chosen: acting in a post wipes the password box, and typedPassword with it.
    m_ui.weakPasswordNotice->setVisible(login::isWeakLoginPassword(typedPassword));
    m_session.offerPosts(std::move(attempt));
    if (m_session.posts().size() > 1)
        m_postChooser->offer(m_session.posts());
    else
        choosePost(0);
}

void MainWindow::choosePost(int row)
{
    if (m_session.choosePost(row))
        enterSession();
}

void MainWindow::enterSession()
{
    m_ui.loginTimeValue->setText(m_services.now().toString(u"HH:mm"_s));
    if (m_session.superUser()) {
        m_ui.departmentValue->setText(login::kSuperUserKind);
        m_ui.postValue->setText(login::text::kNone);
        m_ui.nameValue->setText(login::text::kNone);
        qCInfo(lcLogin) << "the super-user acts in no post";
    } else {
        const login::LoginValues& user = m_session.values();
        m_ui.departmentValue->setText(user.职能部门名称);
        m_ui.postValue->setText(user.岗位名称);
        m_ui.nameValue->setText(user.姓名);
        qCInfo(lcLogin).noquote() << user.工号 << "acts in post" << user.岗位代号 << user.岗位名称;
    }
    m_pages->权限控制();
    m_pages->showFirstPage();
    moveHighlightUnder(MenuEntry::ModuleChoice);
    showLoginButtonCaption();
    // Logged in, the window keeps the password only as the login statement compared it (the session's): the box
    // that took it is wiped. It keeps the focus, where Enter logs out.
    platform::wipe(m_ui.passwordBox);
    withdrawPostChooser();
    // The super-user holds no post: nothing waits for him.
    if (m_session.superUser())
        m_pendingBadge->stop();
    else
        m_pendingBadge->start(std::chrono::minutes(m_connection.待办刷新间隔));
}

void MainWindow::logOut()
{
    qCInfo(lcLogin).noquote() << (m_session.superUser() ? u"the super-user"_s : m_session.values().工号) << "logs out";
    downloadPanel().cancel();
    m_pendingBadge->stop();
    // The passwords are wiped from memory, not only from sight: the next user of this desktop, or a process that
    // reads the launcher's memory later, finds none of them.
    m_session.end();
    showLoginButtonCaption();
    setMenuEnabled(false);
    m_pages->hideAllPages();
    for (kit::Panel* panel : panels())
        panel->hide();
    for (QLabel* value : m_ui.loginDetails())
        value->clear();
    m_ui.numberBox->clear();
    platform::wipe(m_ui.passwordBox);
    m_passwordPrompt->forget();
    forgetPanelState();
    m_runningModules.endAll();
    m_ui.numberBox->setFocus();
}

void MainWindow::forgetPanelState()
{
    m_delegation->forget();
    m_personalPanel->forget();
}

// The window's part of a download: the menu waits with the pages.
void MainWindow::setDownloadRunning(bool running)
{
    m_pages->setPagesEnabled(!running);
    if (running) {
        m_menuBeforeDownload.clear();
        for (int i = 0; i < 4; ++i)
            m_menuBeforeDownload << m_ui.menuEntries[i]->isEnabled();
        setMenuEnabled(false);
        return;
    }
    // A log-out during the download has left the menu as a logged-out window has it.
    if (loggedIn()) {
        for (int i = 0; i < m_menuBeforeDownload.size(); ++i)
            m_ui.menuEntries[i]->setEnabled(m_menuBeforeDownload.at(i));
    }
}

void MainWindow::startModule(const QString& name)
{
    if (!m_pages->tileNamed(name)) {
        m_services.messages.show(modules::text::kNotInCatalogue.arg(name));
        return;
    }
    const modules::LaunchResult result = m_runningModules.run(
        name, modules::moduleCommandLine(m_session.values(), m_connection.ConnectionString, m_connection.单位名称));
    if (result.outcome == modules::LaunchResult::Failed)
        m_services.messages.show(result.message);
}

} // namespace shell
