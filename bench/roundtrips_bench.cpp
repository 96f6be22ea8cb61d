// Round-trip benchmark: what the launcher's user actions cost against a PostgreSQL server 50 ms away each way, in round
// trips to the server, statements and wall time, through libpq (postgresql://) and through psqlODBC
// (postgresql+odbc://, the ODBC path SQL Server takes). bench/roundtrips starts the tests' PostgreSQL server
// (scripts/lib.sh, start_test_postgres), builds it in a Release tree and runs it; CLMIS_TEST_PG_HOST, _PORT, _USER,
// _PASSWORD and _TEMPLATE name the server.
//
// The link is testing::Relay on the loopback: it holds every piece it passes for 50 ms in each direction and counts the
// round trips it carries (a piece from the client after the server has answered). The TCP handshake costs nothing
// there, as the relay accepts at once; on a real link it adds one round trip to the connection set-up.
//
// For each driver, four series, each timed with QElapsedTimer:
//   connection set-up  platform::Database::open on a new connection through a relay of its own, as the launcher's
//                      start-up opens its connection; part of no action
//   login to tiles     login::LogInUser for 张伟 (A003), who holds the one post P20, then modules::buildCatalogue of
//                      P20 (what TilePages::权限控制 calls): the catalogue query and the version rows, 50 tiles
//   我的事务 opened     pending::刷新 for his post (what PendingPanel::刷新 calls)
//   after a loss       the same once the server has ended the connection's session (as an administrator or a
//                      restart does): the connection found gone, opened again, and the count sent on the new one
// The two actions run on one connection, opened once, as the window's is. Each series counts the round trips the
// relay carried (relay.roundTrips() around it) and the statements sent (Database::setStatementObserver), and prints
// them with the median and the 90th percentile of its wall time in ms. A connection that does not open, a login that
// is refused, a catalogue that is not the 50 tiles expected, or counts other than those of the demo rows end the
// benchmark with exit code 1.

#include "BenchSupport.h"
#include "Relay.h"
#include "login/Login.h"
#include "modules/Catalogue.h"
#include "pending/PendingWork.h"
#include "platform/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;
using bench::fail;
using bench::Figures;
using bench::figures;

namespace {

constexpr auto kDelayEachWay = std::chrono::milliseconds(50);
constexpr int kDemoModules = 5; // what P20 may use among the demo's modules
constexpr int kNewModules = 45; // granted to P20 beside them
constexpr int kModules = kDemoModules + kNewModules;
constexpr int kSubModules = 2; // below every new module, granted too; never a tile
// 车辆管理 (a version row but no program file) and every third new module.
constexpr int kNeedsUpdate = 1 + kNewModules / 3;
constexpr long kLoginTarget = 4;   // round trips of the login up to the tiles
constexpr long kPendingTarget = 1; // round trips of 我的事务

const QString kEmployee = u"A003"_s;
const QString kPassword = u"Zhangw88"_s; // the demo stores passwords as typed (口令加密 = 0)
const QString kPost = u"P20"_s;
const QString kGroup = u"QX20"_s;
const QString kDatabasePrefix = u"roundtrips_"_s;

// The demo's modules that P20 may use: 行政办公 (QX02 and QX07), 档案管理, 会议管理 and 车辆管理 (QX02), 考勤管理
// (QX07). All but 车辆管理 have a program file in the demo directory.
const QStringList kDemoModuleNames = {u"行政办公"_s, u"档案管理"_s, u"会议管理"_s, u"车辆管理"_s, u"考勤管理"_s};
const QStringList kDemoModuleFiles = {u"行政办公"_s, u"档案管理"_s, u"会议管理"_s, u"考勤管理"_s};

// New module names: every base with every suffix, 9 × 5 = 45, none of them a demo module's.
const QStringList kModuleBases = {u"车队"_s, u"食堂"_s, u"宿舍"_s, u"门禁"_s, u"印章"_s,
                                  u"证照"_s, u"图书"_s, u"网站"_s, u"邮件"_s};
const QStringList kModuleSuffixes = {u"登记"_s, u"查询"_s, u"报表"_s, u"审批"_s, u"统计"_s};

// A003's pending work in the demo rows (docs/demo-data.md, "Pending work"), by counter; the others stay 0.
const QList<std::pair<int, qint64>> kExpectedCounts = {{0, 1}, {1, 1}, {2, 2}, {3, 1}, {4, 1}, {8, 0}, {13, 1}};

QString moduleName(int m)
{
    return kModuleBases.at(m / kModuleSuffixes.size()) + kModuleSuffixes.at(m % kModuleSuffixes.size());
}

// What the version table says about new module m: a third current, a third newer, a third no row (all have a file).
enum class Release { Current, Newer, None };

Release releaseOf(int m)
{
    return m % 3 == 0 ? Release::Current : m % 3 == 1 ? Release::Newer : Release::None;
}

QString quoted(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

// P20 joins the group QX20, which grants it the new modules and their sub-modules; the version rows of the new ones.
QString fixtureScript()
{
    QStringList sql;
    sql << u"INSERT INTO 岗位权限设置 (组代号, 岗位代号) VALUES (%1, %2);"_s.arg(quoted(kGroup), quoted(kPost));
    for (int m = 0; m < kNewModules; ++m) {
        const int top = 1000 + m;
        sql << u"INSERT INTO ApplicationModule (ID, Name, SuperiorModuleID) VALUES (%1, %2, NULL);"_s.arg(top).arg(
            quoted(moduleName(m)));
        sql << u"INSERT INTO GroupPrivilege (FormName, GroupID, Popedom) VALUES (%1, %2, 1);"_s.arg(
            quoted(moduleName(m)), quoted(kGroup));
        for (int s = 1; s <= kSubModules; ++s) {
            const QString sub = moduleName(m) + u"子项"_s + QString::number(s);
            sql << u"INSERT INTO ApplicationModule (ID, Name, SuperiorModuleID) VALUES (%1, %2, %3);"_s
                       .arg(2000 + m * kSubModules + s)
                       .arg(quoted(sub))
                       .arg(top);
            sql << u"INSERT INTO GroupPrivilege (FormName, GroupID, Popedom) VALUES (%1, %2, 1);"_s.arg(quoted(sub),
                                                                                                        quoted(kGroup));
        }
        // 30000000 is April 2009: a file written now is current against it; 40000000 (the year 2145) never is.
        const Release release = releaseOf(m);
        if (release == Release::None)
            continue;
        sql << u"INSERT INTO ApplicationUpdate配置版 (ApplicationName, Version, Explain, FtpFilename, FileSize) "
               "VALUES (%1, %2, %3, %4, %5);"_s.arg(quoted(moduleName(m) + u".EXE"_s))
                   .arg(release == Release::Current ? 30'000'000 : 40'000'000)
                   .arg(quoted(moduleName(m) + u"：新增报表，修正合计错误。"_s),
                        quoted(u"module%1_v2.exe"_s.arg(m + 1, 2, 10, QChar(u'0'))))
                   .arg(100'000 + m);
    }
    return sql.join(u'\n');
}

// The program directory: a program file for every module that has one.
void createProgramFiles(const QString& dir)
{
    QStringList names = kDemoModuleFiles;
    for (int m = 0; m < kNewModules; ++m)
        names << moduleName(m);
    for (const QString& name : std::as_const(names)) {
        QFile program(modules::moduleProgramPath(dir, name));
        if (!program.open(QIODevice::WriteOnly) || program.write("#!/bin/sh\n") != 10)
            fail(u"cannot create "_s + program.fileName() + u": "_s + program.errorString());
    }
}

// One run of a series: its wall time, the round trips the relay carried and the statements sent meanwhile.
struct Sample {
    qint64 ns = 0;
    long roundTrips = 0;
    int statements = 0;
};

struct Series {
    QList<qint64> ns;
    QList<long> roundTrips;
    QList<int> statements;
    Sample first; // the first run, a warm-up: for the actions, the first on the connection
};

Series repeat(const bench::Repetitions& repetitions, const std::function<Sample()>& once)
{
    Series series;
    for (int i = 0; i < repetitions.warmUps + repetitions.runs; ++i) {
        const Sample sample = once();
        if (i == 0)
            series.first = sample;
        if (i < repetitions.warmUps)
            continue;
        series.ns << sample.ns;
        series.roundTrips << sample.roundTrips;
        series.statements << sample.statements;
    }
    return series;
}

// "4", or "4-6" when the runs differed.
template <typename T>
QString range(const QList<T>& values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return *low == *high ? QString::number(*low) : QString::number(*low) + u'-' + QString::number(*high);
}

template <typename T>
T highest(const QList<T>& values)
{
    return *std::max_element(values.begin(), values.end());
}

// text followed by blanks up to columns, a Chinese character taking two.
QString padded(const QString& text, int columns)
{
    int width = 0;
    for (const QChar c : text)
        width += c.unicode() >= 0x2E80 ? 2 : 1;
    return text + QString(std::max(0, columns - width), u' ');
}

void checkLogin(const login::LoginAttempt& attempt)
{
    if (attempt.result != login::LoginResult::Posts) {
        fail(u"login to tiles: the login of %1 was refused (LoginResult %2)%3"_s.arg(kEmployee)
                 .arg(int(attempt.result))
                 .arg(attempt.error.isEmpty() ? QString() : u": "_s + attempt.error));
    }
    if (attempt.PostTable.size() != 1 || attempt.PostTable.constFirst().loginValues().岗位代号 != kPost) {
        fail(u"login to tiles: %1 holds %2 posts (%3), expected the one post %4"_s.arg(kEmployee)
                 .arg(attempt.PostTable.size())
                 .arg(attempt.MyPostCodes.join(u", "_s), kPost));
    }
}

void checkCatalogue(const std::optional<modules::Catalogue>& catalogue, const QString& error)
{
    if (!catalogue)
        fail(u"login to tiles: the catalogue of %1 was not built: %2"_s.arg(kPost, error));
    QSet<QString> expected(kDemoModuleNames.begin(), kDemoModuleNames.end());
    for (int m = 0; m < kNewModules; ++m)
        expected.insert(moduleName(m));
    QSet<QString> names;
    int needsUpdate = 0;
    for (const modules::CatalogueEntry& entry : catalogue->tiles) {
        names.insert(entry.name);
        needsUpdate += entry.state == modules::TileState::NeedsUpdate;
    }
    if (catalogue->tiles.size() != kModules || names != expected || !catalogue->rejected.isEmpty() ||
        needsUpdate != kNeedsUpdate) {
        fail(u"login to tiles: %1 tiles (%2 offering a download, %3 names rejected), expected the %4 modules of %5 "
             "with %6 offering a download"_s.arg(catalogue->tiles.size())
                 .arg(needsUpdate)
                 .arg(catalogue->rejected.size())
                 .arg(kModules)
                 .arg(kPost)
                 .arg(kNeedsUpdate));
    }
}

void checkCounts(bool counted, const pending::PendingCounts& counts, const QString& error)
{
    if (!counted)
        fail(u"我的事务 opened: the count failed: "_s + error);
    pending::PendingCounts expected{};
    for (const auto& [counter, count] : kExpectedCounts)
        expected[size_t(counter)] = count;
    if (counts != expected) {
        QStringList found;
        for (const qint64 count : counts)
            found << QString::number(count);
        fail(u"我的事务 opened: counts %1 for %2, not those of the demo rows"_s.arg(found.join(u' '), kPost));
    }
}

struct DriverFigures {
    QString scheme;
    Series setUp;
    Series login;
    Series pending;
    Series afterLoss;
};

// The four series through the driver that scheme names; endSessions ends every session of the database on the
// server and returns once they have gone.
DriverFigures measureDriver(const bench::TestServer& server, const QString& scheme, const QString& database,
                            const QString& programDir, const bench::Repetitions& repetitions,
                            const std::function<void()>& endSessions)
{
    DriverFigures driver{scheme, {}, {}, {}, {}};
    QElapsedTimer timer;
    QString error;

    // A relay of its own for each connection, so that what a closing connection sends last is never counted for the
    // next.
    driver.setUp = repeat(repetitions, [&] {
        testing::Relay relay{quint16(server.port), kDelayEachWay};
        if (relay.port() == 0)
            fail(u"the relay cannot listen on the loopback"_s);
        Sample sample;
        platform::Database db(u"bench-set-up"_s);
        db.setStatementObserver([&sample](const platform::StatementEvent&) { ++sample.statements; });
        timer.start();
        const bool opened = db.open(
            bench::serverConnectionString(server, scheme, u"127.0.0.1"_s, relay.port(), database), programDir, &error);
        sample.ns = timer.nsecsElapsed();
        sample.roundTrips = relay.roundTrips();
        if (!opened)
            fail(u"connection set-up through %1: "_s.arg(scheme) + error);
        return sample;
    });

    testing::Relay relay{quint16(server.port), kDelayEachWay};
    if (relay.port() == 0)
        fail(u"the relay cannot listen on the loopback"_s);
    platform::Database db(u"bench-actions"_s);
    int statements = 0;
    db.setStatementObserver([&statements](const platform::StatementEvent&) { ++statements; });
    if (!db.open(bench::serverConnectionString(server, scheme, u"127.0.0.1"_s, relay.port(), database), programDir,
                 &error))
        fail(u"connection set-up through %1: "_s.arg(scheme) + error);

    QStringList postCodes;
    driver.login = repeat(repetitions, [&] {
        relay.resetRoundTrips();
        statements = 0;
        timer.start();
        const login::LoginAttempt attempt = login::LogInUser(db, kEmployee, kPassword, false);
        std::optional<modules::Catalogue> catalogue;
        if (attempt.result == login::LoginResult::Posts && !attempt.PostTable.isEmpty()) {
            catalogue = modules::buildCatalogue(db, programDir, false,
                                                attempt.PostTable.constFirst().loginValues().岗位代号, &error);
        }
        const Sample sample{timer.nsecsElapsed(), relay.roundTrips(), statements};
        checkLogin(attempt);
        checkCatalogue(catalogue, error);
        postCodes = attempt.MyPostCodes;
        return sample;
    });

    const auto countPendingWork = [&] {
        pending::PendingCounts counts{};
        relay.resetRoundTrips();
        statements = 0;
        timer.start();
        const bool counted = pending::刷新(db, postCodes, &counts, &error);
        const Sample sample{timer.nsecsElapsed(), relay.roundTrips(), statements};
        checkCounts(counted, counts, error);
        return sample;
    };
    driver.pending = repeat(repetitions, countPendingWork);
    driver.afterLoss = repeat(repetitions, [&] {
        endSessions();
        return countPendingWork();
    });
    return driver;
}

void printRow(const QString& action, const QString& scheme, const Series& series)
{
    const Figures f = figures(series.ns);
    std::printf("%s%-17s %11s %11s %12.1f %12.1f\n", qPrintable(padded(action, 20)), qPrintable(scheme),
                qPrintable(range(series.roundTrips)), qPrintable(range(series.statements)), f.median, f.p90);
}

// A note when the first run (a warm-up) sent more or fewer than the timed ones.
void printFirstRun(const QString& action, const QString& scheme, const Series& series)
{
    const auto [low, high] = std::minmax_element(series.roundTrips.begin(), series.roundTrips.end());
    const auto [fewest, most] = std::minmax_element(series.statements.begin(), series.statements.end());
    if (series.first.roundTrips >= *low && series.first.roundTrips <= *high && series.first.statements >= *fewest &&
        series.first.statements <= *most)
        return;
    std::printf("  the first %s through %s (a warm-up): %ld round trips, %d statements, %.1f ms\n", qPrintable(action),
                qPrintable(scheme), series.first.roundTrips, series.first.statements, double(series.first.ns) / 1e6);
}

void printTarget(const QString& action, long target, const QList<DriverFigures>& drivers,
                 const std::function<const Series&(const DriverFigures&)>& seriesOf)
{
    QStringList verdicts;
    for (const DriverFigures& driver : drivers) {
        const long most = highest(seriesOf(driver).roundTrips);
        verdicts << driver.scheme + u' ' + (most <= target ? u"met"_s : u"NOT met"_s) + u" ("_s +
                        QString::number(most) + u')';
    }
    std::printf("target: %s at most %ld round trip%s: %s\n", qPrintable(action), target, target == 1 ? "" : "s",
                qPrintable(verdicts.join(u", "_s)));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bench::Repetitions repetitions = bench::parseRepetitions(
        app, u"Counts the round trips and times the login and 我的事务 against a PostgreSQL server 50 ms away."_s, 20,
        3);
    const bench::TestServer server = bench::testServerFromEnvironment(u"bench/roundtrips"_s);

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"cannot create a temporary directory: "_s + dir.errorString());
    createProgramFiles(dir.path());

    // A database of its own, copied from the template that holds the schema and the demo rows, and dropped at the end
    // (after a failure the test server, thrown away with everything in it, takes it along).
    platform::Database admin(u"bench-admin"_s);
    const QString database = bench::createServerDatabase(admin, server, kDatabasePrefix, dir.path());
    QString error;
    {
        platform::Database fixture(u"bench-fixture"_s);
        if (!fixture.open(
                bench::serverConnectionString(server, platform::kPostgresScheme, server.host, server.port, database),
                dir.path(), &error) ||
            !fixture.executeScript(fixtureScript(), &error))
            fail(u"cannot add the modules of "_s + kPost + u": "_s + error);
    }

    QList<DriverFigures> drivers;
    for (const QString& scheme : {platform::kPostgresScheme, platform::kPostgresOdbcScheme})
        drivers << measureDriver(server, scheme, database, dir.path(), repetitions, [&admin, &database] {
            QString failure;
            if (!admin.execute(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = ?"_s,
                               {database}, &failure))
                fail(u"cannot end the sessions: "_s + failure);
            for (;;) {
                platform::DbReader rows =
                    admin.read(u"SELECT COUNT(*) AS n FROM pg_stat_activity WHERE datname = ?"_s, {database});
                if (!rows.next())
                    fail(u"cannot count the sessions: "_s + rows.error());
                if (rows.integer(u"n"_s).value_or(0) == 0)
                    break;
                QThread::msleep(10);
            }
            // What the server said last reaches the client through the relay's delay.
            QThread::msleep(3 * kDelayEachWay.count());
        });

    if (!admin.execute(u"DROP DATABASE "_s + database + u" WITH (FORCE)"_s, {}, &error))
        fail(u"cannot drop the database: "_s + error);

    std::printf("Fixture: the demo rows, with %d more top-level modules (and %d sub-modules) for the post %s of %s\n"
                "(张伟): %d modules, %d tiles, %d of them offering a download; his pending work, 7 in all, counted\n"
                "in the seven counters. Link: a relay on the loopback holding every piece %lld ms each way (a round\n"
                "trip %lld ms), the TCP handshake free. %d timed repetitions of each series after %d warm-ups;\n"
                "round trips and statements of the timed ones (a range when they differed).\n\n",
                kNewModules, kNewModules * kSubModules, qPrintable(kPost), qPrintable(kEmployee), kModules, kModules,
                kNeedsUpdate, qlonglong(kDelayEachWay.count()), qlonglong(2 * kDelayEachWay.count()), repetitions.runs,
                repetitions.warmUps);
    std::printf("%s%-17s %11s %11s %12s %12s\n", qPrintable(padded(u"action"_s, 20)), "driver", "round trips",
                "statements", "median (ms)", "90 % (ms)");
    const QString setUp = u"connection set-up"_s;
    const QString login = u"login to tiles"_s;
    const QString pendingWork = u"我的事务 opened"_s;
    const QString afterLoss = u"  after a loss"_s;
    for (const DriverFigures& driver : std::as_const(drivers)) {
        printRow(setUp, driver.scheme, driver.setUp);
        printRow(login, driver.scheme, driver.login);
        printRow(pendingWork, driver.scheme, driver.pending);
        printRow(afterLoss, driver.scheme, driver.afterLoss);
    }
    std::printf("\n");
    for (const DriverFigures& driver : std::as_const(drivers)) {
        printFirstRun(login, driver.scheme, driver.login);
        printFirstRun(pendingWork, driver.scheme, driver.pending);
    }
    printTarget(login, kLoginTarget, drivers, [](const DriverFigures& d) -> const Series& { return d.login; });
    printTarget(pendingWork, kPendingTarget, drivers,
                [](const DriverFigures& d) -> const Series& { return d.pending; });
    return 0;
}
