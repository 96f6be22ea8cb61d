/*
 * Tests the delegation module against a fresh database that each test builds: it seeds tables with
 * SQL scripts or single inserts, calls the delegation functions, and compares their results as
 * text. The functions cover loading and building the department tree, the department and post
 * lists, loading, checking, saving and ending delegations, plus the DelegationList model. Helpers
 * in the anonymous namespace turn results into comparable string lists. outline renders a tree as
 * indented lines, and sortedTexts sorts lists that come back unordered. The private members read
 * and write 权限委托设置 directly, so what saveDelegation and endDelegation stored can be checked
 * without going through the code under test. Most tests are data-driven: a _data function adds
 * rows and the test function runs once per row, each time after init.
 */
#include "TestSupport.h"
#include "delegation/Delegation.h"
#include "delegation/DelegationList.h"

#include <QAbstractItemModelTester>
#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using delegation::DepartmentEntry;
using delegation::DepartmentNode;
using delegation::EditorField;
using delegation::EditorFields;
using delegation::WriteResult;

namespace {

// A small organisation for the lists, the delegation list and the editor.
//   D01 财务部, D02 行政部, D03 后勤部; D77 does not exist.
//   A001 张三: current posts P01 and P02 (both D01); has left P04 (D02).
//   A002 李四: has left P03, holds no current post.     A003 王五: current post P08, whose department is gone.
//   O'B1 欧布: current post P07 (D03).
//   D01's posts: P01 经理 and P02 会计 (张三), P05 出纳 (holder X999, not in 员工档案), P06 审计 (closed),
//   P09 文员 (no holder).
const QString kListsFixture = uR"(
INSERT INTO 员工档案 (工号, 姓名) VALUES ('A001', '张三');
INSERT INTO 员工档案 (工号, 姓名) VALUES ('A002', '李四');
INSERT INTO 员工档案 (工号, 姓名) VALUES ('A003', '王五');
INSERT INTO 员工档案 (工号, 姓名) VALUES ('O''B1', '欧布');
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D01', '财务部', 10);
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D02', '行政部', 20);
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D03', '后勤部', 30);
INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 工号, 终止日期) VALUES ('P09', '文员', 'D01', NULL, NULL);
INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 工号, 终止日期) VALUES ('P05', '出纳', 'D01', 'X999', NULL);
INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 工号, 终止日期)
    VALUES ('P06', '审计', 'D01', 'A003', '2023-01-01 00:00:00');
INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 工号, 终止日期) VALUES ('P02', '会计', 'D01', 'A001', NULL);
INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 工号, 终止日期) VALUES ('P01', '经理', 'D01', 'A001', NULL);
INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 工号, 终止日期) VALUES ('P03', '主任', 'D02', 'A002', NULL);
INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 工号, 终止日期) VALUES ('P04', '文书', 'D02', 'A001', NULL);
INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 工号, 终止日期) VALUES ('P07', '保管', 'D03', 'O''B1', NULL);
INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 工号, 终止日期) VALUES ('P08', '司机', 'D77', 'A003', NULL);
INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期) VALUES ('A001', 'P01', NULL);
INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期) VALUES ('A001', 'P02', NULL);
INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期) VALUES ('A001', 'P04', '2024-03-01 00:00:00');
INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期) VALUES ('A002', 'P03', '2024-01-01 00:00:00');
INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期) VALUES ('A003', 'P08', NULL);
INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期) VALUES ('O''B1', 'P07', NULL);
)"_s;

// Builds a local date-time from its parts; unspecified parts are zero, so at(2026, 5, 4) is
// midnight. The millisecond argument lets tests check that stored values are cut to the second,
// e.g. 45.999 s is expected back as 45 s.
QDateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms));
}

// A null QString, as written QString() in the data rows, becomes an invalid QVariant, which binds
// as SQL NULL. Any other text is bound as a string.
QVariant nullable(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// The tree as an outline: one line per node in the order added, indented two blanks per level.
QStringList outline(const QList<DepartmentNode>& nodes)
{
    // Maps each key already emitted to its level, so it serves both to find a parent's depth and
    // to detect a key placed twice.
    QHash<QString, int> depth;
    QStringList lines;
    for (const DepartmentNode& node : nodes) {
        int level = 0;
        // A child can only be placed after its parent. Otherwise the function returns a single
        // error line, so the QCOMPARE fails and prints which node was out of order.
        if (!node.parentKey.isEmpty()) {
            if (!depth.contains(node.parentKey))
                return {u"parent added after its child: "_s + node.key};
            // Level is one more than the parent's. For example, D01 is at level 0, D04 under it at
            // 1 giving "  D04 出纳科", and D07 under D04 at 2 giving four blanks.
            level = depth.value(node.parentKey) + 1;
        }
        // A department placed twice in the tree also turns the outline into an error line instead
        // of a duplicated entry.
        if (depth.contains(node.key))
            return {u"added twice: "_s + node.key};
        depth.insert(node.key, level);
        lines << QString(2 * level, u' ') + node.text;
    }
    return lines;
}

// A fully filled editor that passes every check.
EditorFields filledEditor()
{
    EditorFields fields;
    fields.部门 = {u"D01"_s, u"D01 财务部"_s};
    fields.岗位 = {u"P01"_s, u"P01 经理"_s};
    // The seconds and 250 ms on 委托日期 let saveNewThenAgain check that the stored value keeps the
    // second but drops the milliseconds (14:03:07).
    fields.委托日期 = at(2026, 5, 4, 14, 3, 7, 250);
    // The start has a time of day (9:30) and the end an earlier one (8:00) on a later day. Saving
    // replaces them with the first and last second of their days, so these times are not what gets
    // stored.
    fields.开始日期 = at(2026, 5, 5, 9, 30);
    fields.结束日期 = at(2026, 5, 10, 8, 0);
    fields.委托类型 = u"报销单审批"_s;
    fields.受委托部门 = {u"D02"_s, u"D02 行政部"_s};
    // The delegate post text carries the holder's name in 【】, the form delegatePosts produces for
    // this post in the fixture.
    fields.受委托岗位 = {u"P03"_s, u"P03 主任【李四】"_s};
    return fields;
}

// The texts of coded items, sorted (the lists come in no particular order); each text begins with its code.
QStringList sortedTexts(const QList<delegation::CodedItem>& items)
{
    QStringList texts;
    for (const delegation::CodedItem& item : items) {
        // Each item needs a non-empty code and a text that starts with that code and a blank. A
        // mismatch returns a single error line naming both, which fails the comparison.
        if (item.code.isEmpty() || !item.text.startsWith(item.code + u' '))
            return {u"code "_s + item.code + u" does not go with "_s + item.text};
        texts << item.text;
    }
    // Sorting only after the check keeps the comparison independent of query order; duplicates are
    // kept, so a department listed twice still shows twice.
    texts.sort();
    return texts;
}

} // namespace

// Registers EditorFields with the meta-type system so QTest::addColumn<EditorFields> and QFETCH
// can carry it in data rows.
Q_DECLARE_METATYPE(delegation::EditorFields)

class TestDelegation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before every test function and every data row, and cleanup after, so each
    // run starts with an empty, newly created database.
    void init();
    void cleanup();

    void departmentTree_data();
    void departmentTree();
    void nodeKeyAndText();
    void departmentWithTwoLatestParents();
    void delegationTypes();

    void myLists_data();
    void myLists();
    void delegatePosts_data();
    void delegatePosts();
    void delegationList_data();
    void delegationList();
    void listModel();

    void checkEditor_data();
    void checkEditor();
    void saveNewThenAgain();
    void recordGone_data();
    void recordGone();
    void endDelegation_data();
    void endDelegation();
    void databaseErrors();

private:
    // Runs a multi-statement script and shows the database's error text on failure. A failing
    // QVERIFY2 returns only from this helper, not from the calling test.
    void run(const QString& script);
    // The stored columns of one delegation record, as text (dates as stored).
    QStringList storedRecord(qint64 id);
    // Returns the number of rows in 权限委托设置, or -1 if the count cannot be read.
    int recordCount();
    // Inserts one record directly, bypassing saveDelegation. It returns the new ID, or 0 after a
    // warning when the insert fails.
    qint64 insertDelegation(const QString& 工号, const QStringList& values);

    // Owns the program directory holding the database; m_db is opened on it in init.
    std::unique_ptr<testing::ProgramDir> m_dir;
    std::unique_ptr<platform::Database> m_db;
};

void TestDelegation::init()
{
    // The directory must exist and hold a created database before openDatabase can open it.
    m_dir = std::make_unique<testing::ProgramDir>();
    m_dir->createDatabase();
    m_db = testing::openDatabase(*m_dir);
}

void TestDelegation::cleanup()
{
    // The database is closed before its directory is removed, which is why m_db is reset first.
    m_db.reset();
    m_dir.reset();
}

void TestDelegation::run(const QString& script)
{
    QString error;
    QVERIFY2(m_db->executeScript(script, &error), qPrintable(error));
}

QStringList TestDelegation::storedRecord(qint64 id)
{
    // Reads the whole row by its bound ID and then picks the named columns, so the list comes out
    // in a fixed order whatever the table's column order.
    platform::DbReader rows = m_db->read(u"SELECT * FROM 权限委托设置 WHERE ID = ?"_s, {id});
    QStringList values;
    // With no matching row the result is empty, which recordGone compares against an empty
    // QStringList to prove nothing was written in place of a removed ID.
    if (rows.next()) {
        for (const QString& column : {u"工号"_s, u"部门"_s, u"岗位"_s, u"委托日期"_s, u"委托开始日期"_s,
                                      u"委托结束日期"_s, u"委托类型"_s, u"受委托部门"_s, u"受委托岗位"_s}) {
            // A server gives its date-times typed; the embedded file keeps them as text of this form.
            const QVariant value = rows.value(column);
            // Either backend thus yields text such as "2026-05-04 14:03:07" for a date, and
            // rows.text is used for every other value.
            values << (value.metaType().id() == QMetaType::QDateTime
                           ? value.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s)
                           : rows.text(column));
        }
    }
    return values;
}

int TestDelegation::recordCount()
{
    platform::DbReader rows = m_db->read(u"SELECT COUNT(*) AS n FROM 权限委托设置"_s);
    // If the query yields no row the result is -1; if the count is not an integer, value_or also
    // gives -1.
    return rows.next() ? int(rows.integer(u"n"_s).value_or(-1)) : -1;
}

// values: 部门, 岗位, 委托日期, 委托开始日期, 委托结束日期, 委托类型, 受委托部门, 受委托岗位 (a null text is NULL).
qint64 TestDelegation::insertDelegation(const QString& 工号, const QStringList& values)
{
    // 工号 comes first, then the eight values in the column order of the statement. The values list
    // must hold exactly eight entries to fill the nine placeholders.
    QVariantList params{工号};
    for (const QString& value : values)
        params << nullable(value);
    QString error;
    const std::optional<qint64> id =
        m_db->insert(u"INSERT INTO 权限委托设置 (工号, 部门, 岗位, 委托日期, 委托开始日期, 委托结束日期, 委托类型, "
                     "受委托部门, 受委托岗位) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                     params, &error);
    if (!id)
        qWarning().noquote() << "cannot insert a delegation:" << error;
    // A failed insert yields 0, which callers reject with QVERIFY(id > 0).
    return id.value_or(0);
}

// ---- The department tree ----

void TestDelegation::departmentTree_data()
{
    // departments: "code name 显示协调位置", "closed" appended for a closed department.
    // parents: "code parent 起始日期" in the order inserted; "-" for a parent row without a parent code.
    QTest::addColumn<QStringList>("departments");
    // Each parent entry adds one row to 上级部门new, so a department may have several rows with
    // different start dates.
    QTest::addColumn<QStringList>("parents");
    // The expected outline, as produced by outline(): one line per department, indented two blanks
    // per level.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no department") << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("no parent row: top-level") << QStringList{u"D01 财务部 10"_s, u"D02 行政部 20"_s} << QStringList{}
                                              << QStringList{u"D01 财务部"_s, u"D02 行政部"_s};
    QTest::newRow("closed department not listed")
        << QStringList{u"D01 财务部 10"_s, u"D02 旧部 20 closed"_s, u"D03 行政部 30"_s} << QStringList{}
        << QStringList{u"D01 财务部"_s, u"D03 行政部"_s};
    // D02 is closed, so D03 under it and D04 under D03 go too, while D05 under the open D01 stays
    // at level 1.
    QTest::newRow("closed parent: the department and all below it out")
        << QStringList{u"D01 财务部 10"_s, u"D02 旧部 20 closed"_s, u"D03 会计科 30"_s, u"D04 票据组 40"_s,
                       u"D05 出纳科 50"_s}
        << QStringList{u"D03 D02 2020-01-01"_s, u"D04 D03 2020-01-01"_s, u"D05 D01 2020-01-01"_s}
        << QStringList{u"D01 财务部"_s, u"  D05 出纳科"_s};
    // D03 names D09, which is not a department, so D03 and its child D04 are left out.
    QTest::newRow("missing parent: the department and all below it out")
        << QStringList{u"D01 财务部 10"_s, u"D03 会计科 30"_s, u"D04 票据组 40"_s}
        << QStringList{u"D03 D09 2020-01-01"_s, u"D04 D03 2020-01-01"_s} << QStringList{u"D01 财务部"_s};
    // Parent codes are matched case-sensitively: "d01" finds no department, so D02 is treated as
    // having a missing parent.
    QTest::newRow("parent code differing in case is missing")
        << QStringList{u"D01 财务部 10"_s, u"D02 会计科 20"_s} << QStringList{u"D02 d01 2020-01-01"_s}
        << QStringList{u"D01 财务部"_s};
    // D03 has rows under D02 (2024-06-01) and D01 (2020-01-01). The later date wins, and D04
    // follows D03 under D02.
    QTest::newRow("moved: only under the latest parent, with its subtree")
        << QStringList{u"D01 财务部 10"_s, u"D02 行政部 20"_s, u"D03 会计科 30"_s, u"D04 票据组 40"_s}
        << QStringList{u"D03 D02 2024-06-01"_s, u"D03 D01 2020-01-01"_s, u"D04 D03 2020-01-01"_s}
        << QStringList{u"D01 财务部"_s, u"D02 行政部"_s, u"  D03 会计科"_s, u"    D04 票据组"_s};
    // The latest row is chosen by date alone, not against today, so a parent starting in 2999 is
    // already in effect.
    QTest::newRow("moved with a future date: already under the new parent")
        << QStringList{u"D01 财务部 10"_s, u"D02 行政部 20"_s, u"D03 会计科 30"_s}
        << QStringList{u"D03 D01 2020-01-01"_s, u"D03 D02 2999-01-01"_s}
        << QStringList{u"D01 财务部"_s, u"D02 行政部"_s, u"  D03 会计科"_s};
    // The latest row for D02 has a NULL parent, so it overrides the older row under D01 and puts
    // D02 at the top level.
    QTest::newRow("latest row without a parent code: top-level")
        << QStringList{u"D01 财务部 10"_s, u"D02 会计科 20"_s}
        << QStringList{u"D02 D01 2020-01-01"_s, u"D02 - 2024-01-01"_s} << QStringList{u"D01 财务部"_s, u"D02 会计科"_s};
    // D02 and D03 name each other, D04 hangs below that loop, and D05 names itself. None of them
    // reaches the top level, so only D01 remains.
    QTest::newRow("loop of parents left out")
        << QStringList{u"D01 财务部 10"_s, u"D02 甲科 20"_s, u"D03 乙科 30"_s, u"D04 丙组 40"_s, u"D05 自身 50"_s}
        << QStringList{u"D02 D03 2020-01-01"_s, u"D03 D02 2020-01-01"_s, u"D04 D02 2020-01-01"_s,
                       u"D05 D05 2020-01-01"_s}
        << QStringList{u"D01 财务部"_s};
    // Siblings are ordered by 显示协调位置: at the top level D02 (10) comes before D01 (30); under D01,
    // D04 (5) before D03 (20); under D04, D07 (45) before D06 (50). Depth-first means D04's
    // children come before its sibling D03.
    QTest::newRow("depth first, siblings by 显示协调位置")
        << QStringList{u"D01 财务部 30"_s, u"D02 行政部 10"_s, u"D03 会计科 20"_s, u"D04 出纳科 5"_s,
                       u"D05 档案室 40"_s, u"D06 票据组 50"_s, u"D07 核算组 45"_s}
        << QStringList{u"D03 D01 2020-01-01"_s, u"D04 D01 2020-01-01"_s, u"D05 D02 2020-01-01"_s,
                       u"D06 D04 2020-01-01"_s, u"D07 D04 2020-01-01"_s}
        << QStringList{u"D02 行政部"_s,     u"  D05 档案室"_s,   u"D01 财务部"_s,  u"  D04 出纳科"_s,
                       u"    D07 核算组"_s, u"    D06 票据组"_s, u"  D03 会计科"_s};
}

void TestDelegation::departmentTree()
{
    QFETCH(QStringList, departments);
    QFETCH(QStringList, parents);
    QFETCH(QStringList, expected);

    // Each department entry splits on blanks into code, name and position. Any fourth word marks
    // it closed by giving it a 终止日期 of 2023-12-31.
    for (const QString& department : departments) {
        const QStringList parts = department.split(u' ');
        QVERIFY(m_db->execute(u"INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置, 终止日期) "
                              "VALUES (?, ?, ?, ?)"_s,
                              {parts.at(0), parts.at(1), parts.at(2).toInt(),
                               parts.size() > 3 ? QVariant(u"2023-12-31 00:00:00"_s) : QVariant()}));
    }
    for (const QString& parent : parents) {
        const QStringList parts = parent.split(u' ');
        // "-" binds a NULL parent code, and the date gets " 00:00:00" appended to match the stored
        // date-time form.
        QVERIFY(m_db->execute(u"INSERT INTO 上级部门new (职能部门编号, 上级部门编号, 起始日期) VALUES (?, ?, ?)"_s,
                              {parts.at(0), parts.at(1) == u"-" ? QVariant() : QVariant(parts.at(1)),
                               QString(parts.at(2) + u" 00:00:00"_s)}));
    }

    QString error;
    // loadDepartments reads the flat entries, buildDepartmentTree orders and nests them, and
    // outline renders the result for comparison.
    const std::optional<QList<DepartmentEntry>> entries = delegation::loadDepartments(*m_db, &error);
    QVERIFY2(entries, qPrintable(error));
    QCOMPARE(outline(delegation::buildDepartmentTree(*entries)), expected);
}

void TestDelegation::nodeKeyAndText()
{
    run(uR"(
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D01', '财务部', 10);
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D02', '会计科', 20);
INSERT INTO 上级部门new (职能部门编号, 上级部门编号, 起始日期) VALUES ('D02', 'D01', '2020-01-01 00:00:00');
)"_s);
    const std::optional<QList<DepartmentEntry>> entries = delegation::loadDepartments(*m_db);
    QVERIFY(entries);
    const QList<DepartmentNode> nodes = delegation::buildDepartmentTree(*entries);
    QCOMPARE(nodes.size(), 2);
    // Node keys are the department code prefixed with "$". parentKey holds the parent's key, or a
    // null string at the top level.
    QCOMPARE(nodes.at(0).key, u"$D01"_s);
    QCOMPARE(nodes.at(0).text, u"D01 财务部"_s);
    QCOMPARE(nodes.at(0).parentKey, QString());
    QCOMPARE(nodes.at(1).key, u"$D02"_s);
    QCOMPARE(nodes.at(1).text, u"D02 会计科"_s);
    QCOMPARE(nodes.at(1).parentKey, u"$D01"_s);
}

void TestDelegation::departmentWithTwoLatestParents()
{
    // D03 has two parent rows on its latest date (and an older one): the query lists it twice.
    run(uR"(
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D01', '财务部', 10);
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D02', '行政部', 20);
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D03', '会计科', 30);
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D04', '票据组', 40);
INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D05', '档案室', 50);
INSERT INTO 上级部门new (职能部门编号, 上级部门编号, 起始日期) VALUES ('D03', 'D01', '2020-01-01 00:00:00');
INSERT INTO 上级部门new (职能部门编号, 上级部门编号, 起始日期) VALUES ('D03', 'D02', '2024-01-01 00:00:00');
INSERT INTO 上级部门new (职能部门编号, 上级部门编号, 起始日期) VALUES ('D03', 'D01', '2024-01-01 00:00:00');
INSERT INTO 上级部门new (职能部门编号, 上级部门编号, 起始日期) VALUES ('D04', 'D03', '2020-01-01 00:00:00');
)"_s);
    const std::optional<QList<DepartmentEntry>> entries = delegation::loadDepartments(*m_db);
    QVERIFY(entries);
    // Five departments give six entries because D03 appears once per parent row on its latest
    // date.
    QCOMPARE(entries->size(), 6);
    // The test expects D03's two entries at positions 2 and 3 of the loaded list.
    const qsizetype first = 2;
    QCOMPARE(entries->at(first).Code, u"D03"_s);
    QCOMPARE(entries->at(first + 1).Code, u"D03"_s);
    QCOMPARE((QSet<QString>{entries->at(first).ParentCode, entries->at(first + 1).ParentCode}),
             (QSet<QString>{u"D01"_s, u"D02"_s}));

    // Placed once, under the parent listed first, whichever that is; the rest of the tree is still built.
    for (bool swapped : {false, true}) {
        QList<DepartmentEntry> list = *entries;
        if (swapped)
            list.swapItemsAt(first, first + 1);
        // With D01 listed first, D03 and its child D04 sit under D01; otherwise they sit under
        // D02. D05 stays at the top level either way.
        const QStringList expected =
            list.at(first).ParentCode == u"D01"
                ? QStringList{u"D01 财务部"_s, u"  D03 会计科"_s, u"    D04 票据组"_s, u"D02 行政部"_s, u"D05 档案室"_s}
                : QStringList{u"D01 财务部"_s, u"D02 行政部"_s, u"  D03 会计科"_s, u"    D04 票据组"_s,
                              u"D05 档案室"_s};
        QCOMPARE(outline(delegation::buildDepartmentTree(list)), expected);
    }
}

void TestDelegation::delegationTypes()
{
    const QStringList& types = delegation::delegationTypes();
    // The type list is fixed: 15 entries with known first and last.
    QCOMPARE(types.size(), 15);
    QCOMPARE(types.first(), u"行政办公"_s);
    QCOMPARE(types.last(), u"投诉处理"_s);
    // Equal set and list sizes show that no type is repeated.
    QCOMPARE(QSet<QString>(types.cbegin(), types.cend()).size(), types.size());
}

// ---- The department and post lists ----

void TestDelegation::myLists_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QStringList>("departments"); // sorted: the lists come in no particular order
    QTest::addColumn<QStringList>("posts");

    // A001 holds two current posts in D01, so myDepartments lists D01 once per post rather than
    // once per department.
    QTest::newRow("two posts in one department: listed twice")
        << u"A001"_s << u"D01"_s << QStringList{u"D01 财务部"_s, u"D01 财务部"_s}
        << QStringList{u"P01 经理"_s, u"P02 会计"_s};
    // D02's only post for A001 is P04, which has a 离岗日期, so myPosts finds nothing there; the
    // department list is the same as in the row above.
    QTest::newRow("a post he has left is not listed")
        << u"A001"_s << u"D02"_s << QStringList{u"D01 财务部"_s, u"D01 财务部"_s} << QStringList{};
    QTest::newRow("no current post") << u"A002"_s << u"D02"_s << QStringList{} << QStringList{};
    // P08 is a current post, but its department D77 is not in 职能部门新, so neither list shows it.
    QTest::newRow("post of a department that is gone") << u"A003"_s << u"D77"_s << QStringList{} << QStringList{};
    // The quote in "O'B1" only works if the number is bound as a parameter and not pasted into the
    // SQL.
    QTest::newRow("number with a quote") << u"O'B1"_s << u"D03"_s << QStringList{u"D03 后勤部"_s}
                                         << QStringList{u"P07 保管"_s};
    // This number matches nobody, so both lists are empty rather than listing every row.
    QTest::newRow("number that would break a quoted statement")
        << u"A001' OR '1'='1"_s << u"D01"_s << QStringList{} << QStringList{};
}

void TestDelegation::myLists()
{
    QFETCH(QString, number);
    QFETCH(QString, department);
    QFETCH(QStringList, departments);
    QFETCH(QStringList, posts);
    // The fixture is loaded for every row because init has just created an empty database.
    run(kListsFixture);

    QString error;
    std::optional<QList<delegation::CodedItem>> found = delegation::myDepartments(*m_db, number, &error);
    QVERIFY2(found, qPrintable(error));
    QCOMPARE(sortedTexts(*found), departments);

    found = delegation::myPosts(*m_db, number, department, &error);
    QVERIFY2(found, qPrintable(error));
    QCOMPARE(sortedTexts(*found), posts);
}

void TestDelegation::delegatePosts_data()
{
    QTest::addColumn<QString>("department");
    QTest::addColumn<QStringList>("posts"); // in the order listed

    // Closed P06 left out; no holder and a holder not in 员工档案 both show "【】"; by post code.
    QTest::newRow("D01") << u"D01"_s
                         << QStringList{u"P01 经理【张三】"_s, u"P02 会计【张三】"_s, u"P05 出纳【】"_s,
                                        u"P09 文员【】"_s};
    // 李四 and 张三 have left P03 and P04 per 岗位员工new, yet they are still shown. The name follows the
    // 工号 in 岗位信息new looked up in 员工档案.
    QTest::newRow("D02") << u"D02"_s << QStringList{u"P03 主任【李四】"_s, u"P04 文书【张三】"_s};
    QTest::newRow("department without posts") << u"D09"_s << QStringList{};
    // A code containing quotes matches no department and lists nothing.
    QTest::newRow("department code with a quote") << u"D01' OR '1'='1"_s << QStringList{};
}

void TestDelegation::delegatePosts()
{
    QFETCH(QString, department);
    QFETCH(QStringList, posts);
    run(kListsFixture);

    QString error;
    const std::optional<QList<delegation::CodedItem>> found = delegation::delegatePosts(*m_db, department, &error);
    QVERIFY2(found, qPrintable(error));
    QStringList texts;
    for (const delegation::CodedItem& item : *found) {
        // Unlike sortedTexts, this keeps the query's order, since the posts are expected sorted by
        // post code.
        QVERIFY2(item.text.startsWith(item.code + u' '), qPrintable(item.code + u" / "_s + item.text));
        texts << item.text;
    }
    QCOMPARE(texts, posts);
}

// ---- The delegation list ----

void TestDelegation::delegationList_data()
{
    // Its delegation is stored for owner and the list is loaded for number, so different values
    // test that only the number's own records are listed.
    QTest::addColumn<QString>("owner");      // whose delegation is stored; empty: none
    QTest::addColumn<QString>("number");     // whose list is loaded
    QTest::addColumn<QStringList>("record"); // 部门 … 受委托岗位 as stored; a null text is NULL
    QTest::addColumn<QStringList>("cells");  // columns 1 to 8; empty: not listed
    QTest::addColumn<QStringList>("codes"); // of 部门, 岗位, 受委托部门, 受委托岗位: empty where it is gone

    const QStringList full{u"D01"_s,
                           u"P01"_s,
                           u"2026-05-04 14:03:07"_s,
                           u"2026-05-05 00:00:00"_s,
                           u"2026-12-31 23:59:59"_s,
                           u"报销单审批"_s,
                           u"D02"_s,
                           u"P03"_s};
    // Displayed cells: codes are replaced by the looked-up "code name" texts, the delegate post
    // adds its holder in 【】, and dates show only the day.
    const QStringList fullCells{u"D01 财务部"_s, u"P01 经理"_s,   u"2026-05-04"_s, u"2026-05-05"_s,
                                u"2026-12-31"_s, u"报销单审批"_s, u"D02 行政部"_s, u"P03 主任【李四】"_s};
    const QStringList fullCodes{u"D01"_s, u"P01"_s, u"D02"_s, u"P03"_s};
    // Returns a copy of list with one entry replaced. The record, cells and codes use different
    // indexes: 受委托岗位 is 7 in the record and cells but 3 in codes.
    const auto with = [](QStringList list, qsizetype index, const QString& value) {
        list[index] = value;
        return list;
    };

    QTest::newRow("no delegation") << QString() << u"A001"_s << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("all found") << u"A001"_s << u"A001"_s << full << fullCells << fullCodes;
    QTest::newRow("delegate post without holder")
        << u"A001"_s << u"A001"_s << with(full, 7, u"P09"_s) << with(fullCells, 7, u"P09 文员【】"_s)
        << with(fullCodes, 3, u"P09"_s);
    QTest::newRow("holder not in 员工档案") << u"A001"_s << u"A001"_s << with(full, 7, u"P05"_s)
                                            << with(fullCells, 7, u"P05 出纳【】"_s) << with(fullCodes, 3, u"P05"_s);
    // A delegate post that no longer exists still shows "【】" while its code is empty. A missing
    // department or post in the rows below shows an empty cell instead.
    QTest::newRow("delegate post gone") << u"A001"_s << u"A001"_s << with(full, 7, u"P99"_s)
                                        << with(fullCells, 7, u"【】"_s) << with(fullCodes, 3, QString());
    QTest::newRow("department gone") << u"A001"_s << u"A001"_s << with(full, 0, u"D77"_s)
                                     << with(fullCells, 0, QString()) << with(fullCodes, 0, QString());
    QTest::newRow("post gone") << u"A001"_s << u"A001"_s << with(full, 1, u"P99"_s) << with(fullCells, 1, QString())
                               << with(fullCodes, 1, QString());
    // The delegate department is index 6 in the record and cells but index 2 in codes.
    QTest::newRow("delegate department gone") << u"A001"_s << u"A001"_s << with(full, 6, u"D77"_s)
                                              << with(fullCells, 6, QString()) << with(fullCodes, 2, QString());
    // NULL in all three date columns gives empty date cells while every code is still found.
    QStringList nullDates = full;
    QStringList emptyDateCells = fullCells;
    for (qsizetype i : {2, 3, 4}) {
        nullDates[i] = QString();
        emptyDateCells[i] = QString();
    }
    QTest::newRow("null dates") << u"A001"_s << u"A001"_s << nullDates << emptyDateCells << fullCodes;
    // A002's delegation is stored, but the list is loaded for A001, so nothing is listed.
    QTest::newRow("another user's delegation") << u"A002"_s << u"A001"_s << full << QStringList{} << QStringList{};
    QTest::newRow("number with a quote") << u"O'B1"_s << u"O'B1"_s << full << fullCells << fullCodes;
    // A record exists, but this number matches no 工号, so the list stays empty instead of returning
    // everything.
    QTest::newRow("number that would break a quoted statement")
        << u"A001"_s << u"x' OR '1'='1"_s << full << QStringList{} << QStringList{};
}

void TestDelegation::delegationList()
{
    QFETCH(QString, owner);
    QFETCH(QString, number);
    QFETCH(QStringList, record);
    QFETCH(QStringList, cells);
    QFETCH(QStringList, codes);
    run(kListsFixture);
    // No record is stored when owner is empty; id 0 then stands for no record.
    const qint64 id = owner.isEmpty() ? 0 : insertDelegation(owner, record);
    QVERIFY(owner.isEmpty() || id > 0);

    QString error;
    const std::optional<QList<delegation::DelegationRow>> rows = delegation::loadDelegations(*m_db, number, &error);
    QVERIFY2(rows, qPrintable(error));
    if (cells.isEmpty()) {
        QCOMPARE(rows->size(), 0);
        return;
    }
    QCOMPARE(rows->size(), 1);
    const delegation::DelegationRow& row = rows->first();
    // cells() holds columns 1 to 8, without the row number that the model puts in column 0.
    QCOMPARE(row.cells(), cells);
    QCOMPARE((QStringList{row.部门.code, row.岗位.code, row.受委托部门.code, row.受委托岗位.code}), codes);
    // The row carries the record's database ID, needed later to save or end that record.
    QCOMPARE(row.id, id);
}

// The list's model: a row per delegation, numbered from 1, each cell on one line and the dates as the list writes
// them, the row's values kept as read; what is added, changed and ended is told to the views as a model must tell it
// (QAbstractItemModelTester checks every change).
void TestDelegation::listModel()
{
    delegation::DelegationList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The end date is invalid and the delegate department text contains "\r\n", to check how the
    // model shows both.
    const delegation::DelegationRow first{{u"D01"_s, u"D01 财务部"_s},
                                          {u"P01"_s, u"P01 经理"_s},
                                          QDate(2026, 5, 4),
                                          QDate(2026, 5, 5),
                                          QDate(),
                                          u"报销单审批"_s,
                                          {u"D02"_s, u"D02 行政\r\n办公室"_s},
                                          {u"P03"_s, u"P03 主任【李四】"_s},
                                          7};
    // Collects the display text of every column of one row, row number included.
    const auto shown = [&list](int row) {
        QStringList cells;
        for (int column = 0; column < list.columnCount(); ++column)
            cells << list.index(row, column).data().toString();
        return cells;
    };

    list.setRows({first});
    QCOMPARE(list.columnCount(), delegation::kListColumns);
    // Column 0 shows the 1-based position, the invalid end date shows as an empty cell, and "\r\n"
    // becomes a single blank so the cell stays on one line.
    QCOMPARE(shown(0), (QStringList{u"1"_s, u"D01 财务部"_s, u"P01 经理"_s, u"2026-05-04"_s, u"2026-05-05"_s, QString(),
                                    u"报销单审批"_s, u"D02 行政 办公室"_s, u"P03 主任【李四】"_s}));
    // at() returns the row as stored, with the line break still in the text.
    QCOMPARE(list.at(0).受委托部门, (delegation::CodedItem{u"D02"_s, u"D02 行政\r\n办公室"_s}));
    QCOMPARE(list.headerData(8, Qt::Horizontal).toString(), u"受委托岗位"_s);

    delegation::DelegationRow second = first;
    second.id = 8;
    second.委托类型 = u"合同审批"_s;
    // append returns the index of the new row, here 1, which displays as number 2.
    QCOMPARE(list.append(second), 1);
    QCOMPARE(shown(1).first(), u"2"_s);
    QCOMPARE(list.at(1).id, 8);

    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    // Changing the end date is reported as one dataChanged on column 5 of that row only.
    list.setEndDate(0, QDate(2026, 5, 20));
    QCOMPARE(shown(0).at(5), u"2026-05-20"_s);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), list.index(0, 5));
    // replace swaps the whole row. The number stays "2" because it comes from the position, not
    // the row's id, and one more dataChanged is emitted.
    list.replace(1, first);
    QCOMPARE(shown(1).at(6), u"报销单审批"_s);
    QCOMPARE(shown(1).first(), u"2"_s);
    QCOMPARE(changed.size(), 2);

    list.clear();
    QCOMPARE(list.rowCount(), 0);
}

// ---- The editor ----

void TestDelegation::checkEditor_data()
{
    QTest::addColumn<EditorFields>("fields");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");

    // Each row starts from a fully valid editor, applies one change, and stores the expected
    // message and focus, the focus as an int for the data column.
    const auto row = [](const char* name, const std::function<void(EditorFields&)>& change, const QString& message,
                        EditorField focus) {
        EditorFields fields = filledEditor();
        change(fields);
        QTest::newRow(name) << fields << message << int(focus);
    };
    // A start at 10:00 for the rows that compare start and end on the same day.
    const QDateTime first = at(2026, 5, 5, 10, 0, 0);

    // Fields are checked in a fixed order (部门, 岗位, dates, 委托类型, 受委托部门, 受委托岗位) and only the first
    // failure is reported, which is why later rows break two fields at once.
    row(
        "all filled", [](EditorFields&) {}, QString(), EditorField::None);
    row(
        "department empty, everything else too", [](EditorFields& f) { f = EditorFields(); }, u"请选择部门！"_s,
        EditorField::Department);
    row(
        "post empty, dates reversed",
        [](EditorFields& f) {
            f.岗位 = {};
            std::swap(f.开始日期, f.结束日期);
        },
        u"请选择岗位！"_s, EditorField::Post);
    row(
        "last day before the first, type empty",
        [](EditorFields& f) {
            std::swap(f.开始日期, f.结束日期);
            f.委托类型.clear();
        },
        u"结束日期必须大于等于开始日期！"_s, EditorField::StartDate);
    // Ending at 09:59:59 on the start day fails, so the check compares full date-times, not just
    // days.
    row(
        "same day, last time of day one second earlier",
        [first](EditorFields& f) {
            f.开始日期 = first;
            f.结束日期 = first.addSecs(-1);
        },
        u"结束日期必须大于等于开始日期！"_s, EditorField::StartDate);
    // Equal start and end pass, as the message says 大于等于.
    row(
        "same date and time passes",
        [first](EditorFields& f) {
            f.开始日期 = first;
            f.结束日期 = first;
        },
        QString(), EditorField::None);
    row(
        "type empty, delegate department empty",
        [](EditorFields& f) {
            f.委托类型.clear();
            f.受委托部门 = {};
        },
        u"请选择委托类型！"_s, EditorField::Type);
    // An empty 受委托部门 reports its message but asks for no focus change (EditorField::None).
    row(
        "delegate department empty, delegate post empty: focus not moved",
        [](EditorFields& f) {
            f.受委托部门 = {};
            f.受委托岗位 = {};
        },
        u"请选择受委托部门！"_s, EditorField::None);
    row(
        "delegate post empty", [](EditorFields& f) { f.受委托岗位 = {}; }, u"请选择受委托岗位！"_s,
        EditorField::DelegatePost);
    // A list row's post that is gone shows "【】" but has no code: nothing to save.
    row(
        "delegate post gone: a text without a code",
        [](EditorFields& f) {
            f.受委托岗位 = {QString(), u"【】"_s};
        },
        u"请选择受委托岗位！"_s, EditorField::DelegatePost);
    // A code and type of one blank count as filled; the check only looks for empty values.
    row(
        "codes of blanks pass",
        [](EditorFields& f) {
            f.部门 = f.岗位 = f.受委托部门 = f.受委托岗位 = {u" "_s, u" "_s};
            f.委托类型 = u" "_s;
        },
        QString(), EditorField::None);
}

void TestDelegation::checkEditor()
{
    QFETCH(EditorFields, fields);
    QFETCH(QString, message);
    QFETCH(int, focus);
    const delegation::EditorCheck check = delegation::checkEditor(fields);
    QCOMPARE(check.message, message);
    // The focus enum is compared as int to match the data column.
    QCOMPARE(int(check.focus), focus);
}

void TestDelegation::saveNewThenAgain()
{
    run(kListsFixture);
    EditorFields fields = filledEditor();

    delegation::SavedDelegation saved;
    QString error;
    // std::nullopt as the ID means a new record. On success, saved receives the ID and the
    // date-times as actually stored.
    QCOMPARE(delegation::saveDelegation(*m_db, u"A001"_s, fields, std::nullopt, &saved, &error), WriteResult::Written);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(saved.id > 0);
    // The 250 ms of 委托日期 are dropped, while the seconds are kept.
    QCOMPARE(saved.委托日期, at(2026, 5, 4, 14, 3, 7));
    QCOMPARE(saved.委托开始日期, at(2026, 5, 5, 0, 0, 0));
    QCOMPARE(saved.委托结束日期, at(2026, 5, 10, 23, 59, 59));
    QCOMPARE(saved.委托类型, u"报销单审批"_s);
    // The delegation date to the second, the first day from its first second, the last day to its last; codes only.
    QCOMPARE(storedRecord(saved.id),
             (QStringList{u"A001"_s, u"D01"_s, u"P01"_s, u"2026-05-04 14:03:07"_s, u"2026-05-05 00:00:00"_s,
                          u"2026-05-10 23:59:59"_s, u"报销单审批"_s, u"D02"_s, u"P03"_s}));

    // Saving again with its ID rewrites the same record: unchanged, then changed.
    delegation::SavedDelegation again;
    // Passing saved.id rewrites that record even when nothing changed, and reports the same ID
    // back.
    QCOMPARE(delegation::saveDelegation(*m_db, u"A001"_s, fields, saved.id, &again, &error), WriteResult::Written);
    QCOMPARE(again.id, saved.id);
    fields.委托类型 = u"合同审批"_s;
    fields.结束日期 = at(2026, 6, 30, 12, 0);
    // A delegate post without a holder can be saved; only its code P09 is stored.
    fields.受委托岗位 = {u"P09"_s, u"P09 文员【】"_s};
    QCOMPARE(delegation::saveDelegation(*m_db, u"A001"_s, fields, saved.id, &again, &error), WriteResult::Written);
    QCOMPARE(again.id, saved.id);
    // Still one record, so saving with an ID updates and never inserts.
    QCOMPARE(recordCount(), 1);
    QCOMPARE(storedRecord(saved.id),
             (QStringList{u"A001"_s, u"D01"_s, u"P01"_s, u"2026-05-04 14:03:07"_s, u"2026-05-05 00:00:00"_s,
                          u"2026-06-30 23:59:59"_s, u"合同审批"_s, u"D02"_s, u"P09"_s}));

    // The list shows the saved record.
    const std::optional<QList<delegation::DelegationRow>> rows = delegation::loadDelegations(*m_db, u"A001"_s);
    QVERIFY(rows);
    QCOMPARE(rows->size(), 1);
    QCOMPARE(rows->first().id, saved.id);
    QCOMPARE(rows->first().cells(), (QStringList{u"D01 财务部"_s, u"P01 经理"_s, u"2026-05-04"_s, u"2026-05-05"_s,
                                                 u"2026-06-30"_s, u"合同审批"_s, u"D02 行政部"_s, u"P09 文员【】"_s}));
    QCOMPARE(rows->first().受委托岗位, (delegation::CodedItem{u"P09"_s, u"P09 文员【】"_s}));
}

void TestDelegation::recordGone_data()
{
    QTest::addColumn<bool>("end"); // end the record rather than save it
    QTest::newRow("save") << false;
    QTest::newRow("end") << true;
}

void TestDelegation::recordGone()
{
    QFETCH(bool, end);
    const QStringList other{
        u"D02"_s, u"P03"_s, u"2026-01-01 08:00:00"_s, u"2026-01-02 00:00:00"_s, u"2026-01-31 23:59:59"_s, u"合同审批"_s,
        u"D01"_s, u"P01"_s};
    // Two records are stored and one is deleted, so its ID no longer exists; the A002 record must
    // come through untouched.
    const qint64 kept = insertDelegation(u"A002"_s, other);
    const qint64 gone = insertDelegation(u"A001"_s, other);
    QVERIFY(kept > 0 && gone > 0);
    QVERIFY(m_db->execute(u"DELETE FROM 权限委托设置 WHERE ID = ?"_s, {gone}));
    const QStringList keptBefore = storedRecord(kept);

    delegation::SavedDelegation saved;
    QDateTime stored;
    // Ending or saving by an ID that no longer exists reports Missing instead of creating a
    // record.
    const WriteResult result = end ? delegation::endDelegation(*m_db, gone, at(2026, 5, 4, 16, 20, 45), &stored)
                                   : delegation::saveDelegation(*m_db, u"A001"_s, filledEditor(), gone, &saved);
    QCOMPARE(result, WriteResult::Missing);
    // Nothing written: no record in its place, the other one untouched, nothing handed back.
    QCOMPARE(recordCount(), 1);
    QCOMPARE(storedRecord(gone), QStringList());
    QCOMPARE(storedRecord(kept), keptBefore);
    // Neither output was filled: saved.id stays 0 and stored stays invalid.
    QCOMPARE(saved.id, 0);
    QVERIFY(!stored.isValid());
}

void TestDelegation::endDelegation_data()
{
    QTest::addColumn<QString>("firstDay");
    // The listed cells 2 to 4 after ending: 委托日期, the first day and the new last day.
    QTest::addColumn<QStringList>("listedDates"); // columns 3 to 5 after the end

    QTest::newRow("running delegation") << u"2026-05-01 00:00:00"_s
                                        << QStringList{u"2026-04-30"_s, u"2026-05-01"_s, u"2026-05-04"_s};
    // Nothing checks that the delegation has begun: its last day becomes earlier than its first.
    QTest::newRow("future delegation") << u"2026-09-01 00:00:00"_s
                                       << QStringList{u"2026-04-30"_s, u"2026-09-01"_s, u"2026-05-04"_s};
}

void TestDelegation::endDelegation()
{
    QFETCH(QString, firstDay);
    QFETCH(QStringList, listedDates);
    run(kListsFixture);
    const QStringList record{
        u"D01"_s, u"P01"_s, u"2026-04-30 11:00:00"_s, firstDay, u"2026-12-31 23:59:59"_s, u"报销单审批"_s,
        u"D02"_s, u"P03"_s};
    const qint64 id = insertDelegation(u"A001"_s, record);
    QVERIFY(id > 0);

    QDateTime stored;
    QString error;
    // The end time carries 999 ms to show it is cut to the second, not rounded up.
    QCOMPARE(delegation::endDelegation(*m_db, id, at(2026, 5, 4, 16, 20, 45, 999), &stored, &error),
             WriteResult::Written);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // To the second, not rounded; only the last day changes.
    QCOMPARE(stored, at(2026, 5, 4, 16, 20, 45));
    // The stored row begins with 工号, so index 5 of expected is 委托结束日期, the only column
    // endDelegation changes.
    QStringList expected = QStringList{u"A001"_s} + record;
    expected[5] = u"2026-05-04 16:20:45"_s;
    QCOMPARE(storedRecord(id), expected);

    const std::optional<QList<delegation::DelegationRow>> rows = delegation::loadDelegations(*m_db, u"A001"_s);
    QVERIFY(rows);
    QCOMPARE(rows->size(), 1);
    // mid(2, 3) takes the three date cells.
    QCOMPARE(rows->first().cells().mid(2, 3), listedDates);
}

void TestDelegation::databaseErrors()
{
    run(kListsFixture);
    const QString day = u"2026-04-01 00:00:00"_s; // a server's date column takes nothing else
    // The codes are placeholders; only the record's existence is needed for the failures below.
    const qint64 id = insertDelegation(u"A001"_s, {u"x"_s, u"x"_s, day, day, day, u"x"_s, u"x"_s, u"x"_s});
    QVERIFY(id > 0);
    // The tables are dropped after the record is stored, so each following call fails inside its
    // query.
    run(u"DROP TABLE 上级部门new; DROP TABLE 岗位员工new; DROP TABLE 员工档案; DROP TABLE 权限委托设置;"_s);

    QString error;
    // Each failure returns no result and an error text naming the missing table. loadDepartments
    // reaches 上级部门new, the two "my" lists 岗位员工new, delegatePosts 员工档案, and loadDelegations 权限委托设置.
    QVERIFY(!delegation::loadDepartments(*m_db, &error));
    QVERIFY2(error.contains(u"上级部门new"_s), qPrintable(error));
    error.clear();
    QVERIFY(!delegation::myDepartments(*m_db, u"A001"_s, &error));
    QVERIFY2(error.contains(u"岗位员工new"_s), qPrintable(error));
    error.clear();
    QVERIFY(!delegation::myPosts(*m_db, u"A001"_s, u"D01"_s, &error));
    QVERIFY2(error.contains(u"岗位员工new"_s), qPrintable(error));
    error.clear();
    QVERIFY(!delegation::delegatePosts(*m_db, u"D01"_s, &error));
    QVERIFY2(error.contains(u"员工档案"_s), qPrintable(error));
    error.clear();
    QVERIFY(!delegation::loadDelegations(*m_db, u"A001"_s, &error));
    QVERIFY2(error.contains(u"权限委托设置"_s), qPrintable(error));

    delegation::SavedDelegation saved;
    // Both the insert path (no ID) and the update path (an ID) must report Failed and leave
    // saved.id at 0.
    for (const std::optional<qint64>& which : {std::optional<qint64>(), std::optional<qint64>(id)}) {
        error.clear();
        QCOMPARE(delegation::saveDelegation(*m_db, u"A001"_s, filledEditor(), which, &saved, &error),
                 WriteResult::Failed);
        QVERIFY2(error.contains(u"权限委托设置"_s), qPrintable(error));
        QCOMPARE(saved.id, 0);
    }
    error.clear();
    QDateTime stored;
    // Ending fails the same way and leaves stored invalid.
    QCOMPARE(delegation::endDelegation(*m_db, id, at(2026, 5, 4, 16, 20, 45), &stored, &error), WriteResult::Failed);
    QVERIFY2(error.contains(u"权限委托设置"_s), qPrintable(error));
    QVERIFY(!stored.isValid());
}

// Runs the tests with a non-GUI application object; the moc output is included because
// TestDelegation is a Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestDelegation)
#include "tst_delegation.moc"
