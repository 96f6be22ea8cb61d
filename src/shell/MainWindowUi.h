#pragma once

#include <QList>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kit {
class ClickLabel;
class ShapeWidget;
} // namespace kit

namespace shell {

// The entries of the menu bar, from the left.
enum class MenuEntry { ModuleChoice, MyWork, Delegation, PersonalInfo, CloseSystem, Hide };

// The controls that the window itself owns: the login column and the menu bar; each panel of the content
// area makes its own (kit::Panel).
// Each widget's objectName is its control name ("Label4_0"), which the tests and docs/architecture.md trace.
struct MainWindowUi {
    QLabel* weakPasswordNotice = nullptr;         // Label9
    QList<kit::ClickLabel*> menuEntries;          // Label1, by MenuEntry
    kit::ShapeWidget* menuHighlight = nullptr;    // Shape1, under the chosen entry
    QLineEdit* numberBox = nullptr;               // Text2_0: 工号 or nickname
    QLineEdit* passwordBox = nullptr;             // Text2_1
    kit::ClickLabel* loginButton = nullptr;       // Label4_0: 登录, or 注销 while logged in
    kit::ClickLabel* exitButton = nullptr;        // Label4_1: 退出
    kit::ShapeWidget* loginButtonFrame = nullptr; // Shape2_0
    kit::ShapeWidget* exitButtonFrame = nullptr;  // Shape2_1
    QLabel* loginTimeValue = nullptr;             // Label5_0
    QLabel* departmentValue = nullptr;            // Label5_1
    QLabel* postValue = nullptr;                  // Label5_2
    QLabel* nameValue = nullptr;                  // Label5_3
    QLabel* organisationLabel = nullptr;          // Label3_6: the organisation's name, bottom left

    kit::ClickLabel* menuEntry(MenuEntry entry) const { return menuEntries.at(int(entry)); }
    // The values of the logged-in user: login time, department, post, name.
    QList<QLabel*> loginDetails() const { return {loginTimeValue, departmentValue, postValue, nameValue}; }

    // buildContentArea builds what the content area holds (the tile pages, the download panel and the panels that
    // open over them) at its place in the window's stacking and keyboard order.
    void setupUi(QWidget* window, const std::function<void()>& buildContentArea);
};

} // namespace shell
