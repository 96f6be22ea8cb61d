#include "MainWindow.h"

#include "delegation/DelegationSetup.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace shell {

namespace {

// Window positions are laid out in twips, 15 to a pixel at 96 dots per inch.
QRect twips(int left, int top, int width, int height)
{
    return {left / 15, top / 15, width / 15, height / 15};
}

} // namespace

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

    // Palettes rather than style sheets: a style sheet costs the start-up a style of its own.
    QPalette onBackground = palette();
    onBackground.setColor(QPalette::WindowText, Qt::white);

    auto* caption = new QLabel(u"澄岚MIS"_s, this);
    caption->setObjectName(u"Label3_39"_s);
    caption->setGeometry(twips(2190, 240, 1540, 360));
    caption->setPalette(onBackground);
    QFont captionFont = caption->font();
    captionFont.setPointSizeF(15);
    captionFont.setBold(true);
    caption->setFont(captionFont);

    m_organisation = new QLabel(m_connection.单位名称, this);
    m_organisation->setObjectName(u"Label3_6"_s);
    m_organisation->setGeometry(twips(270, 7650, 3165, 255));
    m_organisation->setPalette(onBackground);

    load();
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
    m_organisation->setText(m_connection.单位名称);
    if (m_startUp.finished())
        Q_EMIT startUpFinished();
}

void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient sky(0, 0, width(), height());
    sky.setColorAt(0.0, QColor(24, 78, 119));
    sky.setColorAt(1.0, QColor(52, 140, 150));
    painter.fillRect(rect(), sky);
    painter.fillRect(QRect(0, 54, width(), 17), QColor(255, 255, 255, 28));
    painter.fillRect(twips(3660, 1140, 9735, 6885), QColor(255, 255, 255, 230));
}

} // namespace shell
