#include "MainWindow.h"

#include "Artwork.h"
#include "Widgets.h"
#include "codec/PasswordRules.h"
#include "delegation/widgets/DelegationPanel.h"
#include "login/Messages.h"
#include "login/SuperUser.h"
#include "modules/Catalogue.h"
#include "modules/widgets/DownloadPanel.h"
#include "modules/widgets/TilePages.h"
#include "pending/PendingWork.h"
#include "pending/widgets/PendingPanel.h"
#include "personal/widgets/PasswordPrompt.h"
#include "personal/widgets/PersonalPanel.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"
#include "platform/Secrets.h"
#include "platform/widgets/BusyPointer.h"
#include "platform/widgets/WipeBox.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using namespace Qt::StringLiterals;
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
{
    platform::installBusyPointer();
    setObjectName(u"frm启动"_s);
    setWindowTitle(u"澄岚MIS"_s);
    setFixedSize(911, 568);
    setAttribute(Qt::WA_OpaquePaintEvent); // the background picture covers the whole window
    m_ui.setupUi(this, [this] { buildContentArea(); });
    m_delegation = new delegation::DelegationPanel(
        {m_ui.Picture6, m_ui.Label3(17), m_ui.Label3(9)},
        {m_connection.DbConnection, m_services.messages, [this] { return m_connection.login.工号; }, m_services.now});
    connectControls();
    load();
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::keepFocusOutOfLoginColumn);
}

MainWindow::~MainWindow()
{
    // Closing the window moves the application's focus while QWidget's destructor runs, when this is no longer a
    // MainWindow to tell.
    disconnect(qApp, &QApplication::focusChanged, this, &MainWindow::keepFocusOutOfLoginColumn);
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
        .processes = m_services.processes,
        .windows = m_services.windows,
        .programDir = m_services.programDir,
        .superUser = [this] { return m_userKind == login::kSuperUserKind; },
        .岗位代号 = [this] { return m_connection.login.岗位代号; },
        .moduleCommandLine =
            [this] {
                return modules::moduleCommandLine(m_connection.login, m_connection.ConnectionString,
                                                  m_connection.单位名称);
            },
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
    connect(&m_pages->downloadPanel(), &modules::DownloadPanel::runningChanged, this, &MainWindow::setDownloadRunning);
}

personal::PasswordPrompt& MainWindow::passwordPrompt()
{
    if (m_passwordPrompt)
        return *m_passwordPrompt;
    const auto passwordEncryptionOn = [this] {
        return m_startUp.PasswordEncryptionOn();
    };
    m_passwordPrompt = std::make_unique<personal::PasswordPrompt>(
        m_ui.passwordPromptFrame,
        personal::PasswordPrompt::Context{m_connection, m_services.messages, passwordEncryptionOn});
    connect(m_passwordPrompt.get(), &personal::PasswordPrompt::accepted, this, &MainWindow::openPersonalPanel);
    connect(m_passwordPrompt.get(), &personal::PasswordPrompt::cancelled, this,
            [this] { closePanel(m_ui.passwordPromptFrame); });
    return *m_passwordPrompt;
}

personal::PersonalPanel& MainWindow::personalPanel()
{
    if (m_personalPanel)
        return *m_personalPanel;
    const auto passwordEncryptionOn = [this] {
        return m_startUp.PasswordEncryptionOn();
    };
    const auto storedPassword = [this] {
        return m_storedPassword;
    };
    m_personalPanel = std::make_unique<personal::PersonalPanel>(
        m_ui.personalFrame, personal::PersonalPanel::Context{m_connection, m_services.messages, m_services.programDir,
                                                             passwordEncryptionOn, storedPassword});
    connect(m_personalPanel.get(), &personal::PersonalPanel::passwordChanged, this,
            [this](const QString& newStoredPassword) {
                m_storedPassword = newStoredPassword;
                m_ui.Label9->hide();
            });
    return *m_personalPanel;
}

void MainWindow::connectControls()
{
    for (int i = 0; i < m_ui.Label1.size(); ++i)
        connect(m_ui.Label1[i], &ClickLabel::clicked, this, [this, i] { Label1_Click(i); });
    // The pending panel's links start what the tiles start; the pages (built before the panel) say which.
    connect(m_ui.pendingPanel, &pending::PendingPanel::moduleLinkClicked, this,
            [this](const QString& name, int tileIndex) { m_pages->runModule(name, tileIndex); });
    connect(m_pages.get(), &modules::TilePages::catalogueCleared, m_ui.pendingPanel,
            &pending::PendingPanel::disableModuleLinks);
    connect(m_pages.get(), &modules::TilePages::moduleAvailable, m_ui.pendingPanel,
            &pending::PendingPanel::enableModuleLink);
    for (int i = 0; i < m_ui.Label4.size(); ++i)
        connect(m_ui.Label4[i], &ClickLabel::clicked, this, [this, i] { Label4_Click(i); });

    // Enter in the number box goes on to the password; Enter in the password box is the login button.
    connect(m_ui.Text2[0], &QLineEdit::returnPressed, this, [this] {
        m_ui.Text2[1]->setFocus();
        m_ui.Text2[1]->selectAll();
    });
    connect(m_ui.Text2[1], &QLineEdit::returnPressed, this, [this] { Label4_Click(0); });
}

void MainWindow::buildPostChooser()
{
    if (!m_ui.setupPostChooser())
        return;
    connect(m_ui.MSFlexGrid1, &QTableWidget::cellClicked, this, [this](int row, int) { MSFlexGrid1_Click(row); });
    connect(m_ui.MSFlexGrid1, &QTableWidget::activated, this,
            [this](const QModelIndex& index) { MSFlexGrid1_Click(index.row()); });
}

void MainWindow::load()
{
    // A left-over file of an older installation.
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
    m_ui.Label3(6)->setText(m_connection.单位名称);
    if (m_startUp.finished()) {
        m_ui.Text2[0]->setFocus();
        Q_EMIT startUpFinished();
    }
}

bool MainWindow::loggedIn() const
{
    return m_ui.Label4[0]->text() == login::text::kLogOut;
}

void MainWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    artwork::paintBackground(painter);
}

// Moving the window: any mouse button held down on the background drags it.
void MainWindow::mousePressEvent(QMouseEvent* event)
{
    m_dragging = true;
    m_dragStart = event->position();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        move(pos() + (event->position() - m_dragStart).toPoint());
}

void MainWindow::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showPanel(QWidget* panel)
{
    panel->move(m_pages->firstPagePosition());
    panel->show();
    panel->raise();
}

void MainWindow::moveHighlightUnder(int menuIndex)
{
    const QWidget* entry = m_ui.Label1[menuIndex];
    m_ui.Shape1->move(entry->x() + (entry->width() - m_ui.Shape1->width()) / 2, m_ui.Shape1->y());
}

void MainWindow::setMenuEnabled(bool enabled)
{
    for (int i = 0; i < 4; ++i)
        m_ui.Label1[i]->setEnabled(enabled);
}

void MainWindow::Label1_Click(int index)
{
    if (index <= 4)
        moveHighlightUnder(index);
    switch (index) {
    case 0:
        m_pages->showFirstPage();
        break;
    case 1:
        刷新();
        showPanel(m_ui.pendingPanel->frame());
        break;
    case 2:
        m_delegation->showFor(m_connection.login.工号, m_connection.login.姓名);
        showPanel(m_ui.Picture6);
        break;
    case 3:
        passwordPrompt().open();
        break;
    case 4:
        downloadPanel().cancel();
        m_pages->endAllModules();
        m_services.endProgram(0);
        break;
    case 5:
        showMinimized();
        break;
    default:
        break;
    }
}

void MainWindow::Label4_Click(int index)
{
    switch (index) {
    case 0:
        if (loggedIn())
            logOut();
        else
            LogInUser();
        break;
    case 1:
        downloadPanel().cancel();
        m_pages->endAllModules();
        m_services.endProgram(0);
        break;
    case 2:
        closePanel(m_ui.Picture6);
        break;
    case 3:
        closePanel(m_ui.pendingPanel->frame());
        break;
    case 4:
        closePanel(m_ui.personalFrame);
        break;
    default: // the password prompt's mark: only its buttons close it
        break;
    }
}

void MainWindow::openPersonalPanel()
{
    personalPanel().信息修改初始化();
    showPanel(m_ui.personalFrame);
    personalPanel().takeFocus();
}

void MainWindow::closePanel(QWidget* panel)
{
    const bool hadFocus = containsFocus(panel);
    panel->hide();
    Label1_Click(0);
    if (hadFocus)
        focusFrontPanel();
}

bool MainWindow::containsFocus(const QWidget* panel)
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == panel || panel->isAncestorOf(focused));
}

void MainWindow::hidePanelKeepingFocus(QWidget* panel)
{
    const bool hadFocus = containsFocus(panel);
    panel->hide();
    if (hadFocus)
        focusFrontPanel();
}

void MainWindow::focusFrontPanel()
{
    const auto isContentPanel = [this](const QWidget* widget) {
        return m_pages->isPage(widget) || widget == m_ui.pendingPanel->frame() || widget == m_ui.Picture6 ||
               widget == m_ui.personalFrame || widget == m_ui.passwordPromptFrame;
    };
    // The window's children are in stacking order: the last one shown in front is the last child.
    const QObjectList& children = this->children();
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        auto* panel = qobject_cast<QWidget*>(*child);
        if (!panel || !panel->isVisible() || !isContentPanel(panel))
            continue;
        for (QWidget* widget = panel->nextInFocusChain(); widget != panel; widget = widget->nextInFocusChain()) {
            if (panel->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
                (widget->focusPolicy() & Qt::TabFocus)) {
                widget->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        break;
    }
    if (m_ui.Label1[0]->isEnabled())
        m_ui.Label1[0]->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::inLoginColumn(const QWidget* widget) const
{
    return widget &&
           (widget == m_ui.Text2[0] || widget == m_ui.Text2[1] || widget == m_ui.Label4[0] || widget == m_ui.Label4[1]);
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

void MainWindow::hideLoginPanels()
{
    m_pages->hideAllPages();
    downloadPanel().hide();
    m_ui.Picture6->hide();
}

void MainWindow::LogInUser()
{
    // Whoever tries now, the posts of an earlier attempt are no longer there to be chosen, whatever this one finds.
    hidePanelKeepingFocus(m_ui.Picture3);
    m_postTable.clear();
    m_myPostCodes.clear();
    m_userKind.clear();

    const QString typedNumber = m_ui.Text2[0]->text();
    const QString typedPassword = m_ui.Text2[1]->text();
    const login::LoginAttempt attempt =
        login::LogInUser(m_connection.DbConnection, typedNumber, typedPassword, m_startUp.PasswordEncryptionOn(),
                         m_startUp.superUserPasswordHash());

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

    m_connection.login = {};
    m_myPostCodes.clear();
    hideLoginPanels();

    if (attempt.result == login::LoginResult::SuperUser) {
        // The super-user sees every module and hands the database login to each: the administrator must be able
        // to tell when and where it was used.
        m_services.systemLog(login::superUserLoginRecord(m_services.now(), m_services.programDir));
        m_userKind = login::kSuperUserKind;
        m_ui.Label1[0]->setEnabled(true);
        for (int i = 1; i < 4; ++i)
            m_ui.Label1[i]->setEnabled(false);
        MSFlexGrid1_Click(-1);
        return;
    }
    m_userKind.clear();

    switch (attempt.result) {
    case login::LoginResult::NoMatch:
        m_services.messages.show(login::text::kNoMatch, MessageBox::OkOnly, MessageBox::Information);
        return;
    case login::LoginResult::DatabaseError:
        // The window stays as it is after a failed login: logged out and usable.
        setMenuEnabled(false);
        m_services.messages.show(platform::databaseErrorMessage(u"登录"_s, attempt.error), MessageBox::OkOnly,
                                 MessageBox::Information);
        return;
    case login::LoginResult::NoPost:
        m_services.messages.show(login::text::kNoPost);
        setMenuEnabled(false);
        return;
    default:
        break;
    }

    setMenuEnabled(true);
    m_postTable = attempt.PostTable;
    m_myPostCodes = attempt.MyPostCodes;

    buildPostChooser();
    QTableWidget* grid = m_ui.MSFlexGrid1;
    grid->hide();
    grid->setRowCount(0);
    grid->setRowCount(int(m_postTable.size()));
    grid->setColumnWidth(0, grid->width() - 300 / 15);
    for (int row = 0; row < m_postTable.size(); ++row) {
        auto* item = new QTableWidgetItem(m_postTable.at(row).chooserText());
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->setItem(row, 0, item);
    }
    grid->setCurrentCell(int(m_postTable.size()) - 1, 0);
    grid->show();

    if (grid->rowCount() > 1) {
        m_ui.Picture3->show();
        m_ui.Picture3->raise();
        grid->setCurrentCell(0, 0);
        grid->setFocus();
    } else {
        MSFlexGrid1_Click(0);
    }

    m_storedPassword = attempt.sentPassword;
    m_ui.Label9->setVisible(login::isWeakLoginPassword(typedPassword));
}

void MainWindow::MSFlexGrid1_Click(int row)
{
    const QString time = m_services.now().toString(u"HH:mm"_s);
    if (m_userKind != login::kSuperUserKind) {
        if (row < 0 || row >= m_postTable.size())
            return;
        m_connection.login = m_postTable.at(row).loginValues();
        m_ui.Label5[0]->setText(time);
        m_ui.Label5[1]->setText(m_connection.login.职能部门名称);
        m_ui.Label5[2]->setText(m_connection.login.岗位名称);
        m_ui.Label5[3]->setText(m_connection.login.姓名);
    } else {
        m_ui.Label5[0]->setText(time);
        m_ui.Label5[1]->setText(login::kSuperUserKind);
        m_ui.Label5[2]->setText(login::text::kNone);
        m_ui.Label5[3]->setText(login::text::kNone);
    }
    m_pages->权限控制();
    m_pages->showFirstPage();
    moveHighlightUnder(0);
    m_ui.Label4[0]->setCaption(login::text::kLogOut);
    hidePanelKeepingFocus(m_ui.Picture3);
}

void MainWindow::logOut()
{
    downloadPanel().cancel();
    m_ui.Label4[0]->setCaption(login::text::kLogIn);
    setMenuEnabled(false);
    m_pages->hideAllPages();
    for (QWidget* panel : {m_ui.pendingPanel->frame(), m_ui.Picture6, m_ui.personalFrame, m_ui.passwordPromptFrame})
        panel->hide();
    for (QLabel* value : std::as_const(m_ui.Label5))
        value->clear();
    m_ui.Text2[0]->clear();
    // The passwords are wiped from memory, not only from sight: the next user of this desktop, or a process that
    // reads the launcher's memory later, finds none of them.
    platform::wipe(m_ui.Text2[1]);
    if (m_passwordPrompt)
        m_passwordPrompt->forget();
    platform::wipe(m_storedPassword);
    forgetPanelState();
    m_pages->endAllModules();
    m_ui.Text2[0]->setFocus();
}

void MainWindow::forgetPanelState()
{
    m_delegation->forget();
    if (m_personalPanel)
        m_personalPanel->forget();
}

// The window's part of a download: the menu waits with the pages.
void MainWindow::setDownloadRunning(bool running)
{
    m_pages->setPagesEnabled(!running);
    if (running) {
        m_menuBeforeDownload.clear();
        for (int i = 0; i < 4; ++i)
            m_menuBeforeDownload << m_ui.Label1[i]->isEnabled();
        setMenuEnabled(false);
        return;
    }
    // A log-out during the download has left the menu as a logged-out window has it.
    if (loggedIn()) {
        for (int i = 0; i < m_menuBeforeDownload.size(); ++i)
            m_ui.Label1[i]->setEnabled(m_menuBeforeDownload.at(i));
    }
}

void MainWindow::刷新()
{
    pending::PendingCounts counts{};
    QString error;
    const bool counted = pending::刷新(m_connection.DbConnection, m_myPostCodes, &counts, &error);
    m_ui.pendingPanel->showCounts(counts);
    if (!counted)
        showDatabaseError(u"统计待处理事务"_s, error);
}

void MainWindow::showDatabaseError(const QString& action, const QString& error)
{
    m_services.messages.show(platform::databaseErrorMessage(action, error), MessageBox::OkOnly,
                             MessageBox::Information);
}

} // namespace shell
