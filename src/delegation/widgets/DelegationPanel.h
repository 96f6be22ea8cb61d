#pragma once

#include "delegation/Delegation.h"

#include <QDateEdit>
#include <QDateTime>
#include <QObject>
#include <functional>

class QComboBox;
class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QWidget;

namespace platform {
class Database;
class MessageBox;
} // namespace platform

namespace delegation {

// A date picker with a calendar pop-up that keeps a time of day with its date: the user picks the date, the
// time stays as it was set.
class DTPicker : public QDateEdit {
public:
    explicit DTPicker(QWidget* parent = nullptr);
    QDateTime value() const { return m_value; }
    void setValue(const QDateTime& value);

private:
    QDateTime m_value;
};

// Fills a tree widget with department nodes in their order: items keyed by "$" and the code, collapsed.
void fillDepartmentTree(QTreeWidget& tree, const QList<DepartmentNode>& nodes, const QIcon& picture);

// The delegation panel (Picture6): the editor fields, the department tree, the delegation list and the three
// buttons, built into the panel it is given. The controls are built on first use (build()), not with the window:
// most sessions never open the panel, and its controls are a good part of the window's start-up. What
// 权限初始设置 prepares at start-up (the date, the department tree) is kept until then.
class DelegationPanel : public QObject {
    Q_OBJECT

public:
    struct Context {
        platform::Database& db;
        platform::MessageBox& messages;
        std::function<QString()> 工号; // the logged-in user's
        std::function<QDateTime()> now;
    };

    DelegationPanel(QWidget* panel, Context context);

    // Builds the controls, with what start-up prepared; once.
    void build();
    bool built() const { return Combo2 != nullptr; }

    // Forgets what one login left in the panel: the editor's fields and mode, the list, the open tree.
    void forget();

    void 权限初始设置();
    void 我的岗位();
    void LoadDelegations();

    void Combo4_Click();
    void Text3_Change();
    void Command5_Click();
    void TreeView1_DblClick();
    void MSFlexGrid2_Click();
    void Command1_Click();
    void Command3_Click();
    void Command2_Click();

    // The record ID of the list's current row, or nothing.
    std::optional<qint64> currentId() const;

    QComboBox* Combo4 = nullptr;
    QComboBox* Combo1 = nullptr;
    DTPicker* DTPicker1 = nullptr;
    DTPicker* DTPicker2 = nullptr;
    DTPicker* DTPicker3 = nullptr;
    QComboBox* Combo2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QPushButton* Command5 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QComboBox* Combo3 = nullptr;
    QTableWidget* MSFlexGrid2 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command2 = nullptr;

private:
    void setupControls();
    void LoadDepartmentTree();
    // A failed statement: what could not be done, and the driver's words.
    void showError(const QString& action, const QString& error);
    EditorFields editorFields() const;
    void writeRow(int row, const QStringList& cells, qint64 id);
    // Widens the columns to the texts of rows first to last.
    void fitColumns(int first, int last);
    void resetDates(const QDateTime& now);
    void showDepartmentTree(const QList<DepartmentEntry>& departments);

    QWidget* m_panel;
    Context m_context;
    // What 权限初始设置 read before the controls were built.
    struct Prepared {
        QDateTime now;
        std::optional<QList<DepartmentEntry>> departments;
    };
    std::optional<Prepared> m_prepared;
};

} // namespace delegation
