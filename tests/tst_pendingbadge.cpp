// The badge on 我的事务: the total of the pending work, counted after the login and at the settings' interval on a
// thread of its own, hidden at 0, kept as it was when a count fails, and gone with the log-out.

#include "LoginFixture.h"
#include "WindowFixture.h"
#include "kit/Widgets.h"
#include "pending/widgets/PendingBadge.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Open expense claims (one counter of the panel) for a post; A001 张三 holds P01, P02 and P07, A003 王五 P20.
QString openClaims(const QString& post, int count)
{
    QString script;
    for (int i = 0; i < count; ++i)
        script += u"INSERT INTO 报销单审批 (岗位代号, 审批日期) VALUES ('%1', NULL);\n"_s.arg(post);
    return script;
}

QString documentWaiting(int id, const QString& post)
{
    return u"INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('DX', '档案室');\n"
           "INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号) VALUES ('SX', '档案员', 'DX');\n"
           "INSERT INTO XZ文件记录 (UniqueID, 岗位, 部门, 是否通知, 是否公告, 审批文件, 发送日期)"
           " VALUES (%1, 'SX', 'DX', 1, 0, 0, '2024-03-01 09:00:00');\n"
           "INSERT INTO XZ文件流转情况 (文件ID, 岗位, 顺序, 回复日期, 是否查阅) VALUES (%1, '%2', 1, NULL, 0);\n"_s
               .arg(id)
               .arg(post);
}

struct Fixture : testing::WindowFixture {
    explicit Fixture(const QString& extraScript = {}, const QString& extraSettings = {})
        : WindowFixture(nullptr, nullptr, extraScript, extraSettings)
    {
        window->show();
    }

    pending::PendingBadge& badge() const { return window->pendingBadge(); }
    QLabel* badgeLabel() const { return badge().badge(); }

    // Logs in and takes the first post when there are several.
    void logInAs(const QString& number, const QString& password)
    {
        logIn(number, password);
        if (!window->loggedIn())
            window->choosePost(0);
    }

    void run(const QString& script)
    {
        auto db = testing::openDatabase(dir);
        QString error;
        QVERIFY2(db->executeScript(script, &error), qPrintable(error));
    }
};

// Waits until the count under way has come back, whatever its outcome.
bool waitForCount(pending::PendingBadge& badge)
{
    return QTest::qWaitFor([&badge] { return !badge.counter().counting(); }, 10000);
}

} // namespace

class TestPendingBadge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTotalAfterLogin_data();
    void showsTotalAfterLogin();
    void hiddenAtZero_data();
    void hiddenAtZero();
    void interval_data();
    void interval();
    void followsInterval();
    void zeroTurnsItOff();
    void panelRecountShows();
    void failingDatabaseKeepsBadge_data();
    void failingDatabaseKeepsBadge();
    void logOutClearsAndDropsLateResult_data();
    void logOutClearsAndDropsLateResult();
    void firstCountSpreadTowardsServer_data();
    void firstCountSpreadTowardsServer();
    void randomDelayStaysWithinInterval();
};

void TestPendingBadge::showsTotalAfterLogin_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("shown");
    // All of the user's posts count, not only the one he acts in; other posts' work does not.
    QTest::newRow("over several counters and posts")
        << openClaims(u"P01"_s, 2) + openClaims(u"P07"_s, 1) + openClaims(u"P20"_s, 4) + documentWaiting(1, u"P02"_s)
        << qint64(4) << u"4"_s;
    QTest::newRow("more than fits") << openClaims(u"P02"_s, 120) << qint64(120) << u"99+"_s;
}

void TestPendingBadge::showsTotalAfterLogin()
{
    QFETCH(QString, rows);
    QFETCH(qint64, total);
    QFETCH(QString, shown);
    Fixture f(rows);
    QVERIFY(f.badgeLabel()->isHidden());
    f.logInAs(u"A001"_s, u"Abc12345"_s);
    QVERIFY(f.window->loggedIn());
    QTRY_VERIFY(f.badgeLabel()->isVisible());

    QCOMPARE(f.badge().total(), total);
    QCOMPARE(f.badgeLabel()->objectName(), u"pendingBadge"_s);
    QCOMPARE(f.badgeLabel()->text(), shown);
    // Beside its entry, on the menu bar, over it in the stacking order and not in the way of its clicks.
    QWidget* entry = f.ui().menuEntry(shell::MenuEntry::MyWork);
    QVERIFY(f.badgeLabel()->geometry().intersects(entry->geometry()));
    QVERIFY(f.badgeLabel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(f.badgeLabel()->geometry().right() < f.ui().menuEntry(shell::MenuEntry::Delegation)->x());
    // The whole number for assistive technology, on the badge and on the entry.
    const QString name = u"待处理事务 %1 份"_s.arg(total);
    QCOMPARE(QAccessible::queryAccessibleInterface(f.badgeLabel())->text(QAccessible::Name), name);
    QCOMPARE(QAccessible::queryAccessibleInterface(entry)->text(QAccessible::Description), name);
    QCOMPARE(QAccessible::queryAccessibleInterface(entry)->text(QAccessible::Name), u"我的事务"_s);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestPendingBadge::hiddenAtZero_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("rows");
    QTest::newRow("nothing waits") << u"A001"_s << u"Abc12345"_s << openClaims(u"P03"_s, 3);
    QTest::newRow("all approved") << u"A001"_s << u"Abc12345"_s
                                  << u"INSERT INTO 报销单审批 (岗位代号, 审批日期) VALUES ('P01', '2024-03-05');\n"_s;
    // The super-user holds no post: no count at all.
    QTest::newRow("super-user") << u"qm"_s << testing::kSuperUserPassword << openClaims(u"P01"_s, 3);
}

void TestPendingBadge::hiddenAtZero()
{
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(QString, rows);
    Fixture f(rows);
    QSignalSpy counted(&f.badge().counter(), &pending::PendingCounter::counted);
    f.logInAs(number, password);
    QVERIFY(f.window->loggedIn());
    QVERIFY(waitForCount(f.badge()));
    QVERIFY(counted.size() <= 1);
    if (!counted.isEmpty())
        QCOMPARE(counted.first().first().toLongLong(), 0);
    QVERIFY(f.badgeLabel()->isHidden());
    QCOMPARE(f.badge().total(), 0);
    QVERIFY(QAccessible::queryAccessibleInterface(f.ui().menuEntry(shell::MenuEntry::MyWork))
                ->text(QAccessible::Description)
                .isEmpty());
}

// The interval the settings give, and the default when they give none or one that cannot be used.
void TestPendingBadge::interval_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("warned"); // the log says that the value is not used
    QTest::newRow("not set") << QString() << 5 << false;
    QTest::newRow("set") << u"待办刷新间隔=12\r\n"_s << 12 << false;
    QTest::newRow("text") << u"待办刷新间隔=abc\r\n"_s << 5 << true;
    QTest::newRow("negative") << u"待办刷新间隔=-1\r\n"_s << 5 << true;
    QTest::newRow("without =") << u"待办刷新间隔\r\n"_s << 5 << true;
}

void TestPendingBadge::interval()
{
    QFETCH(QString, settings);
    QFETCH(int, minutes);
    QFETCH(bool, warned);
    if (warned)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^待办刷新间隔 is no whole number"_s));
    Fixture f(openClaims(u"P01"_s, 1), settings);
    // An unusable value does not stop the start-up.
    QVERIFY(f.window->startUp().finished());
    QCOMPARE(f.window->connection().待办刷新间隔, minutes);
    f.logInAs(u"A001"_s, u"Abc12345"_s);
    QVERIFY(f.badge().timer().isActive());
    QCOMPARE(f.badge().timer().intervalAsDuration(), std::chrono::milliseconds(std::chrono::minutes(minutes)));
    QTRY_COMPARE(f.badge().total(), 1);
}

void TestPendingBadge::followsInterval()
{
    Fixture f(openClaims(u"P01"_s, 2));
    f.logInAs(u"A001"_s, u"Abc12345"_s);
    QTRY_COMPARE(f.badge().total(), 2);

    // The test's interval instead of minutes: the next counts find what has come in meanwhile, and what went.
    QSignalSpy counted(&f.badge().counter(), &pending::PendingCounter::counted);
    f.badge().start(50ms);
    QTRY_VERIFY(!counted.isEmpty());
    f.run(openClaims(u"P02"_s, 3));
    QTRY_COMPARE(f.badge().total(), 5);
    QVERIFY(f.badgeLabel()->isVisible());
    QCOMPARE(f.badgeLabel()->text(), u"5"_s);
    f.run(u"UPDATE 报销单审批 SET 审批日期 = '2024-03-05'"_s);
    QTRY_VERIFY(f.badgeLabel()->isHidden());
    QCOMPARE(f.badge().total(), 0);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestPendingBadge::zeroTurnsItOff()
{
    Fixture f(openClaims(u"P01"_s, 2), u"待办刷新间隔=0\r\n"_s);
    QSignalSpy counted(&f.badge().counter(), &pending::PendingCounter::counted);
    f.logInAs(u"A001"_s, u"Abc12345"_s);
    QVERIFY(f.window->loggedIn());
    QVERIFY(!f.badge().timer().isActive());
    QVERIFY(!f.badge().counter().counting());
    f.badge().countNow();
    QVERIFY(!f.badge().counter().counting());
    // The panel counts as it always has; the badge stays off.
    f.window->openMenuEntry(shell::MenuEntry::MyWork);
    QCOMPARE(f.window->pendingPanel().counters()[4]->text(), u"2 份"_s);
    QTest::qWait(50);
    QVERIFY(counted.isEmpty());
    QVERIFY(f.badgeLabel()->isHidden());
}

// Opening the panel counts on the window's own connection, as it always has; the badge takes that total at once.
void TestPendingBadge::panelRecountShows()
{
    Fixture f(openClaims(u"P01"_s, 1));
    f.logInAs(u"A001"_s, u"Abc12345"_s);
    QTRY_COMPARE(f.badge().total(), 1);
    f.run(openClaims(u"P07"_s, 6));
    f.window->openMenuEntry(shell::MenuEntry::MyWork);
    QCOMPARE(f.badge().total(), 7);
    QCOMPARE(f.badgeLabel()->text(), u"7"_s);
}

void TestPendingBadge::failingDatabaseKeepsBadge_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("a statement fails") << u"statement"_s;
    QTest::newRow("the connection fails") << u"connection"_s;
}

void TestPendingBadge::failingDatabaseKeepsBadge()
{
    QFETCH(QString, failure);
    Fixture f(openClaims(u"P01"_s, 3));
    f.logInAs(u"A001"_s, u"Abc12345"_s);
    QTRY_COMPARE(f.badge().total(), 3);

    if (failure == u"statement") {
        f.run(u"DROP TABLE 合同流转信息表"_s);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^cannot count the pending work - .*合同流转信息表"_s));
    } else {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^cannot connect to .*none\\.db"_s));
        // The counts open a connection of their own from the connection string; the window's stays as it is.
        f.window->connection().ConnectionString.replace(u"test.db"_s, u"missing/none.db"_s);
    }
    QSignalSpy failed(&f.badge().counter(), &pending::PendingCounter::countFailed);
    f.badge().countNow();
    QVERIFY(failed.wait(10000));
    QCOMPARE(f.badge().total(), 3);
    QVERIFY(f.badgeLabel()->isVisible());
    QCOMPARE(f.badgeLabel()->text(), u"3"_s);
    QVERIFY(f.messages.shown.isEmpty());

    // The panel still tells of a failing statement, as before.
    if (failure == u"statement") {
        f.window->openMenuEntry(shell::MenuEntry::MyWork);
        QCOMPARE(f.messages.shown.size(), 1);
        QVERIFY(f.lastMessage().contains(u"无法统计待处理事务。"_s));
        QCOMPARE(f.badge().total(), 3);
    }
}

void TestPendingBadge::logOutClearsAndDropsLateResult_data()
{
    QTest::addColumn<bool>("anotherLogsIn");
    QTest::newRow("log-out") << false;
    QTest::newRow("another user logs in") << true;
}

void TestPendingBadge::logOutClearsAndDropsLateResult()
{
    QFETCH(bool, anotherLogsIn);
    Fixture f(openClaims(u"P01"_s, 4) + openClaims(u"P20"_s, 2));
    f.logInAs(u"A001"_s, u"Abc12345"_s);
    QTRY_COMPARE(f.badge().total(), 4);
    QSignalSpy counted(&f.badge().counter(), &pending::PendingCounter::counted);

    // A count under way: its result cannot arrive before the event loop runs again, after the log-out.
    f.badge().countNow();
    QVERIFY(f.badge().counter().counting());
    f.window->logOut();
    QVERIFY(f.badgeLabel()->isHidden());
    QCOMPARE(f.badge().total(), 0);
    QVERIFY(!f.badge().timer().isActive());
    if (anotherLogsIn) {
        f.logInAs(u"A003"_s, u"Wangwu88"_s);
        QVERIFY(f.window->loggedIn());
    }
    // Every count's thread has ended, and what it sent back has been handled.
    QTRY_VERIFY_WITH_TIMEOUT(!f.badge().counter().countsUnderWay(), 10000);
    if (anotherLogsIn) {
        QCOMPARE(counted.size(), 1);
        QCOMPARE(counted.first().first().toLongLong(), 2);
        QCOMPARE(f.badge().total(), 2);
    } else {
        QVERIFY(counted.isEmpty());
        QVERIFY(f.badgeLabel()->isHidden());
        QCOMPARE(f.badge().total(), 0);
        QVERIFY(QAccessible::queryAccessibleInterface(f.ui().menuEntry(shell::MenuEntry::MyWork))
                    ->text(QAccessible::Description)
                    .isEmpty());
    }
}

void TestPendingBadge::firstCountSpreadTowardsServer_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<bool>("countsAtOnce");
    QTest::newRow("embedded database") << u"Data Source=clmis.db"_s << true;
    // Nothing listens there: the count, once it starts, fails at once.
    QTest::newRow("PostgreSQL") << u"Data Source=postgresql://127.0.0.1:1;Initial Catalog=mis"_s << false;
}

// After a login storm the counts towards a server do not all come at once: the first waits its own time within the
// interval, and then the counts follow at the interval.
void TestPendingBadge::firstCountSpreadTowardsServer()
{
    QFETCH(QString, connectionString);
    QFETCH(bool, countsAtOnce);
    QWidget window;
    QWidget* entry = new QWidget(&window);
    QList<std::chrono::milliseconds> asked;
    pending::PendingBadge badge(&window, entry,
                                {[connectionString] { return connectionString; }, QDir::tempPath(),
                                 [] { return QStringList{u"P01"_s}; },
                                 [&asked](std::chrono::milliseconds interval) {
                                     asked << interval;
                                     return 30ms;
                                 }});
    QSignalSpy failed(&badge.counter(), &pending::PendingCounter::countFailed);
    badge.start(1h);
    QVERIFY(badge.timer().isActive());
    if (countsAtOnce) {
        QVERIFY(badge.counter().counting());
        QCOMPARE(badge.timer().intervalAsDuration(), 1h);
        QVERIFY(asked.isEmpty());
        return;
    }
    QVERIFY(!badge.counter().counting());
    QCOMPARE(asked, QList<std::chrono::milliseconds>{1h});
    QCOMPARE(badge.timer().intervalAsDuration(), 30ms);
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(badge.timer().intervalAsDuration(), 1h);
    QVERIFY(badge.timer().isActive());
}

void TestPendingBadge::randomDelayStaysWithinInterval()
{
    // Over many logins the first counts spread over the whole interval, and never past it.
    std::chrono::milliseconds earliest = 5min;
    std::chrono::milliseconds latest = 0ms;
    for (int i = 0; i < 200; ++i) {
        const auto delay = pending::PendingBadge::randomDelayWithin(5min);
        QVERIFY(delay >= 0ms && delay < 5min);
        earliest = std::min(earliest, delay);
        latest = std::max(latest, delay);
    }
    QVERIFY(earliest < 1min);
    QVERIFY(latest > 4min);
    QCOMPARE(pending::PendingBadge::randomDelayWithin(0ms), 0ms);
}

QTEST_MAIN(TestPendingBadge)
#include "tst_pendingbadge.moc"
