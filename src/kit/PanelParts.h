#pragma once

#include <QColor>
#include <QRect>
#include <QString>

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

// The parts the window and its panels are made of, each named by its control name and placed in twips (Twips.h).
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                  const QColor& color);
ClickLabel* makeClickLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                           const QColor& color);
// Whether the keyboard focus lies on the widget or inside it.
bool containsFocus(const QWidget* widget);

} // namespace kit
