#pragma once

#include <QLineEdit>

namespace modules {

// The search line over the tiles: what the user types finds the tiles whose module's name contains it. Esc closes
// it, Enter takes the first match, and Up, Down, Left and Right (Left and Right at the ends of the text) go on to the
// matching tiles; the rest of the keys edit the text as in any line edit.
class TileSearchLine : public QLineEdit {
    Q_OBJECT

public:
    explicit TileSearchLine(QWidget* parent = nullptr);

Q_SIGNALS:
    void escapePressed();
    // Unlike returnPressed, the key goes no further: the window must not take it a second time.
    void enterPressed();
    // By a number of tiles: -1 and 1 for Left and Right, the length of a row for Up and Down.
    void moveRequested(int step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace modules
