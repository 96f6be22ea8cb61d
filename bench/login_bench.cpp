// Login benchmark: how long the launcher takes from the login button to the filled post chooser, with 1,000 staff
// and 5,000 posts in the embedded database. bench/login builds it in a Release tree and runs it headless.
//
// Two series, each timed with QElapsedTimer over the same logins in turn:
//   window      MainWindow::LogInUser of a started window: both statements, then filling and showing the chooser
//   statements  login::LogInUser alone on a connection of its own: finding the employee and loading his posts
// Prints the median and the 90th percentile of each in ms. Any login that does not end with five posts in the
// chooser and no message ends the benchmark with exit code 1.

#include "BenchSupport.h"
#include "DemoDatabase.h"
#include "login/Login.h"
#include "login/widgets/PostChooser.h"
#include "platform/Database.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "platform/WindowFinder.h"
#include "shell/MainWindow.h"
#include "startup/SettingsFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using bench::fail;
using bench::Figures;
using bench::figures;
using bench::shownMessages;
using bench::writeSettings;

namespace {

constexpr int kStaff = 1000;
constexpr int kPostsPerEmployee = 5;
constexpr int kDepartmentCategories = 5;
constexpr int kPostCategories = 10;
constexpr double kTargetMs = 5.0;

const QString kDatabaseFile = u"bench.db"_s;
const QString kPassword = u"Passw0rd1"_s;
const QString kLeftPostDate = u"2023-12-31 00:00:00"_s;

// Department names: every base with every suffix, 12 × 5 = 60 departments.
const QStringList kDepartmentBases = {u"财务"_s, u"行政"_s, u"人事"_s, u"业务"_s, u"信息"_s, u"后勤"_s,
                                      u"审计"_s, u"法务"_s, u"采购"_s, u"质量"_s, u"安全"_s, u"档案"_s};
const QStringList kDepartmentSuffixes = {u"部"_s, u"一科"_s, u"二科"_s, u"三科"_s, u"办公室"_s};
const QStringList kDepartmentCategoryNames = {u"领导机构"_s, u"职能部门"_s, u"业务部门"_s, u"服务部门"_s,
                                              u"基层科室"_s};
const QStringList kPostCategoryNames = {u"领导岗位"_s, u"管理岗位"_s, u"专业技术岗位"_s, u"业务岗位"_s, u"工勤岗位"_s,
                                        u"辅助岗位"_s, u"见习岗位"_s, u"临时岗位"_s,     u"特聘岗位"_s, u"其他岗位"_s};
const QStringList kPostNames = {u"主任"_s, u"副主任"_s, u"科长"_s, u"副科长"_s, u"主管"_s,
                                u"会计"_s, u"出纳"_s,   u"文员"_s, u"专员"_s,   u"科员"_s};
const QStringList kSurnames = {u"王"_s, u"李"_s, u"张"_s, u"刘"_s, u"陈"_s, u"杨"_s, u"赵"_s,
                               u"黄"_s, u"周"_s, u"吴"_s, u"徐"_s, u"孙"_s, u"胡"_s, u"朱"_s,
                               u"高"_s, u"林"_s, u"何"_s, u"郭"_s, u"马"_s, u"罗"_s};
const QString kGivenNames = u"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰"_s;

int departmentCount()
{
    return int(kDepartmentBases.size() * kDepartmentSuffixes.size());
}

// Employee i counts from 1; his posts are 5(i-1)+1 … 5i, and the main one is not always the first.
QString employeeNumber(int i)
{
    return u"E%1"_s.arg(i, 4, 10, QChar(u'0'));
}

bool hasNickname(int i)
{
    return i % 3 == 0;
}

QString nickname(int i)
{
    return u"小"_s + kGivenNames.at(i % kGivenNames.size()) + QString::number(i);
}

// Every tenth employee also held a post of his neighbour's that he has left.
bool hasLeftPost(int i)
{
    return i % 10 == 0;
}

QString postCode(int p)
{
    return u"P%1"_s.arg(p, 4, 10, QChar(u'0'));
}

QString departmentCode(int d)
{
    return u"D%1"_s.arg(d, 3, 10, QChar(u'0'));
}

QString quoted(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

// The rows of the fixture as one script, run in one transaction after the schema.
QString fixtureScript(int* holdings)
{
    QStringList sql;
    sql << u"INSERT INTO SystemSetup (Code, Value) VALUES ('口令加密', '0');"_s;
    for (int c = 1; c <= kDepartmentCategories; ++c) {
        sql << u"INSERT INTO 职能部门类别 (部门类别代号, 部门类别名称) VALUES ('B%1', %2);"_s.arg(c, 2, 10, QChar(u'0'))
                   .arg(quoted(kDepartmentCategoryNames.at(c - 1)));
    }
    for (int c = 1; c <= kPostCategories; ++c) {
        sql << u"INSERT INTO 岗位类别 (岗位类别编号, 岗位类别名称) VALUES ('G%1', %2);"_s.arg(c, 2, 10, QChar(u'0'))
                   .arg(quoted(kPostCategoryNames.at(c - 1)));
    }
    for (int d = 1; d <= departmentCount(); ++d) {
        const QString name = kDepartmentBases.at((d - 1) / kDepartmentSuffixes.size()) +
                             kDepartmentSuffixes.at((d - 1) % kDepartmentSuffixes.size());
        sql << u"INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 职能部门类别代号, 终止日期, 显示协调位置) "
               "VALUES (%1, %2, 'B%3', NULL, %4);"_s.arg(quoted(departmentCode(d)), quoted(name))
                   .arg((d - 1) % kDepartmentCategories + 1, 2, 10, QChar(u'0'))
                   .arg(d * 10);
    }

    *holdings = 0;
    for (int i = 1; i <= kStaff; ++i) {
        const QString number = employeeNumber(i);
        const QString name = kSurnames.at(i % kSurnames.size()) + kGivenNames.at((i / 7) % kGivenNames.size()) +
                             (i % 2 ? kGivenNames.at((i * 11) % kGivenNames.size()) : QString());
        sql << u"INSERT INTO 员工档案 (工号, 姓名, 昵称, 帐号密码, 离职日期) VALUES (%1, %2, %3, %4, NULL);"_s.arg(
            quoted(number), quoted(name), hasNickname(i) ? quoted(nickname(i)) : u"NULL"_s, quoted(kPassword));

        const int mainPost = i % kPostsPerEmployee;
        for (int k = 0; k < kPostsPerEmployee; ++k) {
            const int p = (i - 1) * kPostsPerEmployee + k + 1;
            const int department = (p * 7) % departmentCount() + 1;
            sql << u"INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 岗位类别代号, 工号, 终止日期) "
                   "VALUES (%1, %2, %3, 'G%4', %5, NULL);"_s
                       .arg(quoted(postCode(p)), quoted(kPostNames.at(p % kPostNames.size())),
                            quoted(departmentCode(department)))
                       .arg(p % kPostCategories + 1, 2, 10, QChar(u'0'))
                       .arg(quoted(number));
            sql << u"INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期, 主要岗位) VALUES (%1, %2, NULL, %3);"_s.arg(
                quoted(number), quoted(postCode(p)), k == mainPost ? u"1"_s : u"0"_s);
            ++*holdings;
        }
        if (hasLeftPost(i)) {
            const int neighbourPost = (i % kStaff) * kPostsPerEmployee + 1;
            sql << u"INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期, 主要岗位) VALUES (%1, %2, %3, 0);"_s.arg(
                quoted(number), quoted(postCode(neighbourPost)), quoted(kLeftPostDate));
            ++*holdings;
        }
    }
    return sql.join(u'\n');
}

bool createFixture(const QString& dir, int* holdings, QString* error)
{
    platform::Database db(u"bench-fixture"_s);
    return bench::openNewDatabase(db, dir, kDatabaseFile, error) && db.executeScript(demo::schemaScript(), error) &&
           db.executeScript(fixtureScript(holdings), error);
}

// What is typed into the login box, and whose posts must come back.
struct Typed {
    QString numberOrNickname;
    QString employee;
};

// Logins taken in turn: by number and by nickname, some of them of employees with a post they have left.
QList<Typed> logins()
{
    QList<Typed> list;
    for (int i : {1, 250, 777, 1000})
        list << Typed{employeeNumber(i), employeeNumber(i)};
    for (int i : {42, 333, 600, 999})
        list << Typed{nickname(i), employeeNumber(i)};
    return list;
}

// The posts as the statements return them: five, of the right employee, the main post first.
void checkPosts(const QList<login::PostRecord>& posts, const Typed& typed, const char* series)
{
    if (posts.size() != kPostsPerEmployee) {
        fail(u"%1: %2 posts for %3, expected %4"_s.arg(QLatin1StringView(series))
                 .arg(posts.size())
                 .arg(typed.numberOrNickname)
                 .arg(kPostsPerEmployee));
    }
    if (posts.first().values.工号 != typed.employee || !posts.first().主要岗位) {
        fail(u"%1: the first post for %2 is not the main post of %3"_s.arg(QLatin1StringView(series),
                                                                           typed.numberOrNickname, typed.employee));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bench::useLauncherFont();

    const auto [runs, warmUps] = bench::parseRepetitions(app, u"Times the login up to the post chooser."_s, 200, 20);
    const QList<Typed> typed = logins();
    if (warmUps < typed.size())
        fail(u"--warm-ups must be at least %1, one login of each kind"_s.arg(typed.size()));

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"cannot create a temporary directory: "_s + dir.errorString());
    QString error;
    int holdings = 0;
    QElapsedTimer fixtureTimer;
    fixtureTimer.start();
    if (!createFixture(dir.path(), &holdings, &error))
        fail(u"cannot create the database: "_s + error);
    const qint64 fixtureMs = fixtureTimer.elapsed();
    if (!writeSettings(dir.path(), kDatabaseFile, &error))
        fail(error);

    bench::StartedWindow started(dir.path());
    shell::MainWindow& window = started.window;
    const platform::FakeMessageBox& messages = started.messages;

    const bool encryption = window.startUp().PasswordEncryptionOn();
    QList<qint64> windowNs;
    QList<qint64> statementsNs;
    QElapsedTimer timer;

    // The window: both statements, then the chooser filled and shown.
    for (int i = 0; i < warmUps + runs; ++i) {
        const Typed& login = typed.at(i % typed.size());
        window.ui().numberBox->setText(login.numberOrNickname);
        window.ui().passwordBox->setText(kPassword);
        // What the last login left for the event loop (painting, layout) is handled before the clock starts.
        QApplication::processEvents();
        timer.start();
        window.logIn();
        const qint64 ns = timer.nsecsElapsed();
        if (i < warmUps) {
            if (!messages.shown.isEmpty())
                fail(u"window: the login of "_s + login.numberOrNickname + u" showed "_s + shownMessages(messages));
            checkPosts(window.session().posts(), login, "window");
            const QTableWidget* grid = window.postChooser().list();
            if (grid->rowCount() != kPostsPerEmployee || !window.postChooser().isVisible()) {
                fail(u"window: the post chooser shows %1 rows for %2 (visible: %3), expected %4"_s.arg(grid->rowCount())
                         .arg(login.numberOrNickname)
                         .arg(window.postChooser().isVisible())
                         .arg(kPostsPerEmployee));
            }
        } else {
            windowNs << ns;
        }
    }
    if (!messages.shown.isEmpty())
        fail(u"window: a timed login showed "_s + shownMessages(messages));

    // The two statements alone, on a connection of their own to the same file.
    platform::Database db(u"bench-statements"_s);
    if (!db.open(u"Data Source='"_s + kDatabaseFile + u"'"_s, dir.path(), &error))
        fail(u"cannot open the database: "_s + error);
    for (int i = 0; i < warmUps + runs; ++i) {
        const Typed& login = typed.at(i % typed.size());
        timer.start();
        const login::LoginAttempt attempt = login::LogInUser(db, login.numberOrNickname, kPassword, encryption);
        const qint64 ns = timer.nsecsElapsed();
        if (attempt.result != login::LoginResult::Posts)
            fail(u"statements: the login of "_s + login.numberOrNickname + u" found no posts: "_s + attempt.error);
        if (i < warmUps)
            checkPosts(attempt.PostTable, login, "statements");
        else
            statementsNs << ns;
    }

    const Figures w = figures(windowNs);
    const Figures s = figures(statementsNs);
    std::printf("Fixture: %d staff, %d posts, %d post holdings (%d left), %d departments, %d post categories;\n"
                "built in %lld ms. %lld logins in turn, by number and by nickname; %d timed repetitions of each\n"
                "series after %d warm-ups.\n\n",
                kStaff, kStaff * kPostsPerEmployee, holdings, holdings - kStaff * kPostsPerEmployee, departmentCount(),
                kPostCategories, fixtureMs, qlonglong(typed.size()), runs, warmUps);
    std::printf("%-46s %12s %12s\n", "", "median (ms)", "90 % (ms)");
    std::printf("%-46s %12.3f %12.3f\n", "login up to the post chooser (window)", w.median, w.p90);
    std::printf("%-46s %12.3f %12.3f\n", "  statements 1 and 2 (login::LogInUser)", s.median, s.p90);
    std::printf("%-46s %12.3f\n", "  chooser and window (difference of medians)", w.median - s.median);
    std::printf("\ntarget: window median under %.0f ms: %s\n", kTargetMs, w.median < kTargetMs ? "met" : "NOT met");
    return 0;
}
