// The server under the launcher: a statement held up by another session's lock ends at the time limit, and a
// connection lost between two actions (the session ended by the server, or the whole server restarted) is opened
// again by the next statement; a read is sent once more, a change never twice.
#include "KeepNothing.h"
#include "Relay.h"
#include "TestSupport.h"
#include "pending/PendingCounter.h"
#include "platform/Database.h"
#include "platform/ProgramIdentity.h"
#include "startup/SettingsFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

enum class Loss { SessionEnded, ServerRestarted };
enum class Action { Read, Change, Insert };

// Ends every session of the database but the caller's, as an administrator's pg_terminate_backend does.
bool endSessions(const QString& database, QString* error)
{
    platform::Database admin(u"tst-reconnect-admin"_s);
    // From the server's own database: the tests' role may end the sessions it runs itself.
    if (!admin.open(testing::serverConnectionString(u"postgres"_s), QDir::tempPath(), error))
        return false;
    // Each ended before the answer comes (or 5 s have passed).
    platform::DbReader rows = admin.read(u"SELECT COUNT(pg_terminate_backend(pid, 5000)) AS n FROM pg_stat_activity "
                                         "WHERE datname = ? AND pid <> pg_backend_pid()"_s,
                                         {database});
    if (!rows.next() || rows.integer(u"n"_s).value_or(0) < 1) {
        *error = rows.ok() ? u"no session to end"_s : rows.error();
        return false;
    }
    return true;
}

bool restartServer(QString* error)
{
    QProcess control;
    control.start(u"bash"_s, {QStringLiteral(CLMIS_PG_CONTROL), u"restart"_s});
    if (!control.waitForFinished(60000) || control.exitCode() != 0) {
        *error = QString::fromUtf8(control.readAllStandardError());
        return false;
    }
    return true;
}

qint64 countOf(const platform::Database& db, const QString& sql, const QVariantList& params = {})
{
    platform::DbReader rows = db.read(sql, params);
    return rows.next() ? rows.integer(u"n"_s).value_or(-1) : -1;
}

// The test database and a connection to it through a relay on the loopback, which passes everything on at once
// until it is told otherwise.
struct RelayedConnection {
    // timeLimitSeconds: the connection's statement time limit.
    RelayedConnection(const QString& name, int timeLimitSeconds)
        : relay(quint16(testing::serverPort()), std::chrono::milliseconds(0))
        , db(name)
    {
        dir.createDatabase(true);
        db.setStatementTimeout(timeLimitSeconds);
    }
    bool open(QString* error)
    {
        if (relay.port() == 0) {
            *error = u"the relay cannot listen"_s;
            return false;
        }
        return db.open(testing::serverConnectionString(dir.serverDatabase(), relay.port()), dir.path(), error);
    }
    // The staff rows, as the connection reads them.
    qint64 staff() const { return countOf(db, u"SELECT COUNT(*) AS n FROM 员工档案"_s); }

    testing::ProgramDir dir;
    testing::Relay relay;
    platform::Database db;
};

// A session that holds what statement locks until its keep-nothing mode ends (the change stays in an open
// transaction); null, with the reason in error, when it cannot.
std::unique_ptr<platform::Database> holdLock(const testing::ProgramDir& dir, const QString& statement, QString* error)
{
    auto holder = testing::openDatabase(dir);
    if (!sqlcheck::setKeepNothing(*holder, true, error) || !holder->execute(statement, {}, error))
        return nullptr;
    return holder;
}

const QString kLockA003 = u"UPDATE 员工档案 SET 昵称 = '占用' WHERE 工号 = 'A003'"_s;

// The sessions of the database that wait for a lock another session holds.
qint64 waitingForLock(const QString& database)
{
    platform::Database admin(u"tst-reconnect-watch"_s);
    QString error;
    if (!admin.open(testing::serverConnectionString(u"postgres"_s), QDir::tempPath(), &error))
        return -1;
    return countOf(admin,
                   u"SELECT COUNT(*) AS n FROM pg_stat_activity WHERE datname = ? AND wait_event_type = 'Lock'"_s,
                   {database});
}

} // namespace

class ReconnectTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!testing::onServer())
            QSKIP("a server's connection only: no test server: the tests run on the embedded file");
        const QString unavailable = testing::serverUnavailable();
        if (unavailable.startsWith(u"no test server"_s))
            QSKIP(qPrintable(unavailable));
        QVERIFY2(unavailable.isEmpty(), qPrintable(unavailable));
    }

    // A row another session holds locked: the statement waits no longer than the limit, says so, and changes nothing.
    void aStatementEndsAtTheLimit()
    {
        testing::ProgramDir dir;
        dir.createDatabase(true);
        QString error;
        const auto holder = holdLock(dir, kLockA003, &error);
        QVERIFY2(holder, qPrintable(error));

        auto db = testing::openDatabase(dir, u"test.db"_s, 1);
        QVERIFY(!db->execute(u"UPDATE 员工档案 SET 昵称 = ? WHERE 工号 = 'A003'"_s, {u"等待"_s}, &error));
        QVERIFY2(error.startsWith(platform::statementTimeoutMessage(1)), qPrintable(error));

        QVERIFY2(sqlcheck::setKeepNothing(*holder, false, &error), qPrintable(error));
        platform::DbReader rows = db->read(u"SELECT 昵称 FROM 员工档案 WHERE 工号 = 'A003'"_s);
        QVERIFY2(rows.next(), qPrintable(rows.error()));
        QVERIFY(rows.text(u"昵称"_s) != u"等待"_s);
        QVERIFY(rows.text(u"昵称"_s) != u"占用"_s);
    }

    // Each statement is one round trip to the server, on every driver and through the pooler: nothing of the driver's
    // own goes with it (the new row's ID, asked for after the statement, say).
    void oneRoundTripAStatement()
    {
        RelayedConnection c(u"tst-reconnect-round-trips"_s, platform::kDefaultStatementTimeoutSeconds);
        platform::Database& db = c.db;
        testing::Relay& relay = c.relay;
        QString error;
        QVERIFY2(c.open(&error), qPrintable(error));
        const QString staff = u"SELECT COUNT(*) AS n FROM 员工档案 WHERE 工号 <> ?"_s;
        const QString nickname = u"UPDATE 员工档案 SET 昵称 = ? WHERE 工号 = 'A003'"_s;
        const QString card = u"INSERT INTO 银行卡设置 (员工编号, 银行) VALUES ('A003', ?)"_s;
        const std::vector<std::pair<const char*, std::function<bool()>>> statements{
            {"a read",
             [&] {
                 return countOf(db, staff, {u"X"_s}) > 0;
             }},
            {"a change",
             [&] {
                 return db.execute(nickname, {u"往返"_s}, &error);
             }},
            {"an insert",
             [&] {
                 return db.insert(card, {u"往返银行"_s}, &error).has_value();
             }},
        };
        // Once each first: a driver may learn about the server at its first statement of a kind.
        for (const auto& [name, statement] : statements)
            QVERIFY2(statement(), qPrintable(QString::fromLatin1(name) + u": "_s + error));
        for (const auto& [name, statement] : statements) {
            relay.resetRoundTrips();
            QVERIFY2(statement(), qPrintable(QString::fromLatin1(name) + u": "_s + error));
            QVERIFY2(relay.roundTrips() == 1,
                     qPrintable(u"%1: %2 round trips"_s.arg(QString::fromLatin1(name)).arg(relay.roundTrips())));
        }
    }

    void nextActionWorks_data()
    {
        QTest::addColumn<Loss>("loss");
        QTest::addColumn<Action>("action");
        for (const auto& [loss, lossName] :
             {std::pair{Loss::SessionEnded, "session ended"}, std::pair{Loss::ServerRestarted, "server restarted"}}) {
            QTest::addRow("%s, then a read", lossName) << loss << Action::Read;
            QTest::addRow("%s, then a change", lossName) << loss << Action::Change;
            QTest::addRow("%s, then an insert", lossName) << loss << Action::Insert;
        }
    }

    void nextActionWorks()
    {
        QFETCH(Loss, loss);
        QFETCH(Action, action);
        testing::ProgramDir dir;
        dir.createDatabase(true);
        auto db = testing::openDatabase(dir);
        const QString staff = u"SELECT COUNT(*) AS n FROM 员工档案"_s;
        const qint64 before = countOf(*db, staff);
        QVERIFY(before > 0);

        QString error;
        if (loss == Loss::SessionEnded)
            QVERIFY2(endSessions(dir.serverDatabase(), &error), qPrintable(error));
        else
            QVERIFY2(restartServer(&error), qPrintable(error));
        // Through libpq a session the server has ended is found before anything is sent into it: a change is then
        // made on the new connection, never left unconfirmed. psqlODBC finds it only by sending.
        const bool foundBeforeSending = testing::testDatabase() == testing::TestDatabase::Postgres;

        switch (action) {
        case Action::Read:
            // Sent once more on the new connection: the user sees nothing of it.
            QCOMPARE(countOf(*db, staff), before);
            break;
        case Action::Change: {
            int changed = 0;
            const bool ok =
                db->execute(u"UPDATE 员工档案 SET 昵称 = ? WHERE 工号 = 'A003'"_s, {u"重连以后"_s}, &error, &changed);
            // Either made (the server never got it before the break, so it was sent afresh) or not confirmed.
            QVERIFY2(ok || (!foundBeforeSending && error.startsWith(platform::kUnconfirmedWrite)), qPrintable(error));
            if (ok)
                QCOMPARE(changed, 1);
            break;
        }
        case Action::Insert: {
            const std::optional<qint64> id =
                db->insert(u"INSERT INTO 银行卡设置 (员工编号, 银行) VALUES ('A003', ?)"_s, {u"重连银行"_s}, &error);
            QVERIFY2(id || (!foundBeforeSending && error.startsWith(platform::kUnconfirmedWrite)), qPrintable(error));
            // Never twice: what was sent when the connection broke is not sent again.
            const qint64 rows = countOf(*db, u"SELECT COUNT(*) AS n FROM 银行卡设置 WHERE 银行 = ?"_s, {u"重连银行"_s});
            QVERIFY2(rows == (id ? 1 : 0) || (!id && rows == 1), qPrintable(QString::number(rows)));
            break;
        }
        }
        // And the action after it works as ever, without opening anything anew by hand.
        QCOMPARE(countOf(*db, staff), before);
    }

    // Cancelled from another thread while it waits for a lock: the statement ends at once (long before the time
    // limit), leaves nothing waiting on the server, and the connection refuses what would come after it.
    void aCancelledStatementEndsAtOnce()
    {
        testing::ProgramDir dir;
        dir.createDatabase(true);
        QString error;
        const auto holder = holdLock(dir, kLockA003, &error);
        QVERIFY2(holder, qPrintable(error));

        auto cancel = std::make_shared<platform::StatementCancel>();
        std::atomic<bool> done{false};
        QString updateError;
        QString laterError;
        std::thread worker([&] {
            platform::Database db(u"tst-reconnect-cancelled"_s);
            db.setCancel(cancel);
            QString openError;
            if (!db.open(dir.connectionString(), dir.path(), &openError)) {
                updateError = u"not opened: "_s + openError;
            } else {
                db.execute(u"UPDATE 员工档案 SET 昵称 = ? WHERE 工号 = 'A003'"_s, {u"等待"_s}, &updateError);
                laterError = db.read(u"SELECT COUNT(*) AS n FROM 员工档案"_s).error();
            }
            done = true;
        });
        const auto join = qScopeGuard([&worker] { worker.join(); });
        QTRY_VERIFY_WITH_TIMEOUT(waitingForLock(dir.serverDatabase()) == 1 || done, 10000);
        QVERIFY2(!done, qPrintable(updateError));
        cancel->cancel();
        // The time limit is 30 s: only the cancel ends it this soon.
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // The change went out: whether the server made it is not known, and nothing says it had no effect.
        QVERIFY2(updateError.startsWith(platform::kUnconfirmedWrite + u'\n' + platform::kStatementCancelled),
                 qPrintable(updateError));
        QVERIFY2(laterError.startsWith(platform::kStatementCancelled), qPrintable(laterError));
        // The server finds the client gone within a quarter of a second, and ends the statement.
        QTRY_COMPARE_WITH_TIMEOUT(waitingForLock(dir.serverDatabase()), qint64(0), 5000);
        QVERIFY2(sqlcheck::setKeepNothing(*holder, false, &error), qPrintable(error));
    }

    void aCountIsCancelledNotWaitedFor_data()
    {
        QTest::addColumn<bool>("counterGoes");
        QTest::newRow("dropped at the log-out") << false;
        QTest::newRow("the program ends") << true;
    }

    // A pending-work count held up on the server: dropping it, or ending the program, cancels it there; nothing is
    // delivered and nothing keeps waiting.
    void aCountIsCancelledNotWaitedFor()
    {
        QFETCH(bool, counterGoes);
        testing::ProgramDir dir;
        dir.createDatabase(true);
        QString error;
        const auto holder = holdLock(dir, u"LOCK TABLE 报销单审批 IN ACCESS EXCLUSIVE MODE"_s, &error);
        QVERIFY2(holder, qPrintable(error));

        auto counter = std::make_unique<pending::PendingCounter>();
        QSignalSpy counted(counter.get(), &pending::PendingCounter::counted);
        QSignalSpy failed(counter.get(), &pending::PendingCounter::countFailed);
        counter->start(dir.connectionString(), dir.path(), QStringList{u"P01"_s, u"P02"_s});
        QTRY_COMPARE_WITH_TIMEOUT(waitingForLock(dir.serverDatabase()), qint64(1), 10000);
        const int leftBefore = pending::PendingCounter::threadsLeft();
        if (counterGoes) {
            counter.reset();
            QCOMPARE(pending::PendingCounter::threadsLeft(), leftBefore);
        } else {
            counter->drop();
            QTRY_VERIFY_WITH_TIMEOUT(!counter->countsUnderWay(), 10000);
            QCoreApplication::processEvents();
            QVERIFY(counted.isEmpty());
            QVERIFY(failed.isEmpty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(waitingForLock(dir.serverDatabase()), qint64(0), 5000);
        QVERIFY2(sqlcheck::setKeepNothing(*holder, false, &error), qPrintable(error));
    }

    // The server stops answering in the middle of a statement (here the link to it: a relay that passes nothing on):
    // the statement fails soon after the time limit, and the next one, once the server answers again, works.
    void aSilentServerEndsAtTheLimit()
    {
        if (testing::testDatabase() != testing::TestDatabase::Postgres)
            QSKIP("through ODBC the driver's own query time-out holds (FreeTDS towards SQL Server)");
        RelayedConnection c(u"tst-reconnect-silent"_s, 1);
        platform::Database& db = c.db;
        testing::Relay& relay = c.relay;
        QString error;
        QVERIFY2(c.open(&error), qPrintable(error));
        const qint64 before = c.staff();
        QVERIFY(before > 0);

        relay.setSilent(true);
        QElapsedTimer waited;
        waited.start();
        platform::DbReader rows = db.read(u"SELECT COUNT(*) AS n FROM 员工档案"_s);
        QVERIFY(!rows.next());
        QVERIFY2(rows.error().startsWith(platform::statementTimeoutMessage(1)), qPrintable(rows.error()));
        // The read is sent again only on a connection that opens within a few seconds: the user is not kept for the
        // whole login time-out (30 s) on top of the limit.
        QVERIFY2(waited.elapsed() < 1000 * (1 + 2 + platform::kReconnectAfterCutSeconds + 5),
                 qPrintable(QString::number(waited.elapsed())));
        // A change is not sent blind into the silence either: the connection does not open, and the user is told why,
        // not that a change may have been made.
        db.setLoginTimeout(2);
        QVERIFY(!db.execute(u"UPDATE 员工档案 SET 昵称 = ? WHERE 工号 = 'A003'"_s, {u"沉默"_s}, &error));
        QVERIFY2(error.startsWith(u"无法连接 PostgreSQL 数据库服务器"_s), qPrintable(error));
        relay.setSilent(false);
        QCOMPARE(c.staff(), before);
    }

    // The link loses a change's answer, the server having made it: the user is told that it could not be confirmed,
    // and nothing that says it had no effect, at the time limit; the server holds the change, and the connection
    // works again once the link does.
    void aChangeWhoseAnswerIsLost()
    {
        if (testing::testDatabase() != testing::TestDatabase::Postgres)
            QSKIP("psqlODBC waits for an answer without a limit of its own (only the server's, which a lost answer "
                  "escapes); FreeTDS's time-out is the client's");
        RelayedConnection c(u"tst-reconnect-lost-answer"_s, 1);
        platform::Database& db = c.db;
        testing::Relay& relay = c.relay;
        QString error;
        QVERIFY2(c.open(&error), qPrintable(error));
        const qint64 before = c.staff();
        QVERIFY(before > 0);

        relay.setAnswersHeld(true);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(!db.execute(u"UPDATE 员工档案 SET 昵称 = ? WHERE 工号 = 'A003'"_s, {u"失联"_s}, &error));
        QVERIFY2(error.startsWith(platform::kUnconfirmedWrite + u'\n' + platform::unansweredMessage(1)),
                 qPrintable(error));
        QVERIFY2(!error.contains(u"没有生效"_s), qPrintable(error));
        QVERIFY2(waited.elapsed() < 1000 * (1 + 2 + 5), qPrintable(QString::number(waited.elapsed())));
        relay.setAnswersHeld(false);

        const auto direct = testing::openDatabase(c.dir);
        QCOMPARE(countOf(*direct, u"SELECT COUNT(*) AS n FROM 员工档案 WHERE 昵称 = ?"_s, {u"失联"_s}), qint64(1));
        QCOMPARE(c.staff(), before);
    }

    void encryptedConnection_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<bool>("testAuthority"); // libpq is given the authority that signed the server's certificate
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("host"); // the server's name as the connection string gives it; null: its address
        QTest::newRow("certificate checked") << u";Encrypt=yes"_s << true << true << QString();
        QTest::newRow("certificate of an authority not trusted") << u";Encrypt=yes"_s << false << false << QString();
        // The certificate names 127.0.0.1 only.
        QTest::newRow("certificate for another host") << u";Encrypt=yes"_s << true << false << u"localhost"_s;
        QTest::newRow("certificate taken on trust")
            << u";Encrypt=yes;TrustServerCertificate=True"_s << false << true << QString();
        QTest::newRow("another host's taken on trust")
            << u";Encrypt=yes;TrustServerCertificate=True"_s << false << true << u"localhost"_s;
        QTest::newRow("OLE DB's keywords")
            << u";Use Encryption for Data=True;Trust Server Certificate=True"_s << false << true << QString();
    }

    // Encryption asked for by the connection string: the session is encrypted, and a certificate from an authority
    // that is not trusted is refused unless the string takes it on trust.
    void encryptedConnection()
    {
        QFETCH(QString, keywords);
        QFETCH(bool, testAuthority);
        QFETCH(bool, opens);
        QFETCH(QString, host);
        const QString authority = qEnvironmentVariable("CLMIS_TEST_PG_CA");
        if (authority.isEmpty())
            QSKIP("the test server offers no encryption (no openssl to make its certificate)");
        if (qEnvironmentVariableIsSet("CLMIS_TEST_POOLER"))
            QSKIP("the tests' pooler offers no encryption");
        // Not the test authority: the system's, which never signed the test server's certificate.
        qputenv("PGSSLROOTCERT", (testAuthority ? authority : platform::kSystemCertificateAuthorities).toLocal8Bit());
        const auto restore = qScopeGuard([] { qunsetenv("PGSSLROOTCERT"); });
        testing::ProgramDir dir;
        dir.createDatabase(true);
        platform::Database db(u"tst-reconnect-encrypted"_s);
        QString error;
        QString connectionString = testing::serverConnectionString(dir.serverDatabase()) + keywords;
        if (!host.isNull())
            connectionString.replace(u"://"_s + qEnvironmentVariable("CLMIS_TEST_PG_HOST") + u':',
                                     u"://"_s + host + u':');
        const bool opened = db.open(connectionString, dir.path(), &error);
        QVERIFY2(opened == opens, qPrintable(error));
        if (!opens) {
            QVERIFY2(error.contains(u"服务器的证书没有通过验证"_s), qPrintable(error));
            return;
        }
        QCOMPARE(countOf(db, u"SELECT CASE WHEN ssl THEN 1 ELSE 0 END AS n FROM pg_stat_ssl "
                             "WHERE pid = pg_backend_pid()"_s),
                 qint64(1));
    }

    // Any character in the database password reaches the server as written in the settings: the role's own password
    // is changed for the test (the test runs alone), and put back whatever happens.
    void anyPasswordReachesTheServer()
    {
        testing::ProgramDir dir;
        dir.createDatabase(true);
        const QString original = qEnvironmentVariable("CLMIS_TEST_PG_PASSWORD");
        const QString special = u"  Semi;Alpha'Pw\"{Bravo}=8 澄岚 "_s;
        const auto admin = testing::openDatabase(dir);
        QVERIFY(admin->isOpen());
        const auto setPassword = [&admin](const QString& password) {
            QString why;
            const bool set = admin->execute(u"ALTER ROLE "_s + qEnvironmentVariable("CLMIS_TEST_PG_USER") +
                                                u" PASSWORD '"_s + QString(password).replace(u'\'', u"''"_s) + u"'"_s,
                                            {}, &why);
            if (!set)
                qWarning().noquote() << "cannot set the password:" << why;
            return set;
        };
        QVERIFY(setPassword(special));
        const auto restore = qScopeGuard([&] { setPassword(original); });

        // Straight to the server, even in the pooler's run: a pooler checks passwords against a list of its own.
        startup::Settings settings;
        settings.服务器 =
            (testing::testDatabase() == testing::TestDatabase::PostgresOdbc ? platform::kPostgresOdbcScheme
                                                                            : platform::kPostgresScheme) +
            u"://"_s + qEnvironmentVariable("CLMIS_TEST_PG_HOST") + u':' + qEnvironmentVariable("CLMIS_TEST_PG_PORT");
        settings.登录名 = qEnvironmentVariable("CLMIS_TEST_PG_USER");
        settings.密码 = special;
        settings.数据库 = dir.serverDatabase();
        platform::Database db(u"tst-reconnect-special"_s);
        QString error;
        QVERIFY2(db.open(startup::connectionString(settings), dir.path(), &error), qPrintable(error));
        QVERIFY(countOf(db, u"SELECT COUNT(*) AS n FROM 员工档案"_s) > 0);
        // One character less is another password.
        settings.密码 = special.trimmed();
        platform::Database refused(u"tst-reconnect-trimmed"_s);
        QVERIFY(!refused.open(startup::connectionString(settings), dir.path(), &error));
        QVERIFY2(error.contains(u"登录名或密码不正确"_s), qPrintable(error));
    }

    // A server that sends more than any answer of the launcher's: the statement ends with its own message once the
    // bound is passed, and the next statement works.
    void anEndlessAnswerIsCut()
    {
        if (testing::testDatabase() != testing::TestDatabase::Postgres)
            QSKIP("through ODBC the driver reads the answer (psqlODBC holds it whole)");
        testing::ProgramDir dir;
        dir.createDatabase(true);
        const auto db = testing::openDatabase(dir);
        QVERIFY(db->isOpen());
        platform::DbReader rows = db->read(u"SELECT g AS n, repeat('x', 100) AS filler FROM generate_series(1, "
                                           "10000000) AS g"_s);
        QVERIFY(!rows.next());
        QVERIFY2(rows.error().contains(platform::answerTooLargeMessage()), qPrintable(rows.error()));
        QVERIFY(countOf(*db, u"SELECT COUNT(*) AS n FROM 员工档案"_s) > 0);
    }

    // The session names the program and its version, and each statement runs under the time limit (set for its own
    // transaction, as a pooler that hands transactions to other sessions needs, not by a start-up option, which a
    // pooler refuses).
    void theSessionAsTheServerSeesIt()
    {
        if (testing::testDatabase() != testing::TestDatabase::Postgres)
            QSKIP("psqlODBC names its own sessions");
        testing::ProgramDir dir;
        dir.createDatabase(true);
        platform::setProgramIdentity(u"clmis"_s, u"9.8.7"_s);
        const auto anonymous = qScopeGuard([] { platform::setProgramIdentity(u"clmis"_s, QString()); });
        const auto db = testing::openDatabase(dir);
        QVERIFY(db->isOpen());
        platform::DbReader rows = db->read(u"SELECT application_name AS name, current_setting('statement_timeout') AS "
                                           "limit_now FROM pg_stat_activity WHERE pid = pg_backend_pid()"_s);
        QVERIFY2(rows.next(), qPrintable(rows.error()));
        QCOMPARE(rows.text(u"name"_s), u"clmis 9.8.7"_s);
        QCOMPARE(rows.text(u"limit_now"_s), u"%1s"_s.arg(db->statementTimeout()));
    }
};

QTEST_GUILESS_MAIN(ReconnectTest)
#include "tst_reconnect.moc"
