#pragma once

#include "pending/widgets/PendingPanel.h"

#include <QList>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace kit {
class ClickLabel;
class ShapeWidget;
} // namespace kit

namespace shell {

// The entries of the menu bar, from the left.
enum class MenuEntry { ModuleChoice, MyWork, Delegation, PersonalInfo, CloseSystem, Hide };

// The controls of frm启动 that the window itself owns: the login column, the menu bar and the frames of the panels.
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
    QFrame* postChooser = nullptr;                // Picture3
    QTableWidget* postGrid = nullptr;             // MSFlexGrid1, built by setupPostChooser
    QLabel* loginTimeValue = nullptr;             // Label5_0
    QLabel* departmentValue = nullptr;            // Label5_1
    QLabel* postValue = nullptr;                  // Label5_2
    QLabel* nameValue = nullptr;                  // Label5_3
    QLabel* organisationLabel = nullptr;          // Label3_6: the organisation's name, bottom left
    pending::PendingPanel* pendingPanel = nullptr;
    QFrame* delegationFrame = nullptr;              // Picture6, which delegation::DelegationPanel fills
    QLabel* delegatorNumberLabel = nullptr;         // Label3_17
    QLabel* delegatorNameLabel = nullptr;           // Label3_9
    QFrame* personalFrame = nullptr;                // Picture7, which personal::PersonalPanel fills
    QFrame* passwordPromptFrame = nullptr;          // Picture8, which personal::PasswordPrompt fills
    kit::ClickLabel* delegationCloseMark = nullptr; // Label4_2
    kit::ClickLabel* pendingCloseMark = nullptr;    // Label4_3
    kit::ClickLabel* personalCloseMark = nullptr;   // Label4_4
    kit::ClickLabel* promptCloseMark = nullptr;     // Label4_5: only the prompt's buttons close it

    kit::ClickLabel* menuEntry(MenuEntry entry) const { return menuEntries.at(int(entry)); }
    // The values of the logged-in user: login time, department, post, name.
    QList<QLabel*> loginDetails() const { return {loginTimeValue, departmentValue, postValue, nameValue}; }

    // buildContentArea builds the tile pages and the download panel's frame, at their place in the window's
    // stacking and keyboard order; the pending panel recounts with pendingWork.
    void setupUi(QWidget* window, const std::function<void()>& buildContentArea,
                 pending::PendingPanel::Context pendingWork);
    // Builds the post chooser's grid, unless it is there already; true when it built it now. The window waiting for
    // a login does not show it. Call it while the chooser is hidden.
    bool setupPostChooser();
};

} // namespace shell
