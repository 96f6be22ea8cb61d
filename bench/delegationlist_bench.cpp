// Delegation-list benchmark: how long the delegation panel takes to load and fit a list of 5,000 delegations of one
// user, on an embedded database that holds 50,000 delegations of 200 staff over 60 departments and 600 posts.
// bench/delegationlist builds it in a Release tree and runs it headless.
//
// Two series, each timed with QElapsedTimer:
//   window  DelegationPanel::LoadDelegations of a started window after a login, with the panel open: the list
//           query, the 5,000 rows handed to the list's model and the columns fitted to them; painting excluded
//           (no events are handled inside the timed region, only between repetitions)
//   query   delegation::loadDelegations alone on a connection of its own: the statement and the rows as the list
//           shows them
// Then the parts that weigh most in a profile, each measured alone over the same rows: the stored dates read as dates
// (DbReader::dateTime) and as text, and the grid's cell texts measured one by one as the fitting measures them.
// Prints the median and the 90th percentile of each in ms. A list that does not come out as the 5,000 expected rows
// (every cell compared with the cells worked out here from the generated delegations), a column narrower than its
// widest text, or any message shown, ends the benchmark with exit code 1.

#include "BenchSupport.h"
#include "DemoDatabase.h"
#include "delegation/Delegation.h"
#include "delegation/DelegationList.h"
#include "delegation/widgets/DelegationPanel.h"
#include "platform/Database.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "platform/WindowFinder.h"
#include "shell/MainWindow.h"
#include "startup/SettingsFile.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using bench::fail;
using bench::Figures;
using bench::figures;
using bench::Inserter;
using bench::shownMessages;
using bench::writeSettings;

namespace {

constexpr int kDepartments = 60;
constexpr int kPostsPerDepartment = 10;  // 600 posts
constexpr int kStaff = 200;              // E0001 is the user; the others hold the posts
constexpr int kListRows = 5000;          // the user's delegations
constexpr int kTableRowsPerListRow = 10; // one delegation in ten is the user's: 50,000 in all
constexpr double kTargetMs = 200.0;

const QString kDatabaseFile = u"bench.db"_s;
const QString kPassword = u"Passw0rd1"_s;
const QString kUser = u"E0001"_s;
const QString kEndDate = u"2023-12-31 00:00:00"_s; // of the closed departments and of the post the user has left

// The user's current posts, in four departments; he has left a fifth one.
constexpr std::array<int, 4> kMyPosts{12, 135, 258, 371};
constexpr int kMyLeftPost = 480;

// Department names: every base with every suffix, 12 × 5 = 60 departments.
const QStringList kDepartmentBases = {u"财务"_s, u"行政"_s, u"人事"_s, u"业务"_s, u"信息"_s, u"后勤"_s,
                                      u"审计"_s, u"法务"_s, u"采购"_s, u"质量"_s, u"安全"_s, u"档案"_s};
const QStringList kDepartmentSuffixes = {u"部"_s, u"一科"_s, u"二科"_s, u"三科"_s, u"办公室"_s};
const QStringList kPostNames = {u"主任"_s, u"副主任"_s, u"科长"_s, u"副科长"_s, u"主管"_s,
                                u"会计"_s, u"出纳"_s,   u"文员"_s, u"专员"_s,   u"科员"_s};
const QStringList kSurnames = {u"王"_s, u"李"_s, u"张"_s, u"刘"_s, u"陈"_s, u"杨"_s, u"赵"_s,
                               u"黄"_s, u"周"_s, u"吴"_s, u"徐"_s, u"孙"_s, u"胡"_s, u"朱"_s,
                               u"高"_s, u"林"_s, u"何"_s, u"郭"_s, u"马"_s, u"罗"_s};
const QString kGivenNames = u"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰"_s;

QString employeeNumber(int i)
{
    return u"E%1"_s.arg(i, 4, 10, QChar(u'0'));
}

QString employeeName(int i)
{
    return kSurnames.at(i % kSurnames.size()) + kGivenNames.at((i / 7) % kGivenNames.size()) +
           (i % 2 ? kGivenNames.at((i * 11) % kGivenNames.size()) : QString());
}

// Codes from 900 on (departments) and 9000 on (posts) are in no table: the delegations that name them are older
// than the department or post they named.
QString departmentCode(int d)
{
    return u"D%1"_s.arg(d, 3, 10, QChar(u'0'));
}

QString departmentName(int d)
{
    return kDepartmentBases.at((d - 1) / kDepartmentSuffixes.size()) +
           kDepartmentSuffixes.at((d - 1) % kDepartmentSuffixes.size());
}

QString postCode(int p)
{
    return u"P%1"_s.arg(p, 4, 10, QChar(u'0'));
}

QString postName(int p)
{
    return kPostNames.at(p % kPostNames.size());
}

int departmentOfPost(int p)
{
    return (p - 1) / kPostsPerDepartment + 1;
}

// The holder of post p: the user for his own posts, nobody for every fifteenth post, else one of the others.
int holderOf(int p)
{
    if (std::find(kMyPosts.begin(), kMyPosts.end(), p) != kMyPosts.end() || p == kMyLeftPost)
        return 1;
    if (p % 15 == 0)
        return 0;
    return (p - 1) % (kStaff - 1) + 2;
}

// One delegation as written and as the list must show it.
struct Delegation {
    QString 工号;
    int 部门 = 0;
    int 岗位 = 0;
    QDateTime 委托日期;
    QDateTime 开始日期;
    QDateTime 结束日期; // invalid: never set
    QString 委托类型;
    int 受委托部门 = 0;
    int 受委托岗位 = 0;
};

// The r-th delegation of an employee. Most name departments and posts that exist; one in forty names a post of the
// user's that is gone, one in fifty a department of his that is gone, one in twenty a delegate post and one in
// thirty a delegate department that are gone. One in a hundred has no last day.
Delegation delegationOf(const QString& 工号, int r)
{
    Delegation d;
    d.工号 = 工号;
    d.岗位 = kMyPosts.at(size_t(r) % kMyPosts.size());
    d.部门 = departmentOfPost(d.岗位);
    if (r % 40 == 7)
        d.岗位 = 9000 + r % 1000;
    if (r % 50 == 11)
        d.部门 = 900 + r % 100;
    d.受委托部门 = (r * 7) % kDepartments + 1;
    d.受委托岗位 = (d.受委托部门 - 1) * kPostsPerDepartment + (r / kDepartments) % kPostsPerDepartment + 1;
    if (r % 20 == 5)
        d.受委托岗位 = 9000 + r % 1000;
    if (r % 30 == 13)
        d.受委托部门 = 900 + r % 100;
    d.委托日期 = QDateTime(QDate(2021, 1, 4), QTime(8, 30, 0)).addSecs(qint64(r) * 5 * 3600 + (r % 60) * 60);
    d.开始日期 = QDateTime(d.委托日期.date().addDays(r % 5), QTime(0, 0, 0));
    if (r % 100 != 99)
        d.结束日期 = QDateTime(d.开始日期.date().addDays(r % 60), QTime(23, 59, 59));
    d.委托类型 = delegation::delegationTypes().at(r % delegation::delegationTypes().size());
    return d;
}

bool departmentExists(int d)
{
    return d >= 1 && d <= kDepartments;
}

bool postExists(int p)
{
    return p >= 1 && p <= kDepartments * kPostsPerDepartment;
}

// Columns 1 to 8 of the list row: a code that is gone leaves its cell empty, and its holder's brackets empty.
QStringList expectedCells(const Delegation& d)
{
    const QString 部门 = departmentExists(d.部门) ? departmentCode(d.部门) + u' ' + departmentName(d.部门) : QString();
    const QString 岗位 = postExists(d.岗位) ? postCode(d.岗位) + u' ' + postName(d.岗位) : QString();
    const QString 受委托部门 =
        departmentExists(d.受委托部门) ? departmentCode(d.受委托部门) + u' ' + departmentName(d.受委托部门) : QString();
    QString 受委托岗位;
    if (postExists(d.受委托岗位)) {
        const int holder = holderOf(d.受委托岗位);
        受委托岗位 = postCode(d.受委托岗位) + u' ' + postName(d.受委托岗位) + u"【"_s +
                     (holder ? employeeName(holder) : QString()) + u"】"_s;
    } else {
        受委托岗位 = u"【】"_s;
    }
    return {部门,
            岗位,
            delegation::listDate(d.委托日期),
            delegation::listDate(d.开始日期),
            delegation::listDate(d.结束日期),
            d.委托类型,
            受委托部门,
            受委托岗位};
}

QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

QVariant dateText(const QDateTime& value)
{
    return value.isValid() ? QVariant(value.toString(u"yyyy-MM-dd HH:mm:ss"_s)) : nullText();
}

// The organisation and the 50,000 delegations, the user's spread among the others'. Returns the user's
// delegations by the ID they were given.
QHash<qint64, Delegation> fill(platform::Database& connection)
{
    QString error;
    if (!connection.executeScript(demo::schemaScript(), &error))
        fail(u"cannot create the tables: "_s + error);

    QSqlDatabase db = QSqlDatabase::database(connection.connectionName(), false);
    if (!db.transaction())
        fail(u"cannot begin: "_s + db.lastError().text());
    QHash<qint64, Delegation> mine;
    {
        Inserter setting(db, u"INSERT INTO SystemSetup (Code, Value) VALUES (?, ?)"_s);
        setting({u"口令加密"_s, u"0"_s});

        Inserter departmentCategory(db, u"INSERT INTO 职能部门类别 (部门类别代号, 部门类别名称) VALUES (?, ?)"_s);
        departmentCategory({u"B01"_s, u"职能部门"_s});
        Inserter postCategory(db, u"INSERT INTO 岗位类别 (岗位类别编号, 岗位类别名称) VALUES (?, ?)"_s);
        postCategory({u"G01"_s, u"管理岗位"_s});

        Inserter department(db, u"INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 职能部门类别代号, 终止日期, "
                                "显示协调位置) VALUES (?, ?, 'B01', ?, ?)"_s);
        // Three departments are closed; the list names them all the same.
        for (int d = 1; d <= kDepartments; ++d)
            department({departmentCode(d), departmentName(d), d % 20 == 0 ? QVariant(kEndDate) : nullText(), d * 10});

        Inserter employee(db, u"INSERT INTO 员工档案 (工号, 姓名, 帐号密码) VALUES (?, ?, ?)"_s);
        for (int i = 1; i <= kStaff; ++i)
            employee({employeeNumber(i), employeeName(i), kPassword});

        Inserter post(db, u"INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 岗位类别代号, 工号) "
                          "VALUES (?, ?, ?, 'G01', ?)"_s);
        Inserter holding(db, u"INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期, 主要岗位) VALUES (?, ?, ?, ?)"_s);
        for (int p = 1; p <= kDepartments * kPostsPerDepartment; ++p) {
            const int holder = holderOf(p);
            post({postCode(p), postName(p), departmentCode(departmentOfPost(p)),
                  holder ? QVariant(employeeNumber(holder)) : nullText()});
            if (holder) {
                holding({employeeNumber(holder), postCode(p), p == kMyLeftPost ? QVariant(kEndDate) : nullText(),
                         int(p == kMyPosts.front())});
            }
        }

        Inserter delegation(db, u"INSERT INTO 权限委托设置 (工号, 部门, 岗位, 委托日期, 委托开始日期, 委托结束日期, "
                                "委托类型, 受委托部门, 受委托岗位) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
        for (int i = 0; i < kListRows * kTableRowsPerListRow; ++i) {
            const bool isMine = i % kTableRowsPerListRow == 3;
            const int r = isMine ? i / kTableRowsPerListRow : i;
            const Delegation d = delegationOf(isMine ? kUser : employeeNumber(i % (kStaff - 1) + 2), r);
            delegation({d.工号, departmentCode(d.部门), postCode(d.岗位), dateText(d.委托日期), dateText(d.开始日期),
                        dateText(d.结束日期), d.委托类型, departmentCode(d.受委托部门), postCode(d.受委托岗位)});
            if (isMine)
                mine.insert(delegation.lastId(), d);
        }
    }
    if (!db.commit())
        fail(u"cannot commit: "_s + db.lastError().text());
    return mine;
}

// The rows as the query returns them: every delegation of the user's once, with the cells worked out here.
void checkRows(const QList<delegation::DelegationRow>& rows, const QHash<qint64, Delegation>& mine)
{
    if (rows.size() != mine.size())
        fail(u"query: %1 rows, expected %2"_s.arg(rows.size()).arg(mine.size()));
    QHash<qint64, int> seen;
    for (const delegation::DelegationRow& row : rows) {
        const auto it = mine.constFind(row.id);
        if (it == mine.cend() || seen.contains(row.id))
            fail(u"query: the row of ID %1 is not one of the user's delegations or comes twice"_s.arg(row.id));
        seen.insert(row.id, 1);
        const QStringList expected = expectedCells(*it);
        if (row.cells() != expected) {
            fail(u"query: the row of ID %1 reads [%2], expected [%3]"_s.arg(row.id).arg(row.cells().join(u" | "_s),
                                                                                        expected.join(u" | "_s)));
        }
    }
}

// The list as it must stand: 5,000 rows numbered from 1, each with the cells of its delegation's ID, and no column
// narrower than its widest text.
void checkGrid(const QTableView& grid, const delegation::DelegationList& list, const QHash<qint64, Delegation>& mine)
{
    const QAbstractItemModel& shown = *grid.model();
    if (shown.rowCount() != kListRows)
        fail(u"window: the list shows %1 rows, expected %2"_s.arg(shown.rowCount()).arg(kListRows));
    const QFontMetricsF metrics(grid.font());
    QList<double> widest(delegation::kListColumns, 0.0);
    for (int row = 0; row < shown.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < delegation::kListColumns; ++column) {
            cells << shown.index(row, column).data().toString();
            widest[column] = std::max(widest[column], metrics.horizontalAdvance(cells.last()));
        }
        const qint64 id = list.at(row).id;
        const auto it = mine.constFind(id);
        if (it == mine.cend())
            fail(u"window: row %1 has the ID %2, not one of the user's delegations"_s.arg(row + 1).arg(id));
        const QStringList expected = QStringList{QString::number(row + 1)} + expectedCells(*it);
        if (cells != expected) {
            fail(u"window: row %1 reads [%2], expected [%3]"_s.arg(row + 1).arg(cells.join(u" | "_s),
                                                                                expected.join(u" | "_s)));
        }
    }
    for (int column = 0; column < delegation::kListColumns; ++column) {
        if (grid.columnWidth(column) < std::ceil(widest.at(column)))
            fail(u"window: column %1 is %2 px wide, its widest text %3 px"_s.arg(column)
                     .arg(grid.columnWidth(column))
                     .arg(widest.at(column)));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bench::useLauncherFont();

    const auto [runs, warmUps] =
        bench::parseRepetitions(app, u"Times the loading of a delegation list of 5,000 rows."_s, 30, 3);

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"cannot create a temporary directory: "_s + dir.errorString());
    QElapsedTimer fixtureTimer;
    fixtureTimer.start();
    const QString connectionString = bench::embeddedConnectionString(kDatabaseFile);
    QString error;
    QHash<qint64, Delegation> mine;
    {
        platform::Database db(u"bench-fixture"_s);
        if (!bench::openNewDatabase(db, dir.path(), kDatabaseFile, &error))
            fail(u"cannot create the database: "_s + error);
        mine = fill(db);
    }
    const qint64 fixtureMs = fixtureTimer.elapsed();
    if (mine.size() != kListRows)
        fail(u"the fixture holds %1 delegations of the user, expected %2"_s.arg(mine.size()).arg(kListRows));
    if (!writeSettings(dir.path(), kDatabaseFile, &error))
        fail(error);

    bench::StartedWindow started(dir.path());
    shell::MainWindow& window = started.window;
    const platform::FakeMessageBox& messages = started.messages;

    // The login: four posts, so the chooser comes up and the first post is chosen; then the panel is opened once,
    // which loads the list the first time.
    window.ui().numberBox->setText(kUser);
    window.ui().passwordBox->setText(kPassword);
    window.logIn();
    window.choosePost(0);
    QApplication::processEvents();
    if (!window.loggedIn() || window.session().values().工号 != kUser || !messages.shown.isEmpty())
        fail(u"the login of "_s + kUser + u" did not succeed; messages: "_s + shownMessages(messages));
    QElapsedTimer timer;
    timer.start();
    window.openMenuEntry(shell::MenuEntry::Delegation);
    const qint64 firstNs = timer.nsecsElapsed();
    QApplication::processEvents();
    delegation::DelegationPanel& panel = window.delegationPanel();
    if (!window.delegationPanel().isVisible() || panel.controls().departmentCombo->count() != int(kMyPosts.size()))
        fail(u"the delegation panel did not open with the user's %1 departments"_s.arg(kMyPosts.size()));

    // The window: each call replaces the 5,000 rows the call before left, as opening the panel again does.
    QList<qint64> windowNs;
    for (int i = 0; i < warmUps + runs; ++i) {
        // What the last call left for the event loop (painting, layout) is handled before the clock starts.
        QApplication::processEvents();
        timer.start();
        panel.LoadDelegations();
        const qint64 ns = timer.nsecsElapsed();
        if (i >= warmUps)
            windowNs << ns;
    }
    QApplication::processEvents();
    if (!messages.shown.isEmpty())
        fail(u"window: loading the list showed "_s + shownMessages(messages));
    checkGrid(*panel.controls().delegationList, panel.delegations(), mine);

    // The query alone, on a connection of its own to the same file.
    platform::Database db(u"bench-delegationlist"_s);
    if (!db.open(connectionString, dir.path(), &error))
        fail(u"cannot open the database: "_s + error);
    QList<qint64> queryNs;
    for (int i = 0; i < warmUps + runs; ++i) {
        timer.start();
        const std::optional<QList<delegation::DelegationRow>> rows = delegation::loadDelegations(db, kUser, &error);
        const qint64 ns = timer.nsecsElapsed();
        if (!rows)
            fail(u"query: "_s + error);
        if (i == 0)
            checkRows(*rows, mine);
        if (i >= warmUps)
            queryNs << ns;
    }

    // The parts that the profile shows to weigh most, each measured alone over the same rows: the three date
    // columns read as dates and, for comparison, as text; and the grid's cell texts measured one by one, as the
    // fitting measures them.
    const QString datesQuery = u"SELECT 委托日期, 委托开始日期, 委托结束日期 FROM 权限委托设置 WHERE 工号 = ?"_s;
    const QStringList dateColumns{u"委托日期"_s, u"委托开始日期"_s, u"委托结束日期"_s};
    const auto readDates = [&](bool asDates) {
        qint64 read = 0;
        platform::DbReader rows = db.read(datesQuery, {kUser});
        while (rows.next()) {
            for (const QString& column : dateColumns)
                read += asDates ? rows.dateTime(column).isValid() : !rows.text(column).isEmpty();
        }
        if (!rows.ok())
            fail(u"dates: "_s + rows.error());
        return read;
    };
    QStringList cellTexts;
    const QTableView& grid = *panel.controls().delegationList;
    for (int row = 0; row < panel.delegations().rowCount(); ++row) {
        for (int column = 0; column < delegation::kListColumns; ++column)
            cellTexts << panel.delegations().cellText(row, column);
    }
    const qsizetype distinctTexts = QSet<QString>(cellTexts.cbegin(), cellTexts.cend()).size();
    QList<qint64> datesNs;
    QList<qint64> textNs;
    QList<qint64> measureNs;
    for (int i = 0; i < warmUps + runs; ++i) {
        timer.start();
        const qint64 dates = readDates(true);
        const qint64 asDatesNs = timer.nsecsElapsed();
        timer.start();
        const qint64 texts = readDates(false);
        const qint64 asTextNs = timer.nsecsElapsed();
        timer.start();
        const QFontMetricsF metrics(grid.font());
        double width = 0;
        for (const QString& text : std::as_const(cellTexts))
            width += metrics.horizontalAdvance(text);
        const qint64 measuredNs = timer.nsecsElapsed();
        if (dates != texts || width <= 0)
            fail(u"dates: %1 read as dates, %2 as text"_s.arg(dates).arg(texts));
        if (i >= warmUps) {
            datesNs << asDatesNs;
            textNs << asTextNs;
            measureNs << measuredNs;
        }
    }

    int goneCodes = 0;
    for (const Delegation& d : std::as_const(mine))
        goneCodes += !departmentExists(d.部门) || !postExists(d.岗位) || !departmentExists(d.受委托部门) ||
                     !postExists(d.受委托岗位);
    const Figures w = figures(windowNs);
    const Figures q = figures(queryNs);
    std::printf("Fixture: %d departments, %d posts (every 15th vacant), %d staff; %d delegations of %d staff, %d of\n"
                "them the user's (%d naming a department or post that is gone); built in %lld ms. The user holds\n"
                "%zu posts. %d timed repetitions of each series after %d warm-ups.\n\n",
                kDepartments, kDepartments * kPostsPerDepartment, kStaff, kListRows * kTableRowsPerListRow, kStaff,
                kListRows, goneCodes, fixtureMs, kMyPosts.size(), runs, warmUps);
    std::printf("%-46s %12s %12s\n", "", "median (ms)", "90 % (ms)");
    std::printf("%-46s %12.3f %12.3f\n", "list of 5,000 loaded and fitted (window)", w.median, w.p90);
    std::printf("%-46s %12.3f %12.3f\n", "  query (delegation::loadDelegations)", q.median, q.p90);
    std::printf("%-46s %12.3f\n", "  grid and fitting (difference of medians)", w.median - q.median);
    const Figures dates = figures(datesNs);
    const Figures texts = figures(textNs);
    const Figures measured = figures(measureNs);
    std::printf("\nParts, each measured alone: the user's %d stored dates (three columns) read as dates and as text,\n"
                "and the grid's %lld cell texts (%lld distinct) measured one by one, as the fitting does.\n\n",
                kListRows * 3, qlonglong(cellTexts.size()), qlonglong(distinctTexts));
    std::printf("%-46s %12.3f %12.3f\n", "  dates read as dates (DbReader::dateTime)", dates.median, dates.p90);
    std::printf("%-46s %12.3f %12.3f\n", "  dates read as text (DbReader::text)", texts.median, texts.p90);
    std::printf("%-46s %12.3f %12.3f\n", "  cell texts measured (horizontalAdvance)", measured.median, measured.p90);
    std::printf("\nThe first list, loaded by opening the panel (one call, the department and post boxes included):\n"
                "%.3f ms.\n",
                double(firstNs) / 1e6);
    std::printf("\ntarget: window median under %.0f ms: %s\n", kTargetMs, w.median < kTargetMs ? "met" : "NOT met");
    return 0;
}
