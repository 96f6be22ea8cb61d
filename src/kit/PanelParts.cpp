#include "PanelParts.h"

#include "Widgets.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace kit {

QString indexed(const QString& name, int index)
{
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
    auto* label = new ClickLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignCenter);
    setTextColor(label, color);
    return label;
}

QFrame* makePanel(QWidget* parent, const QString& name, const QRect& place)
{
    auto* panel = new QFrame(parent);
    shapeAsPanel(panel, name, place);
    return panel;
}

void shapeAsPanel(QFrame* panel, const QString& name, const QRect& place)
{
    panel->setObjectName(name);
    panel->setGeometry(place);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, kPanelBackground);
    palette.setColor(QPalette::WindowText, kPanelText);
    panel->setPalette(palette);
    panel->hide();
}

QLabel* makeTitle(QWidget* panel, int index, const QString& caption)
{
    QLabel* title = makeLabel(panel, indexed(u"Label3"_s, index), caption, twips(300, 180, 5000, 375), kPanelText);
    QFont font = title->font();
    font.setPointSizeF(11);
    font.setBold(true);
    title->setFont(font);
    return title;
}

ClickLabel* makeCloseMark(QWidget* panel, int index)
{
    const QRect place = twips(panel->width() * 15 - 480, 120, 330, 330);
    ClickLabel* mark = makeClickLabel(panel, indexed(u"Label4"_s, index), u"X"_s, place, kPanelText);
    mark->setAccessibleName(u"关闭"_s);
    return mark;
}

bool containsFocus(const QWidget* widget)
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == widget || widget->isAncestorOf(focused));
}

} // namespace kit
