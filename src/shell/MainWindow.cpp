#include "MainWindow.h"

#include "Artwork.h"
#include "Widgets.h"
#include "codec/PasswordRules.h"
#include "delegation/widgets/DelegationPanel.h"
#include "login/Messages.h"
#include "login/SuperUser.h"
#include "modules/Launch.h"
#include "modules/widgets/ModuleTile.h"
#include "pending/PendingWork.h"
#include "personal/widgets/PasswordPrompt.h"
#include "personal/widgets/PersonalPanel.h"
#include "platform/BusyCursor.h"
#include "platform/Files.h"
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
#include <QPlainTextEdit>
#include <QProgressBar>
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
    m_ui.setupUi(this);
    m_delegation =
        new delegation::DelegationPanel(m_ui.Picture6, {m_connection.DbConnection, m_services.messages,
                                                        [this] { return m_connection.login.工号; }, m_services.now});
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
    for (int i = 0; i < m_ui.Label2.size(); ++i)
        connect(m_ui.Label2[i], &ClickLabel::clicked, this, [this, i] { Label2_Click(i); });
    for (int i = 0; i < m_ui.Label7.size(); ++i)
        connect(m_ui.Label7[i], &ClickLabel::clicked, this, [this, i] { Label7_Click(i); });
    for (int i = 0; i < m_ui.Label4.size(); ++i)
        connect(m_ui.Label4[i], &ClickLabel::clicked, this, [this, i] { Label4_Click(i); });

    // Enter in the number box goes on to the password; Enter in the password box is the login button.
    connect(m_ui.Text2[0], &QLineEdit::returnPressed, this, [this] {
        m_ui.Text2[1]->setFocus();
        m_ui.Text2[1]->selectAll();
    });
    connect(m_ui.Text2[1], &QLineEdit::returnPressed, this, [this] { Label4_Click(0); });
    for (QWidget* page : std::as_const(m_ui.Picture2))
        page->installEventFilter(this);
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
    m_moduleHandles = {0};
    m_tiles = {m_ui.Picture1[0], m_ui.Picture1[1]};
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
    const int page = m_ui.Picture2.indexOf(qobject_cast<QWidget*>(watched));
    if (page >= 0) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            pageMouse(page, event->type(), static_cast<QMouseEvent*>(event)->position().x());
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A swipe of more than 140 twips turns the page; any movement over a page closes the download panel.
void MainWindow::pageMouse(int page, QEvent::Type type, qreal x)
{
    const int xTwips = toTwips(x);
    if (type == QEvent::MouseButtonPress) {
        m_pageSwiping = true;
        m_swipeStartX = xTwips;
    } else if (type == QEvent::MouseButtonRelease) {
        m_pageSwiping = false;
    } else {
        if (m_pageSwiping) {
            // Page 1 always turns to page 2, even when it shows no ">"; a further page only when there is one.
            if (xTwips - m_swipeStartX > 140 && (page == 0 || page + 1 < m_ui.Picture2.size()))
                Label2_Click(2 * page);
            else if (page > 0 && m_swipeStartX - xTwips > 140)
                Label2_Click(2 * page - 1);
        }
        if (!m_runningDownload)
            m_ui.Picture4->hide();
    }
}

void MainWindow::showPanel(QWidget* panel)
{
    panel->move(m_ui.Picture2[0]->pos());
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
        m_ui.Picture2[0]->show();
        m_ui.Picture2[0]->raise();
        break;
    case 1:
        刷新();
        showPanel(m_ui.Picture5);
        break;
    case 2:
        m_ui.Label3(17)->setText(u"委托人工号 "_s + m_connection.login.工号);
        m_ui.Label3(9)->setText(u"委托人姓名 "_s + m_connection.login.姓名);
        m_delegation->build();
        m_delegation->我的岗位();
        m_delegation->LoadDelegations();
        showPanel(m_ui.Picture6);
        break;
    case 3:
        passwordPrompt().open();
        break;
    case 4:
        cancelDownload();
        结束所有模块();
        m_services.endProgram(0);
        break;
    case 5:
        showMinimized();
        break;
    default:
        break;
    }
}

// ">" (even index 2i) on page i shows page i + 1 over it; "<" (odd index 2i - 1) on page i hides page i again.
void MainWindow::Label2_Click(int index)
{
    if (index % 2 == 0) {
        QWidget* next = m_ui.Picture2.value(index / 2 + 1);
        if (!next)
            return;
        next->move(m_ui.Picture2[0]->pos());
        next->show();
        next->raise();
    } else if (QWidget* page = m_ui.Picture2.value((index + 1) / 2)) {
        hidePanelKeepingFocus(page);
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
        cancelDownload();
        结束所有模块();
        m_services.endProgram(0);
        break;
    case 2:
        closePanel(m_ui.Picture6);
        break;
    case 3:
        closePanel(m_ui.Picture5);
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
        return std::find(m_ui.Picture2.cbegin(), m_ui.Picture2.cend(), widget) != m_ui.Picture2.cend() ||
               widget == m_ui.Picture5 || widget == m_ui.Picture6 || widget == m_ui.personalFrame ||
               widget == m_ui.passwordPromptFrame;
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
    for (QWidget* page : std::as_const(m_ui.Picture2))
        page->hide();
    m_ui.Picture4->hide();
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
    权限控制();
    m_ui.Picture2[0]->show();
    m_ui.Picture2[0]->raise();
    moveHighlightUnder(0);
    m_ui.Label4[0]->setCaption(login::text::kLogOut);
    hidePanelKeepingFocus(m_ui.Picture3);
}

void MainWindow::logOut()
{
    cancelDownload();
    m_ui.Label4[0]->setCaption(login::text::kLogIn);
    setMenuEnabled(false);
    for (QWidget* page : std::as_const(m_ui.Picture2))
        page->hide();
    for (QWidget* panel : {m_ui.Picture5, m_ui.Picture6, m_ui.personalFrame, m_ui.passwordPromptFrame})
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
    结束所有模块();
    m_ui.Text2[0]->setFocus();
}

void MainWindow::forgetPanelState()
{
    m_delegation->forget();
    if (m_personalPanel)
        m_personalPanel->forget();
}

void MainWindow::结束所有模块()
{
    // Handles are neither closed nor removed; a handle of 0 or of an ended process is ignored. A module that does
    // not end on its own within the grace period is killed.
    if (m_moduleHandles.size() > 2)
        m_services.processes.endAll(m_moduleHandles.mid(2));
}

modules::ModuleTile* MainWindow::tile(int index) const
{
    return index >= modules::kFirstTileIndex ? m_tiles.value(index) : nullptr;
}

int MainWindow::tileCount() const
{
    return int(m_tiles.size()) - modules::kFirstTileIndex;
}

bool MainWindow::权限控制()
{
    platform::BusyCursor busy;
    QString error;
    const std::optional<modules::Catalogue> catalogue =
        modules::buildCatalogue(m_connection.DbConnection, m_services.programDir, m_userKind == login::kSuperUserKind,
                                m_connection.login.岗位代号, &error);
    if (!catalogue) {
        showDatabaseError(u"读取当前岗位可以使用的模块"_s, error);
        return false;
    }

    // A new catalogue forgets the handles of modules started from the old one.
    m_moduleHandles = {0, 0};
    m_moduleUpdates = {modules::ModuleUpdateInfo()};
    while (m_tiles.size() > modules::kFirstTileIndex)
        delete m_tiles.takeLast();
    for (ClickLabel* link : std::as_const(m_ui.Label7)) {
        link->setEnabled(false);
        link->setProperty("tag", QString());
    }

    const int marksBefore = int(m_ui.Label2.size());
    m_ui.addPages(std::max(2, catalogue->pageCount()));
    for (int i = marksBefore; i < m_ui.Label2.size(); ++i)
        connect(m_ui.Label2[i], &ClickLabel::clicked, this, [this, i] { Label2_Click(i); });

    for (const modules::CatalogueEntry& entry : catalogue->tiles) {
        const int e = entry.tileIndex;
        const int position = e - modules::kFirstTileIndex;
        m_moduleHandles.resize(e + 1);
        m_moduleUpdates.resize(e + 1);
        m_moduleUpdates[e] = entry.update;
        auto* tile = new modules::ModuleTile(e, entry.name, entry.state, m_ui.Picture2[modules::pageOf(position)]);
        m_tiles << tile;
        if (entry.state == modules::TileState::Normal)
            enableModuleLink(entry.name, e);
        tile->move(modules::tilePlace(position) / 15);
        connect(tile, &modules::ModuleTile::hovered, this, &MainWindow::Picture1_MouseMove);
        connect(tile, &modules::ModuleTile::clicked, this, &MainWindow::Picture1_Click);
        tile->show();
    }
    updatePageMarks();
    m_ui.noModulesNote->setVisible(m_tiles.size() == modules::kFirstTileIndex);

    if (!catalogue->rejected.isEmpty()) {
        m_services.messages.show(u"以下模块的名称不能用作程序文件名，没有列出：\n"_s + catalogue->rejected.join(u'\n'),
                                 MessageBox::OkOnly, MessageBox::Information);
    }
    return true;
}

void MainWindow::updatePageMarks()
{
    // Page i shows its ">" when tiles lie beyond it.
    for (int page = 0; 2 * page < m_ui.Label2.size(); ++page) {
        const bool more = tileCount() > modules::kTilesPerPage * (page + 1);
        m_ui.Label2[2 * page]->setVisible(more);
        m_ui.Image1[2 * page]->setVisible(more);
    }
}

void MainWindow::enableModuleLink(const QString& name, int index)
{
    const int link = name == u"行政办公" ? 0 : name == u"人力资源" ? 1 : -1;
    if (link < 0)
        return;
    m_ui.Label7[link]->setEnabled(true);
    m_ui.Label7[link]->setProperty("tag", QString::number(index));
}

void MainWindow::setTextOneHeight(int heightTwips)
{
    m_ui.Text1->resize(m_ui.Text1->width(), heightTwips / 15);
    m_ui.Text1->raise();
}

void MainWindow::fillDownloadPanel(int index)
{
    if (m_ui.setupDownloadPanel())
        connect(m_ui.cancelDownload, &QPushButton::clicked, this, &MainWindow::cancelDownload);
    const modules::ModuleTile* tile = this->tile(index);
    const QRect place = modules::downloadPanelPlace(index - modules::kFirstTileIndex);
    m_ui.Picture4->setGeometry(
        twips(place.x(), place.y(), place.width(), place.height()).translated(m_ui.Picture2[0]->pos()));
    const modules::ModuleUpdateInfo info = m_moduleUpdates.value(index);
    m_ui.Text1->setPlainText(info.Explain.isEmpty() ? u"有新的模块，需要更新后才能运行本模块"_s : info.Explain);
    m_downloadPanel = {tile->name() + u".EXE"_s, info.FtpFilename, info.FileSize};
    m_ui.ProgressBar1->setRange(0, int(std::clamp<qint64>(info.FileSize, 0, INT_MAX)));
    m_ui.ProgressBar1->setValue(0);
}

void MainWindow::Picture1_MouseMove(int index)
{
    if (m_runningDownload)
        return; // the panel shows the running download
    const modules::ModuleTile* tile = this->tile(index);
    if (!tile || tile->state() == modules::TileState::Normal) {
        m_ui.Picture4->hide();
        return;
    }
    if (m_ui.Picture4->isVisible())
        return;
    fillDownloadPanel(index);
    setTextOneHeight(3885);
    m_ui.Picture4->show();
    m_ui.Picture4->raise();
}

void MainWindow::reportStepError(int step)
{
    m_services.messages.show(QString::number(step) + u" 错误，模块启动失败"_s);
}

void MainWindow::Picture1_Click(int index)
{
    // The pages are disabled while a download runs; this keeps a click that was already on its way from starting a
    // second one.
    if (m_runningDownload)
        return;
    const QPointer<modules::ModuleTile> tile = this->tile(index);
    if (!tile)
        return;
    if (tile->state() == modules::TileState::Normal) {
        RunModule(tile->name(), index);
        return;
    }

    // The panel downloads for the tile that was clicked, whichever tile the mouse passed over before.
    fillDownloadPanel(index);
    setTextOneHeight(2985);
    m_ui.Picture4->show();
    m_ui.Picture4->raise();

    update::ModuleDownloader downloader(m_services.http, m_services.programDir, m_connection.UpdateServerAddress);
    downloader.setReleaseKey(m_connection.更新公钥);
    const update::DownloadRequest request = m_downloadPanel;
    QString error;
    setDownloadRunning(&downloader);
    const update::DownloadOutcome outcome =
        downloader.DownloadModule(request, &error, [this](qint64 received, qint64 total) {
            const double share = total > 0 ? double(std::min(received, total)) / double(total) : 0.0;
            m_ui.ProgressBar1->setValue(int(share * m_ui.ProgressBar1->maximum()));
        });
    setDownloadRunning(nullptr);
    if (!tile) // the catalogue was rebuilt meanwhile
        return;
    switch (outcome) {
    case update::DownloadOutcome::Done:
        m_ui.ProgressBar1->setValue(m_ui.ProgressBar1->maximum());
        if (containsFocus(m_ui.Picture4))
            tile->setFocus(Qt::OtherFocusReason);
        m_ui.Picture4->hide();
        tile->setState(modules::TileState::Normal);
        m_moduleUpdates[index] = {};
        enableModuleLink(tile->name(), index);
        return;
    case update::DownloadOutcome::Cancelled:
        // As before the click: the tile still needs its update, and the next click tries again.
        m_ui.ProgressBar1->setValue(0);
        return;
    case update::DownloadOutcome::TransferError:
        qWarning().noquote() << "download failed:" << error;
        reportStepError(2);
        return;
    case update::DownloadOutcome::Refused:
        qWarning().noquote() << "download refused:" << error;
        m_services.messages.show(error, MessageBox::OkOnly, MessageBox::Information);
        break;
    case update::DownloadOutcome::Failed:
        m_services.messages.show(u"更新失败，请联系系统管理员"_s);
        break;
    }
    // With the old program still there the tile starts it from now on.
    if (platform::isFile(modules::moduleProgramPath(m_services.programDir, tile->name()))) {
        tile->setState(modules::TileState::Normal);
        tile->markUpdateFailed();
    }
}

// While a download runs the window stays live: it paints, moves, minimises, ends, logs out, and the download panel
// can cancel. What would start another download, refill the panel under it or cover it waits until it has ended.
void MainWindow::setDownloadRunning(update::ModuleDownloader* downloader)
{
    m_runningDownload = downloader;
    const bool running = downloader != nullptr;
    if (running)
        m_focusBeforeDownload = focusWidget(); // before a disabled page moves it on
    for (QWidget* page : std::as_const(m_ui.Picture2))
        page->setEnabled(!running);
    if (running) {
        m_menuBeforeDownload.clear();
        for (int i = 0; i < 4; ++i)
            m_menuBeforeDownload << m_ui.Label1[i]->isEnabled();
        setMenuEnabled(false);
        m_ui.cancelDownload->show();
        m_ui.cancelDownload->setFocus();
        return;
    }
    // A log-out during the download has left the menu as a logged-out window has it.
    if (loggedIn()) {
        for (int i = 0; i < m_menuBeforeDownload.size(); ++i)
            m_ui.Label1[i]->setEnabled(m_menuBeforeDownload.at(i));
    }
    // The focus goes back before the button goes, so that it does not move on to whatever follows the button; unless
    // something else has taken it meanwhile (the log-out puts it into the login column).
    if (focusWidget() == m_ui.cancelDownload) {
        if (m_focusBeforeDownload && m_focusBeforeDownload->isVisible() && m_focusBeforeDownload->isEnabled())
            m_focusBeforeDownload->setFocus();
        else
            setFocus();
    }
    m_ui.cancelDownload->hide();
}

void MainWindow::cancelDownload()
{
    if (m_runningDownload)
        m_runningDownload->cancel();
}

void MainWindow::Label7_Click(int index)
{
    const QString name = index == 0 ? u"行政办公"_s : u"人力资源"_s;
    RunModule(name, m_ui.Label7[index]->property("tag").toString().toInt());
}

bool MainWindow::RunModule(const QString& name, int index)
{
    if (index < 0 || index >= m_moduleHandles.size()) {
        m_services.messages.show(u"模块“%1”不在当前的模块列表中"_s.arg(name));
        return false;
    }
    const modules::LaunchResult result = modules::RunModule(
        m_services.programDir, name,
        modules::moduleCommandLine(m_connection.login, m_connection.ConnectionString, m_ui.Label3(6)->text()),
        m_services.windows, m_services.processes);
    switch (result.outcome) {
    case modules::LaunchResult::Activated:
        return true;
    case modules::LaunchResult::Started:
        m_moduleHandles[index] = result.handle;
        return true;
    case modules::LaunchResult::Failed:
        m_services.messages.show(result.message);
        return false;
    }
    return false;
}

void MainWindow::刷新()
{
    pending::PendingCounts counts{};
    QString error;
    const bool counted = pending::刷新(m_connection.DbConnection, m_myPostCodes, &counts, &error);
    for (size_t i = 0; i < counts.size(); ++i)
        m_ui.Label6[int(i)]->setText(pending::counterText(counts[i]));
    if (!counted)
        showDatabaseError(u"统计待处理事务"_s, error);
}

void MainWindow::showDatabaseError(const QString& action, const QString& error)
{
    m_services.messages.show(platform::databaseErrorMessage(action, error), MessageBox::OkOnly,
                             MessageBox::Information);
}

} // namespace shell
