#include "Widgets.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <utility>

namespace kit {

namespace {

QAccessibleInterface* pressableAccessible(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    auto* pressable = dynamic_cast<Pressable*>(object);
    return widget && pressable ? new PressableAccessible(widget, pressable) : nullptr;
}

} // namespace

PressableAccessible::PressableAccessible(QWidget* widget, Pressable* pressable)
    : QAccessibleWidget(widget, QAccessible::Button)
    , m_pressable(pressable)
{
}

QStringList PressableAccessible::actionNames() const
{
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void PressableAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction()) {
        // While the window waits for the database a press is held, as a click is.
        if (widget()->isEnabled() && widget()->isVisible() && !inputHeld())
            m_pressable->press();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

namespace {
int g_inputHolds = 0;
} // namespace

void holdInput(bool held)
{
    g_inputHolds += held ? 1 : -1;
}

bool inputHeld()
{
    return g_inputHolds > 0;
}

void installPressableAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(pressableAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

ClickLabel::ClickLabel(const QString& caption, QWidget* parent)
    : QLabel(caption, parent)
{
    setTextFormat(Qt::PlainText);
    installPressableAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(caption);
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::press()
{
    Q_EMIT clicked();
}

void ClickLabel::setCaption(const QString& caption)
{
    setText(caption);
    setAccessibleName(caption);
}

void ClickLabel::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so that a press on a button does not start dragging the window.
    event->accept();
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first press and release of a double-click have clicked already; its second press starts nothing, so that
    // a double-click on 登录 does not log in and out again.
    event->accept();
    m_pressed = false;
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = std::exchange(m_pressed, false);
    if (wasPressed && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void ClickLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            Q_EMIT clicked();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void ClickLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

ShapeWidget::ShapeWidget(const QColor& fill, const QColor& border, int radius, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_border(border)
    , m_radius(radius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ShapeWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_border.isValid() ? QPen(m_border, 1) : QPen(Qt::NoPen));
    painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

int MaskStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const
{
    if (hint == SH_LineEdit_PasswordCharacter)
        return u'@';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// The box owns its style: QWidget::setStyle does not take it over. The style gets a base style of its own; handing it
// the box's current style (the application's) would make it take over the application's style.
namespace {

// The update handler that was there before ours, if any; else the platform's bridge hears the events.
QAccessible::UpdateHandler g_passedOn = nullptr;

void passOn(QAccessibleEvent* event);

void withPasswordsMasked(QAccessibleEvent* event)
{
    const auto* box = qobject_cast<QLineEdit*>(event->object());
    if (!box || box->echoMode() == QLineEdit::Normal) {
        passOn(event);
        return;
    }
    const auto masked = [](const QString& text) {
        return QString(text.size(), u'*');
    };
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent maskedEvent(event->object(), inserted->changePosition(),
                                               masked(inserted->textInserted()));
        passOn(&maskedEvent);
        return;
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent maskedEvent(event->object(), removed->changePosition(),
                                               masked(removed->textRemoved()));
        passOn(&maskedEvent);
        return;
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent maskedEvent(event->object(), updated->changePosition(),
                                               masked(updated->textRemoved()), masked(updated->textInserted()));
        passOn(&maskedEvent);
        return;
    }
    default:
        passOn(event);
        return;
    }
}

void passOn(QAccessibleEvent* event)
{
    if (g_passedOn) {
        g_passedOn(event);
        return;
    }
    // Without a handler of its own, Qt hands the event to the platform's bridge: this one event goes that way.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(withPasswordsMasked);
}

} // namespace

void keepPasswordsFromAssistiveTechnology()
{
    static const bool installed = [] {
        g_passedOn = QAccessible::installUpdateHandler(withPasswordsMasked);
        return true;
    }();
    Q_UNUSED(installed);
}

void maskPassword(QLineEdit* box)
{
    auto* style = new MaskStyle;
    style->setParent(box);
    box->setStyle(style);
}

} // namespace kit
