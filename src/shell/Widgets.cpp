/*
 * Provides the window's small building blocks. ClickLabel is a label that behaves as a focusable
 * button and emits clicked. ShapeWidget is a drawn shape that lets mouse and focus pass through to
 * what lies beneath. MaskStyle is a proxy style that changes only the password character.
 */
#include "Widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace shell {

ClickLabel::ClickLabel(const QString& caption, QWidget* parent)
    : QLabel(caption, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(caption);
    setCursor(Qt::PointingHandCursor);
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
}

// A click counts only when the left button is released inside the label, so pressing and then
// moving off before releasing emits nothing.
void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// Space, Return and the keypad's Enter emit clicked and stop there; every other key goes on to
// QLabel.
void ClickLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT clicked();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void ClickLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    // The dotted focus frame uses the text colour and is inset, so its one-pixel line lies fully
    // inside the label.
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
    // Mouse events fall through to the widget beneath, so a shape never blocks a click or a window
    // drag. NoFocus keeps it out of the tab chain.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ShapeWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An invalid colour draws nothing: a shape built with an invalid fill shows only its border.
    painter.setPen(m_border.isValid() ? QPen(m_border, 1) : QPen(Qt::NoPen));
    painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
    // The half-pixel inset puts the one-pixel border on pixel centres, so antialiasing neither
    // smears it over two pixels nor clips its outer half.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

int MaskStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const
{
    // Only the password character changes; every other hint comes from the wrapped style.
    if (hint == SH_LineEdit_PasswordCharacter)
        return u'@';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace shell
