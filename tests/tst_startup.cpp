/*
 * Tests the launcher's start-up sequence against a program directory whose settings file and
 * database each test writes first. A Fixture wires a StartUp to a real connection object, a fake
 * message box, fake processes and two callbacks that count delegation setups and record exit
 * codes. Each test then calls onWindowActivated and checks the messages shown, the exits asked
 * for, whether the connection opened and whether finished() turned true.
 * windowRunsStartUpWhenShown drives the real MainWindow instead, and processMemoryProtected
 * changes the process for good, which is why it is declared last.
 */
#include "Fakes.h"
#include "TestSupport.h"
#include "codec/TextCodec.h"
#include "modules/widgets/TilePages.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "platform/WindowFinder.h"
#include "shell/MainWindow.h"
#include "startup/Connection.h"
#include "startup/Messages.h"
#include "startup/SettingsFile.h"
#include "startup/StartUp.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/prctl.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using platform::MessageBox;

namespace {

// recordLauncher both records this version in the table and turns it into the launcher file's
// time, so recording kStamp means the launcher is current and kStamp + 1 means a newer one is on
// offer.
constexpr qint32 kStamp = 31'300'000;
// Not written as content: failures() reads it as a request to make a directory named like the
// settings file.
const QByteArray kDirectory = "<directory>";

// One start-up against a program directory, with every outside thing faked.
struct Fixture {
    testing::ProgramDir dir;
    startup::Connection connection;
    platform::FakeMessageBox messages;
    platform::FakeProcesses processes;
    // Each exit code the start-up asks for, in order; empty means it never asked to exit.
    QList<int> exits;
    // Tests expect 1 once the connection is open, and 0 when the start-up stops before that.
    int delegationSetups = 0;
    // Declared last, so the members it refers to are already constructed (members initialise in
    // declaration order); the lambdas capture this to reach the counters.
    startup::StartUp startUp{startup::StartUpContext{
        connection,
        messages,
        processes,
        dir.path(),
        [this] { ++delegationSetups; },
        [this](int code) { exits << code; },
    }};

    // Texts in the order they were shown, so comparisons check both order and count.
    QStringList texts() const
    {
        QStringList result;
        for (const auto& shown : messages.shown)
            result << shown.text;
        return result;
    }

    // Inserts the launcher's row with the given version, file name and size, then stamps the
    // launcher file's time from kStamp; a failed insert returns early through QVERIFY without
    // touching the file.
    void recordLauncher(qint32 version)
    {
        auto db = testing::openDatabase(dir);
        QVERIFY(db->execute(u"Insert Into ApplicationUpdate配置版 (ApplicationName, Version, FtpFilename, FileSize) "
                            "Values ('澄岚MIS.EXE', ?, 'clmis-2.exe', 4096)"_s,
                            {version}));
        dir.touch(u"澄岚MIS.EXE"_s, testing::fileTimeOfStamp(kStamp));
    }
};

// The settings file's layout: three quoted fields ended by CRLF, the third being the settings text
// Base64-encoded and then passed through codec::加密.
QString payloadFile(const QString& settingsText)
{
    return u"\"a\",\"b\",\""_s + codec::加密(codec::Base64Encode(settingsText)) + u"\"\r\n"_s;
}

} // namespace

class TestStartUp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failures_data();
    void failures();
    void missingSettingsFileNamesItsPath();
    void readyForLogin();
    void organisationNameKeepsCaptionWhenMissing();
    void releaseKeyFromTheSettings();
    void statementTimeLimitFromTheSettings();
    void newerLauncher_data();
    void newerLauncher();
    void updaterCannotStart();
    void passwordEncryptionSetting();
    void superUserPasswordSetting_data();
    void superUserPasswordSetting();
    void logsTheLinesItDoesNotTake();
    void runsOnce();
    void windowRunsStartUpWhenShown();
    // Last: it cannot be undone for the rest of this test program.
    void processMemoryProtected();
};

// Each row gives the settings file's bytes, whether a database is created, the messages expected
// in order, and whether the connection ends open.
void TestStartUp::failures_data()
{
    QTest::addColumn<QByteArray>("file"); // kDirectory: a directory in the settings file's place
    QTest::addColumn<bool>("database");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("connected");

    const QString cannot = startup::text::kCannotConnect;
    const QString failed = startup::text::kConnectionFailed;
    const QString noServer = startup::text::kNoUpdateServer;
    const auto file = [](const QString& text) {
        return payloadFile(text).toLatin1();
    };
    const QString good = testing::ProgramDir::settingsText();

    // Only two fields: no payload to decode, so the connection fails.
    QTest::newRow("two fields") << QByteArray("\"a\",\"b\"\r\n") << true << QStringList{failed, cannot} << false;
    // The scrambled form of "gSA=", whose bytes 0x81 0x20 are no GBK character.
    QTest::newRow("damaged payload") << QByteArray("a,b,TSA=") << true
                                     << QStringList{u"解码错误5|内容不是有效的 GBK 文本"_s} << false;
    QTest::newRow("key without =") << file(u"服务器=test.db\r\n数据库\r\nHTTP=h\r\n"_s) << true
                                   << QStringList{failed, cannot} << false;
    // Missing, empty, 无, a lower-case key and LF-only line breaks all end the same way: no update
    // server is found, so the HTTP key must be spelt HTTP on a CRLF-ended line.
    QTest::newRow("HTTP missing") << file(u"服务器=test.db\r\n"_s) << true << QStringList{noServer, cannot} << false;
    QTest::newRow("HTTP empty") << file(u"服务器=test.db\r\nHTTP=\r\n"_s) << true << QStringList{noServer, cannot}
                                << false;
    QTest::newRow("HTTP 无") << file(u"服务器=test.db\r\nHTTP=无\r\n"_s) << true << QStringList{noServer, cannot}
                             << false;
    QTest::newRow("lower-case http") << file(u"服务器=test.db\r\nhttp=h\r\n"_s) << true << QStringList{noServer, cannot}
                                     << false;
    QTest::newRow("LF-separated lines") << file(QString(good).replace(u"\r\n"_s, u"\n"_s)) << true
                                        << QStringList{noServer, cannot} << false;
    // No database file is created for this row, as only the "not a database" tag writes one.
    QTest::newRow("no database") << file(good) << false << QStringList{failed, cannot} << false;
    QTest::newRow("no server line") << file(u"登录名=sa\r\n数据库=mis\r\nHTTP=h\r\n"_s) << true
                                    << QStringList{failed, cannot} << false;
    // The embedded file opens, but the first statement finds no database in it.
    QTest::newRow("not a database")
        << file(good) << false
        << QStringList{u"无法检查本程序的新版本。\n请稍后再试；如果问题仍然存在，请与系统管理员"
                       "联系。\n详细信息：file is not a database"_s}
        << true;
    QTest::newRow("settings file is a directory") << kDirectory << true << QStringList{failed, cannot} << false;
}

// Every row ends with exactly one exit of code 1 and finished() false; delegation is set up only
// where the connection opened.
void TestStartUp::failures()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, database);
    QFETCH(QStringList, messages);
    QFETCH(bool, connected);

    Fixture f;
    if (file == kDirectory)
        QVERIFY(QDir(f.dir.path()).mkdir(startup::kSettingsFileName));
    else
        f.dir.writeSettingsBytes(file);
    if (database) {
        f.dir.createDatabase();
    } else if (QByteArray(QTest::currentDataTag()) == "not a database") {
        QFile junk(f.dir.file(u"test.db"_s));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
    }

    f.startUp.onWindowActivated();
    QCOMPARE(f.texts(), messages);
    QCOMPARE(f.exits, QList<int>{1});
    QCOMPARE(f.connection.DbConnection.isOpen(), connected);
    QCOMPARE(f.delegationSetups, connected ? 1 : 0);
    QVERIFY(!f.startUp.finished());
}

// A database exists but no settings file is written, so the message must name the full path it
// looked for.
void TestStartUp::missingSettingsFileNamesItsPath()
{
    Fixture f;
    f.dir.createDatabase();
    f.startUp.onWindowActivated();
    const QString path = f.dir.file(u"注册信息.Ini"_s);
    QCOMPARE(f.texts(), (QStringList{u"找不到设置文件："_s + path, startup::text::kCannotConnect}));
    QCOMPARE(f.messages.shown.at(0).title, u"连接提示"_s);
    QCOMPARE(f.exits, QList<int>{1});
    QVERIFY(!f.connection.DbConnection.isOpen());
}

// The settings carry no organisation name, so 单位名称 keeps its value 编号或昵称.
void TestStartUp::organisationNameKeepsCaptionWhenMissing()
{
    Fixture f;
    f.dir.writeSettings(u"服务器=test.db\r\nHTTP=h\r\n"_s);
    f.dir.createDatabase();
    f.startUp.onWindowActivated();
    QVERIFY(f.startUp.finished());
    QCOMPARE(f.connection.单位名称, u"编号或昵称"_s);
}

// The update key goes from the settings to the downloads as it stands; without the key there is none.
void TestStartUp::releaseKeyFromTheSettings()
{
    // A null key appends no line and must leave nullopt; otherwise the value must arrive
    // unchanged.
    for (const QString& key : {QString(), u"q80rAQ"_s}) {
        Fixture f;
        f.dir.writeSettings(testing::ProgramDir::settingsText() + (key.isNull() ? QString() : u"更新公钥="_s + key));
        f.dir.createDatabase();
        f.startUp.onWindowActivated();
        QVERIFY(f.startUp.finished());
        QCOMPARE(f.connection.更新公钥, key.isNull() ? std::nullopt : std::optional<QString>(key));
    }
}

// 语句时限 holds for the window's connection (and so for the badge's, which takes the window's); an unusable one
// leaves the default. The connection string handed to the modules does not change with it.
void TestStartUp::statementTimeLimitFromTheSettings()
{
    // No line gives the default, 7 gives 7, and 0 gives 30, so that last case relies on the
    // default being 30. The "imeout" check matches both Timeout and timeout.
    for (const auto& [line, seconds] : {std::pair{QString(), platform::kDefaultStatementTimeoutSeconds},
                                        std::pair{u"语句时限=7\r\n"_s, 7}, std::pair{u"语句时限=0\r\n"_s, 30}}) {
        Fixture f;
        f.dir.writeSettings(testing::ProgramDir::settingsText() + line);
        f.dir.createDatabase();
        f.startUp.onWindowActivated();
        QVERIFY(f.startUp.finished());
        QCOMPARE(f.connection.DbConnection.statementTimeout(), seconds);
        QVERIFY(!f.connection.ConnectionString.contains(u"imeout"_s));
    }
}

void TestStartUp::readyForLogin()
{
    Fixture f;
    f.dir.writeSettings(testing::ProgramDir::settingsText());
    f.dir.createDatabase();
    // With no newer version there is no question, so nothing is shown and no exit is asked for.
    f.recordLauncher(kStamp); // recorded version equals the file's: current

    f.startUp.onWindowActivated();
    QCOMPARE(f.texts(), QStringList{});
    QVERIFY(f.exits.isEmpty());
    QVERIFY(f.startUp.finished());
    QVERIFY(f.connection.DbConnection.isOpen());
    QCOMPARE(f.delegationSetups, 1);
    QCOMPARE(f.connection.UpdateServerAddress, u"http://127.0.0.1:8765"_s);
    QCOMPARE(f.connection.单位名称, u"澄岚测试单位"_s);
    // Built from settingsText's values; with no SystemSetup row, password encryption stays off.
    QCOMPARE(f.connection.ConnectionString, u"Provider=SQLOLEDB.1;Password=secret;Persist Security Info=False;"
                                            "User ID=sa;Initial Catalog='澄岚MIS';Data Source='test.db'"_s);
    QVERIFY(!f.startUp.PasswordEncryptionOn());
}

void TestStartUp::newerLauncher_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("yes") << int(MessageBox::Yes) << true;
    QTest::newRow("no") << int(MessageBox::No) << false;
}

void TestStartUp::newerLauncher()
{
    QFETCH(int, answer);
    QFETCH(bool, handedOver);

    Fixture f;
    f.dir.writeSettings(testing::ProgramDir::settingsText());
    f.dir.createDatabase();
    // The recorded version is one above the file's stamp, so the start-up asks whether to update.
    f.recordLauncher(kStamp + 1);
    f.messages.queueAnswer(MessageBox::Answer(answer));

    f.startUp.onWindowActivated();
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown.at(0).text, u"发现有新版本的澄岚MIS"_s);
    QCOMPARE(f.messages.shown.at(0).buttons, MessageBox::YesNo);
    // The row's FtpFilename and FileSize joined by |.
    QCOMPARE(f.startUp.LauncherUpdateArgs(), u"clmis-2.exe|4096"_s);
    if (handedOver) {
        QCOMPARE(f.processes.started.size(), 1);
        QCOMPARE(f.processes.started.at(0).program, f.dir.file(u"DORezizu.exe"_s));
        // The updater gets those arguments followed by the update server address from the
        // settings.
        QCOMPARE(f.processes.started.at(0).argument, u"clmis-2.exe|4096|http://127.0.0.1:8765"_s);
        QCOMPARE(f.processes.started.at(0).workingDirectory, f.dir.path());
        // Handing over ends the launcher with 0 and leaves finished() false; declining lets the
        // start-up finish.
        QCOMPARE(f.exits, QList<int>{0});
        QVERIFY(!f.startUp.finished());
    } else {
        QVERIFY(f.processes.started.isEmpty());
        QVERIFY(f.exits.isEmpty());
        QVERIFY(f.startUp.finished());
    }
}

void TestStartUp::updaterCannotStart()
{
    Fixture f;
    f.dir.writeSettings(testing::ProgramDir::settingsText());
    f.dir.createDatabase();
    f.recordLauncher(kStamp + 1);
    f.messages.queueAnswer(MessageBox::Yes);
    // FakeProcesses fails the start with this reason, which the message must append to
    // kUpdaterFailed; the start-up then finishes without exiting.
    f.processes.failWith = u"没有那个文件或目录"_s;

    f.startUp.onWindowActivated();
    QCOMPARE(f.texts(),
             (QStringList{u"发现有新版本的澄岚MIS"_s, startup::text::kUpdaterFailed + u"没有那个文件或目录"_s}));
    QVERIFY(f.exits.isEmpty());
    QVERIFY(f.startUp.finished());
}

void TestStartUp::passwordEncryptionSetting()
{
    Fixture f;
    f.dir.writeSettings(testing::ProgramDir::settingsText());
    f.dir.createDatabase();
    {
        auto db = testing::openDatabase(f.dir);
        QVERIFY(db->execute(u"Insert Into SystemSetup (Code, Value) Values ('口令加密', '1')"_s));
    }
    f.startUp.onWindowActivated();
    QVERIFY(f.startUp.finished());
    QVERIFY(f.startUp.PasswordEncryptionOn());
}

void TestStartUp::superUserPasswordSetting_data()
{
    QTest::addColumn<QString>("line"); // added to the settings text
    QTest::addColumn<bool>("superUser");
    QTest::newRow("no key") << QString() << false;
    QTest::newRow("a hash") << testing::superUserSettingLine() << true;
    QTest::newRow("empty value") << u"超级用户口令=\r\n"_s << false;
    // Only the super-user is lost: the start-up goes on for everybody else.
    QTest::newRow("damaged value") << u"超级用户口令=JGFyZ29uMmlkJHY9MTk\r\n"_s << false;
}

void TestStartUp::superUserPasswordSetting()
{
    QFETCH(QString, line);
    QFETCH(bool, superUser);
    Fixture f;
    f.dir.writeSettings(testing::ProgramDir::settingsText() + line);
    f.dir.createDatabase();
    f.startUp.onWindowActivated();
    QVERIFY(f.startUp.finished());
    QCOMPARE(f.texts(), QStringList{});
    // A usable line yields a hash in the "$argon2id$" form; every other row must leave it empty.
    QCOMPARE(f.startUp.superUserPasswordHash().startsWith("$argon2id$"), superUser);
    if (!superUser)
        QVERIFY(f.startUp.superUserPasswordHash().isEmpty());
}

// A misspelt line is not silent: the log names each line the start-up ignores or cuts, by its key, never its value.
void TestStartUp::logsTheLinesItDoesNotTake()
{
    QTemporaryDir logDir;
    QVERIFY(logDir.isValid());
    platform::installLog({logDir.path(), u"launcher.log"_s, 1024 * 1024, 2, false});
    Fixture f;
    // The appended lines are, in order: blanks around the key, an empty line, a value with a
    // second "=", a key holding an escape character, and a line with no "=".
    f.dir.writeSettings(testing::ProgramDir::settingsText() + u"更新公钥 = q80rAQ\r\n"
                                                              u"\r\n"
                                                              u"密码=secret=tail-of-the-password\r\n"
                                                              u"备注\x1b[2J=机密备注\r\n"
                                                              u"孤零零的口令\r\n"_s);
    f.dir.createDatabase();
    f.startUp.onWindowActivated();
    // The log is removed before its file is read.
    platform::removeLog();
    QVERIFY(f.startUp.finished());
    // The key with blanks is no key: signed releases are off, as the log now says.
    QCOMPARE(f.connection.更新公钥, std::nullopt);

    QFile file(logDir.filePath(u"launcher.log"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // If the settings text ends in CRLF, splitting yields one extra empty piece; for example,
    // three lines give 4 pieces, and 4 is the number of the first appended line.
    const int first = testing::ProgramDir::settingsText().split(u"\r\n"_s).size();
    const QStringList expected{
        u"settings line %1 ignored: blanks around its key: \"更新公钥 \""_s.arg(first),
        u"settings line %1 - the value ends before its second \"=\" - key \"密码\""_s.arg(first + 2),
        u"settings line %1 ignored: no key of the launcher's: \"备注\\u001B[2J\""_s.arg(first + 3),
        u"settings line %1 ignored: no \"=\"\n"_s.arg(first + 4),
    };
    for (const QString& line : expected)
        QVERIFY2(log.contains(line), qPrintable(u"%1\nnot in:\n%2"_s.arg(line, log)));
    // No value may reach the log, not even the part after the second "=".
    for (const QString& value : {u"q80rAQ"_s, u"tail-of-the-password"_s, u"机密备注"_s, u"孤零零的口令"_s})
        QVERIFY2(!log.contains(value), qPrintable(value));
}

void TestStartUp::runsOnce()
{
    Fixture f;
    f.dir.writeSettings(testing::ProgramDir::settingsText());
    f.dir.createDatabase();
    f.recordLauncher(kStamp + 1);
    // Declining the update lets the first activation finish; later activations must show nothing
    // more and set up delegation no more.
    f.messages.queueAnswer(MessageBox::No);
    f.startUp.onWindowActivated();
    QVERIFY(f.startUp.finished());

    f.startUp.onWindowActivated();
    f.startUp.onWindowActivated();
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.delegationSetups, 1);
}

void TestStartUp::windowRunsStartUpWhenShown()
{
    testing::ProgramDir dir;
    dir.writeSettings(testing::ProgramDir::settingsText());
    dir.createDatabase();
    // After the window is built, this file no longer exists.
    dir.touch(u"Command.Dll"_s, testing::fileTimeOfStamp(kStamp));

    platform::FakeMessageBox messages;
    platform::FakeProcesses processes;
    QList<int> exits;
    platform::FakeWindowFinder windows;
    platform::HttpClient http;
    shell::MainWindow window({messages, processes, windows, http, dir.path(), [&exits](int code) {
                                  exits << code;
                              }});
    QVERIFY(!QFile::exists(dir.file(u"Command.Dll"_s)));
    QVERIFY(window.runningModules().isEmpty());

    // The spy exists before show(), so the signal cannot be missed.
    QSignalSpy finished(&window, &shell::MainWindow::startUpFinished);
    window.show();
    QVERIFY(finished.wait());
    QVERIFY(exits.isEmpty());
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(window.findChild<QLabel*>(u"Label3_6"_s)->text(), u"澄岚测试单位"_s);
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window.size(), QSize(911, 568));

    // Becoming active again later runs nothing more.
    window.activateWindow();
    // Gives a second activation time to run anything before the count is checked.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
}

void TestStartUp::processMemoryProtected()
{
    QString error;
    // Afterwards the process is not dumpable and both core limits are 0; a hard limit once lowered
    // cannot be raised again without privilege, so later tests run under these limits.
    QVERIFY2(platform::protectProcessMemory(&error), qPrintable(error));
    // Nobody of the same user may attach a tracer or read its memory through /proc, and no core file is written.
    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    rlimit core{};
    QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
    QCOMPARE(core.rlim_cur, rlim_t(0));
    QCOMPARE(core.rlim_max, rlim_t(0));
}

// The .moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestStartUp)
#include "tst_startup.moc"
