// The statement check (tools/checksql, clmis-check-sql) and what it rests on: the database's statement observer
// and the check's keep-nothing mode (a TransactionHook of the database). The check runs on demo databases here (there
// is no SQL Server on the test machine): every statement passes, the report names the statements of every subsystem,
// the rolled-back writes leave the database exactly as it was, and a statement that fails is reported with its error
// and a non-zero exit code.
//
// The ODBC path is checked against a server that accepts the TCP connection and never answers: opening fails within
// the connection string's Connect Timeout with a Chinese message that names the server, also at start-up.
//
// The least rights of the launcher's login (clmis-check-sql --grants): how statements are read for the tables they use,
// the sequences of serial columns, the SQL Server list beside the PostgreSQL one, and on the test server a login with
// only the printed grants, which runs every statement of the check and nothing beyond (each grant taken away alone
// makes a statement fail; a write to a table it only reads, and a new table, are refused).
#include "DemoDatabase.h"
#include "Fakes.h"
#include "Grants.h"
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
#include <QRegularExpression>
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

// The tables a statement uses as "table: PRIVILEGES", one per table (names folded), sorted; "refused" when it cannot
// be read.
QString needsOf(const QString& sql)
{
    const std::optional<QList<sqlcheck::TableUse>> uses = sqlcheck::statementNeeds(sql);
    if (!uses)
        return u"refused"_s;
    QMap<QString, unsigned> tables;
    for (const sqlcheck::TableUse& use : *uses)
        tables[use.table.toCaseFolded()] |= use.privileges;
    QStringList lines;
    for (auto it = tables.cbegin(); it != tables.cend(); ++it)
        lines << it.key() + u": "_s + sqlcheck::privilegeNames(it.value());
    return lines.join(u"; "_s);
}

// The GRANT lines of the tool's output (comments left out).
QStringList grantLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(u"GRANT "_s))
            lines << line;
    }
    return lines;
}

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(CLMIS_CHECK_SQL_TOOL), arguments);
    ToolRun run;
    if (!tool.waitForFinished(60000))
        return run;
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

// The driver of this program's own architecture: where multiarch has installed the driver for another one as well
// (amd64 beside arm64), that one cannot be loaded here.
QString freeTdsLibrary()
{
    const QStringList candidates{u"/usr/lib/" CLMIS_MULTIARCH "/odbc/libtdsodbc.so"_s, u"/usr/lib/odbc/libtdsodbc.so"_s,
                                 u"/usr/lib64/libtdsodbc.so"_s, u"/usr/local/lib/libtdsodbc.so"_s,
                                 u"/usr/lib/libtdsodbc.so"_s};
    for (const QString& path : candidates) {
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

    void statementNeeds_data();
    void statementNeeds();
    void sequencesOfInserts();
    void grantsOfTheTree();
    void grantsUsage_data();
    void grantsUsage();
    void leastGrantsOnServer();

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

void SqlCheckTest::statementNeeds_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("needs");

    // Reads: every table of a FROM list and its joins, at any depth; an alias, a derived table and a function are no
    // tables, nor are the FROMs that are no FROM clause, nor what a string or a comment holds.
    QTest::addRow("comma list, derived table")
        << u"select a.x from 上级部门new, (select 职能部门编号 from T2 group by 职能部门编号) as table1, t3 A "
           "where a.x = table1.y"_s
        << u"t2: SELECT; t3: SELECT; 上级部门new: SELECT"_s;
    QTest::addRow("joins, schema, brackets")
        << u"SELECT * FROM dbo.T1 Inner joIn [T 2] ON 1 = 1 LEFT OUTER JOIN t3 AS b ON b.k = T1.k"_s
        << u"t 2: SELECT; t1: SELECT; t3: SELECT"_s;
    QTest::addRow("subqueries in the select list")
        << u"SELECT (SELECT COUNT(ID) FROM t1 WHERE k IN (?, ?)) AS n0, (SELECT COUNT(*) FROM t2) AS n1"_s
        << u"t1: SELECT; t2: SELECT"_s;
    QTest::addRow("FROMs that name no table")
        << u"SELECT EXTRACT(YEAR FROM d), 'FROM t8' FROM t1 WHERE a IS DISTINCT FROM b -- FROM t9"_s << u"t1: SELECT"_s;
    QTest::addRow("a function") << u"SELECT x FROM unnest(?) AS x"_s << QString();
    QTest::addRow("union in parentheses")
        << u"(SELECT a FROM t1) UNION ALL (SELECT a FROM t2, t3)"_s << u"t1: SELECT; t2: SELECT; t3: SELECT"_s;
    QTest::addRow("no table") << u"SELECT CAST(SCOPE_IDENTITY() AS BIGINT) AS ID"_s << QString();

    // Writes: the table written, and SELECT on it where the statement reads it as well.
    QTest::addRow("insert") << u"Insert Into t1(银行, 卡名) Values (?, ?)"_s << u"t1: INSERT"_s;
    QTest::addRow("insert, PostgreSQL's new ID")
        << u"Insert Into t1(银行) Values (?) RETURNING ID"_s << u"t1: SELECT, INSERT"_s;
    QTest::addRow("insert, SQL Server's new ID")
        << u"SET NOCOUNT ON; Insert Into t1(银行) Values (?); SELECT CAST(SCOPE_IDENTITY() AS BIGINT) AS ID"_s
        << u"t1: INSERT"_s;
    QTest::addRow("insert from a select")
        << u"INSERT INTO t1 (a) SELECT b FROM t2 WHERE c = ?"_s << u"t1: INSERT; t2: SELECT"_s;
    QTest::addRow("update without a condition") << u"UPDATE t1 SET a = ?, b = NULL"_s << u"t1: UPDATE"_s;
    QTest::addRow("update with a condition")
        << u"Update 员工档案 Set 帐号密码 = ? Where 工号 = ?"_s << u"员工档案: SELECT, UPDATE"_s;
    QTest::addRow("update reading a column") << u"UPDATE t1 SET a = b + 1"_s << u"t1: SELECT, UPDATE"_s;
    QTest::addRow("update from another table")
        << u"UPDATE t1 SET a = ? FROM t2 WHERE t1.k = t2.k"_s << u"t1: SELECT, UPDATE; t2: SELECT"_s;
    QTest::addRow("delete") << u"DELETE FROM t1"_s << u"t1: DELETE"_s;
    QTest::addRow("delete with a condition")
        << u"Delete From t1 Where ID = ? And k IN (SELECT k FROM t2)"_s << u"t1: SELECT, DELETE; t2: SELECT"_s;

    // What the list cannot be read off: refused, never guessed.
    QTest::addRow("DDL") << u"CREATE TABLE t1 (a integer)"_s << u"refused"_s;
    QTest::addRow("common table expression") << u"WITH a AS (SELECT 1) SELECT * FROM a"_s << u"refused"_s;
    QTest::addRow("select into") << u"SELECT a INTO t2 FROM t1"_s << u"refused"_s;
    QTest::addRow("procedure") << u"EXEC sp_who"_s << u"refused"_s;
    QTest::addRow("upsert") << u"INSERT INTO t1 (a) VALUES (1) ON CONFLICT DO NOTHING"_s << u"refused"_s;
    QTest::addRow("a refused part") << u"SET NOCOUNT ON; TRUNCATE t1"_s << u"refused"_s;
}

void SqlCheckTest::statementNeeds()
{
    QFETCH(QString, sql);
    QFETCH(QString, needs);
    QCOMPARE(needsOf(sql), needs);
}

void SqlCheckTest::sequencesOfInserts()
{
    // A serial column's sequence is PostgreSQL's own name for it, cut to 63 bytes as the server cuts it (the server
    // test below compares with pg_get_serial_sequence); the Latin letters in lower case.
    QCOMPARE(sqlcheck::serialSequenceName(u"银行卡设置"_s, u"ID"_s), u"银行卡设置_id_seq"_s);
    const QString longName = QString(30, QChar(0x8868)); // 30 × 表, 90 bytes
    QCOMPARE(sqlcheck::serialSequenceName(longName, u"ID"_s), QString(18, QChar(0x8868)) + u"_id_seq"_s);
    QVERIFY(sqlcheck::serialSequenceName(longName, u"ID"_s).toUtf8().size() <= 63);

    const QString schema = u"-- CREATE TABLE 不是表 (x integer);\n"
                           "CREATE TABLE 银行卡设置 (\n    ID bigserial PRIMARY KEY,\n    卡号 varchar(50)\n);\n"
                           "CREATE TABLE Log表 (LogID integer NOT NULL DEFAULT nextval('log_seq'::regclass), x int);\n"
                           "CREATE TABLE T3 (ID bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, x int,\n"
                           "    CONSTRAINT c UNIQUE (ID));\n"_s;
    const QList<sqlcheck::SchemaTable> tables = sqlcheck::schemaTables(schema);
    QCOMPARE(tables.size(), 3);
    QCOMPARE(tables.at(0).name, u"银行卡设置"_s);
    QCOMPARE(tables.at(0).sequenceColumns, (QList<std::pair<QString, QString>>{{u"ID"_s, u"银行卡设置_id_seq"_s}}));
    QCOMPARE(tables.at(1).sequenceColumns, (QList<std::pair<QString, QString>>{{u"LogID"_s, u"log_seq"_s}}));
    QVERIFY(tables.at(2).sequenceColumns.isEmpty()); // an identity column takes no sequence privilege

    // USAGE where an INSERT leaves the column to its default; none where it gives the value, none for identity.
    using platform::StatementKind;
    CheckedStatement recorded;
    recorded.sql = u"Insert Into 银行卡设置(卡号) Values (?)"_s;
    recorded.kind = StatementKind::Insert;
    const QList<sqlcheck::SentStatement> statements{
        sqlcheck::sentTo(recorded, platform::SqlBackend::PostgreSql),
        {u"INSERT INTO Log表 (LogID, x) VALUES (?, ?)"_s, StatementKind::Execute},
        {u"INSERT INTO T3 (x) VALUES (?)"_s, StatementKind::Execute},
    };
    const sqlcheck::GrantPlan plan = sqlcheck::planGrants(statements, platform::SqlBackend::PostgreSql, schema);
    QVERIFY2(plan.problems.isEmpty(), qPrintable(plan.problems.join(u'\n')));
    QCOMPARE(
        grantLines(sqlcheck::formatGrants(plan, u"app"_s, u"db"_s)),
        (QStringList{u"GRANT CONNECT ON DATABASE \"db\" TO \"app\";"_s, u"GRANT USAGE ON SCHEMA public TO \"app\";"_s,
                     u"GRANT SELECT, INSERT ON 银行卡设置 TO \"app\";"_s, u"GRANT INSERT ON Log表 TO \"app\";"_s,
                     u"GRANT INSERT ON T3 TO \"app\";"_s, u"GRANT USAGE ON SEQUENCE 银行卡设置_id_seq TO \"app\";"_s}));

    // A table the schema lacks, and a statement that cannot be read, are problems.
    const sqlcheck::GrantPlan wrong = sqlcheck::planGrants(
        {{u"SELECT * FROM 别的表"_s, StatementKind::Read}, {u"TRUNCATE T3"_s, StatementKind::Execute}},
        platform::SqlBackend::PostgreSql, schema);
    QCOMPARE(wrong.problems.size(), 2);
    QVERIFY2(wrong.problems.at(0).contains(u"别的表"_s), qPrintable(wrong.problems.at(0)));
    QVERIFY2(wrong.problems.at(1).contains(u"TRUNCATE"_s), qPrintable(wrong.problems.at(1)));
}

void SqlCheckTest::grantsOfTheTree()
{
    // The launcher's statements, read for both servers: every one of them read, every table in the schema.
    const sqlcheck::GrantPlan postgres = sqlcheck::launcherGrants(platform::SqlBackend::PostgreSql);
    const sqlcheck::GrantPlan sqlServer = sqlcheck::launcherGrants(platform::SqlBackend::SqlServer);
    QVERIFY2(postgres.problems.isEmpty(), qPrintable(postgres.problems.join(u'\n')));
    QVERIFY2(sqlServer.problems.isEmpty(), qPrintable(sqlServer.problems.join(u'\n')));
    QVERIFY(postgres.recorded && sqlServer.recorded);
    // Every table of the tree's schema is one the launcher uses.
    QCOMPARE(postgres.tables.size(),
             sqlcheck::schemaTables(demo::schemaScript(platform::SqlBackend::PostgreSql)).size());

    // The same statements ask the same of SQL Server as of PostgreSQL (the server test below proves those on a
    // server), but for the new ID of an insert, which SQL Server's SCOPE_IDENTITY() reads without SELECT: every table
    // inserted into is read as well, so the lists are equal.
    const auto byTable = [](const sqlcheck::GrantPlan& plan) {
        QMap<QString, QString> tables;
        for (const sqlcheck::TableGrant& grant : plan.tables)
            tables.insert(grant.table, sqlcheck::privilegeNames(grant.privileges));
        return tables;
    };
    QCOMPARE(byTable(sqlServer), byTable(postgres));
    // The writes, as the launcher's panels make them; the rest is read only.
    const QMap<QString, QString> tables = byTable(postgres);
    QCOMPARE(tables.value(u"员工档案"_s), u"SELECT, UPDATE"_s);
    QCOMPARE(tables.value(u"银行卡设置"_s), u"SELECT, INSERT, UPDATE, DELETE"_s);
    QCOMPARE(tables.value(u"权限委托设置"_s), u"SELECT, INSERT, UPDATE"_s);
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        if (it.key() != u"员工档案"_s && it.key() != u"银行卡设置"_s && it.key() != u"权限委托设置"_s)
            QVERIFY2(it.value() == u"SELECT"_s, qPrintable(it.key() + u": "_s + it.value()));
    }
    // Identity columns: no sequence.
    for (const sqlcheck::TableGrant& grant : postgres.tables)
        QVERIFY2(grant.sequences.isEmpty(), qPrintable(grant.table));

    // The tool prints them, with the placeholders or the names given; a name is one identifier whatever it holds.
    const ToolRun plain = runTool({u"--grants"_s, u"postgresql"_s});
    QVERIFY2(plain.exitCode == 0, qPrintable(plain.err));
    QCOMPARE(plain.out, sqlcheck::formatGrants(postgres));
    QVERIFY2(plain.out.contains(u"GRANT CONNECT ON DATABASE \"‹数据库›\" TO \"‹登录名›\";\n"_s), qPrintable(plain.out));
    QVERIFY2(plain.out.contains(u"GRANT SELECT, UPDATE ON 员工档案 TO \"‹登录名›\";\n"_s), qPrintable(plain.out));

    const ToolRun named = runTool(
        {u"--grants"_s, u"sqlserver"_s, u"--login"_s, u"mis]; DROP TABLE x; --"_s, u"--database"_s, u"澄岚MIS"_s});
    QVERIFY2(named.exitCode == 0, qPrintable(named.err));
    const QStringList lines = grantLines(named.out);
    QCOMPARE(lines.size(), tables.size() + 1);
    QCOMPARE(lines.first(), u"GRANT CONNECT TO [mis]]; DROP TABLE x; --];"_s);
    QVERIFY2(named.out.contains(u"\nUSE [澄岚MIS];\n"_s), qPrintable(named.out));
    QVERIFY2(lines.contains(u"GRANT SELECT, INSERT, UPDATE, DELETE ON dbo.银行卡设置 TO [mis]]; DROP TABLE x; --];"_s),
             qPrintable(named.out));
    QCOMPARE(sqlcheck::quotedName(u"a\"b"_s, platform::SqlBackend::PostgreSql), u"\"a\"\"b\""_s);

    // docs/deployment.md shows what the tool prints for the tree's schema: as it prints it today.
    QFile doc(QStringLiteral(CLMIS_DEPLOYMENT_DOC));
    QVERIFY(doc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(doc.readAll());
    const qsizetype start = text.indexOf(u"```sql\n-- 启动程序的数据库登录所需的权限（PostgreSQL）"_s);
    QVERIFY2(start >= 0, "docs/deployment.md shows no output of --grants postgresql");
    const qsizetype end = text.indexOf(u"```\n"_s, start + 7);
    QVERIFY(end > start);
    QCOMPARE(text.mid(start + 7, end - start - 7), sqlcheck::formatGrants(postgres, u"mis_user"_s, u"clmis"_s));
}

void SqlCheckTest::grantsUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    QTest::addRow("unknown server") << QStringList{u"--grants"_s, u"oracle"_s} << u"postgresql 或 sqlserver"_s;
    QTest::addRow("with a connection") << QStringList{u"--grants"_s, u"postgresql"_s, u"--server"_s, u"a.db"_s}
                                       << u"--server 不与 --grants 一起使用"_s;
    QTest::addRow("with --full") << QStringList{u"--grants"_s, u"postgresql"_s, u"--full"_s} << u"--full"_s;
    QTest::addRow("login without grants")
        << QStringList{u"--server"_s, u"a.db"_s, u"--login"_s, u"x"_s} << u"--login 只与 --grants 一起使用"_s;
    QTest::addRow("empty login") << QStringList{u"--grants"_s, u"sqlserver"_s, u"--login"_s, u" "_s} << u"空"_s;
}

void SqlCheckTest::grantsUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const ToolRun run = runTool(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
    QVERIFY2(run.err.contains(said) && run.err.contains(u"用法"_s), qPrintable(run.err));
}

void SqlCheckTest::leastGrantsOnServer()
{
    if (!testing::onServer())
        QSKIP("the grants of PostgreSQL are tried on the test server");
    const testing::ServerLogin launcher = testing::launcherLogin();
    QVERIFY2(!launcher.user.isEmpty(), "the test server names no login without rights (CLMIS_TEST_PG_LAUNCHER_USER)");
    testing::ProgramDir dir;
    dir.createDatabase(true, u"demo.db"_s);
    const QString database = dir.serverDatabase(u"demo.db"_s);
    // As the launcher connects, and, where grants are missing, straight to the server: a pooler keeps its sessions,
    // whose CONNECT was checked when they began, and after a refused login it waits before it tries again.
    const QString asLauncher = testing::serverConnectionStringAs(launcher, database);
    const QString asLauncherDirect = testing::serverConnectionStringAs(launcher, database, testing::serverPort());
    auto owner = testing::openDatabase(dir, u"demo.db"_s);
    QVERIFY(owner->isOpen());
    QString error;
    const auto run = [&owner, &error](const QString& sql) {
        QVERIFY2(owner->execute(sql, {}, &error), qPrintable(sql + u": "_s + error));
    };

    // Nothing but what is granted: what every role may do by default goes (connecting, the schema public).
    run(u"REVOKE ALL ON DATABASE %1 FROM PUBLIC"_s.arg(database));
    run(u"REVOKE ALL ON SCHEMA public FROM PUBLIC"_s);
    const CheckReport without = sqlcheck::runCheck({asLauncherDirect, dir.path(), u"A002"_s});
    QVERIFY2(!without.passed(), qPrintable(sqlcheck::formatReport(without)));

    const ToolRun printed =
        runTool({u"--grants"_s, u"postgresql"_s, u"--login"_s, launcher.user, u"--database"_s, database});
    QVERIFY2(printed.exitCode == 0, qPrintable(printed.err));
    QVERIFY2(owner->executeScript(printed.out, &error), qPrintable(error));

    // Every statement of the check passes as the login, the writes too (rolled back), and they are the statements the
    // database's owner sends.
    const CheckReport granted = sqlcheck::runCheck({asLauncher, dir.path(), u"A002"_s});
    QVERIFY2(granted.passed(), qPrintable(sqlcheck::formatReport(granted)));
    const CheckReport byOwner = sqlcheck::runCheck({dir.connectionString(u"demo.db"_s), dir.path(), u"A002"_s});
    QVERIFY2(byOwner.passed(), qPrintable(sqlcheck::formatReport(byOwner)));
    const auto texts = [](const CheckReport& report) {
        QStringList sql;
        for (const CheckedStatement& statement : report.statements)
            sql << statement.sql;
        sql.sort();
        return sql;
    };
    QCOMPARE(texts(granted), texts(byOwner));
    QVERIFY(std::any_of(granted.statements.cbegin(), granted.statements.cend(),
                        [](const CheckedStatement& statement) { return statement.rolledBack; }));

    // Beyond them nothing: a write to a table it only reads, a row deleted where it may only change one, a new table.
    {
        Database db(uniqueName());
        QVERIFY2(db.open(asLauncher, dir.path(), &error), qPrintable(error));
        QVERIFY(db.read(u"SELECT COUNT(*) AS n FROM SystemSetup"_s).ok());
        const QStringList refused{
            u"UPDATE SystemSetup SET Value = Value"_s,
            u"INSERT INTO ApplicationModule (ID, Name) VALUES (9999, 'x')"_s,
            u"DELETE FROM 员工档案 WHERE 工号 = 'Z999'"_s,
            u"CREATE TABLE 临时表 (x integer)"_s,
        };
        for (const QString& sql : refused) {
            QVERIFY2(!db.execute(sql, {}, &error), qPrintable(sql));
            QVERIFY2(error.contains(u"permission denied"_s), qPrintable(sql + u": "_s + error));
        }
    }

    // And each grant is needed: taken away alone, a statement of the check fails (or the login cannot connect); without
    // USAGE on the schema its tables are not there for the login.
    static const QRegularExpression grantLine(u"^GRANT (.+) ON (.+) TO (.+);$"_s);
    const QStringList lines = grantLines(printed.out);
    QVERIFY(lines.size() > 2);
    int taken = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = grantLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        for (const QString& privilege : match.captured(1).split(u", "_s)) {
            const QString object = match.captured(2);
            const QString grantee = match.captured(3);
            run(u"REVOKE %1 ON %2 FROM %3"_s.arg(privilege, object, grantee));
            const CheckReport less = sqlcheck::runCheck({asLauncherDirect, dir.path(), u"A002"_s});
            QVERIFY2(!less.passed(), qPrintable(u"not needed: "_s + privilege + u" ON "_s + object));
            const QString why = object.startsWith(u"SCHEMA "_s) ? u"does not exist"_s : u"permission denied"_s;
            const bool denied =
                less.connectionError.contains(why) ||
                std::any_of(less.statements.cbegin(), less.statements.cend(),
                            [&why](const CheckedStatement& statement) { return statement.error.contains(why); });
            QVERIFY2(denied, qPrintable(sqlcheck::formatReport(less)));
            run(u"GRANT %1 ON %2 TO %3"_s.arg(privilege, object, grantee));
            ++taken;
        }
    }
    QVERIFY(taken >= lines.size());

    // A serial column (which the tree's schema has none of) takes USAGE on its sequence, by the name PostgreSQL gives
    // it; an identity column, as all of the tree's, none.
    const QString longTable = u"银行卡设置之一张名字很长很长很长的表用来看序列的名字怎样截短"_s;
    run(u"CREATE TABLE %1 (ID bigserial PRIMARY KEY, 卡号 varchar(50))"_s.arg(longTable));
    platform::DbReader sequence = owner->read(u"SELECT pg_get_serial_sequence(?, 'id') AS name"_s, {longTable});
    QVERIFY(sequence.next());
    // The server quotes a name that is not all Latin lower case.
    QCOMPARE(sequence.text(u"name"_s), u"public.\""_s + sqlcheck::serialSequenceName(longTable, u"ID"_s) + u'"');
    const sqlcheck::GrantPlan serial = sqlcheck::planGrants(
        {{u"INSERT INTO %1 (卡号) VALUES (?) RETURNING ID"_s.arg(longTable), platform::StatementKind::Insert}},
        platform::SqlBackend::PostgreSql,
        u"CREATE TABLE %1 (ID bigserial PRIMARY KEY, 卡号 varchar(50));"_s.arg(longTable));
    QVERIFY2(serial.problems.isEmpty(), qPrintable(serial.problems.join(u'\n')));
    const QStringList serialGrants = grantLines(sqlcheck::formatGrants(serial, launcher.user, database));
    QCOMPARE(serialGrants.size(), 4);
    QVERIFY2(serialGrants.last().startsWith(u"GRANT USAGE ON SEQUENCE "_s), qPrintable(serialGrants.last()));
    Database db(uniqueName());
    QVERIFY2(db.open(asLauncherDirect, dir.path(), &error), qPrintable(error));
    const QString insert = u"INSERT INTO %1 (卡号) VALUES (?)"_s.arg(longTable);
    run(serialGrants.at(2).chopped(1));
    QVERIFY(!db.insert(insert, {u"1"_s}, &error));
    QVERIFY2(error.contains(u"permission denied for sequence"_s), qPrintable(error));
    run(serialGrants.at(3).chopped(1));
    QVERIFY2(db.insert(insert, {u"2"_s}, &error).has_value(), qPrintable(error));
}

QTEST_MAIN(SqlCheckTest)
#include "tst_sqlcheck.moc"
