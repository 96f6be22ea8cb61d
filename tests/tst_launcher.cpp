// The installed launcher as a program: it reads none of the demo driver's variables (one of them would carry a
// password), its administrator's option --check-start-up reports a start-up that got through (and the log of the
// run begins with the version), and --version and --help answer without a display or a program directory.
#include "TestSupport.h"
#include "startup/BuildInfo.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray programBytes(const QString& path)
{
    QFile program(path);
    if (!program.open(QIODevice::ReadOnly))
        qFatal("cannot read %s: %s", qPrintable(path), qPrintable(program.errorString()));
    return program.readAll();
}

} // namespace

class LauncherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsNoDemoVariable_data();
    void readsNoDemoVariable();
    void checkStartUp_data();
    void checkStartUp();
    void aFailedCheckEnds_data();
    void aFailedCheckEnds();
    void versionAndHelp_data();
    void versionAndHelp();
};

void LauncherTest::readsNoDemoVariable_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::newRow("login") << QByteArray("CLMIS_DEMO_LOGIN");
    QTest::newRow("menu") << QByteArray("CLMIS_DEMO_MENU");
    QTest::newRow("screenshot") << QByteArray("CLMIS_SCREENSHOT");
    QTest::newRow("exit after the start-up") << QByteArray("CLMIS_EXIT_AFTER_STARTUP");
}

void LauncherTest::readsNoDemoVariable()
{
    QFETCH(QByteArray, variable);
    // The driver reads each of them, so the search finds a name where a program asks for it.
    QVERIFY(programBytes(QStringLiteral(CLMIS_DRIVER_PROGRAM)).contains(variable));
    QVERIFY2(!programBytes(QStringLiteral(CLMIS_LAUNCHER_PROGRAM)).contains(variable), variable.constData());
}

void LauncherTest::checkStartUp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{u"--check-start-up"_s};
    QTest::newRow("among arguments it ignores") << QStringList{u"-x"_s, u"--check-start-up"_s, u"注册信息.Ini"_s};
}

void LauncherTest::checkStartUp()
{
    QFETCH(QStringList, arguments);
    testing::ProgramDir dir;
    dir.writeSettings(testing::ProgramDir::settingsText());
    dir.createDatabase(true);

    // The driver's variables set as a demo script sets them: the launcher must go through its start-up and end
    // there all the same, without a login, without a picture, and without the driver's report.
    const QString screenshot = dir.file(u"screenshot.png"_s);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"CLMIS_PROGRAM_DIR"_s, dir.path());
    environment.insert(u"CLMIS_DEMO_LOGIN"_s, u"A003/Zhangw88"_s);
    environment.insert(u"CLMIS_DEMO_MENU"_s, u"2"_s);
    environment.insert(u"CLMIS_SCREENSHOT"_s, screenshot);
    environment.insert(u"CLMIS_EXIT_AFTER_STARTUP"_s, u"1"_s);
    const QString state = dir.file(u"state"_s);
    environment.insert(u"XDG_STATE_HOME"_s, state);

    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral(CLMIS_LAUNCHER_PROGRAM), arguments);
    QVERIFY2(launcher.waitForStarted(10000), qPrintable(launcher.errorString()));
    if (!launcher.waitForFinished(60000)) {
        launcher.kill();
        launcher.waitForFinished();
        QFAIL(qPrintable(u"the launcher did not end: "_s + QString::fromUtf8(launcher.readAllStandardError())));
    }
    const QByteArray errors = launcher.readAllStandardError();
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QVERIFY2(launcher.exitCode() == 0, errors.constData());
    QVERIFY2(errors.split('\n').contains("startup done"), errors.constData());
    QVERIFY2(!errors.contains("rss_kb"), errors.constData());
    QVERIFY(!QFile::exists(screenshot));

    QFile log(state + u"/clmis/launcher.log"_s);
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QByteArray firstLine = log.readLine();
    QVERIFY2(firstLine.contains(
                 QByteArray(QByteArray(" info clmis.startup: clmis ") + startup::buildVersion() + " (commit ")),
             firstLine.constData());
    QVERIFY2(firstLine.contains(QFile::encodeName(dir.path())), firstLine.constData());
}

// Without a display nobody can close a message: a check whose start-up fails says why on standard error and in the
// log, and ends with a non-zero status instead of waiting for ever.
void LauncherTest::aFailedCheckEnds_data()
{
    QTest::addColumn<QString>("settings"); // empty: no settings file
    QTest::addColumn<bool>("database");
    QTest::addColumn<QStringList>("reasons");
    const QString complete = testing::ProgramDir::settingsText();
    QTest::newRow("no HTTP") << QString(complete).replace(u"HTTP=http://127.0.0.1:8765\r\n"_s, QString()) << true
                             << QStringList{u"the key HTTP is missing"_s, u"没有设置升级服务器地址"_s};
    QTest::newRow("HTTP is 无") << QString(complete).replace(u"http://127.0.0.1:8765"_s, u"无"_s) << true
                                << QStringList{u"HTTP is 无"_s, u"没有设置升级服务器地址"_s};
    QTest::newRow("no settings file") << QString() << true << QStringList{u"注册信息.Ini"_s, u"无法连接数据库"_s};
    QTest::newRow("no database server") << u"HTTP=http://127.0.0.1:8765"_s << true
                                        << QStringList{u"数据库服务器（Data Source）"_s, u"数据库连接失败"_s};
    QTest::newRow("no database") << complete << false << QStringList{u"数据库连接失败"_s, u"无法连接数据库"_s};
}

void LauncherTest::aFailedCheckEnds()
{
    QFETCH(QString, settings);
    QFETCH(bool, database);
    QFETCH(QStringList, reasons);
    testing::ProgramDir dir;
    if (!settings.isEmpty())
        dir.writeSettings(settings);
    if (database)
        dir.createDatabase(true);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"CLMIS_PROGRAM_DIR"_s, dir.path());
    const QString state = dir.file(u"state"_s);
    environment.insert(u"XDG_STATE_HOME"_s, state);

    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral(CLMIS_LAUNCHER_PROGRAM), {u"--check-start-up"_s});
    QVERIFY2(launcher.waitForStarted(10000), qPrintable(launcher.errorString()));
    if (!launcher.waitForFinished(60000)) {
        launcher.kill();
        launcher.waitForFinished();
        QFAIL(qPrintable(u"the check did not end: "_s + QString::fromUtf8(launcher.readAllStandardError())));
    }
    const QString errors = QString::fromUtf8(launcher.readAllStandardError());
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QVERIFY2(launcher.exitCode() != 0, qPrintable(errors));
    QVERIFY2(!errors.contains(u"startup done"_s), qPrintable(errors));
    QFile log(state + u"/clmis/launcher.log"_s);
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QString logged = QString::fromUtf8(log.readAll());
    for (const QString& reason : reasons) {
        QVERIFY2(errors.contains(reason), qPrintable(errors));
        QVERIFY2(logged.contains(reason), qPrintable(logged));
    }
}

void LauncherTest::versionAndHelp_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");
    // The release's version: the project's and the number of commits, as the package carries it.
    const QString version = QString::fromLatin1(startup::buildVersion());
    QVERIFY(QRegularExpression(u"^0\\.1(\\.[0-9]+)?$"_s).match(version).hasMatch());
    QTest::newRow("version") << u"--version"_s << QStringList{u"clmis "_s + version + u" (commit "_s};
    QTest::newRow("help") << u"--help"_s
                          << QStringList{u"--check-start-up"_s,  u"--support-report"_s,  u"--version"_s,
                                         u"CLMIS_PROGRAM_DIR"_s, u"CLMIS_ODBC_DRIVER"_s, u"CLMIS_PG_ODBC_DRIVER"_s,
                                         u"FREETDSCONF"_s,       u"PGSSLROOTCERT"_s,     u"XDG_STATE_HOME"_s,
                                         u"XDG_RUNTIME_DIR"_s,   u"QT_LOGGING_RULES"_s,  u"DISPLAY"_s,
                                         u"QT_QPA_PLATFORM"_s};
    QTest::newRow("-h") << u"-h"_s << QStringList{u"Usage: clmis"_s};
}

void LauncherTest::versionAndHelp()
{
    QFETCH(QString, option);
    QFETCH(QStringList, expected);
    // Neither a display nor a program directory: an administrator asks from any terminal.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"QT_QPA_PLATFORM"_s);
    environment.insert(u"CLMIS_PROGRAM_DIR"_s, u"/nonexistent"_s);
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral(CLMIS_LAUNCHER_PROGRAM), {option});
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
    const QString out = QString::fromUtf8(launcher.readAllStandardOutput());
    for (const QString& text : expected)
        QVERIFY2(out.contains(text), qPrintable(out));
}

QTEST_GUILESS_MAIN(LauncherTest)
#include "tst_launcher.moc"
