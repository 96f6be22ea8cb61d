// The window while it waits for the database: a statement held up by another session's lock runs on the
// connection's thread, the window keeps turning its event loop (timers, paints, accessibility), the user's clicks are
// dropped rather than replayed, a bar says after a second that the window waits, and 取消 or Esc ends the statement
// (on the server too). On the embedded file and, as server tests, through libpq and through ODBC.
#include "KeepNothing.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "kit/StatementWaitBar.h"
#include "kit/Widgets.h"
#include "platform/Database.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Another session that holds a table (on the file: the whole database) locked until release().
class LockHolder {
public:
    LockHolder(const testing::ProgramDir& dir, const QString& table)
        : m_db(testing::openDatabase(dir))
    {
        m_held = testing::onServer()
                     ? sqlcheck::setKeepNothing(*m_db, true, &m_error) &&
                           m_db->execute(u"LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE"_s.arg(table), {}, &m_error)
                     : m_db->executeUnobserved(u"BEGIN EXCLUSIVE"_s, &m_error);
    }
    ~LockHolder() { release(); }
    bool held() const { return m_held; }
    QString error() const { return m_error; }
    void release()
    {
        if (!m_held)
            return;
        m_held = false;
        if (testing::onServer())
            sqlcheck::setKeepNothing(*m_db, false, &m_error);
        else
            m_db->executeUnobserved(u"ROLLBACK"_s, &m_error);
    }

private:
    std::unique_ptr<platform::Database> m_db;
    bool m_held = false;
    QString m_error;
};

// The statements of the test database that wait for a lock, as the server sees them; 0 on the file.
qint64 waitingForLock(const testing::ProgramDir& dir)
{
    if (!testing::onServer())
        return 0;
    platform::Database admin(u"tst-statementwait-watch"_s);
    QString error;
    if (!admin.open(testing::serverConnectionString(u"postgres"_s), QDir::tempPath(), &error))
        return -1;
    platform::DbReader rows =
        admin.read(u"SELECT COUNT(*) AS n FROM pg_stat_activity WHERE datname = ? AND wait_event_type = 'Lock'"_s,
                   {dir.serverDatabase()});
    return rows.next() ? rows.integer(u"n"_s).value_or(-1) : -1;
}

// Runs what, once, after ms on the window's event loop: it can only run while a wait turns that loop.
void after(int ms, std::function<void()> what)
{
    QTimer::singleShot(ms, qApp, std::move(what));
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class StatementWaitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString unavailable = testing::serverUnavailable();
        if (unavailable.startsWith(u"no test server"_s))
            QSKIP(qPrintable(unavailable));
        QVERIFY2(unavailable.isEmpty(), qPrintable(unavailable));
    }

    // A login held up by a lock: the window answers throughout, shows the bar after a second, drops a second click
    // of the login button (replayed, it would log out again) and a press from assistive technology, and logs in once
    // the lock goes.
    void theWindowAnswersWhileALockHoldsTheLogin()
    {
        testing::WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        LockHolder lock(f.dir, u"员工档案"_s);
        QVERIFY2(lock.held(), qPrintable(lock.error()));

        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        PaintCounter painted(f.window.get());
        auto* bar = f.window->findChild<kit::StatementWaitBar*>();
        QVERIFY(bar);
        bool barShown = false;
        QString barText;
        QString accessibleName;
        int paintsDuringWait = 0;
        after(1300, [&] {
            barShown = bar->isVisible();
            if (auto* label = bar->findChild<QLabel*>())
                barText = label->text();
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(f.ui().loginButton))
                accessibleName = accessible->text(QAccessible::Name);
            const int paintsBefore = painted.paints;
            f.window->repaint();
            paintsDuringWait = painted.paints - paintsBefore;
            // A second click, by the mouse and by assistive technology.
            QTest::mouseClick(f.ui().loginButton, Qt::LeftButton);
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(f.ui().loginButton))
                accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        });
        after(1600, [&lock] { lock.release(); });
        QElapsedTimer waited;
        waited.start();
        f.logIn(u"A003"_s, u"Wangwu88"_s);
        QVERIFY2(waited.elapsed() >= 1500, "the login did not wait for the lock");
        QVERIFY2(ticks >= 15, qPrintable(u"the event loop turned %1 times"_s.arg(ticks)));
        QVERIFY(barShown);
        QVERIFY2(barText.startsWith(u"正在等待数据库服务器… "_s) && barText.endsWith(u" 秒"_s), qPrintable(barText));
        QCOMPARE(accessibleName, u"登录"_s);
        QVERIFY(paintsDuringWait > 0);
        QVERIFY2(f.window->loggedIn(), qPrintable(f.lastMessage()));
        QVERIFY(!bar->isVisible());
        // Nothing held comes back later.
        QTest::qWait(100);
        QVERIFY(f.window->loggedIn());
    }

    void cancelEndsTheStatement_data()
    {
        QTest::addColumn<bool>("withEscape");
        QTest::addColumn<bool>("change");
        QTest::newRow("取消, a read") << false << false;
        QTest::newRow("Esc, a read") << true << false;
        QTest::newRow("取消, a change") << false << true;
    }

    // 取消 (or Esc) ends the statement at once, on the server too: the action ends as an interrupted statement does,
    // a change says only that it could not be confirmed, and the next statement works once the lock has gone.
    void cancelEndsTheStatement()
    {
        QFETCH(bool, withEscape);
        QFETCH(bool, change);
        testing::ProgramDir dir;
        dir.createDatabase(true);
        QWidget window;
        window.resize(600, 400);
        auto* bar = new kit::StatementWaitBar(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        platform::Database db(u"tst-statementwait"_s);
        db.setStatementWait(bar->statementWait());
        QString error;
        QVERIFY2(db.open(dir.connectionString(), dir.path(), &error), qPrintable(error));
        LockHolder lock(dir, u"员工档案"_s);
        QVERIFY2(lock.held(), qPrintable(lock.error()));

        qint64 waitingWhenCancelled = -1;
        after(1200, [&] {
            waitingWhenCancelled = waitingForLock(dir);
            if (withEscape)
                QTest::keyClick(&window, Qt::Key_Escape);
            else
                QTest::mouseClick(bar->findChild<QPushButton*>(), Qt::LeftButton);
        });
        QElapsedTimer waited;
        waited.start();
        if (change)
            db.execute(u"UPDATE 员工档案 SET 昵称 = ? WHERE 工号 = 'A003'"_s, {u"等待"_s}, &error);
        else
            error = db.read(u"SELECT COUNT(*) AS n FROM 员工档案"_s).error();
        // The busy time-out of the file is 5 s, the server's time limit 30 s: only the cancel ends it this soon.
        QVERIFY2(waited.elapsed() < 4000, qPrintable(u"%1 ms"_s.arg(waited.elapsed())));
        if (testing::onServer())
            QCOMPARE(waitingWhenCancelled, qint64(1));
        const QString expected = change && testing::onServer()
                                     ? platform::kUnconfirmedWrite + u'\n' + platform::kStatementCancelled
                                     : platform::kStatementCancelled;
        QVERIFY2(error.startsWith(expected), qPrintable(error));
        QVERIFY2(!error.contains(u"没有生效"_s), qPrintable(error));
        QVERIFY(!bar->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(waitingForLock(dir), qint64(0), 5000);

        lock.release();
        platform::DbReader rows = db.read(u"SELECT 昵称 FROM 员工档案 WHERE 工号 = 'A003'"_s);
        QVERIFY2(rows.next(), qPrintable(rows.error()));
        QVERIFY(rows.text(u"昵称"_s) != u"等待"_s || (change && testing::onServer()));
    }

    // The window going awaits its connection's closing plainly: no loop of the wait runs the window's timers (the
    // badge's count, say) while its members are being destroyed.
    void theWindowGoesWithoutTurningItsLoop()
    {
        testing::WindowFixture f;
        f.logIn(u"A003"_s, u"Wangwu88"_s);
        QVERIFY(f.window->loggedIn());
        bool going = false;
        bool ranWhileGoing = false;
        QTimer::singleShot(0, f.window.get(), [&] { ranWhileGoing = going; });
        going = true;
        f.window.reset();
        QVERIFY(!ranWhileGoing);
    }

    // The program ending during a wait calls the wait away before the statement has ended: the statement is ended,
    // its answer awaited, and its end, told afterwards, finds no loop of the wait to end (the wait is gone).
    void theProgramEndingCallsTheWaitAway()
    {
        testing::WindowFixture f;
        LockHolder lock(f.dir, u"员工档案"_s);
        QVERIFY2(lock.held(), qPrintable(lock.error()));
        after(300, [] { QCoreApplication::exit(0); });
        f.logIn(u"zs"_s, u"Abc12345"_s);
        QVERIFY(!f.window->loggedIn());
        lock.release();
        // What the statement's end posted to this thread is delivered now.
        QTest::qWait(100);
        QCoreApplication::sendPostedEvents();
        // The end asked for stays until the application's own loop has turned (until then every wait would be called
        // away at once): turned once here, for the tests after this one.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    // 关闭系统 and 退出 act at once while the window waits; everything else the user clicks is dropped.
    void closingActsWhileWaiting()
    {
        testing::WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        LockHolder lock(f.dir, u"员工档案"_s);
        QVERIFY2(lock.held(), qPrintable(lock.error()));
        QList<int> exitsDuringWait;
        QString typedDuringWait;
        after(300, [&] {
            QTest::keyClicks(f.ui().numberBox, u"xyz"_s);
            typedDuringWait = f.ui().numberBox->text();
            QTest::mouseClick(f.ui().exitButton, Qt::LeftButton);
            exitsDuringWait = f.exits;
        });
        after(600, [&lock] { lock.release(); });
        f.logIn(u"zs"_s, u"Abc12345"_s);
        QCOMPARE(typedDuringWait, u"zs"_s);
        QCOMPARE(exitsDuringWait, QList<int>{0});
    }
};

QTEST_MAIN(StatementWaitTest)
#include "tst_statementwait.moc"
