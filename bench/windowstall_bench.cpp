// Window-stall benchmark: the longest stretch in which the window's thread does not answer while the user waits for
// the database server, against a PostgreSQL server 50 ms away each way (testing::Relay on the loopback), through
// libpq (postgresql://) and through psqlODBC (postgresql+odbc://, the ODBC path SQL Server takes). bench/windowstall
// starts the tests' PostgreSQL server (scripts/lib.sh, start_test_postgres), builds it in a Release tree and runs
// it; CLMIS_TEST_PG_HOST, _PORT, _USER, _PASSWORD and _TEMPLATE name the server.
//
// A watch thread asks the window's thread every 2 ms to note the time (a queued call); the longest delay of such a
// call during an action is the longest the window did not answer (its own painting, the tiles it builds and its
// waits included). Three actions on a started, shown window (offscreen), each timed too:
//   login to tiles  张伟 (A003, one post) logs in; the window builds his tiles (logged out again between runs)
//   我的事务         the menu entry opens the pending-work panel, which counts again
//   5 s lock        the login while another session holds 员工档案 locked, released after 5 s
// each once as the launcher runs them (the connection on a thread of its own, the window waiting in a loop of its
// own) and once with the statements on the window's thread, as an earlier launcher ran them. A login that does not
// reach the tiles, or a message box, ends the benchmark with exit code 1.

#include "BenchSupport.h"
#include "Relay.h"
#include "modules/widgets/TilePages.h"
#include "platform/Database.h"
#include "shell/MainWindow.h"
#include "startup/SettingsFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using bench::fail;

namespace {

constexpr auto kDelayEachWay = std::chrono::milliseconds(50);
constexpr auto kLockHeld = std::chrono::seconds(5);
const QString kEmployee = u"A003"_s;
const QString kPassword = u"Zhangw88"_s; // the demo stores passwords as typed

// Notes how late the window's thread takes each call a watch thread queues every 2 ms: the longest delay is the
// longest the thread did not answer.
class StallWatch {
public:
    StallWatch()
        : m_thread([this] { watch(); })
    {
    }
    ~StallWatch()
    {
        m_stop = true;
        m_thread.join();
        // What is still queued notes its delay while the watch is there.
        QCoreApplication::processEvents();
    }
    void reset() { m_longestNs = 0; }
    qint64 longestNs() const { return m_longestNs; }

private:
    void watch()
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_stop) {
            const qint64 queued = clock.nsecsElapsed();
            QMetaObject::invokeMethod(
                qApp,
                [this, queued, &clock] {
                    const qint64 late = clock.nsecsElapsed() - queued;
                    if (late > m_longestNs)
                        m_longestNs = late;
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_longestNs = 0;
    std::thread m_thread;
};

void writeSettings(const QString& dir, const bench::TestServer& server, const QString& scheme, int port,
                   const QString& database)
{
    const std::optional<QByteArray> content = startup::encodeSettingsFile(
        u"服务器=%1://%2:%3\r\n登录名=%4\r\n密码=%5\r\n数据库=%6\r\nHTTP=http://127.0.0.1:1\r\n单位名称=基准\r\n"_s.arg(
            scheme, server.host, QString::number(port), server.user, server.password, database));
    QFile file(dir + u'/' + startup::kSettingsFileName);
    if (!content || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*content) != content->size())
        fail(u"cannot write the settings file "_s + file.fileName());
}

struct Sample {
    qint64 stallNs = 0;
    qint64 wallNs = 0;
};

struct Row {
    QString action;
    QString scheme;
    QString mode;
    QList<qint64> stallNs;
    QList<qint64> wallNs;
};

Sample measure(StallWatch& watch, const std::function<void()>& action)
{
    // What an earlier action left for the event loop first.
    QApplication::processEvents();
    QThread::msleep(20);
    QApplication::processEvents();
    watch.reset();
    QElapsedTimer timer;
    timer.start();
    action();
    const qint64 wall = timer.nsecsElapsed();
    // The calls queued during the action come in now, the late ones with them; the loop turns meanwhile.
    QEventLoop settle;
    QTimer::singleShot(10, &settle, &QEventLoop::quit);
    settle.exec();
    return {watch.longestNs(), wall};
}

void logIn(bench::StartedWindow& started)
{
    shell::MainWindow& window = started.window;
    window.ui().numberBox->setText(kEmployee);
    window.ui().passwordBox->setText(kPassword);
    window.logIn();
    if (!window.loggedIn() || window.tilePages().tileCount() == 0 || !started.messages.shown.isEmpty())
        fail(u"the login did not reach the tiles; messages: "_s + bench::shownMessages(started.messages));
}

void printRow(const Row& row)
{
    const bench::Figures stall = bench::figures(row.stallNs);
    const bench::Figures wall = bench::figures(row.wallNs);
    const qint64 longest = *std::max_element(row.stallNs.begin(), row.stallNs.end());
    std::printf("%-18s %-16s %-25s %9.1f %9.1f %9.1f %10.1f\n", qPrintable(row.action), qPrintable(row.scheme),
                qPrintable(row.mode), stall.median, stall.p90, double(longest) / 1e6, wall.median);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bench::useLauncherFont();
    const bench::Repetitions repetitions = bench::parseRepetitions(
        app, u"The longest stall of the window's thread during the login, 我的事务 and a 5 s lock."_s, 10, 2);
    const bench::TestServer server = bench::testServerFromEnvironment(u"bench/windowstall"_s);

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"cannot create a temporary directory: "_s + dir.errorString());
    platform::Database admin(u"bench-admin"_s);
    const QString database = bench::createServerDatabase(admin, server, u"windowstall_"_s, dir.path());
    QString error;

    StallWatch watch;
    QList<Row> rows;
    for (const QString& scheme : {platform::kPostgresScheme, platform::kPostgresOdbcScheme}) {
        for (const bool onItsOwnThread : {true, false}) {
            const QString mode = onItsOwnThread ? u"own thread"_s : u"window's thread (before)"_s;
            testing::Relay relay{quint16(server.port), kDelayEachWay};
            if (relay.port() == 0)
                fail(u"the relay cannot listen on the loopback"_s);
            writeSettings(dir.path(), server, scheme, relay.port(), database);
            bench::StartedWindow started(dir.path());
            shell::MainWindow& window = started.window;
            platform::Database& db = window.connection().DbConnection;
            if (!onItsOwnThread) {
                db.setStatementWait(nullptr);
                if (!db.open(window.connection().ConnectionString, dir.path(), &error))
                    fail(u"cannot open the connection again: "_s + error);
            }
            Row login{u"login to tiles"_s, scheme, mode, {}, {}};
            Row pending{u"我的事务"_s, scheme, mode, {}, {}};
            Row locked{u"5 s lock"_s, scheme, mode, {}, {}};
            for (int i = 0; i < repetitions.warmUps + repetitions.runs; ++i) {
                const Sample loginSample = measure(watch, [&] { logIn(started); });
                const Sample pendingSample = measure(watch, [&] { window.openMenuEntry(shell::MenuEntry::MyWork); });
                if (!started.messages.shown.isEmpty())
                    fail(u"我的事务 showed "_s + bench::shownMessages(started.messages));
                window.logOut();
                if (i >= repetitions.warmUps) {
                    login.stallNs << loginSample.stallNs;
                    login.wallNs << loginSample.wallNs;
                    pending.stallNs << pendingSample.stallNs;
                    pending.wallNs << pendingSample.wallNs;
                }
            }
            // The lock: fewer runs, each waits 5 s.
            for (int i = 0; i < qMax(1, repetitions.runs / 3); ++i) {
                platform::Database holder(u"bench-lock"_s);
                if (!holder.open(bench::serverConnectionString(server, platform::kPostgresScheme, server.host,
                                                               server.port, database),
                                 dir.path(), &error) ||
                    !holder.beginTransaction(&error) ||
                    !holder.execute(u"LOCK TABLE 员工档案 IN ACCESS EXCLUSIVE MODE"_s, {}, &error))
                    fail(u"cannot hold the lock: "_s + error);
                std::thread release([&holder] {
                    std::this_thread::sleep_for(kLockHeld);
                    holder.rollbackTransaction();
                });
                const Sample sample = measure(watch, [&] { logIn(started); });
                release.join();
                window.logOut();
                locked.stallNs << sample.stallNs;
                locked.wallNs << sample.wallNs;
            }
            rows << login << pending << locked;
        }
    }
    admin.execute(u"DROP DATABASE "_s + database + u" WITH (FORCE)"_s);

    std::printf("The longest the window's thread did not answer during an action, against PostgreSQL %lld ms away each "
                "way;\n%d timed runs of the login and 我的事务 after %d warm-ups, %d of the 5 s lock. Stall in ms "
                "(median, 90th percentile, longest), wall time median in ms.\n\n",
                qint64(kDelayEachWay.count()), repetitions.runs, repetitions.warmUps, qMax(1, repetitions.runs / 3));
    std::printf("%-18s %-16s %-25s %9s %9s %9s %10s\n", "action", "driver", "statements run on", "stall", "p90",
                "longest", "wall");
    for (const Row& row : rows)
        printRow(row);
    return 0;
}
