/*
 * Helpers that make the labels the window and its panels are built from. Each label gets an object
 * name, a place and a text colour set through its palette. A last helper tells whether the
 * keyboard focus lies on a widget or inside it.
 */
#include "PanelParts.h"

#include "Widgets.h"

#include <QApplication>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace kit {

QString indexed(const QString& name, int index)
{
    // For example, indexed("Label3", 17) gives "Label3_17".
    return name + u'_' + QString::number(index);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& place, const QColor& color)
{
    auto* label = new QLabel(caption, parent);
    // Many labels show what the database or the user gave: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    label->setGeometry(place);
    setTextColor(label, color);
    return label;
}

ClickLabel* makeClickLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                           const QColor& color)
{
    // ClickLabel's own constructor already sets plain text, so only the place, alignment and
    // colour are set here.
    auto* label = new ClickLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignCenter);
    setTextColor(label, color);
    return label;
}

bool containsFocus(const QWidget* widget)
{
    const QWidget* focused = QApplication::focusWidget();
    // With no focus widget at all the answer is false; isAncestorOf covers every descendant, not
    // only direct children.
    return focused && (focused == widget || widget->isAncestorOf(focused));
}

} // namespace kit
