#include "MainWindow.h"

#include "Artwork.h"
#include "Widgets.h"
#include "codec/PasswordRules.h"
#include "delegation/DelegationSetup.h"
#include "login/Messages.h"
#include "platform/MessageBox.h"

#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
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
    , m_startUp(StartUpContext{
          m_connection,
          m_services.messages,
          m_services.processes,
          m_services.programDir,
          [this] { delegation::权限初始设置(m_connection.DbConnection); },
          [this](int exitCode) { m_services.endProgram(exitCode); },
      })
{
    setObjectName(u"frm启动"_s);
    setWindowTitle(u"澄岚MIS"_s);
    setFixedSize(911, 568);
    m_ui.setupUi(this);
    connectControls();
    load();
}

void MainWindow::connectControls()
{
    for (int i = 0; i < m_ui.Label1.size(); ++i)
        connect(m_ui.Label1[i], &ClickLabel::clicked, this, [this, i] { Label1_Click(i); });
    for (int i = 0; i < m_ui.Label2.size(); ++i)
        connect(m_ui.Label2[i], &ClickLabel::clicked, this, [this, i] { Label2_Click(i); });
    for (int i = 0; i < m_ui.Label4.size(); ++i)
        connect(m_ui.Label4[i], &ClickLabel::clicked, this, [this, i] { Label4_Click(i); });
    for (int i = 0; i < m_ui.Command9.size(); ++i)
        connect(m_ui.Command9[i], &QPushButton::clicked, this, [this, i] { Command9_Click(i); });

    // Enter in the number box goes on to the password; Enter in the password box is the login button.
    connect(m_ui.Text2[0], &QLineEdit::returnPressed, this, [this] {
        m_ui.Text2[1]->setFocus();
        m_ui.Text2[1]->selectAll();
    });
    connect(m_ui.Text2[1], &QLineEdit::returnPressed, this, [this] { Label4_Click(0); });
    connect(m_ui.Text5, &QLineEdit::returnPressed, this, [this] { Command9_Click(0); });

    connect(m_ui.MSFlexGrid1, &QTableWidget::cellClicked, this, [this](int row, int) { MSFlexGrid1_Click(row); });
    connect(m_ui.MSFlexGrid1, &QTableWidget::activated, this,
            [this](const QModelIndex& index) { MSFlexGrid1_Click(index.row()); });
    for (QWidget* page : std::as_const(m_ui.Picture2))
        page->installEventFilter(this);
}

void MainWindow::load()
{
    m_moduleHandles = {0};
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

void MainWindow::paintEvent(QPaintEvent*)
{
    if (m_background.isNull() || !qFuzzyCompare(m_background.devicePixelRatio(), devicePixelRatioF()))
        m_background = artwork::background(devicePixelRatioF());
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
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
            if (page == 0 && xTwips - m_swipeStartX > 140)
                Label2_Click(0);
            else if (page == 1 && m_swipeStartX - xTwips > 140)
                Label2_Click(1);
        }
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
        showPanel(m_ui.Picture5);
        break;
    case 2:
        m_ui.Label3(17)->setText(u"委托人工号 "_s + m_connection.login.工号);
        m_ui.Label3(9)->setText(u"委托人姓名 "_s + m_connection.login.姓名);
        showPanel(m_ui.Picture6);
        break;
    case 3:
        m_ui.Text5->clear();
        m_ui.Picture8->show();
        m_ui.Picture8->raise();
        m_ui.Text5->setFocus();
        break;
    case 4:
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

void MainWindow::Label2_Click(int index)
{
    if (index == 0) {
        m_ui.Picture2[1]->move(m_ui.Picture2[0]->pos());
        m_ui.Picture2[1]->show();
        m_ui.Picture2[1]->raise();
    } else {
        m_ui.Picture2[1]->hide();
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
        结束所有模块();
        m_services.endProgram(0);
        break;
    case 2:
        m_ui.Picture6->hide();
        Label1_Click(0);
        break;
    case 3:
        m_ui.Picture5->hide();
        Label1_Click(0);
        break;
    case 4:
        m_ui.Picture7->hide();
        Label1_Click(0);
        break;
    default: // the password prompt's mark: only its buttons close it
        break;
    }
}

void MainWindow::Command9_Click(int index)
{
    if (index == 1) {
        m_ui.Picture8->hide();
        Label1_Click(0);
        return;
    }
    if (!codec::口令核对(m_connection.DbConnection, m_services.messages, m_connection.login.工号, m_ui.Text5->text(),
                         m_startUp.PasswordEncryptionOn()))
        return;
    m_ui.Picture8->hide();
    showPanel(m_ui.Picture7);
}

void MainWindow::hideLoginPanels()
{
    m_ui.Picture2[0]->hide();
    m_ui.Picture2[1]->hide();
    m_ui.Picture4->hide();
    m_ui.Picture6->hide();
}

void MainWindow::LogInUser()
{
    const QString typedNumber = m_ui.Text2[0]->text();
    const QString typedPassword = m_ui.Text2[1]->text();
    const login::LoginAttempt attempt =
        login::LogInUser(m_connection.DbConnection, typedNumber, typedPassword, m_startUp.PasswordEncryptionOn());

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
        m_services.messages.show(attempt.error, MessageBox::OkOnly, MessageBox::Information);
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
    m_ui.Picture3->hide();
}

void MainWindow::logOut()
{
    m_ui.Label4[0]->setCaption(login::text::kLogIn);
    setMenuEnabled(false);
    m_ui.Picture2[0]->hide();
    m_ui.Picture2[1]->hide();
    for (QWidget* panel : {m_ui.Picture5, m_ui.Picture6, m_ui.Picture7, m_ui.Picture8})
        panel->hide();
    for (QLabel* value : std::as_const(m_ui.Label5))
        value->clear();
    m_ui.Text2[0]->clear();
    m_ui.Text2[1]->clear();
    结束所有模块();
    m_ui.Text2[0]->setFocus();
}

void MainWindow::结束所有模块()
{
    // Handles are neither closed nor removed; a handle of 0 or of an ended process is ignored.
    for (qsizetype i = 2; i < m_moduleHandles.size(); ++i)
        m_services.processes.terminate(m_moduleHandles.at(i));
}

bool MainWindow::权限控制()
{
    // The module catalogue comes with the modules room.
    return true;
}

} // namespace shell
