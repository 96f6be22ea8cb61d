#pragma once

#include "Twips.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QProxyStyle>
#include <QWidget>

class QLineEdit;

namespace kit {

// A control drawn by the launcher itself that acts when pressed: a caption or a module tile. Assistive technology
// sees it as a push button whose press action does what a click does (installPressableAccessibility).
class Pressable {
public:
    virtual ~Pressable() = default;
    // What one click does.
    virtual void press() = 0;
};

// The accessible side of a Pressable: the push-button role, its accessible name, and a press action.
class PressableAccessible : public QAccessibleWidget {
public:
    PressableAccessible(QWidget* widget, Pressable* pressable);
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    Pressable* m_pressable;
};

// Makes every Pressable widget a push button to assistive technology; once per process, from their constructors.
void installPressableAccessibility();

// Whether the user's input is held while the window waits for the database (StatementWaitBar): a Pressable then
// ignores a press that assistive technology asks for, as the mouse and the keys are ignored. holdInput(true) and
// holdInput(false) come in pairs (on the window's thread); the input is held while any pair is open.
void holdInput(bool held);
bool inputHeld();

// A caption that acts as a button: clicked with the left mouse button, or with Space or Enter when it has the
// keyboard focus. Its accessible name follows its caption. A double-click is one click: the release that ends it
// does not click again.
class ClickLabel : public QLabel, public Pressable {
    Q_OBJECT

public:
    explicit ClickLabel(const QString& caption, QWidget* parent = nullptr);
    void setCaption(const QString& caption);
    void press() override;

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A left press on the label that its release will complete.
    bool m_pressed = false;
};

// A drawn shape behind other controls: the menu highlight, the frames of the buttons.
class ShapeWidget : public QWidget {
public:
    ShapeWidget(const QColor& fill, const QColor& border, int radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    int m_radius;
};

// Password boxes show every typed character as "@".
class MaskStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

// Gives a password box a MaskStyle of its own.
void maskPassword(QLineEdit* box);

// Keeps what is typed into a password box (a QLineEdit whose echo mode is not Normal) from assistive technology:
// Qt's text events of such a box carry the characters themselves, which the accessibility bridge would send to
// every listener of the session's accessibility bus (and leave in its buffers); they go on with a '*' in place of
// each. Once per process; an update handler installed before stays, and hears the masked events.
void keepPasswordsFromAssistiveTechnology();

} // namespace kit
