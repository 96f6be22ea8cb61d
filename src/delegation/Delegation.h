#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {
class Database;
}

namespace delegation {

// A coded value as the lists and the editor hold it: the code that is stored, and the text that shows it
// ("D01 财务部", "P01 经理【张三】").
struct CodedItem {
    QString code;
    QString text;

    friend bool operator==(const CodedItem&, const CodedItem&) = default;
};

// The kinds of document whose approval can be delegated, in the order the editor lists them.
const QStringList& delegationTypes();

// ---- The department tree ----

// One open department, with the parent its latest parent assignment names (empty: a top-level department).
struct DepartmentEntry {
    QString Code;
    QString Name;
    QString ParentCode;
};

// A node of the tree, in the order the nodes are added: depth first, siblings in 显示协调位置 order.
struct DepartmentNode {
    QString key;       // "$" and the code
    QString text;      // code, blank, name
    QString parentKey; // empty for a top-level node
    QString code;
};

// The statement behind loadDepartments, for the benchmark's query plan.
QString departmentQuery();

// The open departments, in 显示协调位置 order. Nothing on failure.
std::optional<QList<DepartmentEntry>> loadDepartments(const platform::Database& db, QString* error = nullptr);

// The tree of the departments reached from a top-level one. A department below a closed or missing parent, or in a
// loop of parents, is left out; a department listed twice is placed once, under the first parent listed. Takes
// time in proportion to the number of departments.
QList<DepartmentNode> buildDepartmentTree(const QList<DepartmentEntry>& departments);

// ---- The department and post lists ----

// The user's current posts' departments, one item per post ("D01 财务部").
std::optional<QList<CodedItem>> myDepartments(const platform::Database& db, const QString& 工号,
                                              QString* error = nullptr);
// The user's current posts in a department ("P01 经理").
std::optional<QList<CodedItem>> myPosts(const platform::Database& db, const QString& 工号,
                                        const QString& departmentCode, QString* error = nullptr);
// The open posts of a department with their holders ("P01 经理【张三】"), by post code.
std::optional<QList<CodedItem>> delegatePosts(const platform::Database& db, const QString& departmentCode,
                                              QString* error = nullptr);

// ---- The delegation list ----

inline constexpr int kListColumns = 9; // 序号, 部门, 岗位, three dates, 委托类型, 受委托部门, 受委托岗位

// A delegation as the list shows it. A department or post that is gone has neither code nor text; a delegate post
// that is gone shows "【】".
struct DelegationRow {
    CodedItem 部门;
    CodedItem 岗位;
    QDate 委托日期; // invalid when the record has none
    QDate 委托开始日期;
    QDate 委托结束日期;
    QString 委托类型;
    CodedItem 受委托部门;
    CodedItem 受委托岗位; // its text with the holder: "P01 经理【张三】"
    qint64 id = 0;

    // Columns 1 to 8 as the list shows them: the texts as read, the dates as listDate writes them.
    QStringList cells() const;
};

QString listDate(const QDateTime& value);
QString listDate(const QDate& day);

std::optional<QList<DelegationRow>> loadDelegations(const platform::Database& db, const QString& 工号,
                                                    QString* error = nullptr);

// ---- The editor ----

// The editor's fields as the panel holds them: departments and posts with their codes, which are what is stored.
struct EditorFields {
    CodedItem 部门;
    CodedItem 岗位;
    QDateTime 委托日期;
    QDateTime 开始日期;
    QDateTime 结束日期;
    QString 委托类型;
    CodedItem 受委托部门;
    CodedItem 受委托岗位;
};

enum class EditorField { None, Department, Post, StartDate, Type, DelegateDepartment, DelegatePost };

struct EditorCheck {
    QString message;                       // empty when the fields may be saved
    EditorField focus = EditorField::None; // where the focus goes; None for the delegate department
};

// The six checks before a save, in order; the first that fails decides. A department or post is chosen when it has
// a code.
EditorCheck checkEditor(const EditorFields& fields);

// What a save wrote, as the list shows it.
struct SavedDelegation {
    qint64 id = 0;
    QDateTime 委托日期;
    QDateTime 委托开始日期;
    QDateTime 委托结束日期;
    QString 委托类型;
};

enum class WriteResult { Written, Missing, Failed };

// Inserts a new delegation (id empty) or rewrites the record with that ID. Dates are stored as the delegation
// date and time, the first day from 00:00:00 and the last day to 23:59:59. A record that is gone is Missing.
WriteResult saveDelegation(platform::Database& db, const QString& 工号, const EditorFields& fields,
                           std::optional<qint64> id, SavedDelegation* saved, QString* error = nullptr);

// Ends a delegation now: its last day becomes the given time, to the second.
WriteResult endDelegation(platform::Database& db, qint64 id, const QDateTime& now, QDateTime* stored,
                          QString* error = nullptr);

} // namespace delegation
