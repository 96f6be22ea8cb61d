/*
 * Sets up the tests' database environment from CLMIS_TEST_* variables. Connection strings keep the
 * OLE DB form the launcher parses, with Data Source set to a scheme URL for the server. One admin
 * connection, kept for the whole program, creates and drops the databases that each ProgramDir
 * names. settingsText names the database of the ProgramDir constructed last, so the directory must
 * exist before its settings text is made.
 */
#include "TestSupport.h"

#include "DemoDatabase.h"
#include "login/SuperUser.h"
#include "startup/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QUuid>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace testing {

namespace {

// Set by each ProgramDir constructed on a server and never cleared.
QString g_lastServerDatabase;

QString serverValue(const char* name)
{
    return qEnvironmentVariable(name);
}

// Whether the test goes through the tests' pgbouncer (CLMIS_TEST_POOLER), in transaction pooling mode.
bool throughPooler()
{
    return qEnvironmentVariableIsSet("CLMIS_TEST_POOLER");
}

QString dataSource(int port = 0)
{
    const QString scheme =
        testDatabase() == TestDatabase::PostgresOdbc ? platform::kPostgresOdbcScheme : platform::kPostgresScheme;
    // Behind the pooler unless a port is named (the relay's, or the server's own for the administration).
    const QString usual =
        throughPooler() ? serverValue("CLMIS_TEST_PGBOUNCER_PORT") : serverValue("CLMIS_TEST_PG_PORT");
    return scheme + u"://"_s + serverValue("CLMIS_TEST_PG_HOST") + u':' + (port > 0 ? QString::number(port) : usual);
}

// The connection that creates and drops the tests' databases, open for the whole test program.
platform::Database& serverAdmin()
{
    // Closed while the application still exists: a driver's connection must not outlive it.
    static platform::Database* admin = [] {
        auto* db = new platform::Database(u"test-server-admin"_s);
        // The function-local static is created on the first call. The post routine deletes it when
        // QCoreApplication is destroyed.
        qAddPostRoutine([] { delete admin; });
        return db;
    }();
    // Opening is tried again on every call while the connection is closed, so a later call can
    // succeed after an earlier failure.
    if (!admin->isOpen()) {
        QString error;
        // Straight to the server: databases are made and dropped there, not through the pooler.
        if (!admin->open(serverConnectionString(u"postgres"_s, serverPort()), QDir::tempPath(), &error))
            qWarning().noquote() << "cannot reach the test server:" << error;
    }
    return *admin;
}

} // namespace

int serverPort()
{
    return serverValue("CLMIS_TEST_PG_PORT").toInt();
}

QString serverConnectionString(const QString& database, int port)
{
    return serverConnectionStringAs({serverValue("CLMIS_TEST_PG_USER"), serverValue("CLMIS_TEST_PG_PASSWORD")},
                                    database, port);
}

ServerLogin launcherLogin()
{
    return {serverValue("CLMIS_TEST_PG_LAUNCHER_USER"), serverValue("CLMIS_TEST_PG_LAUNCHER_PASSWORD")};
}

QString serverConnectionStringAs(const ServerLogin& login, const QString& database, int port)
{
    // The password and user are inserted unquoted; only the catalog and the data source are
    // wrapped in single quotes.
    return u"Provider=SQLOLEDB.1;Password="_s + login.password + u";Persist Security Info=False;User ID="_s +
           login.user + u";Initial Catalog='"_s + database + u"';Data Source='"_s + dataSource(port) + u"'"_s;
}

TestDatabase testDatabase()
{
    const QString name = qEnvironmentVariable("CLMIS_TEST_DATABASE");
    // Only an exact match counts; an unset or misspelled variable means the file.
    if (name == platform::kPostgresScheme)
        return TestDatabase::Postgres;
    if (name == platform::kPostgresOdbcScheme)
        return TestDatabase::PostgresOdbc;
    return TestDatabase::File;
}

bool onServer()
{
    return testDatabase() != TestDatabase::File;
}

QString serverUnavailable()
{
    if (!onServer())
        return {};
    if (serverValue("CLMIS_TEST_PG_PORT").isEmpty())
        return u"no test server: CLMIS_TEST_PG_HOST, _PORT, _USER, _PASSWORD and _TEMPLATE are not set "
               "(scripts/test starts one)"_s;
    if (throughPooler() && serverValue("CLMIS_TEST_PGBOUNCER_PORT").isEmpty())
        return u"no test server behind a pooler: CLMIS_TEST_PGBOUNCER_PORT is not set (scripts/test starts one)"_s;
    // This last check opens the admin connection, so asking whether the server is usable also
    // connects to it.
    return serverAdmin().isOpen() ? QString() : u"the test server does not answer"_s;
}

ProgramDir::ProgramDir()
{
    if (onServer()) {
        // Id128 gives 32 hex digits without braces or dashes; keeping the first 20 yields names
        // that can stand unquoted in CREATE and DROP.
        m_serverDatabase = u"t_"_s + QUuid::createUuid().toString(QUuid::Id128).left(20);
        g_lastServerDatabase = m_serverDatabase;
    }
}

ProgramDir::~ProgramDir()
{
    // Only databases whose CREATE succeeded are dropped. WITH (FORCE) ends other sessions still
    // connected to them, such as a test's open connections.
    for (const QString& database : std::as_const(m_created))
        serverAdmin().execute(u"DROP DATABASE IF EXISTS "_s + database + u" WITH (FORCE)"_s);
}

QString ProgramDir::serverDatabase(const QString& name) const
{
    if (m_serverDatabase.isEmpty())
        return {};
    // "test.db" is the directory's own; another name gets a database beside it.
    return name == u"test.db"_s ? m_serverDatabase : m_serverDatabase + u'_' + QString(name).remove(u".db"_s);
}

QString ProgramDir::connectionString(const QString& name) const
{
    if (onServer())
        return serverConnectionString(serverDatabase(name));
    return u"Data Source='"_s + name + u"'"_s;
}

void ProgramDir::writeSettings(const QString& settingsText) const
{
    const std::optional<QByteArray> content = startup::encodeSettingsFile(settingsText);
    // A failing check returns from this helper only, not from the calling test.
    QVERIFY2(content.has_value(), "settings text outside code page 936");
    writeSettingsBytes(*content);
}

void ProgramDir::writeSettingsBytes(const QByteArray& content) const
{
    QFile out(file(startup::kSettingsFileName));
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(content), content.size());
}

void ProgramDir::createDatabase(bool withDemoData, const QString& name) const
{
    if (onServer()) {
        const QString unavailable = serverUnavailable();
        QVERIFY2(unavailable.isEmpty(), qPrintable(unavailable));
        const QString database = serverDatabase(name);
        QString error;
        // The template holds the schema and the demo rows; without them, the schema alone is made afresh.
        const QString create = u"CREATE DATABASE "_s + database +
                               (withDemoData ? u" TEMPLATE "_s + serverValue("CLMIS_TEST_PG_TEMPLATE") : QString());
        QVERIFY2(serverAdmin().execute(create, {}, &error), qPrintable(error));
        // The name is recorded only after CREATE succeeds, so the destructor drops only what
        // exists.
        m_created << database;
        if (!withDemoData) {
            // Without a template, the new database starts empty, and the PostgreSQL variant of the
            // schema script fills it.
            std::unique_ptr<platform::Database> db = openDatabase(*this, name);
            QVERIFY2(db->executeScript(demo::schemaScript(platform::SqlBackend::PostgreSql), &error),
                     qPrintable(error));
        }
        return;
    }
    if (withDemoData) {
        QString error;
        QVERIFY2(demo::createDemoDatabase(file(name), false, &error), qPrintable(error));
        return;
    }
    // The temporary QFile creates the empty file and closes it at the end of the statement, before
    // the database opens it.
    QFile(file(name)).open(QIODevice::WriteOnly);
    std::unique_ptr<platform::Database> db = openDatabase(*this, name);
    QString error;
    QVERIFY2(db->executeScript(demo::schemaScript(), &error), qPrintable(error));
}

QString superUserSettingLine()
{
    // Hashing runs once per program. qFatal aborts the whole run if the setting cannot be made.
    static const QString line = []() -> QString {
        QString error;
        const std::optional<QString> setting = login::superUserPasswordSetting(kSuperUserPassword, &error);
        if (!setting)
            qFatal("super-user password hash: %s", qPrintable(error));
        return login::kSuperUserPasswordKey + u'=' + *setting + u"\r\n"_s;
    }();
    return line;
}

QString ProgramDir::settingsText(const QString& http)
{
    if (onServer()) {
        // dataSource() without a port points through the pooler when one is used.
        return u"服务器="_s + dataSource() + u"\r\n登录名="_s + serverValue("CLMIS_TEST_PG_USER") + u"\r\n密码="_s +
               serverValue("CLMIS_TEST_PG_PASSWORD") + u"\r\n数据库="_s + g_lastServerDatabase + u"\r\nHTTP="_s + http +
               u"\r\n单位名称=澄岚测试单位\r\n"_s;
    }
    return u"服务器=test.db\r\n登录名=sa\r\n密码=secret\r\n数据库=澄岚MIS\r\nHTTP="_s + http +
           u"\r\n单位名称=澄岚测试单位\r\n"_s;
}

void ProgramDir::touch(const QString& name, qint64 fileTime) const
{
    const QString path = file(name);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.close();
    // The constant is the number of 100 ns units between the Windows file-time origin and the Unix
    // epoch. Worked example: a fileTime 15,000,000 units past it gives tv_sec 1 and tv_nsec
    // 500,000,000.
    const qint64 unix100ns = fileTime - 11644473600LL * 10'000'000LL;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = unix100ns / 10'000'000LL;
    times[0].tv_nsec = times[1].tv_nsec = (unix100ns % 10'000'000LL) * 100;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

std::unique_ptr<platform::Database> openDatabase(const ProgramDir& dir, const QString& name,
                                                 int statementTimeoutSeconds)
{
    // A fresh UUID for each call keeps the connection names distinct, so several databases can be
    // open at once.
    auto db = std::make_unique<platform::Database>(u"test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    db->setStatementTimeout(statementTimeoutSeconds);
    QString error;
    // Failure only warns; the unopened database is still returned, and the caller must check it.
    if (!db->open(dir.connectionString(name), dir.path(), &error))
        qWarning().noquote() << "cannot open test database:" << error;
    return db;
}

qint64 fileTimeOfStamp(qint32 stamp, quint32 low)
{
    // Going through quint32 keeps the stamp's bits without sign extension. Worked example: stamp 2
    // with low 0x1000 gives 8589938688.
    return qint64((quint64(quint32(stamp)) << 32) | low);
}

} // namespace testing
