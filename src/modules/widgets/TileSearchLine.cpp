/*
 * Turns Esc, Enter and the arrows into signals for the tile search, and leaves every other key to
 * QLineEdit.
 */
#include "TileSearchLine.h"

#include "modules/Catalogue.h"
#include "modules/Messages.h"

#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace modules {

TileSearchLine::TileSearchLine(QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName(u"tileSearchLine"_s);
    setAccessibleName(text::kSearchLine);
    setPlaceholderText(text::kSearchLinePlaceholder);
    setClearButtonEnabled(false);
    hide();
}

void TileSearchLine::keyPressEvent(QKeyEvent* event)
{
    // Keys with Ctrl, Alt or other modifiers besides Shift and keypad go straight to QLineEdit, so
    // Ctrl+A still selects the text.
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        Q_EMIT escapePressed();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT enterPressed();
        return;
    case Qt::Key_Up:
        Q_EMIT moveRequested(-kTilesPerRow);
        return;
    case Qt::Key_Down:
        Q_EMIT moveRequested(kTilesPerRow);
        return;
    case Qt::Key_Left:
        // Left leaves the line only with the cursor at position 0 and nothing selected; otherwise
        // it moves the cursor as usual.
        if (cursorPosition() > 0 || hasSelectedText())
            break;
        Q_EMIT moveRequested(-1);
        return;
    case Qt::Key_Right:
        // Likewise, Right leaves only at the text's end, e.g. cursor 2 in "ab".
        if (cursorPosition() < text().size() || hasSelectedText())
            break;
        Q_EMIT moveRequested(1);
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace modules
