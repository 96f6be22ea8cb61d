// The statement check (tools/checksql, clmis-check-sql) and what it rests on: the database's statement observer
// and the check's keep-nothing mode (a TransactionHook of the database). The check runs on demo databases here (there
// is no SQL Server on the test machine): every statement passes, the report names the statements of every subsystem,
// the rolled-back writes leave the database exactly as it was, and a statement that fails is reported with its error
// and a non-zero exit code.
//
// The ODBC path is checked against a server that accepts the TCP connection and never answers: opening fails within
// the connection string's Connect Timeout with a Chinese message that names the server, also at start-up.
#include "DemoDatabase.h"
#include "Fakes.h"
#include "KeepNothing.h"
#include "SqlCheck.h"
#include "TestSupport.h"
#include "login/Login.h"
#include "modules/Catalogue.h"
#include "pending/PendingWork.h"
#include "platform/Database.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "startup/Connection.h"
#include "startup/Messages.h"
#include "startup/StartUp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <atomic>

using namespace Qt::StringLiterals;
using platform::Database;
using platform::StatementEvent;
using platform::StatementKind;
using sqlcheck::CheckedStatement;
using sqlcheck::CheckReport;
using sqlcheck::Subsystem;

namespace {

QString uniqueName()
{
    return u"tst-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Every table of an embedded database with its definition and its rows in rowid order, as text: equal dumps, equal
// databases.
QString dump(const QString& file)
{
    const QString name = uniqueName();
    QString text;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(file);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (!db.open())
            return u"cannot open "_s + file;
        QSqlQuery tables(db);
        tables.exec(u"SELECT name, sql FROM sqlite_master ORDER BY type, name"_s);
        QStringList names;
        while (tables.next()) {
            text += tables.value(0).toString() + u": "_s + tables.value(1).toString() + u'\n';
            names << tables.value(0).toString();
        }
        for (const QString& table : std::as_const(names)) {
            QSqlQuery rows(db);
            if (!rows.exec(u"SELECT * FROM \""_s + table + u"\" ORDER BY rowid"_s))
                continue; // an index
            qsizetype count = 0;
            while (rows.next()) {
                QStringList cells;
                for (int i = 0; i < rows.record().count(); ++i)
                    cells << (rows.isNull(i) ? u"NULL"_s : u"'"_s + rows.value(i).toString() + u"'"_s);
                text += table + u" | "_s + cells.join(u" | "_s) + u'\n';
                ++count;
            }
            text += table + u": %1 rows\n"_s.arg(count);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return text;
}

qint64 count(const Database& db, const QString& table);

// What the directory's database holds, seen through a connection of its own: the dump of the embedded file; on a
// server, every table with its number of rows.
QString snapshot(const testing::ProgramDir& dir, const QString& name = u"test.db"_s)
{
    if (!testing::onServer())
        return dump(dir.file(name));
    auto db = testing::openDatabase(dir, name);
    QStringList tables;
    platform::DbReader rows = db->read(u"SELECT table_name FROM information_schema.tables "
                                       "WHERE table_schema = 'public' ORDER BY table_name"_s);
    while (rows.next())
        tables << rows.text(u"table_name"_s);
    QString text;
    for (const QString& table : std::as_const(tables))
        text += table + u": %1 rows\n"_s.arg(count(*db, table));
    return text;
}

qint64 count(const Database& db, const QString& table)
{
    platform::DbReader rows = db.read(u"SELECT COUNT(*) AS n FROM "_s + table);
    return rows.next() ? rows.integer(u"n"_s).value_or(-1) : -1;
}

const CheckedStatement* find(const CheckReport& report, Subsystem subsystem, const QString& fragment)
{
    for (const CheckedStatement& statement : report.statements) {
        if (statement.subsystem == subsystem && statement.sql.contains(fragment))
            return &statement;
    }
    return nullptr;
}

bool hasChinese(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

// Accepts TCP connections on 127.0.0.1 in a thread of its own and never sends a byte.
class SilentServer : public QThread {
public:
    ~SilentServer() override
    {
        quit();
        wait();
    }
    bool begin()
    {
        start();
        m_ready.acquire();
        return m_port != 0;
    }
    quint16 port() const { return m_port; }
    int accepted() const { return m_accepted.load(); }

protected:
    void run() override
    {
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, 0))
            m_port = server.serverPort();
        // The accepted sockets stay open, children of the server, until the thread ends.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                Q_UNUSED(socket);
                ++m_accepted;
            }
        });
        m_ready.release();
        if (m_port != 0)
            exec();
    }

private:
    QSemaphore m_ready;
    quint16 m_port = 0;
    std::atomic<int> m_accepted = 0;
};

QString freeTdsLibrary()
{
    QStringList candidates{u"/usr/lib/odbc/libtdsodbc.so"_s, u"/usr/lib64/libtdsodbc.so"_s,
                           u"/usr/local/lib/libtdsodbc.so"_s, u"/usr/lib/libtdsodbc.so"_s};
    for (const QString& triplet : QDir(u"/usr/lib"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        candidates.prepend(u"/usr/lib/"_s + triplet + u"/odbc/libtdsodbc.so"_s);
    for (const QString& path : std::as_const(candidates)) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

} // namespace

class SqlCheckTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void observerSeesEveryStatement();
    void observerIsToldOfReadingErrors();
    void keepNothingRollsBackAcrossReopen();
    void keepNothingScriptCommitsNothing();
    void keepNothingOnClosedDatabase();

    void demoDatabasePasses_data();
    void demoDatabasePasses();
    void reportNamesEverySubsystem();
    void failingStatementIsReported();
    void toolRunsFromSettingsFile();
    void toolUsage_data();
    void toolUsage();

    void silentServerTimesOut_data();
    void silentServerTimesOut();
    void checkToolOnSilentServer();
    void startUpNamesSilentServer();
    void connectionFailuresInChinese_data();
    void connectionFailuresInChinese();

private:
    // The demo database "demo.db" in a fresh directory.
    void makeDemo(const QTemporaryDir& dir);
    bool odbcReady(QString* why) const;

    QTemporaryDir m_odbcConfig;
    QString m_odbcProblem;
};

void SqlCheckTest::initTestCase()
{
    qunsetenv("CLMIS_ODBC_DRIVER");
    // The launcher finds the driver by its name, FreeTDS, in odbcinst.ini. So that the test neither depends on nor
    // touches /etc/odbcinst.ini, the name is registered in an odbcinst.ini of its own, which unixODBC reads from
    // ODBCSYSINI; it has to be set before the first ODBC call of the process.
    if (!QSqlDatabase::isDriverAvailable(u"QODBC"_s)) {
        m_odbcProblem = u"Qt's ODBC driver plugin is not installed (libqt6sql6-odbc)"_s;
        return;
    }
    const QString library = freeTdsLibrary();
    if (library.isEmpty()) {
        m_odbcProblem = u"the FreeTDS ODBC driver libtdsodbc.so is not installed (tdsodbc)"_s;
        return;
    }
    QVERIFY(m_odbcConfig.isValid());
    QFile ini(m_odbcConfig.filePath(u"odbcinst.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[FreeTDS]\nDescription=FreeTDS, registered for the test\nDriver=" + QFile::encodeName(library) + "\n");
    // The other drivers stay as registered where this process found them (psqlODBC, for the runs on a server).
    QFile registered(qEnvironmentVariable("ODBCSYSINI", u"/etc"_s) + u"/odbcinst.ini"_s);
    if (registered.open(QIODevice::ReadOnly)) {
        bool freeTds = false;
        for (const QByteArray& line : registered.readAll().split('\n')) {
            if (line.trimmed().startsWith('['))
                freeTds = line.trimmed() == "[FreeTDS]";
            if (!freeTds)
                ini.write(line + '\n');
        }
    }
    ini.close();
    qputenv("ODBCSYSINI", QFile::encodeName(m_odbcConfig.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
}

bool SqlCheckTest::odbcReady(QString* why) const
{
    *why = m_odbcProblem;
    return m_odbcProblem.isEmpty();
}

void SqlCheckTest::makeDemo(const QTemporaryDir& dir)
{
    QVERIFY(dir.isValid());
    QString error;
    QVERIFY2(demo::createDemoDatabase(dir.filePath(u"demo.db"_s), false, &error), qPrintable(error));
}

void SqlCheckTest::observerSeesEveryStatement()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    QList<StatementEvent> events;
    db->setStatementObserver([&events](const StatementEvent& event) { events << event; });

    QString error;
    QVERIFY(db->read(u"SELECT 工号 FROM 员工档案"_s).ok());
    QVERIFY(db->execute(u"INSERT INTO SystemSetup (Code, Value) VALUES (?, ?)"_s, {u"a"_s, u"1"_s}, &error));
    QVERIFY(db->insert(u"INSERT INTO 银行卡设置 (银行) VALUES (?)"_s, {u"行"_s}, &error).has_value());
    QVERIFY(db->executeScript(u"UPDATE SystemSetup SET Value = '2';DELETE FROM SystemSetup;"_s, &error));
    QVERIFY(!db->read(u"SELECT x FROM 不存在的表"_s).ok());
    QVERIFY(!db->execute(u"DELETE FROM 不存在的表"_s, {}, &error));
    QVERIFY(!db->insert(u"INSERT INTO 不存在的表 (x) VALUES (1)"_s, {}, &error));

    const QList<std::pair<QString, StatementKind>> expected{
        {u"SELECT 工号 FROM 员工档案"_s, StatementKind::Read},
        {u"INSERT INTO SystemSetup (Code, Value) VALUES (?, ?)"_s, StatementKind::Execute},
        // As sent: PostgreSQL returns the new ID from the INSERT itself.
        {u"INSERT INTO 银行卡设置 (银行) VALUES (?)"_s + (testing::onServer() ? u" RETURNING ID"_s : QString()),
         StatementKind::Insert},
        {u"UPDATE SystemSetup SET Value = '2'"_s, StatementKind::Script},
        {u"DELETE FROM SystemSetup"_s, StatementKind::Script},
        {u"SELECT x FROM 不存在的表"_s, StatementKind::Read},
        {u"DELETE FROM 不存在的表"_s, StatementKind::Execute},
        {u"INSERT INTO 不存在的表 (x) VALUES (1)"_s + (testing::onServer() ? u" RETURNING ID"_s : QString()),
         StatementKind::Insert},
    };
    QCOMPARE(events.size(), expected.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        QCOMPARE(events.at(i).sql, expected.at(i).first);
        QCOMPARE(events.at(i).kind, expected.at(i).second);
        QVERIFY(!events.at(i).whileReading);
        QCOMPARE(events.at(i).ok(), i < 5);
    }
    QVERIFY2(events.last().error.contains(u"不存在的表"_s), qPrintable(events.last().error));

    // Removed: nothing more is told.
    db->setStatementObserver({});
    QVERIFY(db->read(u"SELECT 工号 FROM 员工档案"_s).ok());
    QCOMPARE(events.size(), expected.size());
}

void SqlCheckTest::observerIsToldOfReadingErrors()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    QList<StatementEvent> events;
    db->setStatementObserver([&events](const StatementEvent& event) { events << event; });

    // The first row is fine, the second overflows: the error comes while the rows are read.
    const QString sql =
        u"SELECT abs(x) AS n FROM (SELECT 1 AS x UNION ALL SELECT -9223372036854775807 - 1) AS numbers"_s;
    platform::DbReader rows = db->read(sql);
    while (rows.next()) {
    }
    QVERIFY(!rows.ok());
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.first().sql, sql);
    QVERIFY(!events.last().ok());
    QCOMPARE(events.last().sql, sql);
}

void SqlCheckTest::keepNothingRollsBackAcrossReopen()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    const QString before = snapshot(dir);
    QString error;

    QVERIFY2(sqlcheck::setKeepNothing(*db, true, &error), qPrintable(error));
    QVERIFY(sqlcheck::keepsNothing(*db));
    QVERIFY2(db->execute(u"INSERT INTO SystemSetup (Code, Value) VALUES ('a', '1')"_s, {}, &error), qPrintable(error));
    QVERIFY(db->insert(u"INSERT INTO 银行卡设置 (银行) VALUES ('行')"_s, {}, &error).has_value());
    QCOMPARE(count(*db, u"SystemSetup"_s), 1); // the connection sees its own changes
    // Another connection does not: nothing is committed.
    auto other = testing::openDatabase(dir);
    QCOMPARE(count(*other, u"SystemSetup"_s), 0);
    other.reset();

    // Opening again (as the bank-card panel does) throws away what was written and starts again in a transaction.
    QVERIFY2(db->open(dir.connectionString(), dir.path(), &error), qPrintable(error));
    QCOMPARE(count(*db, u"SystemSetup"_s), 0);
    QVERIFY2(db->execute(u"INSERT INTO SystemSetup (Code, Value) VALUES ('b', '1')"_s, {}, &error), qPrintable(error));
    db->close();
    QVERIFY2(db->open(dir.connectionString(), dir.path(), &error), qPrintable(error));
    QCOMPARE(count(*db, u"SystemSetup"_s), 0);
    QVERIFY2(db->execute(u"INSERT INTO SystemSetup (Code, Value) VALUES ('c', '1')"_s, {}, &error), qPrintable(error));

    QVERIFY2(sqlcheck::setKeepNothing(*db, false, &error), qPrintable(error));
    QVERIFY(!sqlcheck::keepsNothing(*db));
    QCOMPARE(count(*db, u"SystemSetup"_s), 0);
    QCOMPARE(snapshot(dir), before);

    // Off again: writes are committed as usual.
    QVERIFY2(db->execute(u"INSERT INTO SystemSetup (Code, Value) VALUES ('d', '1')"_s, {}, &error), qPrintable(error));
    auto third = testing::openDatabase(dir);
    QCOMPARE(count(*third, u"SystemSetup"_s), 1);
}

void SqlCheckTest::keepNothingScriptCommitsNothing()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    const QString before = snapshot(dir);
    {
        auto db = testing::openDatabase(dir);
        QString error;
        QVERIFY2(sqlcheck::setKeepNothing(*db, true, &error), qPrintable(error));
        QVERIFY2(db->executeScript(u"INSERT INTO SystemSetup (Code, Value) VALUES ('a', '1');"
                                   u"CREATE TABLE 临时表 (x INTEGER);"_s,
                                   &error),
                 qPrintable(error));
        QCOMPARE(count(*db, u"SystemSetup"_s), 1);
        // A failing script leaves the transaction in place.
        QVERIFY(!db->executeScript(u"INSERT INTO 不存在的表 (x) VALUES (1);"_s, &error));
        QVERIFY2(db->execute(u"INSERT INTO SystemSetup (Code, Value) VALUES ('b', '1')"_s, {}, &error),
                 qPrintable(error));
        // The object goes while the mode is on: rolled back too.
    }
    QCOMPARE(snapshot(dir), before);
}

void SqlCheckTest::keepNothingOnClosedDatabase()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    const QString before = snapshot(dir);
    Database db(uniqueName());
    QString error;
    // Switched on before the connection is made: the first open starts the transaction.
    QVERIFY2(sqlcheck::setKeepNothing(db, true, &error), qPrintable(error));
    QVERIFY2(db.open(dir.connectionString(), dir.path(), &error), qPrintable(error));
    QVERIFY2(db.execute(u"INSERT INTO SystemSetup (Code, Value) VALUES ('a', '1')"_s, {}, &error), qPrintable(error));
    QVERIFY2(sqlcheck::setKeepNothing(db, false, &error), qPrintable(error));
    QCOMPARE(snapshot(dir), before);
}

void SqlCheckTest::demoDatabasePasses_data()
{
    QTest::addColumn<QString>("employee");  // empty: the check picks one
    QTest::addColumn<QStringList>("posts"); // the posts the catalogue and the pending work are asked for
    QTest::addColumn<QString>("note");      // a note the report must hold; empty: none about posts
    QTest::addRow("first current post holder") << QString() << QStringList{u"P01"_s} << u"第一个在岗的员工"_s;
    QTest::addRow("three posts, main post first")
        << u"A002"_s << QStringList{u"P10"_s, u"P11"_s, u"P31"_s} << QString();
    // The login finds no post for a member of staff who has left; the delegation panel still lists his.
    QTest::addRow("has left") << u"A004"_s << QStringList{u"P41"_s} << u"登录时没有得到岗位"_s;
    QTest::addRow("holds no post") << u"A005"_s << QStringList{} << u"占位岗位代号"_s;
    QTest::addRow("unknown number") << u"Z999"_s << QStringList{} << u"没有工号为 Z999 的员工"_s;
}

void SqlCheckTest::demoDatabasePasses()
{
    QFETCH(QString, employee);
    QFETCH(QStringList, posts);
    QFETCH(QString, note);
    testing::ProgramDir dir;
    dir.createDatabase(true, u"demo.db"_s);
    const QString before = snapshot(dir, u"demo.db"_s);

    const CheckReport report = sqlcheck::runCheck({dir.connectionString(u"demo.db"_s), dir.path(), employee});
    const QString text = sqlcheck::formatReport(report);
    QVERIFY2(report.connectionError.isEmpty(), qPrintable(report.connectionError));
    QVERIFY2(report.passed(), qPrintable(text));
    QCOMPARE(report.exitCode(), 0);
    QCOMPARE(report.failingStatements(), 0);
    QVERIFY2(!text.contains(u"FAIL"_s), qPrintable(text));
    QVERIFY2(text.contains(u"结果：通过"_s), qPrintable(text));
    if (employee.isEmpty())
        QCOMPARE(report.employee, u"A001"_s);
    else
        QCOMPARE(report.employee, employee);
    // In the login's order, main posts first.
    if (!posts.isEmpty())
        QCOMPARE(report.postCodes.value(0), posts.first());
    QStringList codes = report.postCodes;
    codes.sort();
    QCOMPARE(codes, posts);
    if (note.isEmpty())
        QVERIFY2(!report.notes.join(u'\n').contains(u"岗位"_s), qPrintable(report.notes.join(u'\n')));
    else
        QVERIFY2(report.notes.join(u'\n').contains(note), qPrintable(report.notes.join(u'\n')));
    for (const CheckedStatement& statement : report.statements)
        QVERIFY2(statement.runs >= 1, qPrintable(statement.sql));

    // The writes were rolled back: the database is exactly as before.
    QCOMPARE(snapshot(dir, u"demo.db"_s), before);
}

void SqlCheckTest::reportNamesEverySubsystem()
{
    QTemporaryDir dir;
    makeDemo(dir);
    const CheckReport report = sqlcheck::runCheck({u"Data Source='demo.db'"_s, dir.path(), u"A002"_s});
    const QString text = sqlcheck::formatReport(report);
    QVERIFY2(report.passed(), qPrintable(text));

    for (const QString& section :
         {u"[login]"_s, u"[catalogue]"_s, u"[version check]"_s, u"[pending]"_s, u"[personal]"_s, u"[delegation]"_s})
        QVERIFY2(text.contains(section), qPrintable(section));

    struct Expected {
        Subsystem subsystem;
        QString fragment;
        bool write;
    };
    const QList<Expected> expected{
        {Subsystem::Login, u"Select Value from SystemSetup Where Code = ?"_s, false},
        {Subsystem::Login, u"From 员工档案 Where (工号 = ? Or 昵称 = ?) and 帐号密码 = ?"_s, false},
        {Subsystem::Login, u"岗位员工new.主要岗位 From 岗位员工new"_s, false},
        {Subsystem::Login, u"Where 工号 = ? And 帐号密码 = ?"_s, false},
        {Subsystem::Catalogue, modules::catalogueQuery(true), false},
        {Subsystem::Catalogue, modules::catalogueQuery(false), false},
        {Subsystem::VersionCheck, u"From ApplicationUpdate配置版 Where ApplicationName = ?"_s, false},
        {Subsystem::VersionCheck, u"Where FtpFilename Is Not Null"_s, false},
        {Subsystem::SupportReport, u"sqlite_version()"_s, false},
        {Subsystem::Personal, u"Select 昵称, 工号 from 员工档案 Where 工号 = ?"_s, false},
        {Subsystem::Personal, u"Select 昵称 from 员工档案 Where 昵称 = ? And 工号 <> ?"_s, false},
        {Subsystem::Personal, u"银行卡设置 WHERE (员工编号 = ?) And 用途 Is Null"_s, false},
        {Subsystem::Personal, u"银行卡设置 WHERE (员工编号 = ?) And 用途 = ?"_s, false},
        {Subsystem::Personal, u"Update 员工档案 Set 帐号密码 = ?"_s, true},
        {Subsystem::Personal, u"Update 员工档案 Set 昵称 = ?"_s, true},
        {Subsystem::Personal, u"Insert Into 银行卡设置"_s, true},
        {Subsystem::Personal, u"Update 银行卡设置 Set"_s, true},
        {Subsystem::Personal, u"Delete From 银行卡设置"_s, true},
        {Subsystem::Delegation, u"from 职能部门new left join"_s, false},
        {Subsystem::Delegation, u"Select 职能部门new.职能部门编号,职能部门new.职能部门名称 From 岗位员工new"_s, false},
        {Subsystem::Delegation, u"select 岗位员工new.岗位代号,岗位信息new.岗位名称 From 岗位员工new"_s, false},
        {Subsystem::Delegation, u"SELECT DISTINCT A.* ,员工档案.姓名 FROM 岗位信息new A"_s, false},
        {Subsystem::Delegation, u"FROM 权限委托设置"_s, false},
        {Subsystem::Delegation, u"INSERT INTO 权限委托设置"_s, true},
        {Subsystem::Delegation, u"UPDATE 权限委托设置 SET 工号 = ?"_s, true},
        {Subsystem::Delegation, u"UPDATE 权限委托设置 SET 委托结束日期 = ?"_s, true},
    };
    for (const Expected& e : expected) {
        const CheckedStatement* statement = find(report, e.subsystem, e.fragment);
        QVERIFY2(statement, qPrintable(sqlcheck::subsystemName(e.subsystem) + u": "_s + e.fragment));
        QVERIFY2(statement->ok(), qPrintable(statement->error));
        QVERIFY2(statement->rolledBack == e.write, qPrintable(e.fragment));
        QVERIFY2(!statement->operation.isEmpty(), qPrintable(e.fragment));
    }

    // Every pending statement, exactly as the pending-work panel sends it for the sample's posts, and named.
    const auto queries = pending::pendingQueries(report.postCodes);
    // The one statement the panel and the badge send, and the seven it is made of, which they send one by one when
    // it fails.
    const QString together = pending::pendingCountStatement(report.postCodes).sql;
    QCOMPARE(qsizetype(std::count_if(report.statements.cbegin(), report.statements.cend(),
                                     [](const CheckedStatement& s) { return s.subsystem == Subsystem::Pending; })),
             queries.size() + 1);
    const CheckedStatement* one = find(report, Subsystem::Pending, together);
    QVERIFY2(one && one->sql == together && one->ok(), qPrintable(together));
    for (const auto& [counter, query] : queries) {
        const QString& sql = query.sql;
        const auto exactly = std::find_if(report.statements.cbegin(), report.statements.cend(),
                                          [&sql](const CheckedStatement& s) { return s.sql == sql; });
        QVERIFY2(exactly != report.statements.cend(), qPrintable(sql));
        const CheckedStatement* statement = &*exactly;
        QCOMPARE(statement->subsystem, Subsystem::Pending);
        QVERIFY(!statement->name.isEmpty());
        QVERIFY(!statement->rolledBack);
    }

    // Only writes count as rolled back, and all of them were.
    for (const CheckedStatement& statement : report.statements) {
        const bool write = statement.sql.startsWith(u"insert"_s, Qt::CaseInsensitive) ||
                           statement.sql.startsWith(u"update"_s, Qt::CaseInsensitive) ||
                           statement.sql.startsWith(u"delete"_s, Qt::CaseInsensitive);
        QVERIFY2(statement.rolledBack == write, qPrintable(statement.sql));
    }
    QVERIFY2(text.contains(u"写入，已回滚"_s), qPrintable(text));
}

void SqlCheckTest::failingStatementIsReported()
{
    testing::ProgramDir dir;
    dir.createDatabase(true, u"demo.db"_s);
    const QString connection = dir.connectionString(u"demo.db"_s);
    {
        Database db(uniqueName());
        QString error;
        QVERIFY2(db.open(connection, dir.path(), &error), qPrintable(error));
        QVERIFY2(db.execute(u"DROP TABLE 银行卡设置"_s, {}, &error), qPrintable(error));
    }
    const QString before = snapshot(dir, u"demo.db"_s);
    // The database's own words for a table that is not there.
    const QString noTable =
        testing::onServer() ? u"relation \"银行卡设置\" does not exist"_s : u"no such table: 银行卡设置"_s;

    const CheckReport report = sqlcheck::runCheck({connection, dir.path(), u"A002"_s});
    QVERIFY(!report.passed());
    QCOMPARE(report.exitCode(), 1);
    // Exactly the statements on the dropped table fail, each with the database's error.
    QVERIFY(report.failingStatements() >= 5);
    for (const CheckedStatement& statement : report.statements) {
        QCOMPARE(statement.ok(), !statement.sql.contains(u"银行卡设置"_s));
        if (!statement.ok()) {
            QVERIFY2(statement.error.contains(noTable), qPrintable(statement.error));
            QCOMPARE(statement.subsystem, Subsystem::Personal);
        }
    }
    QVERIFY(find(report, Subsystem::Personal, u"Insert Into 银行卡设置"_s));
    QVERIFY(find(report, Subsystem::Personal, u"Delete From 银行卡设置"_s));
    // The rest still ran, and nothing was kept.
    QVERIFY(find(report, Subsystem::Delegation, u"INSERT INTO 权限委托设置"_s)->ok());
    QCOMPARE(snapshot(dir, u"demo.db"_s), before);

    // The tool: FAIL lines with the error, a summary and exit code 1.
    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    tool.start(QStringLiteral(CLMIS_CHECK_SQL_TOOL),
               {u"--connection-string"_s, connection, u"--program-dir"_s, dir.path(), u"--employee"_s, u"A002"_s});
    QVERIFY(tool.waitForFinished(60000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == 1, qPrintable(out));
    QVERIFY2(out.contains(u"  FAIL  personal::insertBankCard"_s), qPrintable(out));
    QVERIFY2(out.contains(u"错误："_s) && out.contains(noTable), qPrintable(out));
    QVERIFY2(out.contains(u"条失败"_s) && out.contains(u"结果：失败"_s), qPrintable(out));
    QCOMPARE(snapshot(dir, u"demo.db"_s), before);
}

void SqlCheckTest::toolRunsFromSettingsFile()
{
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    QString error;
    QVERIFY2(demo::createDemoDatabase(dir.file(u"demo.db"_s), true, &error), qPrintable(error));
    dir.writeSettings(
        u"服务器=demo.db\r\n登录名=sa\r\n密码=secret\r\n数据库=澄岚MIS\r\nHTTP=http://127.0.0.1:8765\r\n"_s);
    const QString before = dump(dir.file(u"demo.db"_s));

    // From another working directory: the database lies beside the settings file, as for the launcher.
    QTemporaryDir elsewhere;
    QProcess tool;
    tool.setWorkingDirectory(elsewhere.path());
    tool.start(QStringLiteral(CLMIS_CHECK_SQL_TOOL), {u"--settings"_s, dir.file(u"注册信息.Ini"_s), u"--full"_s});
    QVERIFY(tool.waitForFinished(60000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    QVERIFY2(tool.exitCode() == 0, qPrintable(out + QString::fromUtf8(tool.readAllStandardError())));
    QVERIFY2(out.contains(u"检查对象：嵌入式数据库 "_s + dir.file(u"demo.db"_s)), qPrintable(out));
    QVERIFY2(out.contains(u"结果：通过"_s), qPrintable(out));
    QVERIFY2(!out.contains(u"FAIL"_s), qPrintable(out));
    // --full: every statement in full, the long ones too.
    QVERIFY2(out.contains(u"语句："_s + modules::catalogueQuery(false).simplified()), qPrintable(out));
    QCOMPARE(dump(dir.file(u"demo.db"_s)), before);
}

void SqlCheckTest::toolUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard output or standard error

    QTest::addRow("nothing") << QStringList{} << 2 << u"用法"_s;
    QTest::addRow("two sources") << QStringList{u"--server"_s, u"a.db"_s, u"--settings"_s, u"x.Ini"_s} << 2
                                 << u"用法"_s;
    QTest::addRow("missing value") << QStringList{u"--server"_s} << 2 << u"用法"_s;
    QTest::addRow("unknown option") << QStringList{u"--server"_s, u"a.db"_s, u"--fast"_s} << 2 << u"用法"_s;
    QTest::addRow("bad time-out") << QStringList{u"--server"_s, u"a.db"_s, u"--connect-timeout"_s, u"0"_s} << 2
                                  << u"--connect-timeout"_s;
    QTest::addRow("missing settings file") << QStringList{u"--settings"_s, u"缺少.Ini"_s} << 2 << u"找不到设置文件"_s;
    QTest::addRow("missing database file") << QStringList{u"--server"_s, u"缺少.db"_s} << 2 << u"数据库文件不存在"_s;
    // Braced in the connection string, it reaches the server as it is: nothing to warn of.
    QTest::addRow("a password with a semicolon")
        << QStringList{u"--server"_s, u"缺少.db"_s, u"--password"_s, u" a;b'"_s} << 2 << u"数据库文件不存在"_s;
}

void SqlCheckTest::toolUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    tool.start(QStringLiteral(CLMIS_CHECK_SQL_TOOL), arguments);
    QVERIFY(tool.waitForFinished(60000));
    const QString out =
        QString::fromUtf8(tool.readAllStandardOutput()) + QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitCode(), exitCode);
    QVERIFY2(out.contains(said), qPrintable(out));
    QVERIFY2(!out.contains(u"警告"_s), qPrintable(out));
}

void SqlCheckTest::silentServerTimesOut_data()
{
    QTest::addColumn<QString>("timeoutKeys");
    QTest::addColumn<int>("seconds");
    QTest::addRow("Connect Timeout=2") << u";Connect Timeout=2"_s << 2;
    QTest::addRow("Connection Timeout=1") << u";Connection Timeout=1"_s << 1;
}

void SqlCheckTest::silentServerTimesOut()
{
    QFETCH(QString, timeoutKeys);
    QFETCH(int, seconds);
    QString why;
    if (!odbcReady(&why))
        QSKIP(qPrintable(why));
    SilentServer server;
    QVERIFY(server.begin());
    const QString dataSource = u"127.0.0.1,%1"_s.arg(server.port());

    Database db(uniqueName());
    QString error;
    QElapsedTimer timer;
    timer.start();
    const bool opened =
        db.open(u"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=False;User ID=sa;Initial Catalog='澄岚MIS';"
                u"Data Source='"_s +
                    dataSource + u"'"_s + timeoutKeys,
                QDir::tempPath(), &error);
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!opened);
    QVERIFY(!db.isOpen());
    QCOMPARE(db.backend(), platform::SqlBackend::SqlServer);
    // The connection was accepted, and the login waited for the time-out of the connection string: no longer
    // (never a hang, nor the 30 s default), and not much shorter (it was the time-out, not another failure).
    QVERIFY2(server.accepted() >= 1, "the driver never connected");
    QVERIFY2(elapsed >= seconds * 1000 - 500, qPrintable(u"failed after %1 ms"_s.arg(elapsed)));
    QVERIFY2(elapsed < seconds * 1000 + 8000, qPrintable(u"took %1 ms"_s.arg(elapsed)));

    // A clear Chinese message on the first line, naming the server, the database and the time-out; the driver's
    // own words below it.
    const QString first = error.section(u'\n', 0, 0);
    QVERIFY2(hasChinese(first), qPrintable(error));
    QVERIFY2(first.contains(dataSource), qPrintable(error));
    QVERIFY2(first.contains(u"澄岚MIS"_s), qPrintable(error));
    QVERIFY2(first.contains(u"登录超时"_s), qPrintable(error));
    QVERIFY2(first.contains(u"%1 秒"_s.arg(seconds)), qPrintable(error));
    QVERIFY2(error.section(u'\n', 1).startsWith(u"ODBC："_s), qPrintable(error));
}

void SqlCheckTest::checkToolOnSilentServer()
{
    QString why;
    if (!odbcReady(&why))
        QSKIP(qPrintable(why));
    SilentServer server;
    QVERIFY(server.begin());
    const QString dataSource = u"127.0.0.1,%1"_s.arg(server.port());

    QElapsedTimer timer;
    timer.start();
    const CheckReport report = sqlcheck::runCheck(
        {u"Password=pw;User ID=sa;Initial Catalog=db;Data Source="_s + dataSource + u";Connect Timeout=1"_s,
         QDir::tempPath(),
         {}});
    QVERIFY(timer.elapsed() < 9000);
    QCOMPARE(report.exitCode(), 2);
    QVERIFY(report.statements.isEmpty());
    QVERIFY2(report.connectionError.contains(u"登录超时"_s), qPrintable(report.connectionError));
    const QString text = sqlcheck::formatReport(report);
    QVERIFY2(text.contains(u"SQL Server "_s + dataSource), qPrintable(text));
    QVERIFY2(text.contains(u"登录时限 1 秒"_s), qPrintable(text));
    QVERIFY2(text.contains(u"无法连接"_s), qPrintable(text));
}

void SqlCheckTest::startUpNamesSilentServer()
{
    QString why;
    if (!odbcReady(&why))
        QSKIP(qPrintable(why));
    SilentServer server;
    QVERIFY(server.begin());
    const QString dataSource = u"127.0.0.1,%1"_s.arg(server.port());

    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    dir.writeSettings(u"服务器="_s + dataSource +
                      u"\r\n登录名=sa\r\n密码=pw\r\n数据库=澄岚MIS\r\nHTTP=http://127.0.0.1:8765\r\n"_s);
    startup::Connection connection;
    // The settings file names no time-out; the launcher's is 30 s, the test's shorter.
    connection.DbConnection.setLoginTimeout(2);
    platform::FakeMessageBox messages;
    platform::FakeProcesses processes;
    QList<int> exits;
    startup::StartUp startUp(
        startup::StartUpContext{connection, messages, processes, dir.path(), {}, [&exits](int code) {
                                    exits << code;
                                }});

    QElapsedTimer timer;
    timer.start();
    startUp.onWindowActivated();
    QVERIFY2(timer.elapsed() < 10000, "the start-up hung");
    QCOMPARE(exits, QList<int>{1});
    QVERIFY(!connection.DbConnection.isOpen());
    QVERIFY(!startUp.finished());

    QCOMPARE(messages.shown.size(), 2);
    const QString shown = messages.shown.at(0).text;
    QCOMPARE(messages.shown.at(0).title, startup::text::kConnectionTitle);
    // The usual message, and below it one Chinese line that names the server and says why.
    QVERIFY2(shown.startsWith(startup::text::kConnectionFailed + u"\r\n\r\n"_s), qPrintable(shown));
    const QString reason = shown.mid(startup::text::kConnectionFailed.size() + 4);
    QVERIFY2(!reason.contains(u'\n'), qPrintable(shown));
    QVERIFY2(hasChinese(reason), qPrintable(shown));
    QVERIFY2(reason.contains(dataSource), qPrintable(shown));
    QVERIFY2(reason.contains(u"登录超时"_s), qPrintable(shown));
    QVERIFY2(!reason.contains(u"FreeTDS"_s), qPrintable(shown)); // the driver's words stay in the log
    QCOMPARE(messages.shown.at(1).text, startup::text::kCannotConnect);
}

void SqlCheckTest::connectionFailuresInChinese_data()
{
    QTest::addColumn<QString>("dataSource"); // "<closed>": a port nobody listens on
    QTest::addColumn<QString>("driver");     // CLMIS_ODBC_DRIVER; empty: unset
    QTest::addColumn<QString>("reason");

    QTest::addRow("nobody listens") << u"<closed>"_s << QString() << u"服务器不可达或拒绝连接"_s;
    QTest::addRow("driver not registered")
        << u"<closed>"_s << u"ClmisNoSuchDriver"_s << u"找不到 ODBC 驱动程序“ClmisNoSuchDriver”"_s;
    QTest::addRow("no Data Source") << QString() << QString() << u"没有指定数据库服务器（Data Source）"_s;
}

void SqlCheckTest::connectionFailuresInChinese()
{
    QFETCH(QString, dataSource);
    QFETCH(QString, driver);
    QFETCH(QString, reason);
    QString why;
    if (!odbcReady(&why))
        QSKIP(qPrintable(why));
    if (dataSource == u"<closed>"_s) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        dataSource = u"127.0.0.1,%1"_s.arg(probe.serverPort());
    } // closed again: nothing listens on the port now
    if (!driver.isEmpty())
        qputenv("CLMIS_ODBC_DRIVER", driver.toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("CLMIS_ODBC_DRIVER"); });

    Database db(uniqueName());
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(
        !db.open(u"Password=pw;User ID=sa;Initial Catalog=db;Data Source='"_s + dataSource + u"';Connect Timeout=3"_s,
                 QDir::tempPath(), &error));
    QVERIFY2(timer.elapsed() < 11000, "the connection attempt hung");
    const QString first = error.section(u'\n', 0, 0);
    QVERIFY2(first.contains(reason), qPrintable(error));
    QVERIFY2(hasChinese(first), qPrintable(error));
    if (!dataSource.isEmpty())
        QVERIFY2(first.contains(dataSource), qPrintable(error));
}

QTEST_MAIN(SqlCheckTest)
#include "tst_sqlcheck.moc"
