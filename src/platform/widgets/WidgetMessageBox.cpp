/*
 * Shows a message as a modal QMessageBox over the parent window and maps the button pressed back
 * to MessageBox's answer. An empty title falls back to the program's own title.
 */
#include "WidgetMessageBox.h"

#include <QAbstractButton>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace platform {

MessageBox::Answer WidgetMessageBox::show(const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(title.isEmpty() ? programTitle() : title);
    // A message may quote what the database, the update server or the user gave: shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (icon) {
    case NoIcon:
        break;
    case Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    if (buttons == YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // The standard buttons get Chinese captions; the & makes Y and N their shortcut keys.
        box.button(QMessageBox::Yes)->setText(u"是(&Y)"_s);
        box.button(QMessageBox::No)->setText(u"否(&N)"_s);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(u"确定"_s);
    }
    const int result = box.exec();
    // With only OK, any way of closing the box counts as Ok.
    if (buttons == OkOnly)
        return Ok;
    // Anything but Yes, closing the box included, is No.
    return result == QMessageBox::Yes ? Yes : No;
}

} // namespace platform
