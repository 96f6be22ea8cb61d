#pragma once

#include "Twips.h"

#include <QFrame>
#include <QRect>
#include <QString>

class QLabel;

namespace kit {

class ClickLabel;

// The window's content area: where the tile pages lie and the panels open over them.
inline const QRect kContentArea = twips(3660, 1140, 9735, 6885);

// A panel of the content area: a frame with the panels' look, its title at the top left and its close mark "X" at
// the top right, over contents of its own. The frame is made with the window; the title, the mark and the contents
// the first time the panel is shown (or build() asks for them), so that a session that never opens a panel never
// pays for its controls.
class Panel : public QFrame {
    Q_OBJECT

public:
    // No title, or no close mark.
    static constexpr int kNone = -1;

    // How the panel looks: its control name and place in the window, its title (the Label3 element of that number)
    // and its close mark (the Label4 element of that number).
    struct Look {
        QString name;
        QRect place;
        int titleNumber = kNone;
        QString title;
        int closeMarkNumber = kNone;
    };

    // Makes the frame, hidden, in the window.
    Panel(QWidget* window, Look look);

    // Builds the title, the close mark and the contents, unless they are there.
    void build();
    bool built() const { return m_built; }
    // Nothing until built.
    QLabel* title() const { return m_title; }
    ClickLabel* closeMark() const { return m_closeMark; }
    // Whether the keyboard focus lies on the panel or inside it.
    bool containsFocus() const;

    // Showing the panel builds it first.
    void setVisible(bool visible) override;

Q_SIGNALS:
    // The close mark was clicked: whoever shows the panel decides what closing it means.
    void closeRequested();

protected:
    // Makes the panel's own controls; build() calls it once, after the title and the close mark.
    virtual void buildContents() = 0;

private:
    Look m_look;
    QLabel* m_title = nullptr;
    ClickLabel* m_closeMark = nullptr;
    bool m_built = false;
};

} // namespace kit
