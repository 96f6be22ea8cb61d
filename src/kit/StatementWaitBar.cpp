#include "StatementWaitBar.h"

#include "Widgets.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>

using namespace Qt::StringLiterals;

namespace kit {

namespace {

constexpr char kActsWhileWaiting[] = "actsWhileWaiting";

// The connection's side of the bar: it outlives the bar, and then waits without a window.
class BarWait final : public platform::StatementWait {
public:
    explicit BarWait(StatementWaitBar* bar)
        : m_bar(bar)
    {
    }

    void wait(platform::PendingStatement& statement) override
    {
        // A statement sent while another is awaited (by what a timer or the window system set off meanwhile) is
        // awaited plainly: waits are not stacked.
        if (m_bar && !m_bar->waiting() && QThread::currentThread() == m_bar->thread())
            m_bar->wait(statement);
        else
            statement.waitBlocking();
    }

private:
    QPointer<StatementWaitBar> m_bar;
};

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

void actWhileWaiting(QWidget* control)
{
    control->setProperty(kActsWhileWaiting, true);
}

StatementWaitBar::StatementWaitBar(QWidget* window)
    : QFrame(window)
    , m_window(window)
    , m_text(new QLabel(this))
    , m_cancelButton(new QPushButton(u"取消"_s, this))
{
    setObjectName(u"statementWaitBar"_s);
    setAccessibleName(u"等待数据库服务器"_s);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xff, 0xf8, 0xdc));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 6, 6);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_cancelButton);
    m_cancelButton->setObjectName(u"statementWaitCancel"_s);
    connect(m_cancelButton, &QPushButton::clicked, this, &StatementWaitBar::cancelWait);
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(kShowAfterMs);
    connect(&m_showTimer, &QTimer::timeout, this, &StatementWaitBar::showBar);
    m_secondsTimer.setInterval(1000);
    connect(&m_secondsTimer, &QTimer::timeout, this, &StatementWaitBar::showSeconds);
    hide();
}

StatementWaitBar::~StatementWaitBar()
{
    if (m_statement) {
        QCoreApplication::instance()->removeEventFilter(this);
        holdInput(false);
    }
}

std::shared_ptr<platform::StatementWait> StatementWaitBar::statementWait()
{
    if (!m_wait)
        m_wait = std::make_shared<BarWait>(this);
    return m_wait;
}

void StatementWaitBar::wait(platform::PendingStatement& statement)
{
    QEventLoop loop;
    // The end is told on this thread, to the loop if it still turns: a wait called away (the program ends) is gone
    // before the statement ends. The guard is only read on this thread; the connection's thread only carries it.
    auto waiting = std::make_shared<QPointer<QEventLoop>>(&loop);
    statement.whenFinished([waiting] {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application,
                [waiting] {
                    if (QEventLoop* turning = *waiting)
                        turning->quit();
                },
                Qt::QueuedConnection);
        }
    });
    m_statement = &statement;
    holdInput(true);
    QCoreApplication::instance()->installEventFilter(this);
    m_waited.start();
    m_showTimer.start();
    // Returns when the statement has finished, or early when the program ends (the connection then ends the
    // statement itself).
    loop.exec();
    QCoreApplication::instance()->removeEventFilter(this);
    holdInput(false);
    m_statement = nullptr;
    m_showTimer.stop();
    m_secondsTimer.stop();
    if (isVisible()) {
        const bool hadFocus = isAncestorOf(QApplication::focusWidget());
        hide();
        if (hadFocus && m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
            m_focusBefore->setFocus(Qt::OtherFocusReason);
    }
    m_focusBefore = nullptr;
}

void StatementWaitBar::cancelWait()
{
    if (!m_statement)
        return;
    m_statement->cancel();
    m_text->setText(u"正在取消…"_s);
}

void StatementWaitBar::showBar()
{
    showSeconds();
    adjustSize();
    const int barWidth = qMax(width(), m_window->width() / 2);
    resize(barWidth, height());
    move((m_window->width() - barWidth) / 2, m_window->height() - height() - 16);
    raise();
    show();
    m_secondsTimer.start();
    // The user hears of the wait where his focus is, and Space or Enter cancels it; the focus goes back after it.
    m_focusBefore = QApplication::focusWidget();
    if (m_window->isActiveWindow())
        m_cancelButton->setFocus(Qt::OtherFocusReason);
}

void StatementWaitBar::showSeconds()
{
    if (m_statement && m_statement->cancelled())
        return;
    const QString text = u"正在等待数据库服务器… %1 秒"_s.arg(m_waited.elapsed() / 1000);
    m_text->setText(text);
    m_cancelButton->setAccessibleDescription(text);
}

bool StatementWaitBar::letThrough(QWidget* receiver, QEvent* event) const
{
    if (receiver == this || isAncestorOf(receiver))
        return true;
    for (QWidget* widget = receiver; widget; widget = widget->parentWidget()) {
        if (widget->property(kActsWhileWaiting).toBool())
            return true;
    }
    // The window's own background moves it.
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease;
    return mouse && receiver == m_window;
}

bool StatementWaitBar::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_statement || !isUserInput(event->type()))
        return false;
    // The window system's windows hand their input on to a widget, which is where it is looked at.
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (!receiver)
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isVisible()) {
        cancelWait();
        return true;
    }
    return !letThrough(receiver, event);
}

} // namespace kit
