// Pending-work benchmark: how long pending::刷新 takes to recount the pending-work panel for a user with five posts,
// on an embedded database of 2,000 posts with 50,000 documents and their 200,000 routing entries, 50,000 expense
// claim steps, 50,000 budget adjustment steps and 50,000 contract sign-off steps. bench/pending builds it in a Release
// tree and runs it.
//
// Series, each timed with QElapsedTimer:
//   刷新          the whole recount: the seven statements one after the other
//   one a line    each statement alone, as 刷新 runs it (read, first row, 数量)
//   badge count   the count behind the badge on 我的事务 (pending::PendingCounter): the same statements on a thread
//                 of its own, with its own connection, while this thread runs an event loop as the window's would.
//                 Measured: the longest time the event loop is held (between two turns of a zero-time timer, the
//                 start of the count and the delivery of its result included), by the clock and in the thread's own
//                 processor time; the same loop without a count, for the machine's own noise; and the count from
//                 start to result.
// Prints the median and the 90th percentile of each in ms, and the plan SQLite chooses for each statement
// (EXPLAIN QUERY PLAN), so that a slow statement shows the index it lacks. The counts are first checked against
// counts worked out here from the generated rows; any difference ends the benchmark with exit code 1.

#include "BenchSupport.h"
#include "DemoDatabase.h"
#include "pending/PendingCounter.h"
#include "pending/PendingWork.h"
#include "platform/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using bench::fail;
using bench::Figures;
using bench::figures;
using bench::Inserter;
using bench::queryPlan;

namespace {

constexpr int kPosts = 2000;
constexpr int kDepartments = 50;
constexpr int kDocuments = 50'000;
constexpr int kSteps = 4; // routing entries per document: 200,000 in all
constexpr int kExpenseClaims = 50'000;
constexpr int kBudgetAdjustments = 50'000;
constexpr int kContracts = 10'000;
constexpr int kContractSteps = 5; // per contract: 50,000 in all
constexpr double kTargetMs = 50.0;
constexpr double kFrameMs = 16.0; // the badge's count may hold the window for at most a frame

const QString kDatabaseFile = u"bench.db"_s;
const QString kDate = u"2024-03-01 09:00:00"_s;

// The user's five posts, spread over the range.
const std::array<int, 5> kMyPosts{7, 421, 999, 1500, 1993};

QString postCode(int p)
{
    return u"P%1"_s.arg(p, 4, 10, QChar(u'0'));
}

QString departmentCode(int d)
{
    return u"D%1"_s.arg(d, 3, 10, QChar(u'0'));
}

QString contractNumber(int c)
{
    return u"HT%1"_s.arg(c, 5, 10, QChar(u'0'));
}

// The generated rows, kept to work the expected counts out independently of the statements.
struct Document {
    QString post;
    QString department;
    bool known = true; // post and department are in 岗位信息new and 职能部门new
    bool notice = false;
    bool announcement = false;
    bool approval = false;
    bool sent = true;
};

struct Entry {
    int document = 0;
    int post = 0;
    int step = 0;
    bool replied = false;
    bool read = false;
};

struct OpenStep {
    int post = 0;
    bool open = false;
};

struct ContractStep {
    int contract = 0; // 0: a contract number with no 合同信息 row
    int post = 0;
    bool open = false;
};

struct Fixture {
    std::vector<Document> documents; // index = UniqueID - 1
    std::vector<Entry> entries;      // kSteps a document, in step order
    std::vector<OpenStep> expenseClaims;
    std::vector<OpenStep> budgetAdjustments;
    std::vector<bool> contractFinished; // index = contract - 1
    std::vector<ContractStep> contractSteps;
};

// Rows drawn from a fixed seed, so every run measures the same database.
Fixture generate()
{
    std::mt19937 rng(20240301);
    const auto below = [&rng](int n) {
        return int(rng() % unsigned(n));
    };
    const auto post = [&below] {
        return below(kPosts) + 1;
    };

    Fixture f;
    f.documents.reserve(kDocuments);
    f.entries.reserve(size_t(kDocuments) * kSteps);
    for (int d = 1; d <= kDocuments; ++d) {
        Document doc;
        doc.post = postCode(post());
        doc.department = departmentCode(below(kDepartments) + 1);
        // One document in a hundred comes from a department that has since been removed.
        if (below(100) == 0) {
            doc.department = u"D999"_s;
            doc.known = false;
        }
        const int kind = below(10);
        doc.notice = kind == 0;
        doc.announcement = kind == 1;
        doc.approval = kind >= 2 && kind <= 5;
        doc.sent = below(100) >= 3;
        f.documents.push_back(doc);

        // The routing has reached step `reached`: the steps before it are answered and read, that step may have been
        // read, the later ones wait.
        const int reached = below(kSteps) + 1;
        for (int step = 1; step <= kSteps; ++step) {
            Entry e;
            e.document = d;
            e.post = post();
            e.step = step;
            e.replied = step < reached;
            e.read = step < reached || (step == reached && below(10) < 3);
            f.entries.push_back(e);
        }
    }
    for (int i = 0; i < kExpenseClaims; ++i)
        f.expenseClaims.push_back({post(), below(5) == 0});
    for (int i = 0; i < kBudgetAdjustments; ++i)
        f.budgetAdjustments.push_back({post(), below(5) == 0});
    for (int c = 1; c <= kContracts; ++c) {
        f.contractFinished.push_back(below(10) < 6);
        const int reached = below(kContractSteps) + 1;
        for (int step = 1; step <= kContractSteps; ++step)
            f.contractSteps.push_back({below(200) == 0 ? 0 : c, post(), step >= reached});
    }
    return f;
}

// What the counters must show, from the rows as generated.
pending::PendingCounts expectedCounts(const Fixture& f)
{
    const QSet<int> mine(kMyPosts.begin(), kMyPosts.end());
    pending::PendingCounts counts{};
    for (size_t d = 0; d < f.documents.size(); ++d) {
        const Document& doc = f.documents[d];
        if (!doc.known || !doc.sent)
            continue;
        const Entry* entries = &f.entries[d * kSteps];
        // Due at step 2 or later: some entry of the user's at step k >= 2 whose step k - 1 has a reply.
        bool due = false;
        for (int i = 0; i < kSteps; ++i) {
            if (mine.contains(entries[i].post) && entries[i].step >= 2) {
                for (int j = 0; j < kSteps; ++j)
                    due = due || (entries[j].step == entries[i].step - 1 && entries[j].replied);
            }
        }
        for (int i = 0; i < kSteps; ++i) {
            const Entry& e = entries[i];
            if (!mine.contains(e.post) || e.read)
                continue;
            if (doc.notice)
                ++counts[0];
            if (doc.announcement)
                ++counts[1];
            if (!doc.notice && !doc.announcement && (e.step < 2 || due))
                ++counts[doc.approval ? 2 : 3];
        }
    }
    for (const OpenStep& s : f.expenseClaims)
        counts[4] += mine.contains(s.post) && s.open;
    for (const OpenStep& s : f.budgetAdjustments)
        counts[8] += mine.contains(s.post) && s.open;
    for (const ContractStep& s : f.contractSteps)
        counts[13] += mine.contains(s.post) && s.open && s.contract != 0 && !f.contractFinished[size_t(s.contract - 1)];
    return counts;
}

QVariant dateOrNull(bool set)
{
    return set ? QVariant(kDate) : QVariant(QMetaType::fromType<QString>());
}

void fill(platform::Database& connection, const Fixture& f)
{
    QString error;
    if (!connection.executeScript(demo::schemaScript(), &error))
        fail(u"cannot create the tables: "_s + error);

    QSqlDatabase db = QSqlDatabase::database(connection.connectionName(), false);
    if (!db.transaction())
        fail(u"cannot begin: "_s + db.lastError().text());
    {
        Inserter department(db, u"INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES (?, ?)"_s);
        for (int d = 1; d <= kDepartments; ++d)
            department({departmentCode(d), u"部门%1"_s.arg(d)});
        Inserter post(db, u"INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号) VALUES (?, ?, ?)"_s);
        for (int p = 1; p <= kPosts; ++p)
            post({postCode(p), u"岗位%1"_s.arg(p), departmentCode(p % kDepartments + 1)});

        Inserter document(db, u"INSERT INTO XZ文件记录 (UniqueID, 岗位, 部门, 是否通知, 是否公告, 审批文件, 发送日期) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
        for (size_t d = 0; d < f.documents.size(); ++d) {
            const Document& doc = f.documents[d];
            document({qint64(d + 1), doc.post, doc.department, int(doc.notice), int(doc.announcement),
                      int(doc.approval), dateOrNull(doc.sent)});
        }
        Inserter entry(db,
                       u"INSERT INTO XZ文件流转情况 (文件ID, 岗位, 顺序, 回复日期, 是否查阅) VALUES (?, ?, ?, ?, ?)"_s);
        for (const Entry& e : f.entries)
            entry({e.document, postCode(e.post), e.step, dateOrNull(e.replied), int(e.read)});

        Inserter claim(db, u"INSERT INTO 报销单审批 (岗位代号, 审批日期) VALUES (?, ?)"_s);
        for (const OpenStep& s : f.expenseClaims)
            claim({postCode(s.post), dateOrNull(!s.open)});
        Inserter adjustment(db, u"INSERT INTO 预算调整审批 (岗位代号, 审核日期) VALUES (?, ?)"_s);
        for (const OpenStep& s : f.budgetAdjustments)
            adjustment({postCode(s.post), dateOrNull(!s.open)});

        Inserter contract(db, u"INSERT INTO 合同信息 (合同编号, 流转结束日期) VALUES (?, ?)"_s);
        for (size_t c = 0; c < f.contractFinished.size(); ++c)
            contract({contractNumber(int(c + 1)), dateOrNull(f.contractFinished[c])});
        Inserter contractStep(db, u"INSERT INTO 合同流转信息表 (合同编号, 岗位编号, 日期) VALUES (?, ?, ?)"_s);
        for (const ContractStep& s : f.contractSteps)
            contractStep({contractNumber(s.contract), postCode(s.post), dateOrNull(!s.open)});
    }
    if (!db.commit())
        fail(u"cannot commit: "_s + db.lastError().text());
}

QStringList myPostCodes()
{
    QStringList codes;
    for (int p : kMyPosts)
        codes << postCode(p);
    return codes;
}

qint64 runStatement(const platform::Database& db, const pending::BoundStatement& statement)
{
    platform::DbReader rows = db.read(statement.sql, statement.values);
    if (!rows.next())
        fail(u"a statement returned no row: "_s + rows.error() + u"\n"_s + statement.sql);
    return rows.integer(u"数量"_s).value_or(0);
}

QString countsText(const pending::PendingCounts& counts)
{
    QStringList parts;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] != 0)
            parts << u"%1: %2"_s.arg(i).arg(counts[i]);
    }
    return parts.join(u", "_s);
}

// What each statement counts, by counter.
const char* statementName(int counter)
{
    switch (counter) {
    case 0:
        return "notices (0)";
    case 1:
        return "announcements (1)";
    case 2:
        return "documents to approve (2)";
    case 3:
        return "documents to review (3)";
    case 4:
        return "expense claims (4)";
    case 8:
        return "budget adjustments (8)";
    case 13:
        return "contracts (13)";
    default:
        return "?";
    }
}

// The processor time this thread has used: a gap between two turns of the loop in this time is what the thread itself
// did, without the time the system gave to other threads and processes.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct BadgeCount {
    qint64 longestBlockNs = 0;    // the longest time the event loop was held
    qint64 longestBlockCpuNs = 0; // the longest gap in this thread's processor time
    qint64 startNs = 0;           // PendingCounter::start itself
    qint64 countNs = 0;           // from the start of the count to its result
    qint64 total = 0;
};

// The same event loop with no count running, for as long as a count takes: what the machine itself holds it for
// (other processes on the same cores), against which the figure with a count is read.
qint64 idleLongestBlock(qint64 durationNs)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    qint64 longest = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTurn);
        lastTurn = now;
        if (now >= durationNs)
            loop.quit();
    });
    turn.start(0);
    clock.start();
    loop.exec();
    return longest;
}

// One count behind the badge, with an event loop turning meanwhile.
BadgeCount countForBadge(const QString& connectionString, const QString& programDir, const QStringList& postCodes)
{
    pending::PendingCounter counter;
    QEventLoop loop;
    QElapsedTimer clock;
    BadgeCount result;
    qint64 lastTurn = 0;
    qint64 lastTurnCpu = 0;
    QTimer turn; // a zero-time timer fires at every turn of the loop that finds nothing else to do
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        result.longestBlockNs = std::max(result.longestBlockNs, now - lastTurn);
        result.longestBlockCpuNs = std::max(result.longestBlockCpuNs, cpu - lastTurnCpu);
        lastTurn = now;
        lastTurnCpu = cpu;
    });
    QObject::connect(&counter, &pending::PendingCounter::counted, [&](qint64 total) {
        result.total = total;
        result.countNs = clock.nsecsElapsed();
        loop.quit();
    });
    QObject::connect(&counter, &pending::PendingCounter::countFailed, [] { fail(u"the badge's count failed"_s); });
    turn.start(0);
    const qint64 startCpu = threadCpuNs();
    clock.start();
    counter.start(connectionString, programDir, postCodes);
    lastTurn = clock.nsecsElapsed(); // the start itself is the first block
    lastTurnCpu = threadCpuNs();
    result.startNs = lastTurn;
    result.longestBlockNs = lastTurn;
    result.longestBlockCpuNs = lastTurnCpu - startCpu;
    loop.exec();
    // The delivery's own turn of the loop ends with the slot above: what it held counts as well.
    result.longestBlockNs = std::max(result.longestBlockNs, clock.nsecsElapsed() - lastTurn);
    result.longestBlockCpuNs = std::max(result.longestBlockCpuNs, threadCpuNs() - lastTurnCpu);
    turn.stop();
    while (counter.countsUnderWay())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const auto [runs, warmUps] = bench::parseRepetitions(app, u"Times the recount of the pending-work panel."_s, 50, 5);

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"cannot create a temporary directory: "_s + dir.errorString());
    QElapsedTimer fixtureTimer;
    fixtureTimer.start();
    const Fixture fixture = generate();
    const QString connectionString = bench::embeddedConnectionString(kDatabaseFile);
    QString error;
    {
        platform::Database db(u"bench-fixture"_s);
        if (!bench::openNewDatabase(db, dir.path(), kDatabaseFile, &error))
            fail(u"cannot create the database: "_s + error);
        fill(db, fixture);
    }
    const qint64 fixtureMs = fixtureTimer.elapsed();

    // A connection of its own, as the launcher's would be after the login.
    platform::Database db(u"bench-pending"_s);
    if (!db.open(connectionString, dir.path(), &error))
        fail(u"cannot open the database: "_s + error);
    const QStringList postCodes = myPostCodes();

    const pending::PendingCounts expected = expectedCounts(fixture);
    QList<qint64> refreshNs;
    QElapsedTimer timer;
    for (int i = 0; i < warmUps + runs; ++i) {
        pending::PendingCounts counts;
        timer.start();
        const bool ok = pending::刷新(db, postCodes, &counts, &error);
        const qint64 ns = timer.nsecsElapsed();
        if (!ok)
            fail(u"刷新 failed: "_s + error);
        if (counts != expected)
            fail(u"刷新 counted {%1}, expected {%2}"_s.arg(countsText(counts), countsText(expected)));
        if (i >= warmUps)
            refreshNs << ns;
    }

    const QList<std::pair<int, pending::BoundStatement>> statements = pending::pendingQueries(postCodes);
    QList<QList<qint64>> statementNs(statements.size());
    for (int i = 0; i < warmUps + runs; ++i) {
        for (qsizetype s = 0; s < statements.size(); ++s) {
            timer.start();
            runStatement(db, statements.at(s).second);
            const qint64 ns = timer.nsecsElapsed();
            if (i >= warmUps)
                statementNs[s] << ns;
        }
    }

    QList<qint64> blockNs;
    QList<qint64> blockCpuNs;
    QList<qint64> idleBlockNs;
    QList<qint64> startNs;
    QList<qint64> badgeNs;
    const qint64 expectedTotal = std::accumulate(expected.begin(), expected.end(), qint64(0));
    for (int i = 0; i < warmUps + runs; ++i) {
        const BadgeCount badge = countForBadge(connectionString, dir.path(), postCodes);
        if (badge.total != expectedTotal)
            fail(u"the badge's count gave %1, expected %2"_s.arg(badge.total).arg(expectedTotal));
        const qint64 idleNs = idleLongestBlock(badge.countNs);
        if (i >= warmUps) {
            blockNs << badge.longestBlockNs;
            blockCpuNs << badge.longestBlockCpuNs;
            idleBlockNs << idleNs;
            startNs << badge.startNs;
            badgeNs << badge.countNs;
        }
    }

    std::printf("Fixture: %d posts in %d departments, %d documents with %d routing entries, %d expense claim steps,\n"
                "%d budget adjustment steps, %d contracts with %d sign-off steps; built in %lld ms.\n"
                "The user holds %zu posts (%s). %d timed repetitions of each series after %d warm-ups.\n"
                "Counts (counter: value): %s\n\n",
                kPosts, kDepartments, kDocuments, kDocuments * kSteps, kExpenseClaims, kBudgetAdjustments, kContracts,
                kContracts * kContractSteps, fixtureMs, kMyPosts.size(), qPrintable(postCodes.join(u", "_s)), runs,
                warmUps, qPrintable(countsText(expected)));
    const Figures whole = figures(refreshNs);
    std::printf("%-46s %12s %12s\n", "", "median (ms)", "90 % (ms)");
    std::printf("%-46s %12.3f %12.3f\n", "whole recount, the seven statements", whole.median, whole.p90);
    for (qsizetype s = 0; s < statements.size(); ++s) {
        const Figures f = figures(statementNs.at(s));
        std::printf("  %-44s %12.3f %12.3f\n", statementName(statements.at(s).first), f.median, f.p90);
    }
    const Figures badge = figures(badgeNs);
    const Figures block = figures(blockNs);
    const Figures idleBlock = figures(idleBlockNs);
    const Figures start = figures(startNs);
    const auto longestMs = [](const QList<qint64>& ns) {
        return double(*std::max_element(ns.begin(), ns.end())) / 1e6;
    };
    const double longestBlockMs = longestMs(blockNs);
    std::printf("%-46s %12.3f %12.3f\n", "badge count on its own thread, start to result", badge.median, badge.p90);
    std::printf("%-46s %12.3f %12.3f   longest %.3f ms\n", "  event loop held at most, per count", block.median,
                block.p90, longestBlockMs);
    const Figures blockCpu = figures(blockCpuNs);
    std::printf("%-46s %12.3f %12.3f   longest %.3f ms\n", "  the same in this thread's processor time",
                blockCpu.median, blockCpu.p90, longestMs(blockCpuNs));
    std::printf("%-46s %12.3f %12.3f   longest %.3f ms\n", "  of which the start of the count", start.median, start.p90,
                longestMs(startNs));
    std::printf("%-46s %12.3f %12.3f   longest %.3f ms\n", "  the same loop without a count (machine noise)",
                idleBlock.median, idleBlock.p90, longestMs(idleBlockNs));
    std::printf("\nQuery plans (EXPLAIN QUERY PLAN):\n");
    for (const auto& [counter, statement] : statements) {
        std::printf("%s\n", statementName(counter));
        for (const QString& line : queryPlan(db, statement.sql, statement.values))
            std::printf("    %s\n", qPrintable(line));
    }
    std::printf("\ntarget: 刷新 median under %.0f ms: %s\n", kTargetMs, whole.median < kTargetMs ? "met" : "NOT met");
    // Judged on the processor time: the wall-clock gaps hold whatever else the machine runs (the line without a
    // count shows how much), which no code of the launcher can change.
    const double longestBlockCpuMs = longestMs(blockCpuNs);
    std::printf("target: the badge's count holds the event loop under %.0f ms of its processor time at the longest: "
                "%s (%.3f ms; by the clock %.3f ms)\n",
                kFrameMs, longestBlockCpuMs < kFrameMs ? "met" : "NOT met", longestBlockCpuMs, longestBlockMs);
    return 0;
}
