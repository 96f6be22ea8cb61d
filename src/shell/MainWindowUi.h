#pragma once

#include <QList>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace pending {
class PendingPanel;
}

namespace shell {

class ClickLabel;
class ShapeWidget;

// The controls of frm启动, each named by its control name ("Label4_0"), at its place in the window.
struct MainWindowUi {
    QLabel* Label9 = nullptr;            // weak-password notice
    QList<ClickLabel*> Label1;           // menu entries 0..5
    ShapeWidget* Shape1 = nullptr;       // menu highlight
    QList<QLineEdit*> Text2;             // number-or-nickname, password
    QList<ClickLabel*> Label4;           // 登录/注销, 退出, and the panels' close marks 2..5
    QList<ShapeWidget*> Shape2;          // frames of Label4 elements 0 and 1
    QFrame* Picture3 = nullptr;          // post chooser
    QTableWidget* MSFlexGrid1 = nullptr; // built by setupPostChooser
    QList<QLabel*> Label5;               // login time, department, post, name
    pending::PendingPanel* pendingPanel = nullptr;
    QFrame* Picture6 = nullptr;          // delegation
    QFrame* personalFrame = nullptr;       // Picture7, which personal::PersonalPanel fills
    QFrame* passwordPromptFrame = nullptr; // Picture8, which personal::PasswordPrompt fills

    // Label3 is a sparse control array of fixed captions; elements by number.
    QLabel* Label3(int index) const;

    // buildContentArea builds the tile pages and the download panel's frame, at their place in the window's
    // stacking and keyboard order.
    void setupUi(QWidget* window, const std::function<void()>& buildContentArea);
    // Build the contents of a control that the window waiting for a login does not show, unless they are there
    // already; each returns true when it built them now. Until then their members are null or empty. Call them
    // while the panel is hidden: what they build then shows with it, as at start-up.
    bool setupPostChooser(); // MSFlexGrid1 in Picture3

private:

    QWidget* m_window = nullptr;
};

} // namespace shell
