// clmis --support-report as the help desk runs it: without a display, on a program directory whose database, update
// server and release key each work or fail. Each part is judged on its own and the verdict names the parts that
// failed; nothing secret is ever printed. On the embedded file, and once more on the tests' PostgreSQL server
// through libpq and through psqlODBC, where the connection's encryption is what the server says.
#include "TestSupport.h"
#include "UpdateServer.h"
#include "startup/Messages.h"
#include "startup/SettingsFile.h"
#include "update/ReleaseSignature.h"
#include "update/VersionCheck.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
namespace report = startup::text::report;

namespace {

constexpr qint64 kVersion = 31'300'000;
// The two releases of the version table, and what the update server holds of them.
const update::ReleaseSubject kStaffRow{u"人力资源.EXE"_s, kVersion};
const update::ReleaseSubject kOfficeRow{u"行政办公.EXE"_s, kVersion};
const QString kStaffFile = u"rlzy.exe"_s;
const QString kOfficeFile = u"v3/xzbg.exe"_s;
const QByteArray kStaffProgram = QByteArray("人力资源 release ").repeated(40);
const QByteArray kOfficeProgram = QByteArray("行政办公 release ").repeated(50);

// A password of the update server's address: the report must drop it.
const QString kHttpPassword = u"Http-Pass-9921"_s;

QByteArray signatureOf(const QByteArray& content, const QByteArray& secretKey, const update::ReleaseSubject& subject)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"release"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the file to sign");
    file.close();
    QString error;
    const std::optional<QByteArray> signature = update::signReleaseFile(file.fileName(), subject, secretKey, &error);
    if (!signature)
        qFatal("cannot sign: %s", qPrintable(error));
    return *signature;
}

// A port on which nobody listens any more.
quint16 closedPort()
{
    UpdateServer gone;
    if (!gone.listen())
        qFatal("cannot listen on the loopback");
    return gone.port();
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// The launcher's report on dir, as a help desk asks for it: no display, no platform named. The test's own event loop
// runs meanwhile, so that its update server answers.
Run runReport(const testing::ProgramDir& dir, const QHash<QString, QString>& variables = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"PGSSLROOTCERT"_s})
        environment.remove(name);
    environment.insert(u"CLMIS_PROGRAM_DIR"_s, dir.path());
    environment.insert(u"XDG_STATE_HOME"_s, dir.file(u"state"_s));
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(90), &loop, &QEventLoop::quit);
    process.start(QStringLiteral(CLMIS_LAUNCHER_PROGRAM), {u"--support-report"_s});
    loop.exec();
    Run run;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        run.err = u"the report did not end\n"_s;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err += QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The report's last line: the verdict.
QString verdictOf(const Run& run)
{
    return run.out.trimmed().section(u'\n', -1);
}

QString expectedVerdict(const QStringList& failed)
{
    return failed.isEmpty() ? report::kVerdictOk
                            : report::kVerdictFailed.arg(failed.size()).arg(failed.join(report::kListSeparator));
}

// The settings' password: on a server the test server's own, on the embedded file one that only this test uses.
QString databasePassword()
{
    return testing::onServer() ? qEnvironmentVariable("CLMIS_TEST_PG_PASSWORD") : u"Geheim-Wort-4711"_s;
}

// The directory's settings text with its password, the update server's address and the extra lines given.
QString settingsText(const QString& http, const QString& extraLines)
{
    QString text = testing::ProgramDir::settingsText(http);
    if (!testing::onServer())
        text.replace(u"密码=secret\r\n"_s, u"密码="_s + databasePassword() + u"\r\n"_s);
    return text + extraLines;
}

} // namespace

class TestSupportReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void eachPartOnItsOwn_data();
    void eachPartOnItsOwn();
    void theDatabaseConnection_data();
    void theDatabaseConnection();

private:
    std::optional<update::ReleaseKeyPair> m_release;
    std::optional<update::ReleaseKeyPair> m_stranger;
};

void TestSupportReport::initTestCase()
{
    const QString unavailable = testing::serverUnavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    m_release = update::generateReleaseKey();
    m_stranger = update::generateReleaseKey();
    QVERIFY(m_release && m_stranger);
}

// A working program directory with one part broken at a time: the report judges each part by itself, says why the
// broken one failed, leaves unchecked what cannot be checked without it, names each release with what the launcher
// would do with it, ends with the log's last lines and the verdict, and exits 1 for any failure. No password, key
// or password hash shows anywhere in its output.
void TestSupportReport::eachPartOnItsOwn_data()
{
    QTest::addColumn<QString>("database");   // up, unreachable
    QTest::addColumn<QString>("server");     // up, down, a file missing
    QTest::addColumn<QString>("officeSig");  // what lies beside 行政办公's release: valid, other key
    QTest::addColumn<QString>("key");        // valid, none, malformed
    QTest::addColumn<bool>("settingsFile");  // false: none in the directory
    QTest::addColumn<QString>("display");    // DISPLAY, or none
    QTest::addColumn<int>("logLines");       // lines of an earlier run in the log
    QTest::addColumn<QStringList>("failed"); // the parts the verdict names
    QTest::addColumn<QStringList>("lines");  // what the report says besides

    const QString staff = report::kRelease.arg(kStaffRow.module).arg(kVersion).arg(kStaffFile);
    const QString office = report::kRelease.arg(kOfficeRow.module).arg(kVersion).arg(kOfficeFile);
    QTest::newRow("all well")
        << u"up"_s << u"up"_s << u"valid"_s << u"valid"_s << true << QString() << 60 << QStringList()
        << QStringList{report::kKeyWellFormed.arg(1),     report::kReleases.arg(2), staff + report::kReleaseAccepted,
                       office + report::kReleaseAccepted, report::kReadsDone,       report::kAnswered.arg(200)};
    QTest::newRow("no release key") << u"up"_s << u"up"_s << u"valid"_s << u"none"_s << true << QString() << 0
                                    << QStringList()
                                    << QStringList{report::kNoReleaseKey, report::kNoLog.section(u'%', 0, 0)};
    QTest::newRow("database unreachable")
        << u"unreachable"_s << u"up"_s << u"valid"_s << u"valid"_s << true << QString() << 0
        << QStringList{report::kDatabase}
        << QStringList{u"无法连接 PostgreSQL 数据库服务器"_s, report::kAskedForAddress.section(u"%1"_s, 1),
                       report::kNotCheckedDatabase, report::kResultNotChecked};
    QTest::newRow("update server down") << u"up"_s << u"down"_s << u"valid"_s << u"valid"_s << true << QString() << 0
                                        << QStringList{report::kUpdateServer}
                                        << QStringList{report::kNoAnswer, report::kNotCheckedServer};
    QTest::newRow("a release missing on the update server")
        << u"up"_s << u"a file missing"_s << u"valid"_s << u"valid"_s << true << QString() << 0
        << QStringList{report::kUpdateServer, report::kReleaseKey}
        << QStringList{report::kAnswered.arg(404), report::kFileMissing,
                       staff + report::kReleaseRefused + u"升级服务器上没有 人力资源.EXE 新版本的签名"_s,
                       office + report::kReleaseAccepted};
    QTest::newRow("a signature that does not verify")
        << u"up"_s << u"up"_s << u"other key"_s << u"valid"_s << true << QString() << 0
        << QStringList{report::kReleaseKey}
        << QStringList{staff + report::kReleaseAccepted,
                       office + report::kReleaseRefused + u"行政办公.EXE 新版本的签名不正确"_s};
    QTest::newRow("malformed release key")
        << u"up"_s << u"up"_s << u"valid"_s << u"malformed"_s << true << QString() << 0
        << QStringList{report::kReleaseKey} << QStringList{report::kKeyMalformed};
    QTest::newRow("a display where no X server answers")
        << u"up"_s << u"up"_s << u"valid"_s << u"valid"_s << true << u":4711"_s << 0 << QStringList{report::kDesktop}
        << QStringList{report::kXDisplay + u":4711"_s + report::kXSilent, report::kPlatformChosen};
    QTest::newRow("no settings file") << u"up"_s << u"up"_s << u"valid"_s << u"valid"_s << false << QString() << 0
                                      << QStringList{report::kSettings}
                                      << QStringList{u"找不到设置文件"_s, report::kNotCheckedSettings};
}

void TestSupportReport::eachPartOnItsOwn()
{
    QFETCH(QString, database);
    QFETCH(QString, server);
    QFETCH(QString, officeSig);
    QFETCH(QString, key);
    QFETCH(bool, settingsFile);
    QFETCH(QString, display);
    QFETCH(int, logLines);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, lines);

    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    dir.createDatabase(false);
    {
        const std::unique_ptr<platform::Database> db = testing::openDatabase(dir);
        QString error;
        // The launcher's own row is its updater's, which fetches no signature: it is no release of the report's.
        for (const auto& [row, file, size] : {std::tuple(kStaffRow, kStaffFile, kStaffProgram.size()),
                                              std::tuple(kOfficeRow, kOfficeFile, kOfficeProgram.size()),
                                              std::tuple(update::ReleaseSubject{update::kLauncherFileName, kVersion},
                                                         u"clmis_setup.exe"_s, qsizetype(4096))})
            QVERIFY2(db->execute(u"INSERT INTO ApplicationUpdate配置版 (ApplicationName, Version, Explain, "
                                 "FtpFilename, FileSize) VALUES (?, ?, ?, ?, ?)"_s,
                                 {row.module, row.version, u"新版本"_s, file, size}, &error),
                     qPrintable(error));
    }

    UpdateServer updates;
    QVERIFY(updates.listen());
    if (server != u"a file missing") {
        updates.serve(kStaffFile, {kStaffProgram});
        updates.serve(kStaffFile + update::kSignatureSuffix,
                      {signatureOf(kStaffProgram, m_release->secretKey, kStaffRow)});
    }
    updates.serve(kOfficeFile, {kOfficeProgram});
    updates.serve(
        kOfficeFile + update::kSignatureSuffix,
        {signatureOf(kOfficeProgram, (officeSig == u"valid" ? m_release : m_stranger)->secretKey, kOfficeRow)});
    const quint16 port = server == u"down" ? closedPort() : updates.port();
    const QString http = u"http://helpdesk:"_s + kHttpPassword + u"@127.0.0.1:"_s + QString::number(port);

    const QString keyText = update::encodeReleaseKey(m_release->publicKey);
    QString extra = testing::superUserSettingLine();
    if (key == u"valid")
        extra += u"更新公钥="_s + keyText + u"\r\n"_s;
    else if (key == u"malformed")
        extra += u"更新公钥=q80rAQ-no-key\r\n"_s;
    QString text = settingsText(http, extra);
    if (database == u"unreachable")
        text.replace(QRegularExpression(u"服务器=[^\r]*"_s),
                     u"服务器=postgresql://127.0.0.1:"_s + QString::number(closedPort()));
    if (settingsFile)
        dir.writeSettings(text);

    const QString logDir = dir.file(u"state/clmis"_s);
    if (logLines > 0) {
        QVERIFY(QDir().mkpath(logDir));
        QFile log(logDir + u"/launcher.log"_s);
        QVERIFY(log.open(QIODevice::WriteOnly));
        for (int i = 1; i <= logLines; ++i)
            log.write(u"2026-12-13T09:14:03.512 info clmis.login: line %1 of an earlier run\n"_s.arg(i).toUtf8());
    }

    const Run run = runReport(dir, display.isEmpty() ? QHash<QString, QString>()
                                                     : QHash<QString, QString>{{u"DISPLAY"_s, display}});
    QVERIFY2(run.exitCode == (failed.isEmpty() ? 0 : 1), qPrintable(run.out + run.err));
    QCOMPARE(verdictOf(run), expectedVerdict(failed));
    for (const QString& line : lines)
        QVERIFY2(run.out.contains(line), qPrintable(u"no “"_s + line + u"” in\n"_s + run.out));
    if (logLines > 0) {
        QVERIFY2(run.out.contains(u": line %1 of an earlier run\n"_s.arg(logLines)), qPrintable(run.out));
        QVERIFY2(run.out.contains(u": line %1 of an earlier run\n"_s.arg(logLines - 49)), qPrintable(run.out));
        QVERIFY2(!run.out.contains(u": line %1 of an earlier run\n"_s.arg(logLines - 50)), qPrintable(run.out));
    }
    // The report neither writes to the log nor leaves a download behind.
    QCOMPARE(QFile::exists(logDir + u"/launcher.log"_s), logLines > 0);
    QVERIFY(!QFile::exists(dir.file(u"Temp"_s)));

    const QString superUserLine = testing::superUserSettingLine();
    const QString superUserHash = superUserLine.mid(superUserLine.indexOf(u'=') + 1).trimmed();
    for (const QString& secret : {databasePassword(), kHttpPassword, keyText, superUserHash}) {
        QVERIFY2(!run.out.contains(secret), qPrintable(u"printed: "_s + secret));
        QVERIFY2(!run.err.contains(secret), qPrintable(u"printed on standard error: "_s + secret));
    }
    if (settingsFile) {
        QVERIFY2(run.out.contains(u"  密码="_s + startup::kMaskedValue + u'\n'), qPrintable(run.out));
        QVERIFY2(run.out.contains(u"  超级用户口令="_s + startup::kMaskedValue + u'\n'), qPrintable(run.out));
        QVERIFY2(run.out.contains(u"  HTTP=http://helpdesk@127.0.0.1:"_s), qPrintable(run.out));
        if (key != u"none")
            QVERIFY2(run.out.contains(u"  更新公钥="_s + startup::kMaskedValue + u'\n'), qPrintable(run.out));
    }
}

// What the driver tells of the connection: the server's version, and whether the connection is encrypted and the
// server's certificate checked. On the embedded file nothing crosses a network.
void TestSupportReport::theDatabaseConnection_data()
{
    QTest::addColumn<QString>("encryption"); // the settings' 加密连接, or none
    QTest::addColumn<QString>("authority");  // PGSSLROOTCERT
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("absent");
    if (!testing::onServer()) {
        QTest::newRow("embedded file") << QString() << QString()
                                       << QStringList{report::kServerVersion + u"3."_s, report::kLocalFile}
                                       << QStringList{report::kCertificateChecked};
        return;
    }
    const QString authority = qEnvironmentVariable("CLMIS_TEST_PG_CA");
    if (authority.isEmpty())
        QSKIP("the test server offers no encryption (no openssl to make its certificate)");
    // libpq encrypts when the server offers it, checking nothing; psqlODBC only when asked to.
    QTest::newRow("encryption not asked for")
        << QString() << QString()
        << (testing::testDatabase() == testing::TestDatabase::Postgres
                ? QStringList{report::kEncrypted.arg(u"（TLSv1"_s), report::kCertificateNotChecked}
                : QStringList{report::kNotEncrypted + u'\n'})
        << QStringList{report::kCertificateChecked};
    QTest::newRow("encrypted, the certificate checked")
        << u"是"_s << authority << QStringList{report::kEncrypted.arg(u"（TLSv1"_s), report::kCertificateChecked}
        << QStringList{report::kCertificateNotChecked};
    QTest::newRow("encrypted, the certificate taken on trust")
        << u"不验证证书"_s << QString()
        << QStringList{report::kEncrypted.arg(u"（TLSv1"_s), report::kCertificateNotChecked}
        << QStringList{report::kCertificateChecked};
}

void TestSupportReport::theDatabaseConnection()
{
    QFETCH(QString, encryption);
    QFETCH(QString, authority);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, absent);
    testing::ProgramDir dir;
    QVERIFY(dir.isValid());
    dir.createDatabase(false);
    UpdateServer updates;
    QVERIFY(updates.listen());
    dir.writeSettings(
        settingsText(updates.baseUrl(), encryption.isEmpty() ? QString() : u"加密连接="_s + encryption + u"\r\n"_s));
    const Run run = runReport(dir, authority.isEmpty() ? QHash<QString, QString>()
                                                       : QHash<QString, QString>{{u"PGSSLROOTCERT"_s, authority}});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(QRegularExpression(u"\n"_s + report::kServerVersion + u"[0-9]+\\.[0-9]"_s).match(run.out).hasMatch(),
             qPrintable(run.out));
    for (const QString& line : lines)
        QVERIFY2(run.out.contains(line), qPrintable(u"no “"_s + line + u"” in\n"_s + run.out));
    for (const QString& line : absent)
        QVERIFY2(!run.out.contains(line), qPrintable(u"“"_s + line + u"” in\n"_s + run.out));
}

QTEST_GUILESS_MAIN(TestSupportReport)
#include "tst_supportreport.moc"
