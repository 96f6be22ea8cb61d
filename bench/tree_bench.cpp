// Department-tree benchmark: how long the delegation panel takes to read the departments and build their tree, with
// 20,000 departments five levels deep in the embedded database, and how long filling the tree widget takes.
// bench/tree builds it in a Release tree and runs it headless.
//
// Series, each timed with QElapsedTimer:
//   query and tree   delegation::loadDepartments and delegation::buildDepartmentTree, as the panel runs them
//   query            delegation::loadDepartments alone
//   statement        the same statement through a bare QSqlQuery, values taken by position: the share of SQLite and
//                    its driver, apart from reading the columns by name
//   tree             delegation::buildDepartmentTree alone, on the departments read once
//   widget           filling a hidden QTreeWidget with the nodes (items keyed by "$" and the code, collapsed), as the
//                    panel fills its tree
//   query, no index  the query again after the two indexes it uses are dropped, to show what they are worth
// Prints the median and the 90th percentile of each in ms and SQLite's plan for the query. The tree is checked first
// (every department once, under its latest parent, five levels); a wrong tree ends the benchmark with exit code 1.

#include "BenchSupport.h"
#include "DemoDatabase.h"
#include "delegation/Delegation.h"
#include "delegation/widgets/DelegationPanel.h"
#include "platform/Database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

using namespace Qt::StringLiterals;
using bench::fail;
using bench::Figures;
using bench::figures;
using bench::queryPlan;
using delegation::DepartmentEntry;
using delegation::DepartmentNode;

namespace {

// Departments per level, top level first: 20,000 in all.
constexpr int kLevelSizes[] = {20, 180, 1800, 6000, 12000};
constexpr int kLevels = int(std::size(kLevelSizes));
constexpr double kTargetMs = 200.0;

const QString kDatabaseFile = u"bench.db"_s;
const QStringList kNames = {u"财务"_s, u"行政"_s, u"人事"_s, u"业务"_s, u"信息"_s, u"后勤"_s,
                            u"审计"_s, u"法务"_s, u"采购"_s, u"质量"_s, u"安全"_s, u"档案"_s};
const QStringList kSuffixes = {u"部"_s, u"处"_s, u"科"_s, u"组"_s, u"室"_s};

int departmentCount()
{
    int n = 0;
    for (int size : kLevelSizes)
        n += size;
    return n;
}

// Department d counts from 0: level 0 first, then level 1, and so on.
QString departmentCode(int d)
{
    return u"D%1"_s.arg(d + 1, 5, 10, QChar(u'0'));
}

int firstOfLevel(int level)
{
    int first = 0;
    for (int k = 0; k < level; ++k)
        first += kLevelSizes[k];
    return first;
}

// The current parent of the j-th department of a level below the top: the departments of the level above take
// their children in turn.
int parentOf(int level, int j)
{
    return firstOfLevel(level - 1) + j % kLevelSizes[level - 1];
}

// Every tenth department below the top has been moved: an older row names another parent. Every fiftieth of
// those is moved with a date in the future, which counts already.
bool moved(int j)
{
    return j % 10 == 3;
}

int formerParentOf(int level, int j)
{
    return firstOfLevel(level - 1) + (j + 1) % kLevelSizes[level - 1];
}

QString quoted(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

QString fixtureScript(int* parentRows)
{
    const int n = departmentCount();
    QStringList sql;
    sql.reserve(2 * n + 4000);
    // 显示协调位置 runs in an order of its own, unrelated to codes and levels (7919 is prime to 20,000).
    for (int d = 0; d < n; ++d) {
        const QString name = kNames.at(d % kNames.size()) + kSuffixes.at((d / kNames.size()) % kSuffixes.size()) +
                             QString::number(d + 1);
        sql << u"INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 职能部门类别代号, 终止日期, 显示协调位置) "
               "VALUES (%1, %2, NULL, NULL, %3);"_s.arg(quoted(departmentCode(d)), quoted(name))
                   .arg(qint64(d) * 7919 % n + 1);
    }
    *parentRows = 0;
    const auto parentRow = [&](int d, int parent, const QString& date) {
        sql << u"INSERT INTO 上级部门new (职能部门编号, 上级部门编号, 起始日期) VALUES (%1, %2, %3);"_s.arg(
            quoted(departmentCode(d)), quoted(departmentCode(parent)), quoted(date));
        ++*parentRows;
    };
    for (int level = 1; level < kLevels; ++level) {
        for (int j = 0; j < kLevelSizes[level]; ++j) {
            const int d = firstOfLevel(level) + j;
            if (!moved(j)) {
                parentRow(d, parentOf(level, j), u"2020-01-01 00:00:00"_s);
                continue;
            }
            const QString date = j % 500 == 3 ? u"2031-01-01 00:00:00"_s : u"2022-07-01 00:00:00"_s;
            // The older row comes first for some and last for others: the date decides, not the order.
            if (j % 20 == 3) {
                parentRow(d, formerParentOf(level, j), u"2019-03-01 00:00:00"_s);
                parentRow(d, parentOf(level, j), date);
            } else {
                parentRow(d, parentOf(level, j), date);
                parentRow(d, formerParentOf(level, j), u"2019-03-01 00:00:00"_s);
            }
        }
    }
    return sql.join(u'\n');
}

bool createFixture(const QString& dir, int* parentRows, QString* error)
{
    platform::Database db(u"bench-fixture"_s);
    return bench::openNewDatabase(db, dir, kDatabaseFile, error) && db.executeScript(demo::schemaScript(), error) &&
           db.executeScript(fixtureScript(parentRows), error) && db.execute(u"ANALYZE"_s, {}, error);
}

QList<DepartmentEntry> load(const platform::Database& db)
{
    QString error;
    std::optional<QList<DepartmentEntry>> departments = delegation::loadDepartments(db, &error);
    if (!departments)
        fail(u"loadDepartments failed: "_s + error);
    return *departments;
}

// Every department once, under its current parent, five levels deep, parents before their children.
void checkTree(const QList<DepartmentNode>& nodes)
{
    const int n = departmentCount();
    if (nodes.size() != n)
        fail(u"the tree has %1 nodes, expected %2"_s.arg(nodes.size()).arg(n));
    QHash<QString, int> depth;
    QHash<QString, QString> parentKey;
    int deepest = 0;
    for (const DepartmentNode& node : nodes) {
        if (depth.contains(node.key))
            fail(u"node "_s + node.key + u" added twice"_s);
        const int level = node.parentKey.isEmpty() ? 0 : depth.value(node.parentKey, -2) + 1;
        if (level < 0)
            fail(u"node "_s + node.key + u" added before its parent "_s + node.parentKey);
        depth.insert(node.key, level);
        parentKey.insert(node.key, node.parentKey);
        deepest = std::max(deepest, level);
    }
    if (deepest != kLevels - 1)
        fail(u"the tree is %1 levels deep, expected %2"_s.arg(deepest + 1).arg(kLevels));
    for (int level = 1; level < kLevels; ++level) {
        for (int j = 0; j < kLevelSizes[level]; ++j) {
            const QString key = u'$' + departmentCode(firstOfLevel(level) + j);
            const QString expected = u'$' + departmentCode(parentOf(level, j));
            if (parentKey.value(key) != expected)
                fail(u"node "_s + key + u" is below "_s + parentKey.value(key) + u", expected "_s + expected);
        }
    }
}

int countItems(const QTreeWidgetItem* item, bool* expanded)
{
    int n = 1;
    if (item->isExpanded())
        *expanded = true;
    for (int i = 0; i < item->childCount(); ++i)
        n += countItems(item->child(i), expanded);
    return n;
}

void checkWidget(const QTreeWidget& tree)
{
    bool expanded = false;
    int items = 0;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        items += countItems(tree.topLevelItem(i), &expanded);
    if (tree.topLevelItemCount() != kLevelSizes[0] || items != departmentCount() || expanded) {
        fail(u"the widget holds %1 top-level items and %2 in all (expanded: %3), expected %4 and %5"_s
                 .arg(tree.topLevelItemCount())
                 .arg(items)
                 .arg(expanded)
                 .arg(kLevelSizes[0])
                 .arg(departmentCount()));
    }
    if (tree.topLevelItem(0)->data(0, Qt::UserRole).toString() !=
        u'$' + tree.topLevelItem(0)->text(0).section(u' ', 0, 0))
        fail(u"the first item is not keyed by its code"_s);
}

// The statement through a bare forward-only QSqlQuery, the three values of each row taken by position.
qsizetype runBareStatement(const platform::Database& db)
{
    QSqlQuery query(QSqlDatabase::database(db.connectionName(), false));
    query.setForwardOnly(true);
    if (!query.exec(delegation::departmentQuery()))
        fail(u"the bare statement failed"_s);
    qsizetype n = 0;
    while (query.next())
        n += query.value(0).toString().size() + query.value(1).toString().size() + query.value(2).toString().size();
    return n;
}

// Runs work warmUps + runs times and returns the times of the last runs, in ns; before runs its untimed set-up.
template <typename Work, typename SetUp>
QList<qint64> timed(int warmUps, int runs, Work work, SetUp setUp)
{
    QList<qint64> ns;
    QElapsedTimer timer;
    for (int i = 0; i < warmUps + runs; ++i) {
        setUp();
        timer.start();
        work();
        const qint64 elapsed = timer.nsecsElapsed();
        if (i >= warmUps)
            ns << elapsed;
    }
    return ns;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    const auto [runs, warmUps] = bench::parseRepetitions(
        app, u"Times reading the departments, building their tree and filling the tree widget."_s, 30, 3);

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"cannot create a temporary directory: "_s + dir.errorString());
    QString error;
    int parentRows = 0;
    QElapsedTimer fixtureTimer;
    fixtureTimer.start();
    if (!createFixture(dir.path(), &parentRows, &error))
        fail(u"cannot create the database: "_s + error);
    const qint64 fixtureMs = fixtureTimer.elapsed();

    platform::Database db(u"bench-tree"_s);
    if (!db.open(u"Data Source='"_s + kDatabaseFile + u"'"_s, dir.path(), &error))
        fail(u"cannot open the database: "_s + error);

    // Checked once before anything is timed.
    const QList<DepartmentEntry> departments = load(db);
    const QList<DepartmentNode> nodes = delegation::buildDepartmentTree(departments);
    checkTree(nodes);
    const QStringList plan = queryPlan(db, delegation::departmentQuery());

    qsizetype sink = 0;
    const auto nothing = [] {
    };
    const Figures both = figures(timed(
        warmUps, runs, [&] { sink += delegation::buildDepartmentTree(load(db)).size(); }, nothing));
    const Figures query = figures(timed(
        warmUps, runs, [&] { sink += load(db).size(); }, nothing));
    const Figures bare = figures(timed(
        warmUps, runs, [&] { sink += runBareStatement(db); }, nothing));
    const Figures tree = figures(timed(
        warmUps, runs, [&] { sink += delegation::buildDepartmentTree(departments).size(); }, nothing));

    QTreeWidget widget;
    widget.setHeaderHidden(true);
    widget.hide();
    const QIcon picture = widget.style()->standardIcon(QStyle::SP_DirIcon);
    const Figures filling = figures(timed(
        warmUps, runs, [&] { delegation::fillDepartmentTree(widget, nodes, picture); },
        [&] {
            widget.clear();
            QApplication::processEvents();
        }));
    checkWidget(widget);

    // Without the two indexes the query leans on.
    if (!db.execute(u"DROP INDEX IX_上级部门new_职能部门编号"_s, {}, &error) ||
        !db.execute(u"DROP INDEX IX_职能部门new_显示协调位置"_s, {}, &error))
        fail(u"cannot drop the indexes: "_s + error);
    if (load(db).size() != departments.size())
        fail(u"the query without the indexes returns other rows"_s);
    const Figures noIndex = figures(timed(
        warmUps, runs, [&] { sink += load(db).size(); }, nothing));
    const QStringList planNoIndex = queryPlan(db, delegation::departmentQuery());

    std::printf("Fixture: %d departments on %d levels (%d, %d, %d, %d, %d), %d parent rows (%d departments moved);\n"
                "built in %lld ms. %d timed repetitions of each series after %d warm-ups.\n\n",
                departmentCount(), kLevels, kLevelSizes[0], kLevelSizes[1], kLevelSizes[2], kLevelSizes[3],
                kLevelSizes[4], parentRows, parentRows - (departmentCount() - kLevelSizes[0]), qlonglong(fixtureMs),
                runs, warmUps);
    std::printf("%-50s %12s %12s\n", "", "median (ms)", "90 % (ms)");
    std::printf("%-50s %12.3f %12.3f\n", "query and tree (loadDepartments + build)", both.median, both.p90);
    std::printf("%-50s %12.3f %12.3f\n", "  query (loadDepartments)", query.median, query.p90);
    std::printf("%-50s %12.3f %12.3f\n", "    statement alone (bare QSqlQuery)", bare.median, bare.p90);
    std::printf("%-50s %12.3f %12.3f\n", "  tree (buildDepartmentTree)", tree.median, tree.p90);
    std::printf("%-50s %12.3f %12.3f\n", "widget filled (QTreeWidget, hidden, collapsed)", filling.median, filling.p90);
    std::printf("%-50s %12.3f %12.3f\n", "query without its two indexes", noIndex.median, noIndex.p90);
    std::printf("\nQuery plan:\n");
    for (const QString& line : plan)
        std::printf("  %s\n", qPrintable(line));
    std::printf("Query plan without IX_上级部门new_职能部门编号 and IX_职能部门new_显示协调位置:\n");
    for (const QString& line : planNoIndex)
        std::printf("  %s\n", qPrintable(line));
    std::printf("\ntarget: query and tree median under %.0f ms: %s\n", kTargetMs,
                both.median < kTargetMs ? "met" : "NOT met");
    return sink > 0 ? 0 : 1;
}
