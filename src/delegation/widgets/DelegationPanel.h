#pragma once

#include "delegation/Delegation.h"
#include "kit/Panel.h"

#include <QDateEdit>
#include <QDateTime>
#include <functional>

class QComboBox;
class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTreeWidget;
class QWidget;

namespace platform {
class Database;
class MessageBox;
} // namespace platform

namespace delegation {

class DelegationList;

// A date picker with a calendar pop-up that keeps a time of day with its date: the user picks the date, the
// time stays as it was set.
class DatePicker : public QDateEdit {
public:
    explicit DatePicker(QWidget* parent = nullptr);
    QDateTime value() const { return m_value; }
    void setValue(const QDateTime& value);

private:
    QDateTime m_value;
};

// Where a department's code lies in its tree item; the item's Qt::UserRole holds its key ("$" and the code).
inline constexpr int kDepartmentCodeRole = Qt::UserRole + 1;

// Fills a tree widget with department nodes in their order: items keyed by "$" and the code, with the code
// (kDepartmentCodeRole), collapsed.
void fillDepartmentTree(QTreeWidget& tree, const QList<DepartmentNode>& nodes, const QIcon& picture);

// The delegation panel: the delegator's names, the editor fields, the department tree, the delegation list and the
// three buttons. Its controls are built on first use (build()), not with the window: most sessions never open the
// panel, and its controls are a good part of the window's start-up. What 权限初始设置 prepares at start-up (the date,
// the department tree) is kept until then.
class DelegationPanel : public kit::Panel {
    Q_OBJECT

public:
    struct Context {
        platform::Database& db;
        platform::MessageBox& messages;
        std::function<QString()> 工号; // the logged-in user's
        std::function<QDateTime()> now;
    };

    // What the editor holds: the list's current delegation, or a new one not yet saved.
    enum class Mode { Existing, New };

    // Each control with its objectName.
    struct Controls {
        QLabel* delegatorNumberLabel = nullptr; // Label3_17
        QLabel* delegatorNameLabel = nullptr;   // Label3_9
        // The editor: the delegator's side, the dates, the delegate's side.
        // The combos of departments and posts hold each item's code as its data (Qt::UserRole).
        QComboBox* departmentCombo = nullptr;        // Combo4, 我的部门
        QComboBox* postCombo = nullptr;              // Combo1, 我的岗位
        DatePicker* delegationDatePicker = nullptr;  // DTPicker1, 委托日期
        DatePicker* startDatePicker = nullptr;       // DTPicker2, 委托开始日期
        DatePicker* endDatePicker = nullptr;         // DTPicker3, 委托结束日期
        QComboBox* typeCombo = nullptr;              // Combo2, 委托类型
        QLineEdit* delegateDepartmentBox = nullptr;  // Text3, 受委托部门
        QPushButton* departmentTreeButton = nullptr; // Command5: drops the tree down under the box
        QTreeWidget* departmentTree = nullptr;       // TreeView1
        QComboBox* delegatePostCombo = nullptr;      // Combo3, 受委托岗位
        QTableView* delegationList = nullptr;        // MSFlexGrid2, a view of delegations()
        QPushButton* newButton = nullptr;            // Command1: "新建", or "取消" while a new delegation is edited
        QPushButton* saveButton = nullptr;           // Command3, "确定"
        QPushButton* endButton = nullptr;            // Command2, "终止"
    };

    // Makes the panel, hidden, in the window.
    DelegationPanel(QWidget* window, Context context);

    // Nothing until built.
    const Controls& controls() const { return m_ui; }
    // The delegations the list shows; built with the controls.
    const DelegationList& delegations() const { return *m_list; }
    Mode mode() const { return m_mode; }

    // Forgets what one login left in the panel: the editor's fields and mode, the list, the open tree.
    void forget();

    // Start-up's preparation: the delegation types, the dates, the department tree.
    void 权限初始设置();
    // Fills the panel for the logged-in user before the window shows it: builds the controls, names the delegator,
    // loads the user's departments and posts (loadMyDepartments) and the list (LoadDelegations).
    void loadFor(const QString& 工号, const QString& 姓名);
    // The departments of the user's current posts into their combo, the first chosen, and its posts (loadMyPosts).
    void loadMyDepartments();
    void LoadDelegations();

    // The editor's actions, as the controls trigger them.
    void loadMyPosts();
    void loadDelegatePosts();
    void toggleDepartmentTree();
    // The department selected in the tree becomes the delegate department.
    void pickDelegateDepartment();
    // The delegate department (none: empty), shown in its box; its posts fill the delegate post combo.
    void setDelegateDepartment(const CodedItem& department);
    void showCurrentDelegation();
    // 新建 starts a new delegation in the editor; 取消, while one is entered, drops it and shows the list's last row.
    void startOrCancelNewDelegation();
    // Checks the editor and writes the new delegation, or the list's current one, with the list's row.
    void saveDelegation();
    // Ends the list's current delegation now.
    void endDelegation();

    // The record ID of the list's current row, or nothing.
    std::optional<qint64> currentId() const;

protected:
    // The controls, with what start-up prepared.
    void buildContents() override;

private:
    // The editor's coded fields as they stand.
    struct Chosen {
        CodedItem department;
        CodedItem post;
        CodedItem delegateDepartment;
        CodedItem delegatePost;
    };

    void setupControls();
    // Fills a combo with coded items and makes index its current one; the field follows.
    void fillCombo(QComboBox* combo, CodedItem Chosen::*field, const QList<CodedItem>& items, int index);
    // Shows a list row's value in a combo: as its item where it has one, as a text alone where it has none (a post
    // the user has left); the field takes it either way.
    void showInCombo(QComboBox* combo, CodedItem Chosen::*field, const CodedItem& value);
    void LoadDepartmentTree();
    void setMode(Mode mode);
    // A failed statement: what could not be done, and the driver's words.
    void showError(const QString& action, const QString& error);
    // After a change that failed: one that may have been made shows the list as the server holds it.
    void showRecordedDelegationsAfter(const QString& error);
    EditorFields editorFields() const;
    // Widens the columns to the texts of rows first to last.
    void fitColumns(int first, int last);
    void resetDates(const QDateTime& now);
    void showDepartmentTree(const QList<DepartmentEntry>& departments);

    Context m_context;
    Controls m_ui;
    DelegationList* m_list = nullptr;
    Mode m_mode = Mode::Existing;
    // What the combos' current items, the tree or the list's row put in the editor: the codes that are saved.
    Chosen m_chosen;
    // What 权限初始设置 read before the controls were built.
    struct Prepared {
        QDateTime now;
        std::optional<QList<DepartmentEntry>> departments;
    };
    std::optional<Prepared> m_prepared;
};

} // namespace delegation
