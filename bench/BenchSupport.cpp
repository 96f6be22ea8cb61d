/*
 * Holds the helpers the benchmark programs share. A failure prints a message and ends the process
 * with status 1; the command line gives --runs and --warm-ups; timings are summarised into a
 * median and a 90th percentile. The embedded fixtures are built in order: writeSettings puts a
 * settings file into a directory, openNewDatabase creates an empty database file there, and
 * StartedWindow then runs the launcher's start-up on that directory with fake services. For
 * PostgreSQL, testServerFromEnvironment reads the server and createServerDatabase copies its
 * template into a new database. Most helpers end the process through fail, while writeSettings and
 * openNewDatabase report through their error argument.
 */
#include "BenchSupport.h"

#include "platform/Database.h"
#include "platform/MessageBox.h"
#include "startup/SettingsFile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QSqlError>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace bench {

void fail(const QString& what)
{
    // program_invocation_short_name is glibc's name of the program without its directory.
    // std::exit does not unwind the stack, so destructors of local objects do not run.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, qPrintable(what));
    std::exit(1);
}

Repetitions parseRepetitions(const QCoreApplication& app, const QString& description, int defaultRuns,
                             int defaultWarmUps)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const QCommandLineOption runsOption(u"runs"_s, u"Timed repetitions of each series."_s, u"n"_s,
                                        QString::number(defaultRuns));
    const QCommandLineOption warmUpsOption(u"warm-ups"_s, u"Untimed repetitions before them."_s, u"n"_s,
                                           QString::number(defaultWarmUps));
    parser.addOptions({runsOption, warmUpsOption});
    // QCommandLineParser::process ends the program by itself on --help and on an unknown option.
    parser.process(app);
    bool runsOk = false;
    bool warmUpsOk = false;
    const Repetitions repetitions{parser.value(runsOption).toInt(&runsOk),
                                  parser.value(warmUpsOption).toInt(&warmUpsOk)};
    // A value that is not a number makes toInt fail; one that is below 1 is also refused. For
    // example, "--runs abc" and "--warm-ups 0" both end the program, so zero warm-ups cannot be
    // chosen.
    if (!runsOk || repetitions.runs < 1 || !warmUpsOk || repetitions.warmUps < 1)
        fail(u"--runs and --warm-ups must be at least 1"_s);
    return repetitions;
}

void useLauncherFont()
{
    QFont font = QApplication::font();
    font.setFamilies({u"微软雅黑"_s, u"Microsoft YaHei"_s, u"Noto Sans CJK SC"_s});
    font.setPointSizeF(9);
    QApplication::setFont(font);
}

// The list is taken by value, so sorting it leaves the caller's list in its original order.
Figures figures(QList<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    const qsizetype n = ns.size();
    Figures f;
    // Times are in ns, and dividing by 1e6 gives ms. With an odd count of 5 the result is the
    // element at index 2. With the sorted times {1,2,3,4} ms, the two middle elements at indexes 1
    // and 2 are averaged, giving 2.5 ms.
    f.median = (n % 2 ? double(ns.at(n / 2)) : (ns.at(n / 2 - 1) + ns.at(n / 2)) / 2.0) / 1e6;
    // Uses the nearest rank. With n=100, ceil(90)-1 gives index 89, the 90th smallest time. With
    // n=5, ceil(4.5)-1 gives index 4, which is the largest.
    f.p90 = double(ns.at(qsizetype(std::ceil(0.9 * double(n))) - 1)) / 1e6;
    return f;
}

bool writeSettings(const QString& dir, const QString& databaseFile, QString* error)
{
    // encodeSettingsFile returns nothing when the text cannot be encoded. The settings lines are
    // joined with CRLF, and the update server address points at port 1 on the local machine.
    const std::optional<QByteArray> content = startup::encodeSettingsFile(
        u"服务器="_s + databaseFile +
        u"\r\n登录名=a\r\n密码=b\r\n数据库=c\r\nHTTP=http://127.0.0.1:1\r\n单位名称=基准\r\n"_s);
    if (!content) {
        *error = u"the settings text cannot be encoded"_s;
        return false;
    }
    QFile file(dir + u'/' + startup::kSettingsFileName);
    // A short write also counts as a failure. When that happens, whatever was written so far stays
    // in the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(*content) != content->size()) {
        *error = u"cannot write "_s + file.fileName() + u": "_s + file.errorString();
        return false;
    }
    return true;
}

QString embeddedConnectionString(const QString& databaseFile)
{
    // The file name stays relative; openNewDatabase passes the directory to open separately.
    return u"Data Source='"_s + databaseFile + u"'"_s;
}

bool openNewDatabase(platform::Database& db, const QString& dir, const QString& databaseFile, QString* error)
{
    QFile file(dir + u'/' + databaseFile);
    // Truncate empties a database left by an earlier run. The file is closed again at once, so
    // that db.open finds an existing, empty file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = u"cannot create "_s + file.fileName() + u": "_s + file.errorString();
        return false;
    }
    file.close();
    return db.open(embeddedConnectionString(databaseFile), dir, error);
}

// Members are initialised in declaration order, and window is declared last. The services
// therefore exist before the window receives them. The exit callback only records the code in
// exits, so an exit requested during start-up does not end the benchmark.
StartedWindow::StartedWindow(const QString& dir)
    : window({messages, processes, windows, http, dir, [this](int code) {
                  exits << code;
              }})
{
    window.runStartUp();
    // The start-up counts as failed if any one of three signs shows: it did not finish, an exit
    // was requested, or a message box appeared.
    if (!window.startUp().finished() || !exits.isEmpty() || !messages.shown.isEmpty())
        fail(u"the start-up did not finish; messages: "_s + shownMessages(messages));
    window.show();
    // Lets the event loop handle the show before the caller times anything.
    QApplication::processEvents();
}

QString shownMessages(const platform::FakeMessageBox& messages)
{
    QStringList texts;
    for (const platform::FakeMessageBox::Shown& shown : messages.shown)
        texts << u'"' + shown.text + u'"';
    return texts.join(u", "_s);
}

QStringList queryPlan(const platform::Database& db, const QString& sql, const QVariantList& values)
{
    platform::DbReader rows = db.read(u"EXPLAIN QUERY PLAN "_s + sql, values);
    // The depth of the id 0 starts at -1, so rows whose parent is 0 get level 0. For example, a
    // row with id 2 and parent 0 gets level 0, and a row with id 5 and parent 2 gets level 1, so
    // it is indented by two spaces. A parent that was never seen also counts as the top level.
    QHash<qint64, int> depth{{0, -1}};
    QStringList lines;
    while (rows.next()) {
        const qint64 id = rows.integer(u"id"_s).value_or(0);
        const int level = depth.value(rows.integer(u"parent"_s).value_or(0), -1) + 1;
        depth.insert(id, level);
        lines << QString(level * 2, u' ') + rows.text(u"detail"_s);
    }
    // Checked only after all rows have been read, so that a failure part way through ends the
    // program instead of returning half a plan.
    if (!rows.ok())
        fail(u"EXPLAIN QUERY PLAN failed: "_s + rows.error());
    return lines;
}

Inserter::Inserter(const QSqlDatabase& db, const QString& sql)
    : m_query(db)
{
    // The statement is prepared once; each call then only binds values and executes it.
    if (!m_query.prepare(sql))
        fail(u"cannot prepare "_s + sql + u": "_s + m_query.lastError().text());
}

void Inserter::operator()(const QVariantList& values)
{
    // Values are bound by position, so their order and count must match the placeholders in the
    // statement.
    for (int i = 0; i < values.size(); ++i)
        m_query.bindValue(i, values.at(i));
    if (!m_query.exec())
        fail(u"insert failed: "_s + m_query.lastError().text());
}

qint64 Inserter::lastId() const
{
    // Gives the id of the most recent insert; toLongLong yields 0 when that id is not valid.
    return m_query.lastInsertId().toLongLong();
}

TestServer testServerFromEnvironment(const QString& script)
{
    // An unset port reads as 0, which the range check below refuses. The password is not checked,
    // so it may be empty.
    const TestServer server{qEnvironmentVariable("CLMIS_TEST_PG_HOST"),
                            qEnvironmentVariable("CLMIS_TEST_PG_PORT").toInt(),
                            qEnvironmentVariable("CLMIS_TEST_PG_USER"), qEnvironmentVariable("CLMIS_TEST_PG_PASSWORD"),
                            qEnvironmentVariable("CLMIS_TEST_PG_TEMPLATE")};
    if (server.host.isEmpty() || server.port <= 0 || server.port > 65535 || server.user.isEmpty() ||
        server.templateDatabase.isEmpty()) {
        fail(u"no test server: CLMIS_TEST_PG_HOST, _PORT, _USER, _PASSWORD and _TEMPLATE are not set (%1 starts one)"_s
                 .arg(script));
    }
    return server;
}

QString serverConnectionString(const TestServer& server, const QString& scheme, const QString& host, int port,
                               const QString& database)
{
    return u"Provider=SQLOLEDB.1;Password="_s + server.password + u";Persist Security Info=False;User ID="_s +
           server.user + u";Initial Catalog='"_s + database + u"';Data Source='"_s + scheme + u"://"_s + host + u':' +
           QString::number(port) + u"'"_s;
}

QString createServerDatabase(platform::Database& admin, const TestServer& server, const QString& prefix,
                             const QString& dir)
{
    // QUuid::Id128 is 32 hex digits without braces or dashes. Taking the first 16 of them gives
    // each run a database of its own.
    const QString database = prefix + QUuid::createUuid().toString(QUuid::Id128).left(16);
    QString error;
    // The connection goes to the server's own postgres database, because the new database does not
    // exist yet.
    if (!admin.open(serverConnectionString(server, platform::kPostgresScheme, server.host, server.port, u"postgres"_s),
                    dir, &error))
        fail(u"cannot reach the test server: "_s + error);
    // The name is written into the statement without quotes, so the prefix must be usable as an
    // SQL identifier.
    if (!admin.execute(u"CREATE DATABASE "_s + database + u" TEMPLATE "_s + server.templateDatabase, {}, &error))
        fail(u"cannot create the database: "_s + error);
    return database;
}

} // namespace bench
