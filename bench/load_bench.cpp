// Load benchmark: what many launchers ask of a PostgreSQL server at the 9:00 logins and through the day, on a
// database the size of an organisation of 5,000 staff. bench/load starts the server, builds it in a Release tree and
// runs it.
//
// Each simulated launcher calls the launcher's own statement functions on a connection of its own, as the window and
// the badge on 我的事务 do:
//   start-up   opens the window's connection (held until the end, as a launcher holds it all day), reads whether
//              passwords are protected (login::是否启动加密口令) and the launcher's version row
//              (update::VersionCheck::有更新)
//   login      login::LogInUser with the employee's number or nickname and password, the first (main) post chosen
//   catalogue  modules::buildCatalogue for that post: its modules and their version rows
//   badge      pending::刷新 for the login's posts, first after a random time within the interval
//              (pending::PendingBadge::randomDelayWithin, as the launcher waits) and then at the interval, skipping a
//              turn while a count still runs, as the badge does. Each count opens a connection of its own and
//              closes it after the count, as the badge did before it kept one connection for its counts; with
//              --counts-on-held-connection the count uses a connection kept open, as pending::PendingCounter does
//              now, to show what that saves.
// The logins arrive as a storm: each launcher starts and logs in at a random moment within the storm window. To keep
// a run short, the badge's interval is scaled down (5 minutes to max(6 s, 20 ms a launcher)) and the storm window
// with it (60 s to a fifth of the scaled interval); the rates are given as measured and at the real interval.
//
// The launchers are driven by at most kWorkers threads, each taking its launchers' steps in turn on their schedule
// (the launchers it drives are the ones whose number leaves the same remainder): a launcher is its connections and
// its next moment, not a thread. A thread of each launcher would be 5,000 threads for 5,000 launchers on 2 cores,
// each woken for its few steps a day: their stacks and the scheduler's work grow with the launchers, and the
// threads only wait. As the launcher's statements wait for their answers, a worker busy with one launcher's step
// delays another's that falls due meanwhile: how late the steps began is measured. It stays near nothing while the
// workers outnumber the steps running at once; when the machine's processors cannot keep up (the scaled storm on 2
// cores), the steps wait in the workers as they would otherwise wait in the pooler's queue or the run queue.
//
// With --pooler-port the launchers reach the server through a connection pooler (pgbouncer in transaction pooling,
// bench/load starts it) on that port of the same host, each holding its connections to the pooler all day, while
// the pooler holds a few server connections for all of them; --pooler-pid-file names the file that holds the
// pooler's process id, whose processor time and memory are then measured too. The database is made, and the steps
// one at a time are measured, on the server directly; the steps are measured through the pooler as well.
//
// First each step alone, one launcher after the other on one connection (the session's processor time per call, from
// /proc/<pid>/schedstat, and the wall time), a connection opened and closed, and a count on a connection of its own:
// what each costs without any queueing. Then for each number of launchers, two phases:
//   storm   from the first start-up to the end of the last catalogue; the first counts that fall into it included
//   steady  kSteadyIntervals scaled intervals, beginning one interval after the storm, when every launcher counts
// and for each: statements and connections per second; the server's processor time (utime + stime of the postmaster
// and its children: of the running ones to the nanosecond from /proc/<pid>/schedstat, of the ended ones from the
// postmaster's cutime + cstime in /proc/<pid>/stat), this process's own, the pooler's, and what other processes of
// the machine used meanwhile; the most server sessions on the database at once (the client backends in
// pg_stat_activity, looked at every kSessionLook); and the 50th and 99th percentiles of the statements' times (each
// from its start to its rows, as the statement observer of platform::Database sees it end), of the connections', the
// logins' and the counts'. At the end of the steady phase, the memory of the server's sessions for this database (Pss
// and private memory from /proc/<pid>/smaps_rollup, page tables from /proc/<pid>/status). Last, what the figures come
// to for 5,000 launchers at the real interval.
//
// The server is named by the variables scripts/lib.sh's start_test_postgres exports (CLMIS_TEST_PG_HOST, _PORT,
// _USER, _PASSWORD, _DIR); its max_connections must allow twice the largest number of launchers (without a pooler),
// or the pooler's server connections and a few more. The database kDatabase is made anew from the schema file given,
// filled with generated rows and vacuumed.

#include "BenchSupport.h"
#include "login/Login.h"
#include "login/PasswordCheck.h"
#include "modules/Catalogue.h"
#include "pending/PendingWork.h"
#include "pending/widgets/PendingBadge.h"
#include "platform/Database.h"
#include "update/VersionCheck.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using bench::fail;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStaff = 5000;         // E00001 … E05000, each with his main post P00001 … P05000
constexpr int kLeftStaff = 500;      // E05001 … E05500: have left, their posts ended
constexpr int kPartTimePosts = 1000; // P05001 … P06000, a second post of every fifth employee
constexpr int kPosts = kStaff + kPartTimePosts;
constexpr int kDepartments = 250;
constexpr int kModules = 200;       // top-level modules, one tile each; three sub-modules each
constexpr int kGroups = 150;        // permission groups; each post belongs to three
constexpr int kGroupModules = 25;   // modules a group names, 20 of them granted
constexpr int kDocuments = 200'000; // with 5 routing entries each; the last 3 % still on their way
constexpr int kOpenDocuments = 6000;
constexpr int kExpenseClaims = 300'000; // one in 101 open, one in 53 of the budget adjustments
constexpr int kBudgetAdjustments = 60'000;
constexpr int kContracts = 20'000; // with 5 sign-off steps each; 3 % still on their way
constexpr int kOpenContracts = 600;

constexpr auto kRealInterval = std::chrono::minutes(5); // 待办刷新间隔's default
constexpr auto kRealStorm = 60s;
constexpr auto kShortestInterval = 6s;
constexpr auto kIntervalPerLauncher = 20ms;
constexpr int kSteadyIntervals = 2;
constexpr int kFigureLaunchers = 5000;
constexpr int kWorkers = 1000;
constexpr auto kSessionLook = 250ms;

const QString kDatabase = u"clmis_load"_s;

QString code(const char* prefix, int n, int width)
{
    return QString::fromUtf8(prefix) + u"%1"_s.arg(n, width, 10, QChar(u'0'));
}

// The generated rows, in PostgreSQL's SQL: every value follows from the row's number, so every run fills the same
// database. 'X' || lpad(…) spells the codes as code() does.
QStringList fillStatements()
{
    const auto n = [](int value) {
        return QString::number(value);
    };
    return {
        u"INSERT INTO SystemSetup (Code, Value) VALUES ('口令加密', '0')"_s,
        u"INSERT INTO 职能部门类别 (部门类别代号, 部门类别名称)"
        " SELECT 'B' || lpad(i::text, 2, '0'), '部门类别' || i FROM generate_series(1, 5) i"_s,
        u"INSERT INTO 岗位类别 (岗位类别编号, 岗位类别名称)"
        " SELECT 'G' || lpad(i::text, 2, '0'), '岗位类别' || i FROM generate_series(1, 10) i"_s,
        u"INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 职能部门类别代号, 显示协调位置)"
        " SELECT 'D' || lpad(i::text, 4, '0'), '部门' || i, 'B' || lpad((i % 5 + 1)::text, 2, '0'), i"
        " FROM generate_series(1, "_s +
            n(kDepartments) + u") i"_s,
        u"INSERT INTO 员工档案 (工号, 姓名, 昵称, 帐号密码, 离职日期)"
        " SELECT 'E' || lpad(i::text, 5, '0'), '员工' || i, CASE WHEN i % 4 = 0 THEN 'nick' || i END,"
        " 'Pw' || i || 'x', CASE WHEN i > "_s +
            n(kStaff) + u" THEN timestamp '2023-06-30 00:00:00' END FROM generate_series(1, "_s +
            n(kStaff + kLeftStaff) + u") i"_s,
        // The main posts, the part-time posts of every fifth employee, and the ended posts of those who left.
        u"INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 岗位类别代号, 工号, 终止日期)"
        " SELECT 'P' || lpad(i::text, 5, '0'), '岗位' || i, 'D' || lpad((i % "_s +
            n(kDepartments) +
            u" + 1)::text, 4, '0'), 'G' || lpad((i % 10 + 1)::text, 2, '0'),"
            " 'E' || lpad((CASE WHEN i <= "_s +
            n(kStaff) + u" THEN i WHEN i <= "_s + n(kPosts) + u" THEN (i - "_s + n(kStaff) + u") * 5 ELSE i - "_s +
            n(kPartTimePosts) + u" END)::text, 5, '0'), CASE WHEN i > "_s + n(kPosts) +
            u" THEN timestamp '2023-06-30 00:00:00' END FROM generate_series(1, "_s + n(kPosts + kLeftStaff) + u") i"_s,
        u"INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期, 主要岗位)"
        " SELECT 'E' || lpad(i::text, 5, '0'), 'P' || lpad(i::text, 5, '0'), NULL::timestamp, 1 FROM generate_series(1, "_s +
            n(kStaff) +
            u") i"
            " UNION ALL SELECT 'E' || lpad((j * 5)::text, 5, '0'), 'P' || lpad(("_s +
            n(kStaff) + u" + j)::text, 5, '0'), NULL, 0 FROM generate_series(1, "_s + n(kPartTimePosts) +
            u") j"
            // Posts held earlier: every other employee once held another post.
            " UNION ALL SELECT 'E' || lpad(i::text, 5, '0'), 'P' || lpad((i * 7 % "_s +
            n(kStaff) + u" + 1)::text, 5, '0'), timestamp '2022-12-31 00:00:00', 0 FROM generate_series(2, "_s +
            n(kStaff) +
            u", 2) i"
            " UNION ALL SELECT 'E' || lpad(("_s +
            n(kStaff) + u" + j)::text, 5, '0'), 'P' || lpad(("_s + n(kPosts) +
            u" + j)::text, 5, '0'), timestamp '2023-06-30 00:00:00', 1 FROM generate_series(1, "_s + n(kLeftStaff) +
            u") j"_s,
        u"INSERT INTO ApplicationModule (ID, Name, SuperiorModuleID)"
        " SELECT i, '模块' || lpad(i::text, 3, '0'), NULL FROM generate_series(1, "_s +
            n(kModules) +
            u") i"
            " UNION ALL SELECT "_s +
            n(kModules) +
            u" + j, '模块' || lpad(((j - 1) / 3 + 1)::text, 3, '0') || '-' || ((j - 1) % 3 + 1),"
            " (j - 1) / 3 + 1 FROM generate_series(1, "_s +
            n(kModules * 3) + u") j"_s,
        // Group g names kGroupModules modules, the first 20 granted, and the first sub-module of each.
        u"INSERT INTO GroupPrivilege (FormName, GroupID, Popedom)"
        " SELECT '模块' || lpad(((g * 7 + k * 11) % "_s +
            n(kModules) +
            u" + 1)::text, 3, '0') || s.suffix, 'Q' || lpad(g::text, 3, '0'),"
            " CASE WHEN k < 20 THEN 1 ELSE 0 END FROM generate_series(1, "_s +
            n(kGroups) + u") g, generate_series(0, "_s + n(kGroupModules - 1) +
            u") k, (VALUES (''), ('-1')) s(suffix)"_s,
        u"INSERT INTO 岗位权限设置 (组代号, 岗位代号)"
        " SELECT 'Q' || lpad((p * m % "_s +
            n(kGroups) + u" + 1)::text, 3, '0'), 'P' || lpad(p::text, 5, '0') FROM generate_series(1, "_s +
            n(kPosts + kLeftStaff) + u") p, (VALUES (1), (7), (13)) f(m)"_s,
        // Every other module has a newer release waiting; the launcher's own row is no newer than its file.
        u"INSERT INTO ApplicationUpdate配置版 (ApplicationName, Version, Explain, FtpFilename, FileSize)"
        " SELECT '模块' || lpad(i::text, 3, '0') || '.EXE', CASE WHEN i % 2 = 0 THEN 2147483647 ELSE 0 END,"
        " '第 ' || i || ' 个模块的新版本', '模块' || lpad(i::text, 3, '0') || '_v2.exe', 1048576"
        " FROM generate_series(1, "_s +
            n(kModules) + u") i UNION ALL SELECT '"_s + update::kLauncherFileName + u"', 0, '', '', 0"_s,
        // Documents: one in twenty a notice, one in twenty an announcement, four in ten to be approved, one in fifty
        // not sent yet.
        u"INSERT INTO XZ文件记录 (UniqueID, 岗位, 部门, 是否通知, 是否公告, 审批文件, 发送日期)"
        " SELECT i, 'P' || lpad((i * 37 % "_s +
            n(kPosts) + u" + 1)::text, 5, '0'), 'D' || lpad(((i * 37 % "_s + n(kPosts) + u" + 1) % "_s +
            n(kDepartments) +
            u" + 1)::text, 4, '0'),"
            " CASE WHEN i % 20 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 20 = 1 THEN 1 ELSE 0 END,"
            " CASE WHEN i % 10 BETWEEN 2 AND 5 THEN 1 ELSE 0 END,"
            " CASE WHEN i % 50 <> 7 THEN timestamp '2020-01-01 00:00:00' + i * interval '10 minutes' END"
            " FROM generate_series(1, "_s +
            n(kDocuments) + u") i"_s,
        // Five routing steps a document. A document on its way has reached step d % 5 + 1: the steps before it are
        // answered and read, three in ten of that step read, the later ones wait.
        u"INSERT INTO XZ文件流转情况 (文件ID, 岗位, 顺序, 回复日期, 是否查阅)"
        " SELECT d, 'P' || lpad(((d * 31 + s * 977) % "_s +
            n(kPosts) + u" + 1)::text, 5, '0'), s, CASE WHEN d <= "_s + n(kDocuments - kOpenDocuments) +
            u" OR s < d % 5 + 1"
            " THEN timestamp '2020-01-01 00:00:00' + d * interval '10 minutes' + s * interval '1 hour' END,"
            " CASE WHEN d <= "_s +
            n(kDocuments - kOpenDocuments) +
            u" OR s < d % 5 + 1 OR (s = d % 5 + 1 AND d % 10 < 3) THEN 1 ELSE 0 END"
            " FROM generate_series(1, "_s +
            n(kDocuments) + u") d, generate_series(1, 5) s"_s,
        u"INSERT INTO 报销单审批 (岗位代号, 审批日期)"
        " SELECT 'P' || lpad((i * 53 % "_s +
            n(kPosts) +
            u" + 1)::text, 5, '0'),"
            " CASE WHEN i % 101 <> 0 THEN timestamp '2020-01-01 00:00:00' + i * interval '5 minutes' END"
            " FROM generate_series(1, "_s +
            n(kExpenseClaims) + u") i"_s,
        u"INSERT INTO 预算调整审批 (岗位代号, 审核日期)"
        " SELECT 'P' || lpad((i * 59 % "_s +
            n(kPosts) +
            u" + 1)::text, 5, '0'),"
            " CASE WHEN i % 53 <> 0 THEN timestamp '2020-01-01 00:00:00' + i * interval '20 minutes' END"
            " FROM generate_series(1, "_s +
            n(kBudgetAdjustments) + u") i"_s,
        u"INSERT INTO 合同信息 (合同编号, 流转结束日期)"
        " SELECT 'HT' || lpad(i::text, 6, '0'), CASE WHEN i <= "_s +
            n(kContracts - kOpenContracts) +
            u" THEN timestamp '2020-01-01 00:00:00' + i * interval '1 hour' END"
            " FROM generate_series(1, "_s +
            n(kContracts) + u") i"_s,
        u"INSERT INTO 合同流转信息表 (合同编号, 岗位编号, 日期)"
        " SELECT 'HT' || lpad(c::text, 6, '0'), 'P' || lpad(((c * 5 + s) * 61 % "_s +
            n(kPosts) + u" + 1)::text, 5, '0'), CASE WHEN c <= "_s + n(kContracts - kOpenContracts) +
            u" OR s < c % 5 + 1"
            " THEN timestamp '2020-01-01 00:00:00' + c * interval '1 hour' END"
            " FROM generate_series(1, "_s +
            n(kContracts) + u") c, generate_series(1, 5) s"_s,
    };
}

QString serverValue(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        fail(u"%1 is not set: run bench/load, which starts the server"_s.arg(QString::fromLatin1(name)));
    return value;
}

// The server's port, or the pooler's.
QString serverPort()
{
    return serverValue("CLMIS_TEST_PG_PORT");
}

QString connectionString(const QString& database, const QString& port = serverPort())
{
    return u"Provider=SQLOLEDB.1;Password="_s + serverValue("CLMIS_TEST_PG_PASSWORD") +
           u";Persist Security Info=False;User ID="_s + serverValue("CLMIS_TEST_PG_USER") + u";Initial Catalog='"_s +
           database + u"';Data Source='"_s + platform::kPostgresScheme + u"://"_s + serverValue("CLMIS_TEST_PG_HOST") +
           u':' + port + u"'"_s;
}

void execute(platform::Database& db, const QString& sql)
{
    QString error;
    if (!db.execute(sql, {}, &error))
        fail(error + u"\n"_s + sql);
}

// Makes kDatabase anew with the schema and the rows, vacuumed and analysed as a database in use would be.
void makeDatabase(const QString& schemaFile, const QString& programDir)
{
    QFile file(schemaFile);
    if (!file.open(QIODevice::ReadOnly))
        fail(u"cannot read "_s + schemaFile + u": "_s + file.errorString());
    const QString schema = QString::fromUtf8(file.readAll());
    QString error;
    {
        platform::Database admin(u"load-admin"_s);
        if (!admin.open(connectionString(u"postgres"_s), programDir, &error))
            fail(u"cannot reach the server: "_s + error);
        execute(admin, u"DROP DATABASE IF EXISTS "_s + kDatabase);
        execute(admin, u"CREATE DATABASE "_s + kDatabase +
                           u" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C'"
                           " LC_CTYPE 'C'"_s);
    }
    platform::Database db(u"load-fill"_s);
    if (!db.open(connectionString(kDatabase), programDir, &error))
        fail(u"cannot open the new database: "_s + error);
    if (!db.executeScript(schema, &error))
        fail(schemaFile + u" does not load: "_s + error);
    for (const QString& sql : fillStatements())
        execute(db, sql);
    execute(db, u"VACUUM ANALYZE SystemSetup, 职能部门类别, 岗位类别, 职能部门new, 员工档案, 岗位信息new, 岗位员工new,"
                " ApplicationModule, GroupPrivilege, 岗位权限设置, ApplicationUpdate配置版, XZ文件记录, XZ文件流转情况,"
                " 报销单审批, 预算调整审批, 合同信息, 合同流转信息表"_s);
}

// The indexes of the schema, by table, for the header of the figures.
QStringList schemaIndexes(const QString& programDir)
{
    platform::Database db(u"load-indexes"_s);
    QString error;
    if (!db.open(connectionString(kDatabase), programDir, &error))
        fail(u"cannot open the database: "_s + error);
    platform::DbReader rows = db.read(u"SELECT indexname FROM pg_indexes WHERE schemaname = 'public'"
                                      " AND indexname NOT LIKE '%_pkey' ORDER BY indexname"_s);
    QStringList names;
    while (rows.next())
        names << rows.text(u"indexname"_s);
    if (!rows.ok())
        fail(u"cannot list the indexes: "_s + rows.error());
    return names;
}

// The program directory the catalogue looks in: every module's program and the launcher's.
void writePrograms(const QString& dir)
{
    QStringList names{update::kLauncherFileName};
    for (int m = 1; m <= kModules; ++m)
        names << code("模块", m, 3) + u".EXE"_s;
    for (const QString& name : names) {
        QFile program(dir + u'/' + name);
        if (!program.open(QIODevice::WriteOnly))
            fail(u"cannot write "_s + program.fileName());
    }
}

// --- the server's processes ---

qint64 g_ticksPerSecond = 100;

struct ProcStat {
    pid_t parent = 0;
    qint64 ownTicks = 0;   // utime + stime, of all its threads
    qint64 endedTicks = 0; // cutime + cstime: the children it has waited for
};

std::optional<ProcStat> readStat(const QString& pid)
{
    QFile file(u"/proc/"_s + pid + u"/stat"_s);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // ended meanwhile
    const QByteArray text = file.readAll();
    // The name in parentheses may hold blanks; the fields after it begin with the state (field 3).
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 15)
        return std::nullopt;
    const auto field = [&fields](int number) {
        return fields.at(number - 3).toLongLong();
    };
    return ProcStat{pid_t(field(4)), field(14) + field(15), field(16) + field(17)};
}

QStringList processIds()
{
    QStringList ids;
    for (const QString& name : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!name.isEmpty() && name.at(0).isDigit())
            ids << name;
    }
    return ids;
}

double ticksMs(qint64 ticks)
{
    return double(ticks) * 1000.0 / double(g_ticksPerSecond);
}

// A single-threaded process's utime + stime in ms, to the nanosecond: the run time of /proc/<pid>/schedstat, of
// which stat's utime and stime are the parts. stat gives each in whole clock ticks (10 ms), cut off, which for a
// session that has used 3 ms says 0, and thousands of sessions would be counted short by seconds. Without
// schedstat, stat's figure.
double ownMs(const QString& pid, const ProcStat& stat)
{
    QFile file(u"/proc/"_s + pid + u"/schedstat"_s);
    if (file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qint64 ns = file.readAll().split(' ').value(0).toLongLong(&ok);
        if (ok)
            return double(ns) / 1e6;
    }
    return ticksMs(stat.ownTicks);
}

// The processor time of the postmaster and all its children (each single-threaded), the ended ones (in the
// postmaster's cutime + cstime) included, in ms.
double serverCpuMs(pid_t postmaster)
{
    const QString mainId = QString::number(postmaster);
    const std::optional<ProcStat> main = readStat(mainId);
    if (!main)
        fail(u"the server (postmaster %1) has gone"_s.arg(postmaster));
    double ms = ownMs(mainId, *main) + ticksMs(main->endedTicks);
    for (const QString& id : processIds()) {
        const std::optional<ProcStat> child = readStat(id);
        if (child && child->parent == postmaster)
            ms += ownMs(id, *child) + ticksMs(child->endedTicks);
    }
    return ms;
}

// The processor time all processes of the machine used (user, nice, system, irq, softirq, steal), in ms.
double machineCpuMs()
{
    QFile file(u"/proc/stat"_s);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    if (fields.size() < 9 || fields.at(0) != "cpu")
        return 0;
    qint64 ticks = 0;
    for (int i : {1, 2, 3, 6, 7, 8})
        ticks += fields.at(i).toLongLong();
    return ticksMs(ticks);
}

double ownCpuMs()
{
    const std::optional<ProcStat> self = readStat(u"self"_s);
    return self ? ticksMs(self->ownTicks) : 0;
}

pid_t pidFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(u"cannot read "_s + path + u": "_s + file.errorString());
    const pid_t pid = pid_t(file.readLine().trimmed().toInt());
    if (pid <= 0)
        fail(u"no process id in "_s + path);
    return pid;
}

pid_t postmasterPid()
{
    return pidFromFile(serverValue("CLMIS_TEST_PG_DIR") + u"/data/postmaster.pid"_s);
}

// A process's memory in KiB, from its smaps_rollup; nothing when it cannot be read.
struct Rollup {
    double rssKiB = 0;
    double pssKiB = 0;
    double privateKiB = 0; // Private_Clean + Private_Dirty
};

std::optional<Rollup> rollupOf(const QString& pid)
{
    QFile file(u"/proc/"_s + pid + u"/smaps_rollup"_s);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Rollup rollup;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts.at(0) == "Rss:")
            rollup.rssKiB = parts.at(1).toDouble();
        else if (parts.at(0) == "Pss:")
            rollup.pssKiB = parts.at(1).toDouble();
        else if (parts.at(0) == "Private_Clean:" || parts.at(0) == "Private_Dirty:")
            rollup.privateKiB += parts.at(1).toDouble();
    }
    return rollup;
}

struct SessionMemory {
    int sessions = 0;
    double pssMiB = 0;       // median
    double privateMiB = 0;   // median
    double pageTableKiB = 0; // median: the kernel's page tables of the session, not in its Pss
};

// The memory of the server's sessions on kDatabase, from their smaps_rollup and status.
SessionMemory sessionMemory(pid_t postmaster)
{
    const QByteArray title = "postgres: " + serverValue("CLMIS_TEST_PG_USER").toUtf8() + ' ' + kDatabase.toUtf8() + ' ';
    std::vector<double> pss;
    std::vector<double> own;
    std::vector<double> pageTables;
    for (const QString& id : processIds()) {
        const std::optional<ProcStat> stat = readStat(id);
        if (!stat || stat->parent != postmaster)
            continue;
        QFile cmdline(u"/proc/"_s + id + u"/cmdline"_s);
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().startsWith(title))
            continue;
        const std::optional<Rollup> rollup = rollupOf(id);
        if (!rollup)
            continue;
        pss.push_back(rollup->pssKiB / 1024);
        own.push_back(rollup->privateKiB / 1024);
        QFile status(u"/proc/"_s + id + u"/status"_s);
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmPTE:"))
                    pageTables.push_back(line.simplified().split(' ').value(1).toDouble());
            }
        }
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    return {int(pss.size()), median(pss), median(own), median(pageTables)};
}

// The pooler the launchers reach the server through, if any.
struct Pooler {
    QString port;  // empty: the launchers reach the server directly
    pid_t pid = 0; // 0: its processor time and memory are not measured
};

// The pooler's processor time in ms (a process of one thread), 0 when it is not measured.
double poolerCpuMs(const Pooler& pooler)
{
    if (pooler.pid <= 0)
        return 0;
    const QString id = QString::number(pooler.pid);
    const std::optional<ProcStat> stat = readStat(id);
    if (!stat)
        fail(u"the pooler (process %1) has gone"_s.arg(id));
    return ownMs(id, *stat);
}

// --- the simulated launchers ---

// Late: how long after its moment a launcher's step began (its worker busy with another launcher's step).
enum class What { Connect, Statement, Login, Count, Late };

struct Sample {
    qint64 atNs = 0; // start, from the run's start
    qint64 ns = 0;
    What what = What::Statement;
    bool count = false; // of the badge's count, not of the start-up and login
    bool ok = true;
};

struct Launcher {
    std::vector<Sample> samples;
    int counts = 0;
    int skippedTurns = 0;
    qint64 badgeTotal = 0; // of the last count
    int tiles = 0;
    QString failure; // the first
};

struct Run {
    int launchers = 0;
    Clock::duration interval{};
    Clock::duration window{};
    int workers = 0;
    bool pooled = false; // through the pooler
    bool countsOnHeldConnection = false;
    QString connectionString; // of the server, or of the pooler
    QString programDir;
    Clock::time_point start;
};

// What the launchers and the main thread share while a run goes on.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int loggingIn = 0;                       // launchers whose catalogue has not ended yet
    Clock::time_point lastLogin;             // when the last of them ended
    std::optional<Clock::time_point> stopAt; // no counts from then on; known once the storm is over
    bool released = false;                   // the held connections may close
};

qint64 nsSince(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

// Times the statements of a connection from the observer's calls: a statement runs from the previous mark (the end
// of the statement before, or mark()) to the call that reports its end.
class StatementClock {
public:
    StatementClock(const Run& run, Launcher& launcher)
        : m_run(run)
        , m_launcher(launcher)
    {
    }

    void watch(platform::Database& db)
    {
        db.setStatementObserver([this](const platform::StatementEvent& event) {
            const Clock::time_point now = Clock::now();
            m_launcher.samples.push_back(
                {nsSince(m_run.start, m_from), nsSince(m_from, now), What::Statement, m_count, event.ok()});
            m_from = now;
        });
    }
    void mark(bool count)
    {
        m_count = count;
        m_from = Clock::now();
    }

private:
    const Run& m_run;
    Launcher& m_launcher;
    Clock::time_point m_from;
    bool m_count = false;
};

bool connect(const Run& run, Launcher& launcher, platform::Database& db, bool count)
{
    QString error;
    const Clock::time_point from = Clock::now();
    const bool ok = db.open(run.connectionString, run.programDir, &error);
    launcher.samples.push_back({nsSince(run.start, from), nsSince(from, Clock::now()), What::Connect, count, ok});
    if (!ok && launcher.failure.isEmpty())
        launcher.failure = error;
    return ok;
}

// What launcher index types: the number of an employee spread over the staff, or for every fourth his nickname; and
// his password.
int employeeOf(int index)
{
    return int(qint64(index) * 2459 % kStaff) + 1;
}

QString typedNumber(int index)
{
    const int employee = employeeOf(index);
    return employee % 4 == 0 ? QString(u"nick"_s + QString::number(employee)) : code("E", employee, 5);
}

QString passwordOf(int index)
{
    return u"Pw"_s + QString::number(employeeOf(index)) + u'x';
}

// Start-up, login and catalogue; the login's post codes, or nothing when a step failed.
std::optional<QStringList> logIn(const Run& run, int index, Launcher& launcher, platform::Database& db,
                                 StatementClock& clock)
{
    const Clock::time_point from = Clock::now();
    const auto failed = [&launcher](const QString& what) {
        if (launcher.failure.isEmpty())
            launcher.failure = what;
        return std::nullopt;
    };
    if (!connect(run, launcher, db, false))
        return std::nullopt;
    clock.mark(false);
    QString error;
    const std::optional<bool> protectedPasswords = login::是否启动加密口令(db, &error);
    if (!protectedPasswords)
        return failed(error);
    QString launcherUpdate;
    if (!update::VersionCheck(db, run.programDir).有更新(&launcherUpdate, &error))
        return failed(error);
    const QString typed = typedNumber(index);
    const login::LoginAttempt attempt = login::LogInUser(db, typed, passwordOf(index), *protectedPasswords);
    if (attempt.result != login::LoginResult::Posts)
        return failed(u"the login of %1 ended with %2 %3"_s.arg(typed).arg(int(attempt.result)).arg(attempt.error));
    const std::optional<modules::Catalogue> catalogue = modules::buildCatalogue(
        db, run.programDir, false, attempt.PostTable.constFirst().loginValues().岗位代号, &error);
    if (!catalogue)
        return failed(error);
    launcher.tiles = int(catalogue->tiles.size());
    launcher.samples.push_back({nsSince(run.start, from), nsSince(from, Clock::now()), What::Login, false, true});
    return attempt.MyPostCodes;
}

void count(const Run& run, int index, Launcher& launcher, platform::Database& held, const QStringList& postCodes)
{
    pending::PendingCounts counts{};
    QString error;
    bool ok = false;
    const Clock::time_point from = Clock::now();
    if (run.countsOnHeldConnection) {
        StatementClock clock(run, launcher);
        clock.watch(held);
        clock.mark(true);
        ok = pending::刷新(held, postCodes, &counts, &error);
        held.setStatementObserver({});
    } else {
        platform::Database db(u"load-%1-count-%2"_s.arg(index).arg(launcher.counts));
        if (!connect(run, launcher, db, true))
            return;
        StatementClock clock(run, launcher);
        clock.watch(db);
        clock.mark(true);
        ok = pending::刷新(db, postCodes, &counts, &error);
    }
    launcher.samples.push_back({nsSince(run.start, from), nsSince(from, Clock::now()), What::Count, true, ok});
    ++launcher.counts;
    if (ok)
        launcher.badgeTotal = std::accumulate(counts.begin(), counts.end(), qint64(0));
    else if (launcher.failure.isEmpty())
        launcher.failure = error;
}

// A launcher as its worker drives it: its window's connection, held from its start-up to the end of the run, and the
// moment of its next step.
struct Driven {
    int index = 0;
    std::unique_ptr<platform::Database> db;
    Clock::time_point next;
    bool started = false;
    std::optional<QStringList> postCodes; // once logged in
};

// Drives the launchers first, first + stride, … in turn: each starts and logs in at its moment within the storm
// window, then counts at the interval until the run's stop.
void runWorker(const Run& run, int first, int stride, Shared& shared, std::vector<Launcher>& launchers)
{
    const auto windowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(run.window).count();
    std::vector<Driven> driven;
    for (int index = first; index < run.launchers; index += stride) {
        std::mt19937_64 random(20240301u + unsigned(index));
        driven.push_back({index, std::make_unique<platform::Database>(u"load-%1"_s.arg(index)),
                          run.start + std::chrono::nanoseconds(qint64(random() % quint64(windowNs))), false,
                          std::nullopt});
    }
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(run.interval);
    constexpr Clock::time_point kNever = Clock::time_point::max();
    for (;;) {
        const auto due = std::min_element(driven.begin(), driven.end(),
                                          [](const Driven& a, const Driven& b) { return a.next < b.next; });
        if (due == driven.end() || due->next == kNever)
            break;
        {
            // A launcher that has logged in counts until the stop; the others count later still.
            std::unique_lock lock(shared.mutex);
            const auto stopped = [&] {
                return due->started && shared.stopAt && due->next >= *shared.stopAt;
            };
            shared.changed.wait_until(lock, due->next, stopped);
            if (stopped())
                break;
        }
        Launcher& launcher = launchers[size_t(due->index)];
        launcher.samples.push_back(
            {nsSince(run.start, due->next), nsSince(due->next, Clock::now()), What::Late, due->started, true});
        if (!due->started) {
            due->started = true;
            StatementClock clock(run, launcher);
            clock.watch(*due->db);
            due->postCodes = logIn(run, due->index, launcher, *due->db, clock);
            due->db->setStatementObserver({});
            {
                std::lock_guard lock(shared.mutex);
                if (--shared.loggingIn == 0) {
                    shared.lastLogin = Clock::now();
                    shared.changed.notify_all();
                }
            }
            due->next = due->postCodes ? Clock::now() + pending::PendingBadge::randomDelayWithin(interval) : kNever;
            continue;
        }
        count(run, due->index, launcher, *due->db, *due->postCodes);
        // The badge's timer goes on at the interval; a turn that comes while a count still runs is skipped.
        due->next += run.interval;
        for (const Clock::time_point now = Clock::now(); due->next <= now; due->next += run.interval)
            ++launcher.skippedTurns;
    }
    std::unique_lock lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.released; });
}

// --- figures ---

struct Latency {
    double p50 = 0;
    double p99 = 0;
    int n = 0;
};

Latency latency(std::vector<qint64> ns)
{
    if (ns.empty())
        return {};
    std::sort(ns.begin(), ns.end());
    const auto rank = [&ns](double p) {
        const size_t i = size_t(std::ceil(p * double(ns.size()))) - 1;
        return double(ns[std::min(i, ns.size() - 1)]) / 1e6;
    };
    return {rank(0.5), rank(0.99), int(ns.size())};
}

// Processor time in ms: the server's, this process's, the pooler's and the whole machine's.
struct Cpu {
    double server = 0;
    double own = 0;
    double pooler = 0;
    double machine = 0;

    Cpu operator-(const Cpu& before) const
    {
        return {server - before.server, own - before.own, pooler - before.pooler, machine - before.machine};
    }
    // What other processes of the machine took meanwhile.
    double others() const { return std::max(0.0, machine - server - own - pooler); }
};

Cpu cpuNow(pid_t postmaster, const Pooler& pooler)
{
    return {serverCpuMs(postmaster), ownCpuMs(), poolerCpuMs(pooler), machineCpuMs()};
}

struct Phase {
    double seconds = 0;
    Cpu cpu;
    int statements = 0;
    int connections = 0;
    int counts = 0; // count statements
    int failures = 0;
    int peakSessions = 0; // the most server sessions on the database at one look
    Latency statement;
    Latency connect;
    Latency login;
    Latency count; // a count from its start (its connection's, on one of its own) to its rows
    Latency late;
};

Phase phaseOf(const std::vector<Launcher>& launchers, qint64 fromNs, qint64 toNs)
{
    Phase phase;
    std::vector<qint64> statements;
    std::vector<qint64> connects;
    std::vector<qint64> logins;
    std::vector<qint64> counts;
    std::vector<qint64> late;
    for (const Launcher& launcher : launchers) {
        for (const Sample& s : launcher.samples) {
            if (s.atNs < fromNs || s.atNs >= toNs)
                continue;
            phase.failures += !s.ok;
            switch (s.what) {
            case What::Statement:
                statements.push_back(s.ns);
                phase.counts += s.count;
                break;
            case What::Connect:
                connects.push_back(s.ns);
                break;
            case What::Login:
                logins.push_back(s.ns);
                break;
            case What::Count:
                counts.push_back(s.ns);
                break;
            case What::Late:
                late.push_back(s.ns);
                break;
            }
        }
    }
    phase.statements = int(statements.size());
    phase.connections = int(connects.size());
    phase.statement = latency(std::move(statements));
    phase.connect = latency(std::move(connects));
    phase.login = latency(std::move(logins));
    phase.count = latency(std::move(counts));
    phase.late = latency(std::move(late));
    phase.seconds = double(toNs - fromNs) / 1e9;
    return phase;
}

struct Result {
    Run run;
    Phase storm;
    Phase steady;
    SessionMemory memory;
    std::optional<Rollup> poolerMemory; // at the end of the steady phase
    int failedLogins = 0;
    QString firstFailure;
    double meanTiles = 0;
    double meanBadge = 0;
    int skippedTurns = 0;
};

// Looks at the number of server sessions on kDatabase every kSessionLook until stopped, over a connection of its own
// to another database (so not counted itself).
class SessionWatch {
public:
    SessionWatch(const Run& run, const QString& programDir)
        : m_thread([this, &run, programDir] { watch(run, programDir); })
    {
    }
    ~SessionWatch() { stop(); }
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // The most sessions at one look from fromNs to toNs after the run's start; call after stop().
    int peak(qint64 fromNs, qint64 toNs) const
    {
        int most = 0;
        for (const auto& [atNs, sessions] : m_looks) {
            if (atNs >= fromNs && atNs < toNs)
                most = std::max(most, sessions);
        }
        return most;
    }

private:
    void watch(const Run& run, const QString& programDir)
    {
        platform::Database db(u"load-sessions"_s);
        QString error;
        if (!db.open(connectionString(u"postgres"_s), programDir, &error))
            fail(u"cannot open a connection to look at the sessions: "_s + error);
        std::unique_lock lock(m_mutex);
        for (Clock::time_point next = run.start; !m_stopped; next += kSessionLook) {
            if (m_changed.wait_until(lock, next, [this] { return m_stopped; }))
                break;
            lock.unlock();
            const Clock::time_point at = Clock::now();
            platform::DbReader rows = db.read(
                u"SELECT count(*) AS n FROM pg_stat_activity WHERE datname = ? AND backend_type = 'client backend'"_s,
                {kDatabase});
            if (!rows.next())
                fail(u"cannot count the sessions: "_s + rows.error());
            const int sessions = int(rows.integer(u"n"_s).value_or(0));
            lock.lock();
            m_looks.emplace_back(nsSince(run.start, at), sessions);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
    std::vector<std::pair<qint64, int>> m_looks;
    std::thread m_thread; // last: it starts once the rest is there
};

Result runLaunchers(int launchers, bool countsOnHeldConnection, const QString& programDir, pid_t postmaster,
                    const Pooler& pooler)
{
    Run run;
    run.launchers = launchers;
    run.workers = std::min(launchers, kWorkers);
    run.interval = std::max<Clock::duration>(kShortestInterval, kIntervalPerLauncher * launchers);
    run.window = run.interval * kRealStorm.count() / std::chrono::seconds(kRealInterval).count();
    run.pooled = !pooler.port.isEmpty();
    run.countsOnHeldConnection = countsOnHeldConnection;
    run.connectionString =
        pooler.port.isEmpty() ? connectionString(kDatabase) : connectionString(kDatabase, pooler.port);
    run.programDir = programDir;

    std::vector<Launcher> state(static_cast<size_t>(launchers));
    Shared shared;
    shared.loggingIn = launchers;
    std::vector<std::thread> threads;
    threads.reserve(size_t(run.workers));
    run.start = Clock::now() + 1s; // the workers are all there before the first start-up
    for (int i = 0; i < run.workers; ++i)
        threads.emplace_back(runWorker, std::cref(run), i, run.workers, std::ref(shared), std::ref(state));
    SessionWatch sessions(run, programDir);
    std::this_thread::sleep_until(run.start);
    const Cpu start = cpuNow(postmaster, pooler);

    Clock::time_point stormEnd;
    {
        std::unique_lock lock(shared.mutex);
        shared.changed.wait(lock, [&] { return shared.loggingIn == 0; });
        stormEnd = shared.lastLogin;
    }
    const Cpu storm = cpuNow(postmaster, pooler);
    const Clock::time_point steadyStart = stormEnd + run.interval;
    const Clock::time_point steadyEnd = steadyStart + run.interval * kSteadyIntervals;
    {
        std::lock_guard lock(shared.mutex);
        shared.stopAt = steadyEnd;
        shared.changed.notify_all();
    }
    std::this_thread::sleep_until(steadyStart);
    const Cpu steady = cpuNow(postmaster, pooler);
    std::this_thread::sleep_until(steadyEnd);
    const Cpu end = cpuNow(postmaster, pooler);
    sessions.stop();

    Result result;
    result.memory = sessionMemory(postmaster);
    if (pooler.pid > 0)
        result.poolerMemory = rollupOf(QString::number(pooler.pid));
    {
        std::lock_guard lock(shared.mutex);
        shared.released = true;
        shared.changed.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();

    result.run = run;
    result.storm = phaseOf(state, 0, nsSince(run.start, stormEnd));
    result.storm.cpu = storm - start;
    result.storm.peakSessions = sessions.peak(0, nsSince(run.start, stormEnd));
    result.steady = phaseOf(state, nsSince(run.start, steadyStart), nsSince(run.start, steadyEnd));
    result.steady.cpu = end - steady;
    result.steady.peakSessions = sessions.peak(nsSince(run.start, steadyStart), nsSince(run.start, steadyEnd));
    qint64 tiles = 0;
    qint64 badge = 0;
    int loggedIn = 0;
    for (const Launcher& launcher : state) {
        const bool in = launcher.tiles > 0;
        loggedIn += in;
        tiles += launcher.tiles;
        badge += launcher.badgeTotal;
        result.skippedTurns += launcher.skippedTurns;
        if (result.firstFailure.isEmpty())
            result.firstFailure = launcher.failure;
    }
    result.failedLogins = launchers - loggedIn;
    if (loggedIn == 0)
        fail(u"no launcher logged in: "_s + result.firstFailure);
    result.meanTiles = double(tiles) / loggedIn;
    result.meanBadge = double(badge) / loggedIn;
    // Rows that give no tiles or nothing to count would measure statements that find nothing.
    if (result.meanTiles < 1 || result.meanBadge <= 0)
        fail(u"the generated rows give %1 tiles and a badge of %2 on average"_s.arg(result.meanTiles)
                 .arg(result.meanBadge));
    return result;
}

double perSecond(int n, double seconds)
{
    return seconds > 0 ? n / seconds : 0;
}

QString pair(const Latency& l, int decimals = 1)
{
    return l.n ? u"%1 / %2"_s.arg(l.p50, 0, 'f', decimals).arg(l.p99, 0, 'f', decimals) : u"-"_s;
}

// text followed by blanks up to the given number of columns of a terminal, where a Chinese character takes two.
QByteArray padded(const QString& text, int columns)
{
    int width = 0;
    for (const QChar c : text)
        width += c.unicode() >= 0x2E80 ? 2 : 1;
    return text.toUtf8() + QByteArray(std::max(0, columns - width), ' ');
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// --- one launcher at a time ---

constexpr int kStepUsers = 200;
constexpr int kStepWarmUps = 20;

// A single-threaded process's processor time in ms, from its schedstat.
double processCpuMs(qint64 pid)
{
    QFile file(u"/proc/%1/schedstat"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        fail(u"cannot read "_s + file.fileName() + u": "_s + file.errorString());
    return double(file.readAll().split(' ').value(0).toLongLong()) / 1e6;
}

struct Step {
    const char* name;
    std::vector<qint64> serverNs; // the session's processor time, per call
    std::vector<qint64> wallNs;
};

double meanMs(const std::vector<qint64>& ns)
{
    return ns.empty() ? 0 : double(std::accumulate(ns.begin(), ns.end(), qint64(0))) / double(ns.size()) / 1e6;
}

struct StepCosts {
    std::vector<Step> steps;    // on one connection, held as the window holds it
    double connectServerMs = 0; // a connection opened and closed: the session's whole life, mean
    std::vector<qint64> connectWallNs;
    double ownCountServerMs = 0; // a count on a connection of its own, as the badge's: mean
    std::vector<qint64> ownCountWallNs;
    // Through the pooler, when there is one: the server's and the pooler's processor time, means.
    struct Pooled {
        const char* name;
        double serverMs = 0;
        double poolerMs = 0;
        std::vector<qint64> wallNs;
    };
    std::vector<Pooled> pooled;
};

enum StepIndex { StartUp, Login, Catalogue, HeldCount };

// Each step of a launcher alone on the server, kStepUsers users one after the other: the server's processor time
// without any queueing, to compare schemas with, and to tell a connection's cost from its statements'.
StepCosts measureSteps(const QString& programDir, pid_t postmaster, const Pooler& pooler)
{
    StepCosts costs;
    costs.steps = {{"start-up: 口令加密 and the launcher's version row (2)", {}, {}},
                   {"login: the employee and his posts (2)", {}, {}},
                   {"catalogue: the post's modules and their version rows (2)", {}, {}},
                   {"count on the window's connection (1)", {}, {}}};
    const QString connection = connectionString(kDatabase);
    QString error;
    platform::Database db(u"load-steps"_s);
    if (!db.open(connection, programDir, &error))
        fail(u"cannot open the database: "_s + error);
    platform::DbReader backend = db.read(u"SELECT pg_backend_pid() AS pid"_s);
    if (!backend.next())
        fail(u"no session process id: "_s + backend.error());
    const qint64 pid = backend.integer(u"pid"_s).value_or(0);

    std::vector<QStringList> postCodes(kStepUsers);
    for (int round = 0; round < kStepWarmUps + kStepUsers; ++round) {
        const bool timed = round >= kStepWarmUps;
        const int user = timed ? round - kStepWarmUps : kStepUsers + round;
        const auto step = [&](StepIndex index, const auto& run) {
            const double cpu = processCpuMs(pid);
            const Clock::time_point from = Clock::now();
            run();
            const qint64 wall = nsSince(from, Clock::now());
            if (timed) {
                costs.steps[index].serverNs.push_back(qint64((processCpuMs(pid) - cpu) * 1e6));
                costs.steps[index].wallNs.push_back(wall);
            }
        };
        std::optional<bool> protectedPasswords;
        step(StartUp, [&] {
            QString launcherUpdate;
            protectedPasswords = login::是否启动加密口令(db, &error);
            if (!protectedPasswords || !update::VersionCheck(db, programDir).有更新(&launcherUpdate, &error))
                fail(u"the start-up's statements failed: "_s + error);
        });
        login::LoginAttempt attempt;
        step(Login, [&] { attempt = login::LogInUser(db, typedNumber(user), passwordOf(user), *protectedPasswords); });
        if (attempt.result != login::LoginResult::Posts)
            fail(u"the login of %1 failed: %2"_s.arg(typedNumber(user), attempt.error));
        step(Catalogue, [&] {
            if (!modules::buildCatalogue(db, programDir, false, attempt.PostTable.constFirst().loginValues().岗位代号,
                                         &error))
                fail(u"the catalogue failed: "_s + error);
        });
        pending::PendingCounts counts{};
        step(HeldCount, [&] {
            if (!pending::刷新(db, attempt.MyPostCodes, &counts, &error))
                fail(u"the count failed: "_s + error);
        });
        if (timed)
            postCodes[size_t(user)] = attempt.MyPostCodes;
    }

    // Whole sessions: the server's processor time over all of them, once the postmaster has seen the last one end.
    const auto sessions = [&](std::vector<qint64>& wallNs, const auto& work) {
        const double before = serverCpuMs(postmaster);
        for (int user = 0; user < kStepUsers; ++user) {
            const Clock::time_point from = Clock::now();
            {
                platform::Database session(u"load-session-%1"_s.arg(user));
                if (!session.open(connection, programDir, &error))
                    fail(u"cannot open a connection: "_s + error);
                work(session, user);
            }
            wallNs.push_back(nsSince(from, Clock::now()));
        }
        std::this_thread::sleep_for(500ms);
        return (serverCpuMs(postmaster) - before) / kStepUsers;
    };
    costs.connectServerMs = sessions(costs.connectWallNs, [](platform::Database&, int) {});
    costs.ownCountServerMs = sessions(costs.ownCountWallNs, [&](platform::Database& session, int user) {
        pending::PendingCounts counts{};
        if (!pending::刷新(session, postCodes[size_t(user)], &counts, &error))
            fail(u"the count failed: "_s + error);
    });
    if (pooler.port.isEmpty())
        return costs;

    // The same through the pooler: the count on a connection held to it, a connection to it opened and closed, and
    // a count on a connection of its own. The pooler's server connections stay open, and are opened before the
    // timed calls by a first one.
    const QString throughPooler = connectionString(kDatabase, pooler.port);
    platform::Database held(u"load-pooled"_s);
    if (!held.open(throughPooler, programDir, &error))
        fail(u"cannot open a connection through the pooler: "_s + error);
    const auto timed = [&](const char* name, const auto& work) {
        StepCosts::Pooled step{name, 0, 0, {}};
        work(0);
        std::this_thread::sleep_for(500ms);
        const double server = serverCpuMs(postmaster);
        const double pooled = poolerCpuMs(pooler);
        for (int user = 0; user < kStepUsers; ++user) {
            const Clock::time_point from = Clock::now();
            work(user);
            step.wallNs.push_back(nsSince(from, Clock::now()));
        }
        std::this_thread::sleep_for(500ms);
        step.serverMs = (serverCpuMs(postmaster) - server) / kStepUsers;
        step.poolerMs = (poolerCpuMs(pooler) - pooled) / kStepUsers;
        costs.pooled.push_back(std::move(step));
    };
    const auto countOn = [&](platform::Database& db, int user) {
        pending::PendingCounts counts{};
        if (!pending::刷新(db, postCodes[size_t(user)], &counts, &error))
            fail(u"the count through the pooler failed: "_s + error);
    };
    const auto ownConnection = [&](int user, bool withCount) {
        platform::Database session(u"load-pooled-session-%1"_s.arg(user));
        if (!session.open(throughPooler, programDir, &error))
            fail(u"cannot open a connection through the pooler: "_s + error);
        if (withCount)
            countOn(session, user);
    };
    timed("count on the window's connection (1)", [&](int user) { countOn(held, user); });
    timed("a connection opened and closed", [&](int user) { ownConnection(user, false); });
    timed("count on a connection of its own, as the badge's (1)", [&](int user) { ownConnection(user, true); });
    return costs;
}

void printSteps(const StepCosts& costs)
{
    std::printf(
        "One launcher at a time, %d users after %d warm-ups (statements in parentheses): the server's processor "
        "time\nand the wall time of each step.\n"
        "%-58s %9s %15s %15s\n",
        kStepUsers, kStepWarmUps, "step", "server ms", "server ms", "wall ms");
    std::printf("%-58s %9s %15s %15s\n", "", "mean", "p50 / p99", "p50 / p99");
    for (const Step& step : costs.steps) {
        std::printf("%s %9.2f %15s %15s\n", padded(QString::fromUtf8(step.name), 58).constData(), meanMs(step.serverNs),
                    qPrintable(pair(latency(step.serverNs), 2)), qPrintable(pair(latency(step.wallNs), 2)));
    }
    std::printf("%-58s %9.2f %15s %15s\n", "a connection opened and closed (its whole session)", costs.connectServerMs,
                "", qPrintable(pair(latency(costs.connectWallNs), 2)));
    std::printf("%-58s %9.2f %15s %15s\n", "count on a connection of its own, as the badge's (1)",
                costs.ownCountServerMs, "", qPrintable(pair(latency(costs.ownCountWallNs), 2)));
    if (costs.pooled.empty())
        return;
    std::printf("\nThe same through the pooler, %d users: the processor time of the server (its sessions for the pool "
                "and\nits other processes) and of the pooler, and the wall time.\n"
                "%-58s %9s %9s %15s\n",
                kStepUsers, "through the pooler", "server ms", "pooler ms", "wall ms");
    std::printf("%-58s %9s %9s %15s\n", "", "mean", "mean", "p50 / p99");
    for (const StepCosts::Pooled& step : costs.pooled) {
        std::printf("%s %9.2f %9.2f %15s\n", padded(QString::fromUtf8(step.name), 58).constData(), step.serverMs,
                    step.poolerMs, qPrintable(pair(latency(step.wallNs), 2)));
    }
}

void printResults(const QList<Result>& results, const StepCosts& steps, bool countsOnHeldConnection)
{
    std::printf("Storm: every launcher starts, logs in and builds its catalogue at a random moment within the window.\n"
                "%-9s %9s %8s %6s %8s %8s %8s %9s %6s %6s %6s %13s %13s %13s %4s\n",
                "launchers", "interval", "window", "took", "logins/s", "stmts/s", "conns/s", "server ms", "server",
                "client", "others", "stmt ms", "connect ms", "login ms", "fail");
    std::printf("%-9s %9s %8s %6s %8s %8s %8s %9s %6s %6s %6s %13s %13s %13s %4s\n", "", "(scaled)", "(scaled)", "(s)",
                "", "", "", "/launcher", "cores", "cores", "cores", "p50 / p99", "p50 / p99", "p50 / p99", "");
    for (const Result& r : results) {
        const Phase& p = r.storm;
        std::printf("%-9d %8.1fs %7.1fs %6.1f %8.0f %8.0f %8.0f %9.1f %6.2f %6.2f %6.2f %13s %13s %13s %4d\n",
                    r.run.launchers, seconds(r.run.interval), seconds(r.run.window), p.seconds,
                    perSecond(r.run.launchers - r.failedLogins, p.seconds), perSecond(p.statements, p.seconds),
                    perSecond(p.connections, p.seconds), p.cpu.server / r.run.launchers,
                    p.cpu.server / 1000 / p.seconds, p.cpu.own / 1000 / p.seconds, p.cpu.others() / 1000 / p.seconds,
                    qPrintable(pair(p.statement)), qPrintable(pair(p.connect)), qPrintable(pair(p.login)),
                    p.failures + r.failedLogins);
    }

    std::printf("\nSteady: %d scaled intervals, from one interval after the storm; every launcher counts once an "
                "interval.\n"
                "%-9s %8s %8s %9s %9s %9s %6s %6s %6s %13s %13s %13s %7s %4s\n",
                kSteadyIntervals, "launchers", "counts/s", "stmts/s", "stmts/min", "stmts/min", "server ms", "server",
                "client", "others", "stmt ms", "connect ms", "count ms", "skipped", "fail");
    std::printf("%-9s %8s %8s %9s %9s %9s %6s %6s %6s %13s %13s %13s %7s %4s\n", "", "", "", "/launcher", "/launcher",
                "per count", "cores", "cores", "cores", "p50 / p99", "p50 / p99", "p50 / p99", "turns", "");
    std::printf("%-9s %8s %8s %9s %9s\n", "", "", "", "measured", "at 5 min");
    for (const Result& r : results) {
        const Phase& p = r.steady;
        const double scale = seconds(r.run.interval) / seconds(kRealInterval);
        const double perLauncher = perSecond(p.statements, p.seconds) / r.run.launchers * 60;
        std::printf("%-9d %8.1f %8.1f %9.2f %9.2f %9.2f %6.2f %6.2f %6.2f %13s %13s %13s %7d %4d\n", r.run.launchers,
                    perSecond(p.counts, p.seconds), perSecond(p.statements, p.seconds), perLauncher,
                    perLauncher * scale, p.counts ? p.cpu.server / p.counts : 0, p.cpu.server / 1000 / p.seconds,
                    p.cpu.own / 1000 / p.seconds, p.cpu.others() / 1000 / p.seconds, qPrintable(pair(p.statement)),
                    qPrintable(pair(p.connect)), qPrintable(pair(p.count)), r.skippedTurns, p.failures);
    }
    std::printf("\nHow late the launchers' steps began, their worker busy with another launcher's step:\n"
                "%-9s %8s %13s %13s\n",
                "launchers", "workers", "storm ms", "steady ms");
    std::printf("%-9s %8s %13s %13s\n", "", "", "p50 / p99", "p50 / p99");
    for (const Result& r : results) {
        std::printf("%-9d %8d %13s %13s\n", r.run.launchers, r.run.workers, qPrintable(pair(r.storm.late)),
                    qPrintable(pair(r.steady.late)));
    }

    std::printf("\nThe server's sessions on the database: the most at once in the storm and in the steady phase "
                "(one look\nevery %lld ms), and at the end of the steady phase their number and memory (medians):\n"
                "%-9s %9s %9s %9s %9s %9s %11s\n",
                qint64(std::chrono::milliseconds(kSessionLook).count()), "launchers", "sessions", "sessions",
                "sessions", "Pss MiB", "private", "page tables");
    std::printf("%-9s %9s %9s %9s %9s %9s %11s\n", "", "storm", "steady", "at end", "", "MiB", "KiB");
    for (const Result& r : results) {
        std::printf("%-9d %9d %9d %9d %9.1f %9.1f %11.0f\n", r.run.launchers, r.storm.peakSessions,
                    r.steady.peakSessions, r.memory.sessions, r.memory.pssMiB, r.memory.privateMiB,
                    r.memory.pageTableKiB);
    }

    const bool pooled = std::any_of(results.begin(), results.end(), [](const Result& r) { return r.run.pooled; });
    if (pooled) {
        std::printf("\nThe pooler (one process): its processor time, and its memory at the end of the steady phase.\n"
                    "%-9s %8s %9s %8s %9s %9s %9s %9s\n",
                    "launchers", "storm", "storm ms", "steady", "steady ms", "RSS MiB", "Pss MiB", "private");
        std::printf("%-9s %8s %9s %8s %9s %9s %9s %9s\n", "", "cores", "/login", "cores", "/count", "", "", "MiB");
        for (const Result& r : results) {
            const Rollup memory = r.poolerMemory.value_or(Rollup{});
            std::printf("%-9d %8.2f %9.2f %8.2f %9.2f %9.1f %9.1f %9.1f\n", r.run.launchers,
                        r.storm.cpu.pooler / 1000 / r.storm.seconds, r.storm.cpu.pooler / r.run.launchers,
                        r.steady.cpu.pooler / 1000 / r.steady.seconds,
                        r.steady.counts ? r.steady.cpu.pooler / r.steady.counts : 0, memory.rssKiB / 1024,
                        memory.pssKiB / 1024, memory.privateKiB / 1024);
        }
    }

    std::printf(
        "\nFor %d launchers at the real interval (%lld min) and a %lld s storm: the first row from the steps "
        "one at a time\n(a login: a connection and its six statements; a count as the runs made it), the "
        "others from each run\n(a login: the storm's server time less its counts at the steady phase's cost "
        "per count). Sessions: %s;\ntheir private memory and page tables.\n"
        "%-9s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n",
        kFigureLaunchers, qint64(std::chrono::minutes(kRealInterval).count()), qint64(kRealStorm.count()),
        pooled ? "the most the pool held at once, whatever the number of launchers" : "one a launcher, its window's",
        "launchers", "server ms", "server ms", "server ms", "9:00", "9:00", "day", "day", "sessions", "sessions");
    std::printf("%-9s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n", "", "per login", "per count", "/launcher-h",
                "cores", "stmts/s", "cores", "stmts/s", "", "MiB");
    const double storm = seconds(kRealStorm);
    const double interval = seconds(kRealInterval);
    const auto row = [&](const char* label, double perLogin, double perCount, double statementsPerLogin,
                         const QString& sessions, const QString& sessionsMiB) {
        // At 9:00 the storm's logins, and the first counts that fall into it: a login at a moment evenly within the
        // storm and a first count evenly within the interval after it come within the storm storm / (2 × interval)
        // of the time.
        const double firstCounts = storm / (2 * interval);
        const double morningCores = kFigureLaunchers * (perLogin + perCount * firstCounts) / 1000 / storm;
        const double morningStatements = kFigureLaunchers * (statementsPerLogin + firstCounts) / storm;
        std::printf("%-9s %10.1f %10.2f %10.1f %10.2f %10.0f %10.2f %10.1f %10s %10s\n", label, perLogin, perCount,
                    perCount * 3600 / interval, morningCores, morningStatements,
                    kFigureLaunchers * perCount / 1000 / interval, kFigureLaunchers / interval, qPrintable(sessions),
                    qPrintable(sessionsMiB));
    };
    double stepLogin = steps.connectServerMs;
    for (StepIndex index : {StartUp, Login, Catalogue})
        stepLogin += meanMs(steps.steps[index].serverNs);
    row("alone", stepLogin, countsOnHeldConnection ? meanMs(steps.steps[HeldCount].serverNs) : steps.ownCountServerMs,
        6, u"-"_s, u"-"_s);
    for (const Result& r : results) {
        const double perCount = r.steady.counts ? r.steady.cpu.server / r.steady.counts : 0;
        const double perLogin = (r.storm.cpu.server - r.storm.counts * perCount) / r.run.launchers;
        const double statementsPerLogin = double(r.storm.statements - r.storm.counts) / r.run.launchers;
        const int sessions = r.run.pooled ? std::max(r.storm.peakSessions, r.steady.peakSessions) : kFigureLaunchers;
        row(QByteArray::number(r.run.launchers).constData(), perLogin, perCount, statementsPerLogin,
            QString::number(sessions),
            QString::number(sessions * (r.memory.privateMiB + r.memory.pageTableKiB / 1024), 'f', 0));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Many launchers against a PostgreSQL server: the 9:00 logins and the badge's "
                                     "counts."_s);
    parser.addHelpOption();
    const QCommandLineOption schemaOption(u"schema"_s, u"The schema file the database is made with."_s, u"file"_s);
    const QCommandLineOption launchersOption(u"launchers"_s, u"The numbers of launchers, one run each."_s, u"n,n,…"_s,
                                             u"100,500,2000"_s);
    const QCommandLineOption heldOption(u"counts-on-held-connection"_s,
                                        u"Count on the window's connection, not on one of the count's own."_s);
    const QCommandLineOption poolerPortOption(
        u"pooler-port"_s, u"The launchers reach the server through the pooler on this port of its host."_s, u"port"_s);
    const QCommandLineOption poolerPidOption(
        u"pooler-pid-file"_s, u"The file holding the pooler's process id, to measure its processor time and memory."_s,
        u"file"_s);
    parser.addOptions({schemaOption, launchersOption, heldOption, poolerPortOption, poolerPidOption});
    parser.process(app);
    if (!parser.isSet(schemaOption))
        fail(u"--schema is required"_s);
    QList<int> launcherCounts;
    for (const QString& text : parser.value(launchersOption).split(u',')) {
        bool ok = false;
        const int n = text.toInt(&ok);
        if (!ok || n < 1 || n > kStaff)
            fail(u"--launchers takes numbers from 1 to %1"_s.arg(kStaff));
        launcherCounts << n;
    }
    // Every login and count would be logged; failures still are.
    QLoggingCategory::setFilterRules(u"clmis.*.info=false"_s);
    g_ticksPerSecond = sysconf(_SC_CLK_TCK);

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"cannot create a temporary directory: "_s + dir.errorString());
    writePrograms(dir.path());
    const pid_t postmaster = postmasterPid();
    Pooler pooler;
    pooler.port = parser.value(poolerPortOption);
    if (parser.isSet(poolerPidOption))
        pooler.pid = pidFromFile(parser.value(poolerPidOption));

    const Clock::time_point fillStart = Clock::now();
    makeDatabase(parser.value(schemaOption), dir.path());
    const double fillSeconds = seconds(Clock::now() - fillStart);
    const QStringList indexes = schemaIndexes(dir.path());

    const StepCosts steps = measureSteps(dir.path(), postmaster, pooler);
    QList<Result> results;
    for (int n : std::as_const(launcherCounts)) {
        results << runLaunchers(n, parser.isSet(heldOption), dir.path(), postmaster, pooler);
        std::fprintf(stderr, "%d launchers done\n", n);
    }

    std::printf("Database: %d staff (%d more who have left), %d posts in %d departments, %d modules in %d permission "
                "groups,\n%d documents with %d routing entries, %d expense claim steps, %d budget adjustment steps, "
                "%d contracts with %d sign-off steps;\nmade and vacuumed in %.0f s. Indexes besides the primary keys "
                "(%lld): %s\n",
                kStaff, kLeftStaff, kPosts, kDepartments, kModules, kGroups, kDocuments, kDocuments * 5, kExpenseClaims,
                kBudgetAdjustments, kContracts, kContracts * 5, fillSeconds, qint64(indexes.size()),
                qPrintable(indexes.join(u", "_s)));
    std::printf("Each launcher's post sees %.1f module tiles on average; its badge showed %.1f on average.\n",
                results.constFirst().meanTiles, results.constFirst().meanBadge);
    std::printf("The badge's counts use %s.\n",
                parser.isSet(heldOption)
                    ? "a connection kept open, the window's (--counts-on-held-connection), as the launcher's badge "
                      "keeps one"
                    : "a connection of their own each, opened and closed for the count, as the launcher's badge did "
                      "before it kept one");
    if (!pooler.port.isEmpty())
        std::printf("The launchers reach the server through the pooler on port %s.\n", qPrintable(pooler.port));
    std::printf("\n");
    printSteps(steps);
    std::printf("\n");
    printResults(results, steps, parser.isSet(heldOption));
    for (const Result& r : results) {
        if (!r.firstFailure.isEmpty())
            std::printf("\n%d launchers: first failure: %s\n", r.run.launchers, qPrintable(r.firstFailure));
    }
    return 0;
}
