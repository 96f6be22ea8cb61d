#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace kit {

class ClickLabel;

// The window's colours.
inline const QColor kCaptionColor(255, 255, 255);
inline const QColor kValueColor(255, 232, 168);
inline const QColor kTeal(0, 128, 128);
inline const QColor kPanelText(30, 60, 84);
inline const QColor kPanelBackground(245, 248, 250);
inline const QColor kChooserBackground(59, 129, 159);
// Links and counts on a panel.
inline const QColor kLinkColor(20, 90, 160);

// The object name of a control array's element: "Label3_17".
QString indexed(const QString& name, int index);

void setTextColor(QWidget* widget, const QColor& color);

// The parts every panel is made of, each named by its control name and placed in twips (Twips.h).
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                  const QColor& color);
ClickLabel* makeClickLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                           const QColor& color);
// A panel of the content area, hidden until shown.
QFrame* makePanel(QWidget* parent, const QString& name, const QRect& place);
// Gives a frame the look, name and place of such a panel, and hides it (for a panel that is a frame of its own).
void shapeAsPanel(QFrame* panel, const QString& name, const QRect& place);
// A panel's title: the Label3 element of that number.
QLabel* makeTitle(QWidget* panel, int index, const QString& caption);
// Whether the keyboard focus lies on the widget or inside it.
bool containsFocus(const QWidget* widget);

// A panel's close mark "X" at its top right: the Label4 element of that number.
ClickLabel* makeCloseMark(QWidget* panel, int index);

} // namespace kit
