// The database layer: connection strings, the embedded database, bound values, scripts, the transaction hook, the
// schema, the demo database and the login time-out towards SQL Server.
#include "DemoDatabase.h"
#include "TestSupport.h"
#include "codec/PasswordRules.h"
#include "login/PasswordCheck.h"
#include "platform/ConnectionString.h"
#include "platform/Database.h"
#include "platform/DbReader.h"
#include "platform/Postgres.h"
#include "platform/ProgramIdentity.h"
#include "platform/SqlDialect.h"
#include "platform/SqlScript.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using platform::Database;
using platform::DbReader;
using platform::SqlBackend;

namespace {

// An environment variable set (or, given nothing, unset) for a while, and put back as it was.
class EnvironmentValue {
public:
    // Reads the old value, and whether the variable existed at all, before setting the new one,
    // because an unset variable and one set to nothing must be restored differently.
    EnvironmentValue(const char* name, const QByteArray& value)
        : m_name(name)
        , m_before(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        set(value);
    }
    // Puts back the earlier state exactly: the old value if the variable existed, even an empty
    // one, otherwise no variable at all.
    ~EnvironmentValue()
    {
        if (m_wasSet)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly after the original had changed it
    // again.
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

    // An empty value unsets the variable instead of setting it empty, so passing {} clears it;
    // const because only the process environment changes, not the object.
    void set(const QByteArray& value) const
    {
        if (value.isEmpty())
            qunsetenv(m_name);
        else
            qputenv(m_name, value);
    }

private:
    // Kept as a pointer, not copied: the name must outlive the object, as the string literals
    // passed here do.
    const char* m_name;
    QByteArray m_before;
    bool m_wasSet;
};

// A fresh connection name for each Database, so tests that open several, at once or one after
// another, do not share one.
QString uniqueName()
{
    return u"tst-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Reads ODBC connection text back into its keys (upper case) and values: a value in braces runs to the "}" that
// is not doubled, and "}}" inside stands for "}".
QHash<QString, QString> parseOdbc(const QString& text, bool* ok)
{
    // Keys come back upper-cased; a repeated key marks the text malformed, and the later value is
    // the one kept.
    QHash<QString, QString> keys;
    *ok = true;
    qsizetype i = 0;
    // Each pass reads one key=value pair and leaves i just past the ";" that ends it.
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(u'=', i);
        // Text left over without an "=", such as a trailing "Bad", marks the connection text
        // malformed.
        if (eq < 0) {
            *ok = false;
            break;
        }
        const QString key = text.mid(i, eq - i).toUpper();
        i = eq + 1;
        QString value;
        // A value that opens with "{" runs to the single "}" that closes it, so ";", "=" and
        // blanks inside it belong to the value.
        if (i < text.size() && text.at(i) == u'{') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text.at(i) == u'}') {
                    // A doubled "}" stands for one: "{a}}b}" reads as a}b.
                    if (i + 1 < text.size() && text.at(i + 1) == u'}') {
                        value += u'}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text.at(i++);
            }
            // Malformed if the brace never closes or something other than ";" follows it, as in
            // "{a}b".
            if (!closed || (i < text.size() && text.at(i) != u';'))
                *ok = false;
            // Steps over the ";" after the closing brace, or past the end of the text.
            ++i;
        } else {
            // An unbraced value runs to the next ";" or to the end of the text.
            const qsizetype semicolon = text.indexOf(u';', i);
            const qsizetype end = semicolon < 0 ? text.size() : semicolon;
            value = text.mid(i, end - i);
            i = end + 1;
        }
        if (keys.contains(key))
            *ok = false;
        keys.insert(key, value);
    }
    return keys;
}

// The inverse of parseOdbc's brace rule: "a}b" becomes "{a}}b}", the form the connection text must
// give each free-text value.
QString braced(QString value)
{
    return u'{' + value.replace(u'}', u"}}"_s) + u'}';
}

// Reads column n of the first row; -1 stands for a query that gives no row or an n with no integer
// value, which no real count can equal.
qint64 countRows(const Database& db, const QString& sql, const QVariantList& params = {})
{
    DbReader rows = db.read(sql, params);
    if (!rows.next()) {
        qWarning().noquote() << "count failed:" << rows.error();
        return -1;
    }
    return rows.integer(u"n"_s).value_or(-1);
}

// Each missing piece gives its own reason for QSKIP: the odbcinst tool itself, which must exit
// normally within 10 s; a "[FreeTDS]" entry among the drivers it lists with -q -d; and Qt's ODBC
// plugin.
bool freeTdsRegistered(QString* why)
{
    QProcess odbcinst;
    odbcinst.start(u"odbcinst"_s, {u"-q"_s, u"-d"_s});
    if (!odbcinst.waitForFinished(10000) || odbcinst.exitStatus() != QProcess::NormalExit) {
        *why = u"odbcinst is not available"_s;
        return false;
    }
    if (!QString::fromLocal8Bit(odbcinst.readAllStandardOutput()).contains(u"[FreeTDS]"_s)) {
        *why = u"the FreeTDS ODBC driver is not registered"_s;
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(u"QODBC"_s)) {
        *why = u"Qt's ODBC driver plugin is not installed"_s;
        return false;
    }
    return true;
}

// The launcher's form of connection string, aimed at the loopback address and the given port
// written as "host,port".
QString sqlServerConnection(quint16 port)
{
    return u"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=False;User ID=sa;Initial Catalog='澄岚MIS';"
           u"Data Source='127.0.0.1,%1'"_s.arg(port);
}

// A transaction hook that writes down what the connection tells it, and refuses the opening or the writes when told to.
class RecordingHook : public platform::TransactionHook {
public:
    // Every call in the order it came: opened, closing, write, statement, then succeeded, failed
    // or cut.
    QStringList calls;
    QString openRefusal;  // empty: the opening is let through
    QString writeRefusal; // empty: writes are let through

    bool opened(Database&, QString* error) override { return answer(u"opened"_s, openRefusal, error); }
    void closing(Database&) override { calls << u"closing"_s; }
    bool beforeWrite(Database&, QString* error) override { return answer(u"write"_s, writeRefusal, error); }
    void beforeStatement(const Database&) override
    {
        // Told again before the prepared statement runs: one entry per statement.
        if (calls.isEmpty() || calls.last() != u"statement"_s)
            calls << u"statement"_s;
    }
    void afterStatement(const Database&, platform::StatementEnd end) override
    {
        // Turns the three ways a statement can end into the words the tests compare.
        calls << (end == platform::StatementEnd::Succeeded ? u"succeeded"_s
                  : end == platform::StatementEnd::Failed  ? u"failed"_s
                                                           : u"cut"_s);
    }

private:
    // Records the call before answering, so a refused opening or write still shows up in calls.
    bool answer(const QString& call, const QString& refusal, QString* error)
    {
        calls << call;
        if (refusal.isEmpty())
            return true;
        *error = refusal;
        return false;
    }
};

} // namespace

// Qt Test runs each slot once for each row its _data partner adds, with the row's tag in any
// failure message.
class DatabaseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void sqlServerConnectionText_data();
    void sqlServerConnectionText();
    void statementTimeLimitTravels_data();
    void statementTimeLimitTravels();
    void odbcDriverOverride_data();
    void odbcDriverOverride();
    void launcherConnectionStringKeys();
    void encryptionKeywords_data();
    void encryptionKeywords();
    void freeTdsAuthorities_data();
    void freeTdsAuthorities();
    void sectionOfAnEncryptedConnection_data();
    void sectionOfAnEncryptedConnection();
    void serverOnThisMachine_data();
    void serverOnThisMachine();
    void answersAreBounded();
    void embeddedFileByAnyName_data();
    void embeddedFileByAnyName();
    void cancelledFromAnotherThread();
    void embeddedDataSource_data();
    void embeddedDataSource();

    void openMissingFileFailsWithoutCreatingIt();
    void openExistingFile();

    void readByColumnName();
    void failingStatement_data();
    void failingStatement();
    void executeWithParameters();
    void insertReturnsNewIds();
    void boundTextIsNeverSql();
    void boundDateTimes();
    void dialectOnEmbeddedDatabase();

    void transactionHookSeesTheConnection();
    void transactionHookRefuses_data();
    void transactionHookRefuses();

    void scriptIsAllOrNothing_data();
    void scriptIsAllOrNothing();
    void splitScript_data();
    void splitScript();
    void postgresPlaceholders_data();
    void postgresPlaceholders();
    void postgresValuesSent_data();
    void postgresValuesSent();
    void postgresValuesRead_data();
    void postgresValuesRead();

    void schemaHasLauncherColumns_data();
    void schemaHasLauncherColumns();

    void demoDatabasePasswords_data();
    void demoDatabasePasswords();
    void failingDemoDatabaseLeavesNoFile_data();
    void failingDemoDatabaseLeavesNoFile();

    void sqlServerRefusedPortFails();
    void sqlServerSilentServerTimesOut();
};

void DatabaseTest::initTestCase()
{
    // The driver name is part of the connection text checked below.
    qunsetenv("CLMIS_ODBC_DRIVER");
}

void DatabaseTest::sqlServerConnectionText_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port"); // empty: no PORT key
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("timeout"); // the login time-out in seconds

    // The login time-out a target gets when its string holds no usable one.
    const int standard = platform::kDefaultLoginTimeoutSeconds;
    QTest::addRow("launcher form")
        << u"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=False;User ID=sa;Initial Catalog='澄岚MIS';"
           u"Data Source='srv'"_s
        << u"srv"_s << u"1433"_s << u"澄岚MIS"_s << u"sa"_s << u"pw"_s << standard;
    // Values in single or double quotes may hold ";", and a doubled quote of the same kind stands
    // for one: 'p;w''x' reads as p;w'x.
    QTest::addRow("quoted values with semicolons and doubled quotes")
        << u"Provider=SQLOLEDB.1;Password='p;w''x';User ID=\"a\"\"b;c\";Initial Catalog='库;1';Data Source='srv'"_s
        << u"srv"_s << u"1433"_s << u"库;1"_s << u"a\"b;c"_s << u"p;w'x"_s << standard;
    // Blanks around keys and values are trimmed, not kept.
    QTest::addRow("blanks around keys and values")
        << u"  Provider = SQLOLEDB.1 ;  Password = pw ; User ID = sa ;Initial Catalog = 澄岚MIS ; Data Source = srv "_s
        << u"srv"_s << u"1433"_s << u"澄岚MIS"_s << u"sa"_s << u"pw"_s << standard;
    // Keywords match regardless of case.
    QTest::addRow("upper-case keys") << u"PASSWORD=pw;USER ID=sa;INITIAL CATALOG=db;DATA SOURCE=srv"_s << u"srv"_s
                                     << u"1433"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;
    // An empty password stays empty, yet the PWD key is still written, as "{}".
    QTest::addRow("empty password")
        << u"Provider=SQLOLEDB.1;Password=;Persist Security Info=False;User ID=sa;Initial Catalog='澄岚MIS';"
           u"Data Source='srv'"_s
        << u"srv"_s << u"1433"_s << u"澄岚MIS"_s << u"sa"_s << QString() << standard;
    // Quoted free text keeps its braces, "=", ";" and outer blanks, and each "}" is doubled when
    // it is written into the ODBC text.
    QTest::addRow("braces, equals signs and blanks in the password")
        << u"Password=' a}b{c=d; ';User ID=sa;Initial Catalog='澄岚MIS';Data Source='srv'"_s << u"srv"_s << u"1433"_s
        << u"澄岚MIS"_s << u"sa"_s << u" a}b{c=d; "_s << standard;
    QTest::addRow("braces in the database and the user")
        << u"Password=pw;User ID='{sa}}';Initial Catalog='{澄岚}MIS';Data Source=srv"_s << u"srv"_s << u"1433"_s
        << u"{澄岚}MIS"_s << u"{sa}}"_s << u"pw"_s << standard;
    // A quote in the middle of an unquoted value is an ordinary character.
    QTest::addRow("quote inside an unquoted value")
        << u"Password=it's;User ID=o\"k;Initial Catalog=db;Data Source=srv"_s << u"srv"_s << u"1433"_s << u"db"_s
        << u"o\"k"_s << u"it's"_s << standard;
    // Only the first "=" separates key from value.
    QTest::addRow("unquoted value holding '='") << u"Password=a=b;User ID=sa;Initial Catalog=db;Data Source=srv"_s
                                                << u"srv"_s << u"1433"_s << u"db"_s << u"sa"_s << u"a=b"_s << standard;
    // "host,port" is split into SERVER and PORT; without a port, PORT is 1433.
    QTest::addRow("host and port") << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source='db-host,1444'"_s
                                   << u"db-host"_s << u"1444"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;
    QTest::addRow("host and port in double quotes, blanks around the comma")
        << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source=\"db-host , 1444\""_s << u"db-host"_s << u"1444"_s
        << u"db"_s << u"sa"_s << u"pw"_s << standard;
    QTest::addRow("IP address and port") << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source=10.1.2.3,14330"_s
                                         << u"10.1.2.3"_s << u"14330"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;
    // A named instance keeps its "\INST" in SERVER and writes no PORT key; with a port after the
    // comma, as in the next row, both are kept.
    QTest::addRow("named instance") << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source='db-host\\INST'"_s
                                    << u"db-host\\INST"_s << QString() << u"db"_s << u"sa"_s << u"pw"_s << standard;
    QTest::addRow("named instance and port")
        << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source='db-host\\INST,1500'"_s << u"db-host\\INST"_s
        << u"1500"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;
    // A leading "tcp:" is dropped.
    QTest::addRow("tcp: prefix") << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source='tcp:db-host,1444'"_s
                                 << u"db-host"_s << u"1444"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;
    // "(local)", "." and ".\instance" all name this machine as localhost.
    QTest::addRow("(local)") << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source='(local)'"_s << u"localhost"_s
                             << u"1433"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;
    QTest::addRow(".") << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source='.'"_s << u"localhost"_s << u"1433"_s
                       << u"db"_s << u"sa"_s << u"pw"_s << standard;
    QTest::addRow(".\\instance") << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source='.\\SQLEXPRESS'"_s
                                 << u"localhost\\SQLEXPRESS"_s << QString() << u"db"_s << u"sa"_s << u"pw"_s
                                 << standard;
    // Ends in "db" but not in ".db", so it stays a SQL Server name and is not taken for an
    // embedded file.
    QTest::addRow("server name ending in db") << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source='maindb'"_s
                                              << u"maindb"_s << u"1433"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;

    // Keywords the translation ignores.
    QTest::addRow("another provider")
        << u"Provider=SQLNCLI11;Password=pw;User ID=sa;Initial Catalog=db;Data Source=srv"_s << u"srv"_s << u"1433"_s
        << u"db"_s << u"sa"_s << u"pw"_s << standard;
    // Persist Security Info is ignored whatever its value.
    QTest::addRow("Persist Security Info=True")
        << u"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=db;"
           u"Data Source=srv"_s
        << u"srv"_s << u"1433"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;
    // Unknown keywords are dropped, not passed on to ODBC.
    QTest::addRow("unknown keywords") << u"Password=pw;Application Name=x;Workstation ID=pc;User ID=sa;"
                                         u"Initial Catalog=db;Data Source=srv;Use Procedure for Prepare=1"_s
                                      << u"srv"_s << u"1433"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;

    // Missing keys give empty values, never keys of the string's own making.
    QTest::addRow("no Initial Catalog") << u"Provider=SQLOLEDB.1;Password=pw;User ID=sa;Data Source=srv"_s << u"srv"_s
                                        << u"1433"_s << QString() << u"sa"_s << u"pw"_s << standard;
    // Missing keys leave UID and PWD empty, but both are still written.
    QTest::addRow("no User ID and no Password")
        << u"Provider=SQLOLEDB.1;Initial Catalog=db;Data Source=srv"_s << u"srv"_s << u"1433"_s << u"db"_s << QString()
        << QString() << standard;
    // Without a Data Source, SERVER is empty while PORT is still 1433.
    QTest::addRow("no Data Source") << u"Provider=SQLOLEDB.1;Password=pw;User ID=sa;Initial Catalog=db"_s << QString()
                                    << u"1433"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;
    // Even empty text resolves to a SQL Server target with the defaults.
    QTest::addRow("empty string") << QString() << QString() << u"1433"_s << QString() << QString() << QString()
                                  << standard;
    // A trailing key with no "=" is ignored instead of spoiling the whole string.
    QTest::addRow("key without value at the end") << u"Password=pw;User ID=sa;Initial Catalog=db;Data Source=srv;Bad"_s
                                                  << u"srv"_s << u"1433"_s << u"db"_s << u"sa"_s << u"pw"_s << standard;

    // The login time-out: Connect Timeout (ADO) or Connection Timeout (ADO.NET), whole seconds.
    const QString base = u"Provider=SQLOLEDB.1;Password=pw;User ID=sa;Initial Catalog=db;Data Source=srv;"_s;
    // base ends with ";", so each row's keys are appended as further keywords; every row expects
    // srv, 1433, db, sa and pw.
    const auto timeoutRow = [&](const char* tag, const QString& keys, int seconds) {
        QTest::addRow("%s", tag) << base + keys << u"srv"_s << u"1433"_s << u"db"_s << u"sa"_s << u"pw"_s << seconds;
    };
    timeoutRow("Connect Timeout", u"Connect Timeout=2"_s, 2);
    timeoutRow("Connection Timeout", u"Connection Timeout=15"_s, 15);
    timeoutRow("lower case, blanks, quoted", u"connect timeout = ' 5 '"_s, 5);
    timeoutRow("before the other keys", u"Connect Timeout=7;Password=pw"_s, 7);
    timeoutRow("the longest", u"Connect Timeout=3600"_s, 3600);
    // Only whole seconds from 1 to 3600 are taken; 0, negatives, fractions, words, 3601 and an
    // empty value fall back to the standard time-out.
    timeoutRow("0 would wait for ever: ignored", u"Connect Timeout=0"_s, standard);
    timeoutRow("negative: ignored", u"Connect Timeout=-5"_s, standard);
    timeoutRow("not a number: ignored", u"Connect Timeout=soon"_s, standard);
    timeoutRow("fraction: ignored", u"Connect Timeout=2.5"_s, standard);
    timeoutRow("too long: ignored", u"Connect Timeout=3601"_s, standard);
    timeoutRow("empty: ignored", u"Connect Timeout="_s, standard);
    // With both keys, Connect Timeout wins whatever the order, and an unusable Connect Timeout
    // gives way to a usable Connection Timeout.
    timeoutRow("both: Connect Timeout first", u"Connection Timeout=9;Connect Timeout=4"_s, 4);
    timeoutRow("unusable Connect Timeout, usable Connection Timeout", u"Connect Timeout=0;Connection Timeout=9"_s, 9);
}

// The time limit a connection is given reaches the drivers that hold statements to it themselves, within 1 s to an
// hour; the module programs' connection string does not carry it.
void DatabaseTest::statementTimeLimitTravels_data()
{
    // given is the time limit passed in and seconds is what should come out: 0 is raised to 1 and
    // 5000 is cut to 3600.
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("seconds");
    QTest::newRow("as given") << 7 << 7;
    QTest::newRow("zero would wait for ever") << 0 << 1;
    QTest::newRow("more than an hour") << 5000 << 3600;
}

void DatabaseTest::statementTimeLimitTravels()
{
    QFETCH(int, given);
    QFETCH(int, seconds);
    // The third argument is the statement time limit; for SQL Server it becomes FreeTDS's TIMEOUT
    // key in seconds.
    const platform::ConnectionTarget sqlServer = platform::resolveConnectionString(
        u"Data Source=db.example;Initial Catalog=MIS;User ID=u;Password=p"_s, u"/opt/clmis"_s, given);
    QCOMPARE(sqlServer.statementTimeoutSeconds, seconds);
    bool wellFormed = false;
    QCOMPARE(parseOdbc(sqlServer.odbcConnection, &wellFormed).value(u"TIMEOUT"_s), QString::number(seconds));
    QVERIFY(wellFormed);

    const platform::ConnectionTarget postgres = platform::resolveConnectionString(
        u"Data Source=postgresql+odbc://db.example;Initial Catalog=MIS;User ID=u;Password=p"_s, u"/opt/clmis"_s, given);
    QCOMPARE(postgres.statementTimeoutSeconds, seconds);
    QVERIFY2(postgres.odbcConnection.contains(u"statement_timeout=%1"_s.arg(seconds * 1000)),
             qPrintable(postgres.odbcConnection));
}

void DatabaseTest::sqlServerConnectionText()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, timeout);

    // Sets a name and version so that the APP key can be checked; the guard clears the version
    // again even when a check fails and returns early.
    platform::setProgramIdentity(u"clmis"_s, u"9.8.7"_s);
    const auto anonymous = qScopeGuard([] { platform::setProgramIdentity(u"clmis"_s, QString()); });
    // No time limit is passed here, so the standard statement time-out applies.
    const platform::ConnectionTarget target = platform::resolveConnectionString(connectionString, u"/opt/clmis"_s);
    QCOMPARE(target.backend, SqlBackend::SqlServer);
    const QString& odbc = target.odbcConnection;

    bool wellFormed = false;
    const QHash<QString, QString> keys = parseOdbc(odbc, &wellFormed);
    QVERIFY2(wellFormed, qPrintable(odbc));
    QCOMPARE(keys.value(u"DRIVER"_s), u"FreeTDS"_s);
    QCOMPARE(keys.value(u"SERVER"_s), server);
    // PORT is present exactly when the row expects one.
    QCOMPARE(keys.contains(u"PORT"_s), !port.isEmpty());
    QCOMPARE(keys.value(u"PORT"_s), port);
    QCOMPARE(keys.value(u"DATABASE"_s), database);
    QCOMPARE(keys.value(u"UID"_s), user);
    QCOMPARE(keys.value(u"PWD"_s), password);
    // Unicode texts (TDS 7.4) in UTF-8, and several statements open at once (MARS).
    QCOMPARE(keys.value(u"TDS_VERSION"_s), u"7.4"_s);
    QCOMPARE(keys.value(u"CLIENTCHARSET"_s), u"UTF-8"_s);
    QCOMPARE(keys.value(u"MARS_CONNECTION"_s), u"Yes"_s);
    // The login names the program, so that the server's list of sessions tells which version runs where.
    QCOMPARE(keys.value(u"APP"_s), u"clmis 9.8.7"_s);
    // The statement time limit, as FreeTDS's query time-out in seconds.
    QCOMPARE(keys.value(u"TIMEOUT"_s), QString::number(platform::kDefaultStatementTimeoutSeconds));
    // Nothing else: the ignored keywords (Provider, Persist Security Info, the time-out...) leave no trace.
    QStringList expectedKeys{u"DRIVER"_s,      u"SERVER"_s,        u"DATABASE"_s,        u"UID"_s,     u"PWD"_s,
                             u"TDS_VERSION"_s, u"CLIENTCHARSET"_s, u"MARS_CONNECTION"_s, u"TIMEOUT"_s, u"APP"_s};
    if (!port.isEmpty())
        expectedKeys << u"PORT"_s;
    // Both key lists are sorted, because a QHash gives its keys in no fixed order.
    QStringList actualKeys = keys.keys();
    actualKeys.sort();
    expectedKeys.sort();
    QCOMPARE(actualKeys, expectedKeys);
    // Values that are free text always go in braces, so that ";", "=" and blanks cannot change the meaning.
    QVERIFY2(odbc.contains(u"PWD="_s + braced(password)), qPrintable(odbc));
    // braced() doubles each "}", so for example " a}b{c=d; " must appear as "PWD={ a}}b{c=d; }".
    QVERIFY2(odbc.contains(u"UID="_s + braced(user)), qPrintable(odbc));
    QVERIFY2(odbc.contains(u"DATABASE="_s + braced(database)), qPrintable(odbc));

    // Called without an argument, loginTimeoutSeconds() gives the standard value for a string that
    // holds no usable time-out.
    QCOMPARE(target.loginTimeoutSeconds(), timeout);
    // connectTimeout holds a value only when the string gave a usable one; no row gives one equal
    // to the standard value.
    QCOMPARE(target.connectTimeout.has_value(), timeout != platform::kDefaultLoginTimeoutSeconds);
    // Without a time-out in the string, the database object's own one counts.
    QCOMPARE(target.loginTimeoutSeconds(12), target.connectTimeout ? timeout : 12);
    // For the messages: the database as named.
    QCOMPARE(target.database, database);
}

// Values for the environment variable that replaces the DRIVER value; the last one must still come
// back whole through the braces.
void DatabaseTest::odbcDriverOverride_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addRow("another registered name") << u"ODBC Driver 18 for SQL Server"_s;
    QTest::addRow("the driver library's path") << u"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"_s;
    QTest::addRow("a name holding ';' and '}'") << u"Free;TDS}"_s;
}

void DatabaseTest::odbcDriverOverride()
{
    QFETCH(QString, driver);
    // Unset right after resolving and before any check can return early, so no later slot sees the
    // override.
    qputenv("CLMIS_ODBC_DRIVER", driver.toUtf8());
    const platform::ConnectionTarget target = platform::resolveConnectionString(
        u"Password=pw;User ID=sa;Initial Catalog=db;Data Source=srv"_s, u"/opt/clmis"_s);
    qunsetenv("CLMIS_ODBC_DRIVER");
    bool wellFormed = false;
    const QHash<QString, QString> keys = parseOdbc(target.odbcConnection, &wellFormed);
    QVERIFY2(wellFormed, qPrintable(target.odbcConnection));
    // The override reaches DRIVER unchanged, ";" and "}" included.
    QCOMPARE(keys.value(u"DRIVER"_s), driver);
    QCOMPARE(keys.value(u"SERVER"_s), u"srv"_s);
    // Asked again once the variable is gone, the driver name is FreeTDS, so the override counts
    // only while it is set.
    QCOMPARE(platform::odbcDriverName(), u"FreeTDS"_s);
}

void DatabaseTest::launcherConnectionStringKeys()
{
    // The plain parse gives lower-case keys with the quotes stripped, and keeps Provider and
    // Persist Security Info, which the ODBC translation drops.
    const QHash<QString, QString> keys = platform::parseConnectionString(
        u"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=False;User ID=sa;Initial Catalog='澄岚MIS';"
        u"Data Source='srv'"_s);
    const QHash<QString, QString> expected{
        {u"provider"_s, u"SQLOLEDB.1"_s},         {u"password"_s, u"pw"_s},
        {u"persist security info"_s, u"False"_s}, {u"user id"_s, u"sa"_s},
        {u"initial catalog"_s, u"澄岚MIS"_s},     {u"data source"_s, u"srv"_s},
    };
    QCOMPARE(keys, expected);
}

// A data source ending in ".db", in any case, picks the embedded database. Relative names resolve
// against the program directory, so '../shared/test.db' from /opt/clmis gives /opt/shared/test.db.
void DatabaseTest::embeddedDataSource_data()
{
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("expectedFile");

    QTest::addRow("relative to the program directory") << u"'demo.db'"_s << u"/opt/clmis/demo.db"_s;
    QTest::addRow("upper-case extension") << u"'DEMO.DB'"_s << u"/opt/clmis/DEMO.DB"_s;
    QTest::addRow("mixed-case extension") << u"'演示.Db'"_s << u"/opt/clmis/演示.Db"_s;
    QTest::addRow("sub-directory") << u"'data/test.db'"_s << u"/opt/clmis/data/test.db"_s;
    QTest::addRow("parent directory") << u"'../shared/test.db'"_s << u"/opt/shared/test.db"_s;
    QTest::addRow("absolute") << u"'/var/lib/clmis/main.db'"_s << u"/var/lib/clmis/main.db"_s;
    // Unquoted, the surrounding blanks are trimmed from the file name.
    QTest::addRow("unquoted with blanks") << u"  demo.db  "_s << u"/opt/clmis/demo.db"_s;
    // A keyword after the data source does not become part of the file name.
    QTest::addRow("with a login time-out") << u"'demo.db';Connect Timeout=2"_s << u"/opt/clmis/demo.db"_s;
}

void DatabaseTest::embeddedDataSource()
{
    QFETCH(QString, dataSource);
    QFETCH(QString, expectedFile);

    const QString connectionString =
        u"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=False;User ID=sa;Initial Catalog='澄岚MIS';"
        u"Data Source="_s +
        dataSource;
    const platform::ConnectionTarget target = platform::resolveConnectionString(connectionString, u"/opt/clmis"_s);
    QCOMPARE(target.backend, SqlBackend::Sqlite);
    QCOMPARE(target.sqliteFile, expectedFile);
}

void DatabaseTest::openMissingFileFailsWithoutCreatingIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Database db(uniqueName());
    QString error;
    // The data source names a file that does not exist in the fresh directory, and the error must
    // name that file.
    QVERIFY(!db.open(u"Data Source='缺少的.db'"_s, dir.path(), &error));
    QVERIFY(!db.isOpen());
    QVERIFY2(error.contains(u"缺少的.db"_s), qPrintable(error));
    QVERIFY(!QFileInfo::exists(dir.filePath(u"缺少的.db"_s)));
    // No file of any kind, hidden ones included, is left in the directory by the failed attempt.
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Statements on the connection that did not open report an error instead of reading nothing.
    DbReader rows = db.read(u"SELECT 工号 FROM 员工档案"_s);
    QVERIFY(!rows.next());
    QVERIFY(!rows.ok());
    QVERIFY(!rows.error().isEmpty());
    QVERIFY(!db.execute(u"DELETE FROM 员工档案"_s, {}, &error));
    QVERIFY(!error.isEmpty());
}

void DatabaseTest::openExistingFile()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    Database db(uniqueName());
    QString error;
    // Provider, Password, User ID and Initial Catalog make no difference to the embedded file; the
    // data source alone picks it.
    QVERIFY2(db.open(u"Provider=SQLOLEDB.1;Password=x;Persist Security Info=False;User ID=sa;"
                     u"Initial Catalog='澄岚MIS';Data Source='test.db'"_s,
                     dir.path(), &error),
             qPrintable(error));
    QVERIFY(db.isOpen());
    QCOMPARE(db.backend(), SqlBackend::Sqlite);
    QCOMPARE(countRows(db, u"SELECT COUNT(*) AS n FROM 员工档案"_s), 0);

    // Opening again (as after a changed setting) replaces the connection instead of failing.
    QVERIFY2(db.open(u"Data Source='test.db'"_s, dir.path(), &error), qPrintable(error));
    QCOMPARE(countRows(db, u"SELECT COUNT(*) AS n FROM 员工档案"_s), 0);
    // close() leaves the object closed but still usable: transactionHookSeesTheConnection opens
    // one again after closing it.
    db.close();
    QVERIFY(!db.isOpen());
}

void DatabaseTest::readByColumnName()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    QString error;
    // One staff row with a null nickname, an empty password and a leaving date written as text,
    // and one version row with a negative version and a null size.
    QVERIFY2(db->executeScript(u"INSERT INTO 员工档案 (工号, 姓名, 昵称, 帐号密码, 离职日期) "
                               u"VALUES ('0001', '张三', NULL, '', '2023-06-30 00:00:00');"
                               u"INSERT INTO ApplicationUpdate配置版 (ApplicationName, Version, FileSize) "
                               u"VALUES ('人事.EXE', -5, NULL);"_s,
                               &error),
             qPrintable(error));

    // The columns come back by name, whatever their order in the statement.
    DbReader staff = db->read(u"SELECT 离职日期, 帐号密码, 昵称, 姓名, 工号 FROM 员工档案"_s);
    QVERIFY2(staff.next(), qPrintable(staff.error()));
    QCOMPARE(staff.text(u"工号"_s), u"0001"_s);
    QCOMPARE(staff.text(u"姓名"_s), u"张三"_s);
    // A null column reads as empty text; only isNull tells it apart from a real empty text.
    QVERIFY(staff.isNull(u"昵称"_s));
    QCOMPARE(staff.text(u"昵称"_s), QString(u""_s));
    QVERIFY(!staff.isNull(u"帐号密码"_s)); // empty text is not null
    QCOMPARE(staff.text(u"帐号密码"_s), QString());
    // The leaving date, written as text, reads back as a QDateTime.
    QCOMPARE(staff.dateTime(u"离职日期"_s), QDateTime(QDate(2023, 6, 30), QTime(0, 0)));
    QVERIFY(!staff.next());
    // Running past the last row is not an error, so ok() stays true.
    QVERIFY(staff.ok());

    DbReader versions = db->read(u"SELECT FileSize, Version FROM ApplicationUpdate配置版"_s);
    QVERIFY2(versions.next(), qPrintable(versions.error()));
    // integer() keeps the sign and gives nullopt for a null column.
    QCOMPARE(versions.integer(u"Version"_s), std::optional<qint64>(-5));
    QCOMPARE(versions.integer(u"FileSize"_s), std::nullopt);
    // dateTime() on a null column gives a null QDateTime.
    QVERIFY(versions.dateTime(u"FileSize"_s).isNull());
}

void DatabaseTest::failingStatement_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addRow("unknown table") << u"SELECT * FROM 不存在的表"_s;
    QTest::addRow("unknown column") << u"SELECT 不存在的列 FROM 员工档案"_s;
    QTest::addRow("syntax error") << u"SELEC 工号 FROM 员工档案"_s;
    // Prepares without error and fails only while the row is computed, because abs of the smallest
    // 64-bit integer overflows.
    QTest::addRow("error while stepping") << u"SELECT abs(-9223372036854775807 - 1) AS n"_s;
}

void DatabaseTest::failingStatement()
{
    QFETCH(QString, sql);
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);

    // Reading fails at the first next(), with ok() false and a message.
    DbReader rows = db->read(sql);
    QVERIFY(!rows.next());
    QVERIFY(!rows.ok());
    QVERIFY(!rows.error().isEmpty());

    QString error;
    // execute() reports the same failure through its error argument.
    QVERIFY(!db->execute(sql, {}, &error));
    QVERIFY(!error.isEmpty());
    // The connection stays usable after a failed statement.
    QCOMPARE(countRows(*db, u"SELECT COUNT(*) AS n FROM 员工档案"_s), 0);
}

void DatabaseTest::executeWithParameters()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    QString error;
    const QString insert = u"INSERT INTO 员工档案 (工号, 姓名, 昵称, 帐号密码, 离职日期) VALUES (?, ?, ?, ?, ?)"_s;
    // An invalid QVariant binds SQL NULL.
    QVERIFY2(db->execute(insert, {u"0001"_s, u"张三"_s, u"小张"_s, u"Pw1"_s, QVariant()}, &error), qPrintable(error));
    QVERIFY2(db->execute(insert, {u"0002"_s, u"李四"_s, QVariant(), u"Pw2"_s, QVariant()}, &error), qPrintable(error));
    // error is still empty after the successful calls.
    QVERIFY(error.isEmpty());

    QVERIFY2(db->execute(u"UPDATE 员工档案 SET 昵称 = ? WHERE 工号 = ?"_s, {u"老李"_s, u"0002"_s}, &error),
             qPrintable(error));

    DbReader rows = db->read(u"SELECT 工号, 姓名, 昵称, 离职日期 FROM 员工档案 WHERE 工号 = ?"_s, {u"0002"_s});
    QVERIFY2(rows.next(), qPrintable(rows.error()));
    QCOMPARE(rows.text(u"姓名"_s), u"李四"_s);
    QCOMPARE(rows.text(u"昵称"_s), u"老李"_s);
    // A null bound on insert reads back as null, not as empty text.
    QVERIFY(rows.isNull(u"离职日期"_s));
    QVERIFY(!rows.next());
    // Bound values work in WHERE clauses as well.
    QCOMPARE(countRows(*db, u"SELECT COUNT(*) AS n FROM 员工档案 WHERE 昵称 = ?"_s, {u"小张"_s}), 1);

    // A duplicate key fails with the database's text and leaves the table as it was.
    QVERIFY(!db->execute(insert, {u"0001"_s, u"重复"_s, QVariant(), QVariant(), QVariant()}, &error));
    QVERIFY(!error.isEmpty());
    // Still two rows after the refused duplicate.
    QCOMPARE(countRows(*db, u"SELECT COUNT(*) AS n FROM 员工档案"_s), 2);
}

void DatabaseTest::insertReturnsNewIds()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    QString error;
    const QString sql = u"INSERT INTO 报销单审批 (岗位代号, 审批日期) VALUES (?, ?)"_s;

    // insert() gives the new row's ID, or nothing when it fails.
    const std::optional<qint64> first = db->insert(sql, {u"G01"_s, QVariant()}, &error);
    QVERIFY2(first.has_value(), qPrintable(error));
    const std::optional<qint64> second = db->insert(sql, {u"G02"_s, QVariant()}, &error);
    QVERIFY2(second.has_value(), qPrintable(error));
    // IDs grow with each insert.
    QVERIFY(*second > *first);

    DbReader rows = db->read(u"SELECT 岗位代号 FROM 报销单审批 WHERE ID = ?"_s, {*second});
    QVERIFY2(rows.next(), qPrintable(rows.error()));
    QCOMPARE(rows.text(u"岗位代号"_s), u"G02"_s);

    // AUTOINCREMENT: an ID is not handed out again after its row was deleted.
    QVERIFY2(db->execute(u"DELETE FROM 报销单审批 WHERE ID = ?"_s, {*second}, &error), qPrintable(error));
    const std::optional<qint64> third = db->insert(sql, {u"G03"_s, QVariant()}, &error);
    QVERIFY2(third.has_value(), qPrintable(error));
    // The third ID is above the second even though the second row is gone.
    QVERIFY(*third > *second);

    // A failing insert gives no ID and fills error.
    QVERIFY(!db->insert(u"INSERT INTO 不存在的表 (x) VALUES (?)"_s, {1}, &error).has_value());
    QVERIFY(!error.isEmpty());
}

void DatabaseTest::boundTextIsNeverSql()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    // Quotes of both kinds, a comment marker, ";" and a DROP TABLE, all of which must be stored
    // and matched as plain text.
    const QString tricky = u"O'Brien \"引号\" ' OR '1'='1 --; DROP TABLE 员工档案;"_s;
    QString error;
    for (const auto& [number, password] :
         {std::pair{u"0001"_s, u"secret"_s}, std::pair{u"0002"_s, tricky}, std::pair{u"0003"_s, u"other"_s}}) {
        QVERIFY2(db->execute(u"INSERT INTO 员工档案 (工号, 帐号密码) VALUES (?, ?)"_s, {number, password}, &error),
                 qPrintable(error));
    }

    DbReader rows = db->read(u"SELECT 工号, 帐号密码 FROM 员工档案 WHERE 帐号密码 = ?"_s, {tricky});
    QVERIFY2(rows.next(), qPrintable(rows.error()));
    // Only the row whose password is the tricky text matches, and the text comes back unchanged.
    QCOMPARE(rows.text(u"工号"_s), u"0002"_s);
    QCOMPARE(rows.text(u"帐号密码"_s), tricky);
    QVERIFY(!rows.next());

    // The classic injection matches nothing when it is a value.
    QCOMPARE(countRows(*db, u"SELECT COUNT(*) AS n FROM 员工档案 WHERE 工号 = ? AND 帐号密码 = ?"_s,
                       {u"0001"_s, u"' OR '1'='1"_s}),
             0);
    // All three rows are still there, so nothing in the value ran as SQL.
    QCOMPARE(countRows(*db, u"SELECT COUNT(*) AS n FROM 员工档案"_s), 3);
}

void DatabaseTest::boundDateTimes()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    const QDateTime start(QDate(2024, 3, 5), QTime(8, 9, 10));
    QString error;
    QVERIFY2(db->execute(u"INSERT INTO 权限委托设置 (工号, 委托开始日期, 委托结束日期) VALUES (?, ?, ?)"_s,
                         {u"0001"_s, start, QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))}, &error),
             qPrintable(error));
    // A row written as text, as the demo data and other programs write them.
    QVERIFY2(db->execute(u"INSERT INTO 权限委托设置 (工号, 委托开始日期) VALUES ('0002', '2024-03-05 08:09:11')"_s, {},
                         &error),
             qPrintable(error));

    // Stored in the embedded database's own form: it sorts and compares as text.
    DbReader stored = db->read(u"SELECT 委托开始日期, 委托结束日期 FROM 权限委托设置 WHERE 工号 = ?"_s, {u"0001"_s});
    QVERIFY2(stored.next(), qPrintable(stored.error()));
    // A bound QDateTime is stored as "yyyy-MM-dd HH:mm:ss" text, the same form as the row written
    // as text, so comparing against bound values is comparing text.
    QCOMPARE(stored.text(u"委托开始日期"_s), u"2024-03-05 08:09:10"_s);
    QCOMPARE(stored.dateTime(u"委托开始日期"_s), start);
    QCOMPARE(stored.dateTime(u"委托结束日期"_s), QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));

    const QString startedBy = u"SELECT COUNT(*) AS n FROM 权限委托设置 WHERE 委托开始日期 <= ?"_s;
    // The rows start at 08:09:10 (0001) and 08:09:11 (0002): one second before the start counts
    // none, the moment itself one, one second after it both.
    QCOMPARE(countRows(*db, startedBy, {start.addSecs(-1)}), 0);
    QCOMPARE(countRows(*db, startedBy, {start}), 1);
    QCOMPARE(countRows(*db, startedBy, {start.addSecs(1)}), 2);
    QCOMPARE(countRows(*db, startedBy, {QDateTime(QDate(2025, 1, 1), QTime(0, 0))}), 2);
    // Milliseconds do not make an equal moment compare as later.
    QCOMPARE(countRows(*db, startedBy, {QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10, 999))}), 1);
    // A date stands for the start of its day.
    QCOMPARE(countRows(*db, u"SELECT COUNT(*) AS n FROM 权限委托设置 WHERE 委托开始日期 >= ?"_s, {QDate(2024, 3, 5)}),
             2);
    // No row starts on or after 6 March.
    QCOMPARE(countRows(*db, u"SELECT COUNT(*) AS n FROM 权限委托设置 WHERE 委托开始日期 >= ?"_s, {QDate(2024, 3, 6)}),
             0);
}

void DatabaseTest::dialectOnEmbeddedDatabase()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    // The dialect follows the connection's backend.
    const platform::SqlDialect dialect = db->dialect();
    QCOMPARE(dialect.backend(), SqlBackend::Sqlite);

    const QString text = u"O'Brien 的 '' 澄岚"_s;
    // One literal, a bound "?" and another literal joined by the dialect: "前" + "-" + text.
    DbReader rows = db->read(
        u"SELECT "_s + dialect.concat({dialect.nationalLiteral(u"前"_s), u"?"_s, dialect.nationalLiteral(text)}) +
            u" AS joined"_s,
        {u"-"_s});
    QVERIFY2(rows.next(), qPrintable(rows.error()));
    // The quotes in text survive nationalLiteral's escaping on the embedded database.
    QCOMPARE(rows.text(u"joined"_s), u"前-"_s + text);

    const platform::SqlDialect server(SqlBackend::SqlServer);
    // For SQL Server each single quote is doubled and the literal gets the N prefix, so the two
    // quotes inside become four.
    QCOMPARE(server.nationalLiteral(text), u"N'O''Brien 的 '''' 澄岚'"_s);
    // SQL Server joins with "+".
    QCOMPARE(server.concat({u"a"_s, u"b"_s, u"c"_s}), u"a + b + c"_s);
}

void DatabaseTest::transactionHookSeesTheConnection()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    // Shared with the Database; the test keeps its own reference so that it can read calls after
    // the Database is gone.
    auto hook = std::make_shared<RecordingHook>();
    QString error;
    {
        Database db(u"tst-hook"_s);
        db.setTransactionHook(hook);
        // transactionHook() gives the plain pointer of the shared hook.
        QVERIFY(db.transactionHook() == hook.get());
        QVERIFY2(db.open(dir.connectionString(), dir.path(), &error), qPrintable(error));
        // Opening tells the hook of the opening and of nothing else.
        QCOMPARE(hook->calls, QStringList{u"opened"_s});

        hook->calls.clear();
        // Two reads, one of them failing, then three kinds of write: execute, insert and a script
        // of two statements.
        QVERIFY(db.read(u"SELECT COUNT(*) AS n FROM 员工档案"_s).ok());
        QVERIFY(!db.read(u"SELECT x FROM 不存在的表"_s).ok());
        QVERIFY2(db.execute(u"INSERT INTO SystemSetup (Code, Value) VALUES (?, ?)"_s, {u"a"_s, u"1"_s}, &error),
                 qPrintable(error));
        QVERIFY(db.insert(u"INSERT INTO 银行卡设置 (银行) VALUES (?)"_s, {u"行"_s}, &error).has_value());
        QVERIFY2(db.executeScript(u"UPDATE SystemSetup SET Value = '2';DELETE FROM SystemSetup;"_s, &error),
                 qPrintable(error));
        // Reads are not asked about; every write is, before it is sent; each statement is told how it ended.
        const QList<QStringList> perStatement{
            {u"statement"_s, u"succeeded"_s},             // the read
            {u"statement"_s, u"failed"_s},                // the read that fails
            {u"write"_s, u"statement"_s, u"succeeded"_s}, // execute
            {u"write"_s, u"statement"_s, u"succeeded"_s}, // insert
            {u"write"_s, u"statement"_s, u"succeeded"_s}, // the script's first statement
            {u"write"_s, u"statement"_s, u"succeeded"_s}, // and its second
        };
        QStringList expected;
        // Flattened into one list, in the order the hook is called.
        for (const QStringList& calls : perStatement)
            expected << calls;
        QCOMPARE(hook->calls, expected);

        // Opened again: the old connection closes first. And the object goes.
        hook->calls.clear();
        QVERIFY2(db.open(dir.connectionString(), dir.path(), &error), qPrintable(error));
        QCOMPARE(hook->calls, (QStringList{u"closing"_s, u"opened"_s}));
        hook->calls.clear();
    }
    // Leaving the block destroyed db, which closed the connection and told the hook.
    QCOMPARE(hook->calls, QStringList{u"closing"_s});

    // The name is free again now that the first object is gone.
    Database db(u"tst-hook"_s);
    db.setTransactionHook(hook);
    QVERIFY2(db.open(dir.connectionString(), dir.path(), &error), qPrintable(error));
    hook->calls.clear();
    // An explicit close() tells the hook just as the destructor does.
    db.close();
    QCOMPARE(hook->calls, QStringList{u"closing"_s});
    // Removed: nothing more is told.
    db.setTransactionHook(nullptr);
    QVERIFY(!db.transactionHook());
    hook->calls.clear();
    QVERIFY2(db.open(dir.connectionString(), dir.path(), &error), qPrintable(error));
    QVERIFY(db.execute(u"DELETE FROM SystemSetup"_s, {}, &error));
    db.close();
    // Neither the opening, the write nor the close reached the removed hook.
    QVERIFY(hook->calls.isEmpty());
}

void DatabaseTest::transactionHookRefuses_data()
{
    QTest::addColumn<QString>("what"); // "open", or the kind of write refused

    QTest::newRow("the opening") << u"open"_s;
    QTest::newRow("execute") << u"execute"_s;
    QTest::newRow("insert") << u"insert"_s;
    QTest::newRow("script") << u"script"_s;
}

// What the hook refuses fails with its reason, and nothing of it reaches the database; the statement observer is
// told of a refused write as of any failing one.
void DatabaseTest::transactionHookRefuses()
{
    QFETCH(QString, what);
    testing::ProgramDir dir;
    dir.createDatabase();
    const QString reason = u"这里不许写入"_s;
    auto hook = std::make_shared<RecordingHook>();
    Database db(u"tst-hook-refuses"_s);
    db.setTransactionHook(hook);
    QString error;
    // A refused opening fails with the hook's text as the whole error and leaves the connection
    // closed.
    if (what == u"open"_s) {
        hook->openRefusal = reason;
        QVERIFY(!db.open(dir.connectionString(), dir.path(), &error));
        QCOMPARE(error, reason);
        QVERIFY(!db.isOpen());
        return;
    }
    QVERIFY2(db.open(dir.connectionString(), dir.path(), &error), qPrintable(error));
    QList<platform::StatementEvent> events;
    // The observer hears of each statement's end, apart from the hook.
    db.setStatementObserver([&events](const platform::StatementEvent& event) { events << event; });
    // Set only after the opening succeeded, so that only the write is refused.
    hook->writeRefusal = reason;
    hook->calls.clear();

    // The same INSERT is sent through each of the three write paths; the script gets a ";" to end
    // it.
    const QString insert = u"INSERT INTO SystemSetup (Code, Value) VALUES ('a', '1')"_s;
    bool written = true;
    if (what == u"execute"_s)
        written = db.execute(insert, {}, &error);
    else if (what == u"insert"_s)
        written = db.insert(insert, {}, &error).has_value();
    else
        written = db.executeScript(insert + u";"_s, &error);
    QVERIFY(!written);
    // The error begins with the hook's text; more may follow it.
    QVERIFY2(error.startsWith(reason), qPrintable(error));
    // The hook was asked and said no; with no "statement" and no ending after it, the statement
    // was never sent.
    QCOMPARE(hook->calls, QStringList{u"write"_s}); // never sent
    // The observer still gets exactly one event, carrying the refusal as its error.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().error, reason);
    // The table stayed empty.
    QCOMPARE(countRows(db, u"SELECT COUNT(*) AS n FROM SystemSetup"_s), 0);
}

// The third statement fails four ways: a missing table, a Code the second statement already
// inserted, a NULL 工号, and a statement with no ";", which runs on into the fourth and fails to
// parse together with it.
void DatabaseTest::scriptIsAllOrNothing_data()
{
    QTest::addColumn<QString>("third");
    QTest::addRow("unknown table") << u"INSERT INTO 不存在的表 (x) VALUES (1);"_s;
    QTest::addRow("duplicate key") << u"INSERT INTO SystemSetup (Code, Value) VALUES ('口令加密', '1');"_s;
    QTest::addRow("not null") << u"INSERT INTO 员工档案 (工号) VALUES (NULL);"_s;
    QTest::addRow("syntax error") << u"INSERT INTO SystemSetup VALUES"_s;
}

void DatabaseTest::scriptIsAllOrNothing()
{
    QFETCH(QString, third);
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    // The first two statements succeed before the failure: a new table and a setting row.
    const QString script = u"CREATE TABLE 临时表 (x INTEGER);\n"
                           u"INSERT INTO SystemSetup (Code, Value) VALUES ('口令加密', '0');\n"_s +
                           third + u"\nINSERT INTO SystemSetup (Code, Value) VALUES ('其他', '1');\n"_s;

    QString error;
    QVERIFY(!db->executeScript(script, &error));
    QVERIFY(!error.isEmpty());
    // The row written before the failure is gone.
    QCOMPARE(countRows(*db, u"SELECT COUNT(*) AS n FROM SystemSetup"_s), 0);
    // So is the table the script created.
    QVERIFY(!db->read(u"SELECT x FROM 临时表"_s).ok());

    // Nothing is left of the script's transaction: a later statement is committed on its own.
    QVERIFY2(db->execute(u"INSERT INTO SystemSetup (Code, Value) VALUES ('单独', '1')"_s, {}, &error),
             qPrintable(error));
    // A second connection sees only committed data; one row means the separate insert was
    // committed and nothing of the script is still pending.
    auto other = testing::openDatabase(dir);
    QCOMPARE(countRows(*other, u"SELECT COUNT(*) AS n FROM SystemSetup"_s), 1);

    // The same script without the failing statement runs completely.
    QString fixed = script;
    // Removing third leaves three statements in every row, the syntax row included, as its text is
    // removed whole.
    fixed.remove(third);
    QVERIFY2(db->executeScript(fixed, &error), qPrintable(error));
    // Three rows: 单独 from before, and 口令加密 and 其他 from the script.
    QCOMPARE(countRows(*other, u"SELECT COUNT(*) AS n FROM SystemSetup"_s), 3);
    // The script's table is there for other connections too.
    QVERIFY(other->read(u"SELECT x FROM 临时表"_s).ok());
}

// Each row gives a script and the statements expected from it, without their ";".
void DatabaseTest::splitScript_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");

    QTest::addRow("plain") << u"SELECT 1;\nSELECT 2;\n"_s << QStringList{u"SELECT 1"_s, u"SELECT 2"_s};
    // A ";" inside quotes does not split.
    QTest::addRow("semicolon in quotes") << u"INSERT INTO t VALUES ('a;b', '澄;岚');SELECT 2;"_s
                                         << QStringList{u"INSERT INTO t VALUES ('a;b', '澄;岚')"_s, u"SELECT 2"_s};
    // A doubled quote stays inside the literal, so a ";" after it does not split either.
    QTest::addRow("doubled quotes") << u"INSERT INTO t VALUES ('it''s; here', '''');SELECT ';''';"_s
                                    << QStringList{u"INSERT INTO t VALUES ('it''s; here', '''')"_s, u"SELECT ';'''"_s};
    // "--" comments are dropped whole, with the ";" and quotes they hold.
    QTest::addRow("comments holding semicolons and quotes")
        << u"-- the launcher's tables; all of them\nSELECT 1; -- one; two\nSELECT 2;\n-- end; 'x\n"_s
        << QStringList{u"SELECT 1"_s, u"SELECT 2"_s};
    // A comment inside a statement is removed from it without splitting the statement.
    QTest::addRow("comment inside a statement") << u"CREATE TABLE t (\n    a TEXT, -- first; column\n    b TEXT\n);"_s
                                                << QStringList{u"CREATE TABLE t ( a TEXT, b TEXT )"_s};
    QTest::addRow("dashes inside quotes")
        << u"SELECT '--;x';SELECT 2;"_s << QStringList{u"SELECT '--;x'"_s, u"SELECT 2"_s};
    // The last statement needs no ";".
    QTest::addRow("trailing statement without semicolon")
        << u"SELECT 1;\nSELECT 2"_s << QStringList{u"SELECT 1"_s, u"SELECT 2"_s};
    QTest::addRow("last line a comment without line end") << u"SELECT 1; -- done"_s << QStringList{u"SELECT 1"_s};
    // Blanks and bare ";" give no statements at all.
    QTest::addRow("empty statements") << u" ;\n;; \n"_s << QStringList{};
    QTest::addRow("empty script") << QString() << QStringList{};
}

void DatabaseTest::splitScript()
{
    QFETCH(QString, script);
    QFETCH(QStringList, statements);
    QStringList split = platform::splitSqlScript(script);
    // Line breaks and blanks between the words are not part of the split.
    for (QString& statement : split)
        statement = statement.simplified();
    QCOMPARE(split, statements);
}

void DatabaseTest::schemaHasLauncherColumns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");

    // The row's tag is the table name in UTF-8.
    const auto row = [](const QString& table, const QStringList& columns) {
        QTest::addRow("%s", table.toUtf8().constData()) << table << columns;
    };
    row(u"员工档案"_s, {u"工号"_s, u"姓名"_s, u"昵称"_s, u"帐号密码"_s, u"离职日期"_s});
    row(u"岗位员工new"_s, {u"员工代号"_s, u"岗位代号"_s, u"离岗日期"_s, u"主要岗位"_s});
    row(u"岗位信息new"_s,
        {u"岗位代号"_s, u"岗位名称"_s, u"职能部门代号"_s, u"岗位类别代号"_s, u"工号"_s, u"终止日期"_s});
    row(u"职能部门new"_s,
        {u"职能部门编号"_s, u"职能部门名称"_s, u"职能部门类别代号"_s, u"终止日期"_s, u"显示协调位置"_s});
    row(u"职能部门类别"_s, {u"部门类别代号"_s, u"部门类别名称"_s});
    row(u"岗位类别"_s, {u"岗位类别编号"_s, u"岗位类别名称"_s});
    row(u"上级部门new"_s, {u"职能部门编号"_s, u"上级部门编号"_s, u"起始日期"_s});
    row(u"SystemSetup"_s, {u"Code"_s, u"Value"_s});
    row(u"ApplicationModule"_s, {u"ID"_s, u"Name"_s, u"SuperiorModuleID"_s});
    row(u"GroupPrivilege"_s, {u"FormName"_s, u"GroupID"_s, u"Popedom"_s});
    row(u"岗位权限设置"_s, {u"组代号"_s, u"岗位代号"_s});
    row(u"ApplicationUpdate配置版"_s,
        {u"ApplicationName"_s, u"Version"_s, u"Explain"_s, u"FtpFilename"_s, u"FileSize"_s});
    row(u"XZ文件记录"_s,
        {u"UniqueID"_s, u"岗位"_s, u"部门"_s, u"是否通知"_s, u"是否公告"_s, u"审批文件"_s, u"发送日期"_s});
    row(u"XZ文件流转情况"_s, {u"文件ID"_s, u"岗位"_s, u"顺序"_s, u"回复日期"_s, u"是否查阅"_s});
    row(u"报销单审批"_s, {u"ID"_s, u"岗位代号"_s, u"审批日期"_s});
    row(u"预算调整审批"_s, {u"ID"_s, u"岗位代号"_s, u"审核日期"_s});
    row(u"合同信息"_s, {u"合同编号"_s, u"流转结束日期"_s});
    row(u"合同流转信息表"_s, {u"ID"_s, u"合同编号"_s, u"岗位编号"_s, u"日期"_s});
    row(u"权限委托设置"_s, {u"ID"_s, u"工号"_s, u"部门"_s, u"岗位"_s, u"委托日期"_s, u"委托开始日期"_s,
                            u"委托结束日期"_s, u"委托类型"_s, u"受委托部门"_s, u"受委托岗位"_s});
    row(u"银行卡设置"_s, {u"ID"_s, u"银行"_s, u"卡名"_s, u"卡号"_s, u"用途"_s, u"员工编号"_s});
}

void DatabaseTest::schemaHasLauncherColumns()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    // WHERE 1 = 0 returns no rows, but a missing table or column makes the statement itself fail,
    // so ok() shows that the schema has them all.
    DbReader rows = db->read(u"SELECT "_s + columns.join(u", "_s) + u" FROM "_s + table + u" WHERE 1 = 0"_s);
    QVERIFY2(rows.ok(), qPrintable(rows.error()));
    QVERIFY(!rows.next());
    // Still ok once next() has returned false.
    QVERIFY2(rows.ok(), qPrintable(rows.error()));
}

void DatabaseTest::demoDatabasePasswords_data()
{
    QTest::addColumn<bool>("protectedPasswords");
    QTest::addRow("plain") << false;
    QTest::addRow("protected") << true;
}

void DatabaseTest::demoDatabasePasswords()
{
    QFETCH(bool, protectedPasswords);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An older file in the way is replaced.
    QFile older(dir.filePath(u"demo.db"_s));
    // A file that is not a database stands where demo.db goes.
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("not a database");
    older.close();
    QString error;
    // A copy with plain passwords is made beside it for comparison.
    QVERIFY2(demo::createDemoDatabase(dir.filePath(u"plain.db"_s), false, &error), qPrintable(error));
    QVERIFY2(demo::createDemoDatabase(dir.filePath(u"demo.db"_s), protectedPasswords, &error), qPrintable(error));
    // Only the finished databases are left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{u"demo.db"_s, u"plain.db"_s}));

    Database plain(uniqueName());
    QVERIFY2(plain.open(u"Data Source='plain.db'"_s, dir.path(), &error), qPrintable(error));
    Database demo(uniqueName());
    QVERIFY2(demo.open(u"Data Source='demo.db'"_s, dir.path(), &error), qPrintable(error));

    QHash<QString, QVariant> plainPasswords;
    DbReader plainRows = plain.read(u"SELECT 工号, 帐号密码 FROM 员工档案"_s);
    // value() keeps null passwords apart from empty ones.
    while (plainRows.next())
        plainPasswords.insert(plainRows.text(u"工号"_s), plainRows.value(u"帐号密码"_s));
    QVERIFY2(plainRows.ok(), qPrintable(plainRows.error()));
    QVERIFY2(!plainPasswords.isEmpty(), "the demo data has no staff");

    qsizetype compared = 0;
    DbReader rows = demo.read(u"SELECT 工号, 帐号密码 FROM 员工档案"_s);
    while (rows.next()) {
        const QString number = rows.text(u"工号"_s);
        // Both copies hold the same staff numbers.
        QVERIFY2(plainPasswords.contains(number), qPrintable(number));
        const QVariant plainPassword = plainPasswords.value(number);
        // A null password stays null when passwords are protected.
        if (plainPassword.isNull()) {
            QVERIFY2(rows.isNull(u"帐号密码"_s), qPrintable(number));
            continue;
        }
        // A protected password must equal codec::个人登录密码 of the plain one; plain passwords stay as
        // they were.
        const QString expected =
            protectedPasswords ? codec::个人登录密码(plainPassword.toString()) : plainPassword.toString();
        QVERIFY2(rows.text(u"帐号密码"_s) == expected,
                 qPrintable(number + u": "_s + rows.text(u"帐号密码"_s) + u" != "_s + expected));
        // A protected non-empty password never equals its plain form.
        if (protectedPasswords && !plainPassword.toString().isEmpty())
            QVERIFY2(rows.text(u"帐号密码"_s) != plainPassword.toString(), qPrintable(number));
        ++compared;
    }
    QVERIFY2(rows.ok(), qPrintable(rows.error()));
    // The two copies hold the same number of staff.
    QCOMPARE(qsizetype(plainPasswords.size()), countRows(demo, u"SELECT COUNT(*) AS n FROM 员工档案"_s));
    // At least one employee had a password that is not null, so the comparison checked something.
    QVERIFY2(compared > 0, "no demo employee has a password");

    DbReader setting = demo.read(u"SELECT Value FROM SystemSetup WHERE Code = ?"_s, {u"口令加密"_s});
    QVERIFY2(setting.next(), qPrintable(setting.error()));
    // The 口令加密 setting records the choice as "1" or "0".
    QCOMPARE(setting.text(u"Value"_s), protectedPasswords ? u"1"_s : u"0"_s);
    QVERIFY(!setting.next());
    // login::是否启动加密口令 reads the same setting back as a bool.
    QCOMPARE(login::是否启动加密口令(demo), std::optional<bool>(protectedPasswords));
}

void DatabaseTest::failingDemoDatabaseLeavesNoFile_data()
{
    QTest::addColumn<QString>("target"); // relative to a fresh directory
    QTest::addRow("directory does not exist") << u"缺少的目录/demo.db"_s;
    QTest::addRow("target is a directory") << u"demo.db"_s;
}

void DatabaseTest::failingDemoDatabaseLeavesNoFile()
{
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The row with no "/" is the one where a directory stands at the target path.
    const bool targetIsDirectory = !target.contains(u'/');
    if (targetIsDirectory)
        QVERIFY(QDir(dir.path()).mkdir(target));

    QString error;
    // Creation must fail with a message.
    QVERIFY(!demo::createDemoDatabase(dir.filePath(target), false, &error));
    QVERIFY(!error.isEmpty());
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Only the directory made by the test is left; in the other row the fresh directory stays
    // empty.
    QCOMPARE(left, targetIsDirectory ? QStringList{target} : QStringList{});
    if (targetIsDirectory)
        QVERIFY(QFileInfo(dir.filePath(target)).isDir());
}

void DatabaseTest::sqlServerRefusedPortFails()
{
    QString why;
    // Skipped unless the FreeTDS driver and Qt's ODBC plugin are present.
    if (!freeTdsRegistered(&why))
        QSKIP(qPrintable(why));
    quint16 port = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port; closing the probe at the end of the block
        // leaves the port free, so the login meets a refused connection.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    } // closed again: nothing listens on the port now

    Database db(uniqueName());
    // Two seconds for the login.
    db.setLoginTimeout(2);
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!db.open(sqlServerConnection(port), QDir::tempPath(), &error));
    // 20 s, ten times the login time-out, tells a prompt failure from a hang.
    QVERIFY2(timer.elapsed() < 20000, "the connection attempt hung");
    QVERIFY(!db.isOpen());
    QVERIFY(!error.isEmpty());
    // The target's backend is known even though opening failed.
    QCOMPARE(db.backend(), SqlBackend::SqlServer);
}

void DatabaseTest::sqlServerSilentServerTimesOut()
{
    QString why;
    if (!freeTdsRegistered(&why))
        QSKIP(qPrintable(why));
    // Listens, so the kernel completes the handshake, but never answers the login.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));

    Database db(uniqueName());
    db.setLoginTimeout(2);
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!db.open(sqlServerConnection(silent.serverPort()), QDir::tempPath(), &error));
    // Ten times the 2 s login time-out: the silent server must not hold the attempt any longer.
    QVERIFY2(timer.elapsed() < 20000, "the login time-out was not kept");
    QVERIFY(!db.isOpen());
    QVERIFY(!error.isEmpty());
}

// Each "?" becomes $1, $2 and so on, numbered from left to right.
void DatabaseTest::postgresPlaceholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("numbered");
    QTest::newRow("in order") << u"SELECT a FROM t WHERE b = ? AND c IN (?, ?)"_s
                              << u"SELECT a FROM t WHERE b = $1 AND c IN ($2, $3)"_s;
    QTest::newRow("none") << u"SELECT 1"_s << u"SELECT 1"_s;
    // What stands in quotes or comments is text, not a place for a value.
    QTest::newRow("in a literal") << u"SELECT '?' || ? AS x"_s << u"SELECT '?' || $1 AS x"_s;
    // A doubled quote does not end the literal, so the "?" inside stays text.
    QTest::newRow("doubled quote") << u"SELECT 'it''s ?' AS x, ?"_s << u"SELECT 'it''s ?' AS x, $1"_s;
    QTest::newRow("quoted name") << u"SELECT \"a?b\" FROM t WHERE c = ?"_s << u"SELECT \"a?b\" FROM t WHERE c = $1"_s;
    QTest::newRow("line comment") << u"SELECT ? -- why?\nFROM t"_s << u"SELECT $1 -- why?\nFROM t"_s;
    QTest::newRow("block comment") << u"SELECT /* a? */ ?"_s << u"SELECT /* a? */ $1"_s;
    // A literal that is never closed runs to the end, so the "?" inside it stays.
    QTest::newRow("literal left open") << u"SELECT ? 'a?"_s << u"SELECT $1 'a?"_s;
}

void DatabaseTest::postgresPlaceholders()
{
    QFETCH(QString, sql);
    QFETCH(QString, numbered);
    QCOMPARE(platform::postgres::numberedPlaceholders(sql), numbered);
}

// type is PostgreSQL's type OID: 0 leaves it for the server to infer, 20 is bigint (used for ints
// too), 16 boolean, 701 double precision, and 17 bytea, the only type sent in binary.
void DatabaseTest::postgresValuesSent_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("null");
    QTest::newRow("null") << QVariant() << QByteArray() << 0u << false << true;
    // A null text is sent as NULL, like an invalid value.
    QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>()) << QByteArray() << 0u << false << true;
    // Text goes as its UTF-8 bytes, quotes and all.
    QTest::newRow("text") << QVariant(u"张三'; DROP TABLE t; --"_s) << u"张三'; DROP TABLE t; --"_s.toUtf8() << 0u
                          << false << false;
    QTest::newRow("int") << QVariant(42) << QByteArray("42") << 20u << false << false;
    QTest::newRow("bigint") << QVariant(qint64(-9000000000)) << QByteArray("-9000000000") << 20u << false << false;
    QTest::newRow("bool") << QVariant(true) << QByteArray("t") << 16u << false << false;
    // Doubles are written with 17 significant digits, so 0.1 travels as 0.10000000000000001 and
    // reads back as the same double.
    QTest::newRow("double") << QVariant(0.1) << QByteArray("0.10000000000000001") << 701u << false << false;
    // The wall-clock time, as the embedded database and SQL Server keep it, whatever the zone of the program.
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 3, 1), QTime(8, 30, 5)))
                               << QByteArray("2026-03-01 08:30:05.000") << 0u << false << false;
    // Dates, like date-times, go as text with type 0; a date-time also carries milliseconds as
    // ".000".
    QTest::newRow("date") << QVariant(QDate(2026, 12, 31)) << QByteArray("2026-12-31") << 0u << false << false;
    // Bytes go raw in binary, NUL byte included.
    QTest::newRow("bytes") << QVariant(QByteArray("\0\x01'", 3)) << QByteArray("\0\x01'", 3) << 17u << true << false;
}

void DatabaseTest::postgresValuesSent()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, data);
    QFETCH(unsigned, type);
    QFETCH(bool, binary);
    QFETCH(bool, null);
    const platform::postgres::EncodedValue encoded = platform::postgres::encode(value);
    QCOMPARE(encoded.null, null);
    QCOMPARE(encoded.data, data);
    QCOMPARE(encoded.type, type);
    QCOMPARE(encoded.binary, binary);
}

// The OIDs read here: 16 boolean, 20 bigint, 23 integer, 21 smallint, 1700 numeric, 1082 date,
// 1083 time, 1266 time with zone, 1114 timestamp, 1184 timestamp with zone, 17 bytea, 1043
// varchar.
void DatabaseTest::postgresValuesRead_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("true") << 16u << QByteArray("t") << QVariant(true);
    QTest::newRow("false") << 16u << QByteArray("f") << QVariant(false);
    // bigint reads as qlonglong, while integer and smallint read as int.
    QTest::newRow("bigint") << 20u << QByteArray("-9000000000") << QVariant(qlonglong(-9000000000));
    QTest::newRow("integer") << 23u << QByteArray("2147483647") << QVariant(2147483647);
    QTest::newRow("smallint") << 21u << QByteArray("-5") << QVariant(-5);
    // numeric reads as a double: "12.50" gives 12.5.
    QTest::newRow("numeric") << 1700u << QByteArray("12.50") << QVariant(12.5);
    QTest::newRow("date") << 1082u << QByteArray("2026-03-01") << QVariant(QDate(2026, 3, 1));
    QTest::newRow("time") << 1083u << QByteArray("08:30:05") << QVariant(QTime(8, 30, 5));
    // A time's zone is dropped.
    QTest::newRow("time with zone") << 1266u << QByteArray("08:30:05+08") << QVariant(QTime(8, 30, 5));
    QTest::newRow("timestamp") << 1114u << QByteArray("2026-03-01 08:30:05")
                               << QVariant(QDateTime(QDate(2026, 3, 1), QTime(8, 30, 5)));
    // A zoned timestamp becomes local time: 08:30:05+08 is 00:30:05 UTC.
    QTest::newRow("timestamp with zone") << 1184u << QByteArray("2026-03-01 08:30:05+08")
                                         << QVariant(
                                                QDateTime(QDate(2026, 3, 1), QTime(0, 30, 5), Qt::UTC).toLocalTime());
    // A half-hour zone is taken off the same way: 08:30:05+05:30 is 03:00:05 UTC.
    QTest::newRow("timestamp with half-hour zone")
        << 1184u << QByteArray("2026-03-01 08:30:05+05:30")
        << QVariant(QDateTime(QDate(2026, 3, 1), QTime(3, 0, 5), Qt::UTC).toLocalTime());
    // bytea arrives in hex form: \x41420a is the bytes A, B and a line feed.
    QTest::newRow("bytea") << 17u << QByteArray("\\x41420a") << QVariant(QByteArray("AB\n"));
    QTest::newRow("text") << 1043u << u"财务管理"_s.toUtf8() << QVariant(u"财务管理"_s);
}

void DatabaseTest::postgresValuesRead()
{
    QFETCH(unsigned, type);
    QFETCH(QByteArray, text);
    QFETCH(QVariant, value);
    const QVariant read = platform::postgres::decode(type, text.constData(), int(text.size()));
    // The types are compared first, since QVariant equality can hold between different numeric
    // types.
    QCOMPARE(read.metaType(), value.metaType());
    QCOMPARE(read, value);
}

// Encryption is on for Encrypt=yes, True or mandatory and for OLE DB's Use Encryption for
// Data=True, and off for no, optional or False; trusting the certificate is recorded on its own
// and encrypts nothing alone.
void DatabaseTest::encryptionKeywords_data()
{
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<bool>("trust");
    QTest::newRow("none") << QString() << false << false;
    QTest::newRow("Encrypt=yes") << u";Encrypt=yes"_s << true << false;
    QTest::newRow("Encrypt=True") << u";Encrypt=True"_s << true << false;
    QTest::newRow("Encrypt=mandatory") << u";Encrypt=mandatory"_s << true << false;
    QTest::newRow("Encrypt=no") << u";Encrypt=no"_s << false << false;
    QTest::newRow("Encrypt=optional") << u";Encrypt=optional"_s << false << false;
    QTest::newRow("OLE DB's keyword") << u";Use Encryption for Data=True"_s << true << false;
    QTest::newRow("OLE DB's keyword, false") << u";Use Encryption for Data=False"_s << false << false;
    QTest::newRow("certificate trusted") << u";Encrypt=yes;TrustServerCertificate=True"_s << true << true;
    QTest::newRow("OLE DB's trust") << u";Use Encryption for Data=True;Trust Server Certificate=True"_s << true << true;
    QTest::newRow("trust alone encrypts nothing") << u";TrustServerCertificate=yes"_s << false << true;
}

// The connection string's own keywords decide the encryption of every driver: FreeTDS's Encryption=require,
// libpq's sslmode with the system's authorities (or taken on trust), psqlODBC's SSLmode.
void DatabaseTest::encryptionKeywords()
{
    QFETCH(QString, keywords);
    QFETCH(bool, encrypt);
    QFETCH(bool, trust);
    // Cleared so that libpq's own variable does not change the expected options; restored when the
    // slot ends.
    EnvironmentValue rootCert("PGSSLROOTCERT", {});
    const QString base = u"Provider=SQLOLEDB.1;Password=pw;User ID=sa;Initial Catalog='mis'"_s;

    const platform::ConnectionTarget sqlServer =
        platform::resolveConnectionString(base + u";Data Source='srv'"_s + keywords, QDir::tempPath());
    QCOMPARE(sqlServer.encrypt, encrypt);
    QCOMPARE(sqlServer.trustServerCertificate, trust);
    // Split on ";" so that each key=value part is matched whole.
    const QStringList odbcParts = sqlServer.odbcConnection.split(u';');
    QCOMPARE(odbcParts.contains(u"Encryption=require"_s), encrypt);
    // FreeTDS checks a certificate only for a connection that names a section of its configuration.
    QCOMPARE(sqlServer.freeTdsSection.has_value(), encrypt);
    // An encrypted connection gives its section as SERVERNAME in place of SERVER.
    QCOMPARE(odbcParts.contains(u"SERVERNAME={"_s + (encrypt ? sqlServer.freeTdsSection->name : QString()) + u'}'),
             encrypt);
    // Unencrypted, the server is named directly.
    QCOMPARE(odbcParts.contains(u"SERVER={srv}"_s), !encrypt);

    const platform::ConnectionTarget postgres =
        platform::resolveConnectionString(base + u";Data Source='postgresql://db.example:5433'"_s + keywords, {});
    // Unencrypted: no options. Trusted: sslmode=require with sslrootcert at a path that does not
    // exist. Checked: sslmode=verify-full against the system's authorities.
    const QStringList expected =
        !encrypt ? QStringList()
        : trust  ? QStringList{u"sslmode=require"_s, u"sslrootcert=/nonexistent/clmis-takes-the-certificate-on-trust"_s}
                 : QStringList{u"sslmode=verify-full"_s, u"sslrootcert="_s + platform::kSystemCertificateAuthorities};
    QCOMPARE(platform::postgresEncryptionOptions(postgres), expected);

    const platform::ConnectionTarget viaOdbc =
        platform::resolveConnectionString(base + u";Data Source='postgresql+odbc://db.example'"_s + keywords, {});
    const QString odbc = viaOdbc.odbcConnection;
    // psqlODBC gets SSLmode as a key of its own, while sslrootcert goes among the libpq options,
    // last before their closing brace when the certificate is checked.
    QCOMPARE(odbc.contains(u";SSLmode=verify-full;"_s), encrypt && !trust);
    QCOMPARE(odbc.contains(u";SSLmode=require;"_s), encrypt && trust);
    QCOMPARE(odbc.contains(u" sslrootcert=/nonexistent/"_s), encrypt && trust);
    QCOMPARE(odbc.contains(u" sslrootcert="_s + platform::kSystemCertificateAuthorities + u'}'), encrypt && !trust);
    QVERIFY(!odbc.contains(u"sslmode="_s)); // never in libpq's options, where psqlODBC's own would override it

    // A test authority given to libpq in its environment is the one checked against.
    rootCert.set("/tmp/test-ca.pem");
    // With the variable set, verify-full no longer comes with an sslrootcert option; the trusted
    // case keeps its own.
    QCOMPARE(platform::postgresEncryptionOptions(postgres),
             encrypt && !trust ? QStringList{u"sslmode=verify-full"_s} : expected);
}

// Only a ca file in the [global] section counts; section and key names match regardless of case,
// and lines starting with ";" or "#" are comments.
void DatabaseTest::freeTdsAuthorities_data()
{
    QTest::addColumn<QString>("conf");
    QTest::addColumn<QString>("authorities");
    QTest::newRow("in [global]")
        << u"[global]\n\ttds version = auto\n\tca file = /etc/ssl/certs/ca-certificates.crt\n"_s
        << u"/etc/ssl/certs/ca-certificates.crt"_s;
    QTest::newRow("another spelling") << u"[Global]\n  CA File=/srv/ca.pem\n"_s << u"/srv/ca.pem"_s;
    QTest::newRow("commented out") << u"[global]\n;\tca file = /srv/ca.pem\n# ca file = /srv/ca.pem\n"_s << QString();
    QTest::newRow("only for another server")
        << u"[global]\n\ttds version = 7.4\n[other]\n\tca file = /srv/ca.pem\n"_s << QString();
    // As FreeTDS reads a value.
    QTest::newRow("a comment after it") << u"[global]\n\tca file = /srv/ca.pem ; the organisation's\n"_s
                                        << u"/srv/ca.pem"_s;
    // Runs of blanks in the value fold into one blank, and in the row before, a ";" comment after
    // the value is cut off.
    QTest::newRow("blanks in a row folded")
        << u"[global]\n\tca file = /srv/our  authority/ca.pem\n"_s << u"/srv/our authority/ca.pem"_s;
    // No file at all gives no authorities.
    QTest::newRow("no file") << QString() << QString();
}

void DatabaseTest::freeTdsAuthorities()
{
    QFETCH(QString, conf);
    QFETCH(QString, authorities);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"freetds.conf"_s);
    // For the null row no file is written, yet FREETDSCONF still points at the missing path.
    if (!conf.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(conf.toUtf8());
    }
    // Set only after the file is written, and put back when the slot ends.
    const EnvironmentValue freeTdsConf("FREETDSCONF", path.toLocal8Bit());
    QCOMPARE(platform::freeTdsCertificateAuthorities(), authorities);
}

void DatabaseTest::sectionOfAnEncryptedConnection_data()
{
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<QString>("authorities"); // the administrator's ca file; null: none configured
    QTest::addColumn<QString>("lines");       // null: no connection can be made
    // The lines that close a section whose certificate is checked.
    const QString checked = u"\tencryption = require\n\tca file = /srv/ca.pem\n\tcheck certificate hostname = yes\n"_s;
    const QString version = u"\ttds version = 7.4\n"_s;
    QTest::newRow("host") << u"db.example"_s << false << u"/srv/ca.pem"_s
                          << u"\thost = db.example\n\tport = 1433\n"_s + version + checked;
    QTest::newRow("host and port") << u"db.example,1444"_s << false << u"/srv/ca.pem"_s
                                   << u"\thost = db.example\n\tport = 1444\n"_s + version + checked;
    // A named instance without a port is reached through an "instance" line; with a port, as in
    // the next row, only the port is written.
    QTest::newRow("named instance") << u"db.example\\SALES"_s << false << u"/srv/ca.pem"_s
                                    << u"\thost = db.example\n\tinstance = SALES\n"_s + version + checked;
    QTest::newRow("named instance and port") << u"db.example\\SALES,1500"_s << false << u"/srv/ca.pem"_s
                                             << u"\thost = db.example\n\tport = 1500\n"_s + version + checked;
    // "tcp:." names this machine as localhost.
    QTest::newRow("this machine") << u"tcp:.,1444"_s << false << u"/srv/ca.pem"_s
                                  << u"\thost = localhost\n\tport = 1444\n"_s + version + checked;
    // With no ca file configured, the section asks for the system's authorities.
    QTest::newRow("no ca file: the system's authorities")
        << u"db.example"_s << false << QString()
        << u"\thost = db.example\n\tport = 1433\n"_s + version +
               u"\tencryption = require\n\tca file = system\n\tcheck certificate hostname = yes\n"_s;
    // Taken on trust, the section holds the encryption alone.
    QTest::newRow("certificate taken on trust")
        << u"db.example"_s << true << u"/srv/ca.pem"_s
        << u"\thost = db.example\n\tport = 1433\n"_s + version + u"\tencryption = require\n"_s;
    // What FreeTDS would read otherwise than written: refused, never written.
    QTest::newRow("a blank in the host") << u"db example"_s << false << u"/srv/ca.pem"_s << QString();
    // Refused even though the certificate is trusted.
    QTest::newRow("a comment sign in the host") << u"db.example#1"_s << true << u"/srv/ca.pem"_s << QString();
}

// An encrypted connection to SQL Server names a section of FreeTDS's configuration that holds where the server is,
// the encryption, and (unless taken on trust) the authorities and the check of the server's name.
void DatabaseTest::sectionOfAnEncryptedConnection()
{
    QFETCH(QString, dataSource);
    QFETCH(bool, trust);
    QFETCH(QString, authorities);
    QFETCH(QString, lines);
    QTemporaryDir dir;
    const QString conf = dir.filePath(u"freetds.conf"_s);
    QFile file(conf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A configuration with only a [global] section, holding the administrator's ca file when the
    // row gives one.
    file.write("[global]\n");
    if (!authorities.isNull())
        file.write("\tca file = " + authorities.toUtf8() + "\n");
    file.close();
    const EnvironmentValue freeTdsConf("FREETDSCONF", conf.toLocal8Bit());

    const QString connectionString = u"Provider=SQLOLEDB.1;Password=pw;User ID=sa;Initial Catalog='mis';"
                                     "Data Source='"_s +
                                     dataSource + u"';Encrypt=yes"_s +
                                     (trust ? u";TrustServerCertificate=True"_s : QString());
    const platform::ConnectionTarget target = platform::resolveConnectionString(connectionString, dir.path());
    // When no section can be written, the reason is in unusable, and opening the same string fails
    // with that reason in its error.
    if (lines.isNull()) {
        QVERIFY(!target.freeTdsSection);
        QVERIFY(!target.unusable.isEmpty());
        Database db(uniqueName());
        QString error;
        QVERIFY(!db.open(connectionString, dir.path(), &error));
        QVERIFY2(error.contains(target.unusable), qPrintable(error));
        return;
    }
    QVERIFY2(target.unusable.isEmpty(), qPrintable(target.unusable));
    QVERIFY(target.freeTdsSection);
    QCOMPARE(target.freeTdsSection->lines, lines);
    // Section names begin with "clmis-".
    QVERIFY(target.freeTdsSection->name.startsWith(u"clmis-"_s));
    // The same connection, the same section; another encryption, another section.
    QCOMPARE(platform::resolveConnectionString(connectionString, dir.path()).freeTdsSection->name,
             target.freeTdsSection->name);
    const QString otherTrust = trust ? u";TrustServerCertificate=False"_s : u";TrustServerCertificate=True"_s;
    // Flipping TrustServerCertificate gives a different section.
    QVERIFY(platform::resolveConnectionString(connectionString + otherTrust, dir.path()).freeTdsSection->name !=
            target.freeTdsSection->name);
}

void DatabaseTest::serverOnThisMachine_data()
{
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<bool>("here");
    QTest::newRow("the embedded file") << u"demo.db"_s << true;
    QTest::newRow("SQL Server on the loopback") << u"127.0.0.1,1433"_s << true;
    QTest::newRow("SQL Server's local names") << u".\\SQLEXPRESS"_s << true;
    QTest::newRow("localhost") << u"tcp:LocalHost,1444"_s << true;
    QTest::newRow("this machine's name") << QSysInfo::machineHostName() << true;
    QTest::newRow("another host") << u"db.example"_s << false;
    QTest::newRow("another address") << u"10.1.2.3,1433"_s << false;
    QTest::newRow("a name that begins like the loopback") << u"127.0.0.1.example"_s << false;
    QTest::newRow("PostgreSQL on the loopback") << u"postgresql://127.0.0.2:5432"_s << true;
    QTest::newRow("PostgreSQL on IPv6's loopback") << u"postgresql+odbc://[::1]:5432"_s << true;
    QTest::newRow("PostgreSQL elsewhere") << u"postgresql://db.example"_s << false;
}

// Where the start-up warns of a connection without encryption: only towards another machine.
void DatabaseTest::serverOnThisMachine()
{
    QFETCH(QString, dataSource);
    QFETCH(bool, here);
    // The data source alone decides; no other keys are given.
    const platform::ConnectionTarget target =
        platform::resolveConnectionString(u"Data Source='"_s + dataSource + u"'"_s, QDir::tempPath());
    QCOMPARE(platform::onThisMachine(target), here);
}

// The embedded file is opened by its name whatever characters it holds (the name goes to SQLite as a URI, which
// keeps it from creating a file that went missing), and a file that is missing is not created.
void DatabaseTest::embeddedFileByAnyName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"plain.db"_s;
    QTest::newRow("Chinese and a blank") << u"澄岚 数据.db"_s;
    // "#", "%20", "?", "&" and "=" mean something in a URI; the name must reach the file as
    // written, with %20 not read as a blank.
    QTest::newRow("URI characters") << u"a#b%20c?d&e=f.db"_s;
}

void DatabaseTest::embeddedFileByAnyName()
{
    QFETCH(QString, name);
    testing::ProgramDir dir;
    dir.createDatabase();
    // Copies the fixture's database under the row's name.
    QVERIFY(QFile::copy(dir.file(u"test.db"_s), dir.file(name)));
    Database db(u"tst-any-name"_s);
    QString error;
    // Double quotes keep the name whole, blanks and all.
    QVERIFY2(db.open(u"Data Source=\""_s + name + u'"', dir.path(), &error), qPrintable(error));
    DbReader rows = db.read(u"SELECT COUNT(*) AS n FROM 员工档案"_s);
    QVERIFY2(rows.next() && rows.integer(u"n"_s).has_value(), qPrintable(rows.error()));
    db.close();

    // With the file gone, opening fails and does not create the file again.
    QVERIFY(QFile::remove(dir.file(name)));
    QVERIFY(!db.open(u"Data Source=\""_s + name + u'"', dir.path(), &error));
    QVERIFY(!QFile::exists(dir.file(name)));
}

// Rows read one by one from the driver (the embedded file here, ODBC on SQL Server): as many as the bound, and the
// statement ends with its message at the row past it; the next statement works.
void DatabaseTest::answersAreBounded()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    const auto db = testing::openDatabase(dir);
    // A recursive query yields the numbers 1 to count, one row each; the lambda returns how many
    // rows next() gave and leaves the reader's error after the last.
    const auto rowsOf = [&db](qsizetype count, QString* error) {
        platform::DbReader rows =
            db->read(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                     "SELECT x FROM c"_s,
                     {qlonglong(count)});
        qsizetype read = 0;
        while (rows.next())
            ++read;
        *error = rows.error();
        return read;
    };
    QString error;
    // Exactly kMaxAnswerRows rows are read, with no error.
    QCOMPARE(rowsOf(platform::kMaxAnswerRows, &error), platform::kMaxAnswerRows);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // One more row than the bound: reading stops at the bound and the error is
    // answerTooLargeMessage().
    QCOMPARE(rowsOf(platform::kMaxAnswerRows + 1, &error), platform::kMaxAnswerRows);
    QCOMPARE(error, platform::answerTooLargeMessage());
    // The connection answers the next statement normally.
    QCOMPARE(rowsOf(3, &error), 3);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// A statement that would run for minutes on the embedded database, cancelled from another thread: it ends at once,
// and the connection refuses what would come after it.
void DatabaseTest::cancelledFromAnotherThread()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    // Shared between this thread, which cancels, and the worker's Database.
    auto cancel = std::make_shared<platform::StatementCancel>();
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    QString error;
    QString laterError;
    // The worker creates, opens and uses its own Database, so the connection lives in that thread
    // only; it reports back through error, laterError and the two flags.
    std::thread worker([&] {
        Database db(uniqueName());
        db.setCancel(cancel);
        if (!db.open(dir.connectionString(), dir.path(), &error)) {
            done = true;
            return;
        }
        started = true;
        // Four billion recursive steps, far more than can finish while the test waits.
        DbReader rows = db.read(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000000000) "
                                "SELECT COUNT(*) AS n FROM c"_s);
        rows.next();
        error = rows.error();
        laterError = db.read(u"SELECT 1 AS n"_s).error();
        done = true;
    });
    // Joins the worker even when a check returns early, because destroying a std::thread that is
    // still joinable ends the program.
    const auto join = qScopeGuard([&worker] { worker.join(); });
    // Waits until the worker is about to read, or has failed to open.
    QTRY_VERIFY(started || done);
    QTest::qWait(100); // the statement is running
    // If the open failed or the read already ended, done is true and the error is printed.
    QVERIFY2(!done, qPrintable(error));
    // Cancelled from this thread while the worker's read runs.
    cancel->cancel();
    // The read must end within 10 s of the cancel.
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY2(error.startsWith(platform::kStatementCancelled), qPrintable(error));
    // Statements after the cancel are refused with the same message.
    QVERIFY2(laterError.startsWith(platform::kStatementCancelled), qPrintable(laterError));
}

QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"
