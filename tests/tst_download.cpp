#include "UpdateServer.h"
#include "WindowFixture.h"
#include "codec/PasswordRules.h"
#include "kit/Widgets.h"
#include "modules/widgets/ModuleTile.h"
#include "platform/Http.h"
#include "platform/HttpBackend.h"
#include "platform/Log.h"
#include "platform/ProgramIdentity.h"
#include "update/Download.h"
#include "update/Messages.h"
#include "update/ReleaseSignature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <dlfcn.h>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;
using modules::ModuleTile;
using modules::TileState;
using update::DownloadOutcome;

namespace {

constexpr qint32 kStamp = 31'300'000;
constexpr qint64 kNoVersion = std::numeric_limits<qint64>::min();
const QByteArray kNewProgram = QByteArray("#!/bin/sh\necho new\n").leftJustified(4096, '#');
const QByteArray kOldProgram = "#!/bin/sh\necho old\n";
// What 行政办公's version row names: the release on the server is signed for it.
const update::ReleaseSubject kOfficeRow{u"行政办公.EXE"_s, kStamp + 1};
// kNewProgram signed the earlier way, as sign-release signed it before a signature named its module and version:
// the 64 bytes alone, over the file's digest alone, made with the secret key of this public key.
const QString kEarlierFormKey = u"pyiyBJetaYEQ7Nhp6+guG9kJVFwfRVeGd4/IiPQhAsw"_s;
const QByteArray kEarlierFormSignature =
    QByteArray::fromHex("a19cf62159d387182d52760432943e8ad889ed3fb79f3eac58c8529ebc818bbc"
                        "432364659b01192f8271e38c7a104e8af03db83e2db8e204891db103629ef004");

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

// A program directory with the old program of 行政办公, and a server for its new one.
struct DownloadFixture {
    testing::ProgramDir dir;
    UpdateServer server;
    platform::HttpClient http;
    QString address; // the update server's address; the fixture's server unless set
    std::optional<QString> releaseKey;
    update::DownloadTimeLimit timeLimit;
    std::optional<qint64> version = kOfficeRow.version; // the version row's Version

    DownloadFixture()
    {
        if (!server.listen())
            qFatal("no port for the update server");
        QFile old(dir.file(u"行政办公.EXE"_s));
        old.open(QIODevice::WriteOnly);
        old.write(kOldProgram);
        old.setPermissions(old.permissions() | QFileDevice::ExeOwner);
    }

    DownloadOutcome download(const QString& serverFile = u"xzbg.exe"_s, QString* error = nullptr,
                             qint64 size = kNewProgram.size())
    {
        update::ModuleDownloader downloader(http, dir.path(), address.isEmpty() ? server.baseUrl() : address);
        downloader.setReleaseKey(releaseKey);
        downloader.setTimeLimit(timeLimit);
        return downloader.DownloadModule({u"行政办公.EXE"_s, serverFile, size, kOfficeRow.module, version}, error);
    }

    QString temporary() const { return dir.file(u"Temp/行政办公.EXE"_s); }
    QString target() const { return dir.file(u"行政办公.EXE"_s); }

    // Nothing of a download that did not end well: the old program as it was, no file in Temp, nothing beside it.
    void checkOldProgramKept() const
    {
        QCOMPARE(contentOf(target()), kOldProgram);
        QVERIFY(QFileInfo(target()).permissions().testFlag(QFileDevice::ExeOwner));
        QCOMPARE(filesIn(dir.file(u"Temp"_s)), QStringList());
        QCOMPARE(filesIn(dir.path()), QStringList{u"行政办公.EXE"_s});
    }
};

// Bytes that look like a program's to every check, the same for a seed on every run.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The signature file of some bytes as the release for subject, made as the administrator makes it
// (clmis-settings sign-release).
QByteArray signatureOf(const QByteArray& content, const QByteArray& secretKey,
                       const update::ReleaseSubject& subject = kOfficeRow)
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

// Certificates for https made for the test run with openssl: an authority the test trusts, a server certificate
// it signed for 127.0.0.1, one it signed for another host, and one that signs itself.
struct TestCertificates {
    QTemporaryDir dir;
    QByteArray authority;
    QByteArray key; // the one private key of every server certificate
    QByteArray trusted;
    QByteArray otherHost;
    QByteArray selfSigned;
    QString error;

    TestCertificates()
    {
        const QString ecKey = u"ec:"_s + dir.filePath(u"p256.pem"_s);
        const QList<QStringList> steps{
            {u"ecparam"_s, u"-name"_s, u"prime256v1"_s, u"-out"_s, dir.filePath(u"p256.pem"_s)},
            {u"req"_s, u"-x509"_s, u"-newkey"_s, ecKey, u"-nodes"_s, u"-keyout"_s, dir.filePath(u"ca.key"_s), u"-out"_s,
             dir.filePath(u"ca.pem"_s), u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=clmis test authority"_s, u"-addext"_s,
             u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s, u"keyUsage=critical,keyCertSign,cRLSign"_s},
            {u"req"_s, u"-new"_s, u"-newkey"_s, ecKey, u"-nodes"_s, u"-keyout"_s, dir.filePath(u"server.key"_s),
             u"-out"_s, dir.filePath(u"server.csr"_s), u"-subj"_s, u"/CN=127.0.0.1"_s},
            {u"req"_s, u"-new"_s, u"-key"_s, dir.filePath(u"server.key"_s), u"-out"_s, dir.filePath(u"other.csr"_s),
             u"-subj"_s, u"/CN=updates.example.org"_s},
            {u"x509"_s, u"-req"_s, u"-in"_s, dir.filePath(u"server.csr"_s), u"-CA"_s, dir.filePath(u"ca.pem"_s),
             u"-CAkey"_s, dir.filePath(u"ca.key"_s), u"-CAcreateserial"_s, u"-days"_s, u"2"_s, u"-out"_s,
             dir.filePath(u"trusted.pem"_s), u"-extfile"_s, extensions(u"subjectAltName=IP:127.0.0.1"_s)},
            {u"x509"_s, u"-req"_s, u"-in"_s, dir.filePath(u"other.csr"_s), u"-CA"_s, dir.filePath(u"ca.pem"_s),
             u"-CAkey"_s, dir.filePath(u"ca.key"_s), u"-CAcreateserial"_s, u"-days"_s, u"2"_s, u"-out"_s,
             dir.filePath(u"other.pem"_s), u"-extfile"_s, extensions(u"subjectAltName=DNS:updates.example.org"_s)},
            {u"x509"_s, u"-req"_s, u"-in"_s, dir.filePath(u"server.csr"_s), u"-key"_s, dir.filePath(u"server.key"_s),
             u"-days"_s, u"2"_s, u"-out"_s, dir.filePath(u"self.pem"_s), u"-extfile"_s,
             extensions(u"subjectAltName=IP:127.0.0.1"_s)},
        };
        for (const QStringList& step : steps) {
            QProcess openssl;
            openssl.start(u"openssl"_s, step);
            if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
                openssl.exitCode() != 0) {
                error = u"openssl "_s + step.join(u' ') + u": "_s + openssl.errorString() + u' ' +
                        QString::fromLocal8Bit(openssl.readAllStandardError());
                return;
            }
        }
        authority = read(u"ca.pem"_s);
        key = read(u"server.key"_s);
        trusted = read(u"trusted.pem"_s);
        otherHost = read(u"other.pem"_s);
        selfSigned = read(u"self.pem"_s);
    }

    QString extensions(const QString& subjectAltName)
    {
        const QString path = dir.filePath(QString::number(qHash(subjectAltName)) + u".cnf"_s);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write((subjectAltName + u"\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"_s).toUtf8());
        return path;
    }

    QByteArray read(const QString& name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

class TestDownload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void attempts_data();
    void attempts();
    void serverDown();
    void serverFailures_data();
    void serverFailures();
    void silentServerTimesOut();
    void temporaryDirectory_data();
    void temporaryDirectory();
    void blanksAroundTheServerName();
    void requestsNameTheLauncherAndVersion();
    void serverPaths_data();
    void serverPaths();
    void transferBoundedBySize_data();
    void transferBoundedBySize();
    void releaseWithoutSize_data();
    void releaseWithoutSize();
    void tricklingServerIsGivenUp();
    void redirectRule_data();
    void redirectRule();
    void redirects_data();
    void redirects();
    void https_data();
    void https();
    void signedReleases_data();
    void signedReleases();
    void releaseBoundToItsRow_data();
    void releaseBoundToItsRow();
    void signatureCannotBeFetched();
    void largeSignedRelease_data();
    void largeSignedRelease();
    void receivedPiecesMayBeKept();
    void moduleCannotBeLoaded_data();
    void moduleCannotBeLoaded();
    void moduleServesItsOwnInterfaceOnly();
    void tileUpdatedThenStarted();
    void tileFailureWithOldProgram_data();
    void tileFailureWithOldProgram();
    void tileTransferErrorNamesStep2();
    void theLogTellsWhatHappenedWithoutAPassword();
    void tileOnThe41stPlace();
    void clickDownloadsForTheClickedTile();
    void tileServerFileInAFolder();
    void tileReleaseWithoutSize_data();
    void tileReleaseWithoutSize();
    void tileSignedRelease_data();
    void tileSignedRelease();
    void windowStaysLiveDuringDownload_data();
    void windowStaysLiveDuringDownload();
};

void TestDownload::attempts_data()
{
    QTest::addColumn<QList<QByteArray>>("responses");
    QTest::addColumn<int>("status"); // 0: as served
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("requests");

    const QByteArray shortByOne = kNewProgram.left(kNewProgram.size() - 1);
    const QByteArray longByOne = kNewProgram + '#';
    QTest::newRow("complete at once") << QList<QByteArray>{kNewProgram} << 0 << int(DownloadOutcome::Done) << 1;
    QTest::newRow("short, then complete")
        << QList<QByteArray>{shortByOne, kNewProgram} << 0 << int(DownloadOutcome::Done) << 2;
    QTest::newRow("complete at the fourth")
        << QList<QByteArray>{shortByOne, shortByOne, longByOne, kNewProgram} << 0 << int(DownloadOutcome::Done) << 4;
    QTest::newRow("one byte short four times")
        << QList<QByteArray>{shortByOne} << 0 << int(DownloadOutcome::Failed) << 4;
    QTest::newRow("an error page of the same length")
        << QList<QByteArray>{kNewProgram} << 404 << int(DownloadOutcome::Failed) << 4;
}

void TestDownload::attempts()
{
    QFETCH(QList<QByteArray>, responses);
    QFETCH(int, status);
    QFETCH(int, outcome);
    QFETCH(int, requests);

    DownloadFixture f;
    f.server.serve(u"xzbg.exe"_s, responses);
    if (status)
        f.server.setStatus(u"xzbg.exe"_s, status);
    QCOMPARE(int(f.download()), outcome);
    QCOMPARE(f.server.requests(u"xzbg.exe"_s), requests);
    if (outcome == int(DownloadOutcome::Done)) {
        QCOMPARE(contentOf(f.target()), kNewProgram);
        QVERIFY(QFileInfo(f.target()).permissions().testFlag(QFileDevice::ExeOwner));
        QCOMPARE(contentOf(f.temporary()), kNewProgram); // the copy stays in Temp
    } else {
        QCOMPARE(contentOf(f.target()), kOldProgram);
        QVERIFY(!QFile::exists(f.temporary()));
    }
    // Nothing half-written is left beside the programs.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden).filter(u".new"_s), QStringList());
}

void TestDownload::serverDown()
{
    DownloadFixture f;
    QString address;
    {
        UpdateServer gone; // a port that nobody listens on any more
        QVERIFY(gone.listen());
        address = gone.baseUrl();
    }
    update::ModuleDownloader downloader(f.http, f.dir.path(), address);
    QDir().mkpath(f.dir.file(u"Temp"_s));
    QFile leftOver(f.temporary());
    QVERIFY(leftOver.open(QIODevice::WriteOnly));
    leftOver.write("left over");
    leftOver.close();

    QString error;
    QCOMPARE(downloader.DownloadModule(
                 {u"行政办公.EXE"_s, u"xzbg.exe"_s, kNewProgram.size(), kOfficeRow.module, kOfficeRow.version}, &error),
             DownloadOutcome::TransferError);
    QVERIFY(!error.isEmpty());
    QCOMPARE(contentOf(f.target()), kOldProgram);
    QVERIFY(!QFile::exists(f.temporary()));
}

void TestDownload::silentServerTimesOut()
{
    DownloadFixture f;
    f.server.setSilent(true);
    f.http.setIdleTimeout(300);
    QCOMPARE(f.download(), DownloadOutcome::TransferError);
    QCOMPARE(contentOf(f.target()), kOldProgram);
}

// Each way an update server can fail: the old program stays as it was, and neither Temp nor the program directory
// keeps a file of the failed download.
void TestDownload::serverFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("requests");

    QTest::newRow("refused") << u"refused"_s << int(DownloadOutcome::TransferError) << 0;
    QTest::newRow("silent from the start") << u"silent"_s << int(DownloadOutcome::TransferError) << 1;
    QTest::newRow("closed in the middle") << u"close"_s << int(DownloadOutcome::Failed) << 4;
    QTest::newRow("reset in the middle") << u"reset"_s << int(DownloadOutcome::Failed) << 4;
    QTest::newRow("stalls beyond the time-out") << u"stall"_s << int(DownloadOutcome::Failed) << 4;
    QTest::newRow("longer than the version row says") << u"long"_s << int(DownloadOutcome::Failed) << 4;
    QTest::newRow("shorter than the version row says") << u"short"_s << int(DownloadOutcome::Failed) << 4;
    QTest::newRow("announces far more than the version row says")
        << u"lying length"_s << int(DownloadOutcome::Failed) << 4;
    QTest::newRow("a body without end") << u"endless"_s << int(DownloadOutcome::Failed) << 4;
    QTest::newRow("an empty body") << u"empty"_s << int(DownloadOutcome::Failed) << 4;
}

void TestDownload::serverFailures()
{
    using EarlyEnd = UpdateServer::EarlyEnd;
    QFETCH(QString, failure);
    QFETCH(int, outcome);
    QFETCH(int, requests);

    DownloadFixture f;
    f.http.setIdleTimeout(300);
    QString address = f.server.baseUrl();
    const qint64 half = kNewProgram.size() / 2;
    f.server.serve(u"xzbg.exe"_s, {kNewProgram});
    if (failure == u"refused") {
        UpdateServer gone; // a port that nobody listens on any more
        QVERIFY(gone.listen());
        address = gone.baseUrl();
    } else if (failure == u"silent") {
        f.server.setSilent(true);
    } else if (failure == u"close") {
        f.server.closeEarly(u"xzbg.exe"_s, half, EarlyEnd::Close);
    } else if (failure == u"reset") {
        f.server.closeEarly(u"xzbg.exe"_s, half, EarlyEnd::Reset);
    } else if (failure == u"stall") {
        f.server.closeEarly(u"xzbg.exe"_s, half, EarlyEnd::Stall);
    } else if (failure == u"long") {
        f.server.serve(u"xzbg.exe"_s, {kNewProgram + "trailing bytes"});
    } else if (failure == u"short") {
        f.server.serve(u"xzbg.exe"_s, {kNewProgram.left(half)});
    } else if (failure == u"lying length") {
        // The body stays open after the file's bytes, as if the rest were yet to come.
        f.server.announceLength(u"xzbg.exe"_s, qint64(1) << 40);
        f.server.closeEarly(u"xzbg.exe"_s, kNewProgram.size(), EarlyEnd::Stall);
    } else if (failure == u"endless") {
        f.server.serveEndless(u"xzbg.exe"_s);
    } else if (failure == u"empty") {
        f.server.serve(u"xzbg.exe"_s, {QByteArray()});
    }

    update::ModuleDownloader downloader(f.http, f.dir.path(), address);
    QString error;
    QCOMPARE(
        int(downloader.DownloadModule(
            {u"行政办公.EXE"_s, u"xzbg.exe"_s, kNewProgram.size(), kOfficeRow.module, kOfficeRow.version}, &error)),
        outcome);
    if (outcome == int(DownloadOutcome::TransferError))
        QVERIFY(!error.isEmpty());
    QCOMPARE(f.server.requests(u"xzbg.exe"_s), requests);
    QCOMPARE(contentOf(f.target()), kOldProgram);
    QCOMPARE(QDir(f.dir.file(u"Temp"_s)).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"行政办公.EXE"_s});
}

void TestDownload::temporaryDirectory_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("leftOver");
    QTest::newRow("missing Temp is created") << false << false;
    QTest::newRow("existing Temp is used") << true << false;
    QTest::newRow("a left-over file is replaced") << true << true;
}

void TestDownload::temporaryDirectory()
{
    QFETCH(bool, exists);
    QFETCH(bool, leftOver);
    DownloadFixture f;
    if (exists)
        QVERIFY(QDir().mkpath(f.dir.file(u"Temp"_s)));
    if (leftOver) {
        QFile old(f.temporary());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(10000, 'x')); // longer than the new file
    }
    f.server.serve(u"xzbg.exe"_s, {kNewProgram});
    QCOMPARE(f.download(), DownloadOutcome::Done);
    QCOMPARE(contentOf(f.temporary()), kNewProgram);
}

void TestDownload::blanksAroundTheServerName()
{
    DownloadFixture f;
    f.server.serve(u"xzbg.exe"_s, {kNewProgram});
    QCOMPARE(f.download(u"  xzbg.exe "_s), DownloadOutcome::Done);
    QCOMPARE(f.server.requests(u"xzbg.exe"_s), 1);
}

// Each request says which program and version asks, and the update server's log shows it: who still runs an old
// launcher can be told from it.
void TestDownload::requestsNameTheLauncherAndVersion()
{
    platform::setProgramIdentity(u"clmis"_s, u"9.8.7"_s);
    const auto anonymous = qScopeGuard([] { platform::setProgramIdentity(u"clmis"_s, QString()); });
    DownloadFixture f;
    QStringList logged;
    f.server.setRequestLog([&logged](const QString& line) { logged << line; });
    f.server.serve(u"xzbg.exe"_s, {kNewProgram});
    QCOMPARE(f.download(), DownloadOutcome::Done);
    QVERIFY(!logged.isEmpty());
    for (const QString& line : std::as_const(logged))
        QVERIFY2(line.startsWith(u"GET /"_s) && line.endsWith(u" \"clmis/9.8.7\""_s), qPrintable(line));
}

// A server file name is a path below the server's address, folders allowed; what would lead out of the server's
// tree or is no relative path is refused before anything is asked, with a message that names the version row. The
// local files stay flat: Temp/‹module›.EXE and ‹module›.EXE.
void TestDownload::serverPaths_data()
{
    QTest::addColumn<QString>("serverFile");
    QTest::addColumn<QString>("served"); // the path the server is asked for; empty: refused

    QTest::newRow("plain name") << u"xzbg.exe"_s << u"xzbg.exe"_s;
    QTest::newRow("in a folder") << u"v2/xzbg.exe"_s << u"v2/xzbg.exe"_s;
    QTest::newRow("Chinese folders, blanks around")
        << u" 发布/2026 春/行政办公.exe "_s << u"发布/2026 春/行政办公.exe"_s;
    QTest::newRow("#, ? and % belong to the name") << u"v2/a#1?%41.exe"_s << u"v2/a#1?%41.exe"_s;
    QTest::newRow("parent") << u"../xzbg.exe"_s << QString();
    QTest::newRow("parent inside") << u"v2/../../xzbg.exe"_s << QString();
    QTest::newRow("absolute") << u"/srv/xzbg.exe"_s << QString();
    QTest::newRow("scheme") << u"http://example.org/xzbg.exe"_s << QString();
    QTest::newRow("drive") << u"C:/xzbg.exe"_s << QString();
    QTest::newRow("backslash") << u"v2\\xzbg.exe"_s << QString();
    QTest::newRow("a folder, no file") << u"v2/"_s << QString();
    QTest::newRow("control character") << u"v2/x\nzbg.exe"_s << QString();
    QTest::newRow("empty") << u"  "_s << QString();
}

void TestDownload::serverPaths()
{
    QFETCH(QString, serverFile);
    QFETCH(QString, served);

    DownloadFixture f;
    if (!served.isEmpty())
        f.server.serve(served, {kNewProgram});
    QString error;
    const DownloadOutcome outcome = f.download(serverFile, &error);
    if (served.isEmpty()) {
        QCOMPARE(outcome, DownloadOutcome::Refused);
        QCOMPARE(error, update::text::kBadServerName.arg(u"行政办公.EXE"_s, serverFile));
        QCOMPARE(f.server.allRequests(), 0);
        QCOMPARE(contentOf(f.target()), kOldProgram);
        return;
    }
    QCOMPARE(outcome, DownloadOutcome::Done);
    QCOMPARE(f.server.requests(served), 1);
    QCOMPARE(contentOf(f.target()), kNewProgram);
    QCOMPARE(filesIn(f.dir.file(u"Temp"_s)), QStringList{u"行政办公.EXE"_s});
}

// The transfer stops as soon as more bytes come than the bound allows; an announced length above it fails before a
// byte is written.
void TestDownload::transferBoundedBySize_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<qint64>("written");

    const qint64 bound = kNewProgram.size();
    QTest::newRow("the bound exactly") << u"whole"_s << int(platform::HttpFetch::Complete) << bound;
    QTest::newRow("one byte over") << u"one more"_s << int(platform::HttpFetch::TooLarge) << qint64(0);
    QTest::newRow("announces a terabyte") << u"lying length"_s << int(platform::HttpFetch::TooLarge) << qint64(0);
    QTest::newRow("no length, no end") << u"endless"_s << int(platform::HttpFetch::TooLarge) << qint64(-1);
}

void TestDownload::transferBoundedBySize()
{
    QFETCH(QString, answer);
    QFETCH(int, outcome);
    QFETCH(qint64, written); // -1: anything up to the bound

    DownloadFixture f;
    f.server.serve(u"xzbg.exe"_s, {answer == u"one more" ? kNewProgram + 'x' : kNewProgram});
    if (answer == u"lying length")
        f.server.announceLength(u"xzbg.exe"_s, qint64(1) << 40);
    else if (answer == u"endless")
        f.server.serveEndless(u"xzbg.exe"_s);

    qint64 seen = 0;
    platform::HttpRequest request;
    request.url = QUrl(f.server.baseUrl() + u"/xzbg.exe"_s);
    request.maxBytes = kNewProgram.size();
    request.received = [&seen](const QByteArray& piece) {
        seen += piece.size();
    };
    const QString path = f.dir.file(u"fetched"_s);
    const platform::HttpFetch fetch = f.http.fetchToFile(request, path);
    QCOMPARE(int(fetch.outcome), outcome);
    QCOMPARE(fetch.written, QFileInfo(path).size());
    QCOMPARE(seen, fetch.written);
    if (written >= 0)
        QCOMPARE(fetch.written, written);
    QVERIFY(fetch.written <= kNewProgram.size());
}

// A release recorded without a usable size fails at once, whatever the server would send, and says which size is
// missing: an empty answer would otherwise match a size of 0 and replace the program with an empty file.
void TestDownload::releaseWithoutSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("null (read as 0)") << qint64(0);
    QTest::newRow("negative") << qint64(-4096);
}

void TestDownload::releaseWithoutSize()
{
    QFETCH(qint64, size);
    DownloadFixture f;
    f.server.serve(u"xzbg.exe"_s, {QByteArray()});
    QString error;
    QCOMPARE(f.download(u"xzbg.exe"_s, &error, size), DownloadOutcome::Refused);
    QCOMPARE(error, update::text::kMissingSize.arg(u"行政办公.EXE"_s));
    QCOMPARE(f.server.allRequests(), 0);
    f.checkOldProgramKept();
}

// A server that sends a byte now and then never falls silent for the idle time-out; the download's time limit
// gives it up, and does not start it again.
void TestDownload::tricklingServerIsGivenUp()
{
    DownloadFixture f;
    f.server.serve(u"xzbg.exe"_s, {kNewProgram});
    f.server.trickle(u"xzbg.exe"_s, 20);
    f.timeLimit = {std::chrono::seconds(1), 1024 * 1024};
    QString error;
    QCOMPARE(f.download(u"xzbg.exe"_s, &error), DownloadOutcome::Refused);
    QCOMPARE(error, update::text::kTimeLimit.arg(1));
    QCOMPARE(f.server.requests(u"xzbg.exe"_s), 1);
    f.checkOldProgramKept();
}

void TestDownload::redirectRule_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("same server") << u"http://updates:8080/a"_s << u"http://updates:8080/b/c"_s << true;
    QTest::newRow("default port written out") << u"https://updates/a"_s << u"https://updates:443/b"_s << true;
    QTest::newRow("host name in other case") << u"http://updates/a"_s << u"http://UPDATES/b"_s << true;
    QTest::newRow("http to https") << u"http://updates:8080/a"_s << u"https://updates:8443/a"_s << true;
    QTest::newRow("https to http") << u"https://updates/a"_s << u"http://updates/a"_s << false;
    QTest::newRow("other port") << u"http://updates:8080/a"_s << u"http://updates:8081/a"_s << false;
    QTest::newRow("other host") << u"http://updates/a"_s << u"http://updates.example.org/a"_s << false;
    QTest::newRow("http to https on another host") << u"http://updates/a"_s << u"https://mirror/a"_s << false;
    QTest::newRow("other scheme") << u"http://updates/a"_s << u"ftp://updates/a"_s << false;
}

void TestDownload::redirectRule()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, allowed);
    QCOMPARE(platform::isRedirectAllowed(QUrl(from), QUrl(to)), allowed);
}

// A redirect is followed only to the same server; one elsewhere ends the download at once with a message that says
// where the server sent it, and nobody there is asked.
void TestDownload::redirects_data()
{
    QTest::addColumn<QString>("location"); // <base>: the server's own address, <other>: a second server's
    QTest::addColumn<bool>("followed");

    QTest::newRow("same server") << u"<base>/v2/xzbg.exe"_s << true;
    QTest::newRow("same server, relative") << u"/v2/xzbg.exe"_s << true;
    QTest::newRow("other port") << u"<other>/v2/xzbg.exe"_s << false;
    QTest::newRow("other host name") << u"http://localhost:<port>/v2/xzbg.exe"_s << false;
}

void TestDownload::redirects()
{
    QFETCH(QString, location);
    QFETCH(bool, followed);

    DownloadFixture f;
    UpdateServer other;
    QVERIFY(other.listen());
    for (UpdateServer* server : {&f.server, &other})
        server->serve(u"v2/xzbg.exe"_s, {kNewProgram});
    location.replace(u"<base>"_s, f.server.baseUrl())
        .replace(u"<other>"_s, other.baseUrl())
        .replace(u"<port>"_s, QString::number(f.server.port()));
    f.server.redirect(u"xzbg.exe"_s, location);

    QString error;
    const DownloadOutcome outcome = f.download(u"xzbg.exe"_s, &error);
    QCOMPARE(f.server.requests(u"xzbg.exe"_s), 1);
    QCOMPARE(f.server.requests(u"v2/xzbg.exe"_s) + other.requests(u"v2/xzbg.exe"_s), followed ? 1 : 0);
    if (followed) {
        QCOMPARE(outcome, DownloadOutcome::Done);
        QCOMPARE(contentOf(f.target()), kNewProgram);
        return;
    }
    QCOMPARE(outcome, DownloadOutcome::Refused);
    QCOMPARE(error, update::text::kRedirectRefused.arg(location));
    f.checkOldProgramKept();
}

// https checks the server's certificate against the trust store (here: the system's and the test's authority); a
// certificate that does not prove the server's name is refused before a request is sent. A redirect may go from
// http to https on the same host, never back.
void TestDownload::https_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("route"); // https, http→https, https→http
    QTest::addColumn<bool>("done");

    QTest::newRow("certificate of a trusted authority") << u"trusted"_s << u"https"_s << true;
    QTest::newRow("certificate for another host") << u"other host"_s << u"https"_s << false;
    QTest::newRow("certificate that signs itself") << u"self-signed"_s << u"https"_s << false;
    QTest::newRow("http redirected to https") << u"trusted"_s << u"http→https"_s << true;
    QTest::newRow("https redirected to http") << u"trusted"_s << u"https→http"_s << false;
}

void TestDownload::https()
{
    QFETCH(QString, certificate);
    QFETCH(QString, route);
    QFETCH(bool, done);

    static const TestCertificates certificates;
    QVERIFY2(certificates.error.isEmpty(), qPrintable(certificates.error));
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    const auto restore = qScopeGuard([&system] { QSslConfiguration::setDefaultConfiguration(system); });
    QSslConfiguration trusting = system;
    trusting.addCaCertificates(QSslCertificate::fromData(certificates.authority));
    QSslConfiguration::setDefaultConfiguration(trusting);

    DownloadFixture f; // its server speaks http
    UpdateServer secure;
    const QByteArray& pem = certificate == u"trusted"      ? certificates.trusted
                            : certificate == u"other host" ? certificates.otherHost
                                                           : certificates.selfSigned;
    QString error;
    QVERIFY2(secure.useTls(pem, certificates.key, &error), qPrintable(error));
    QVERIFY(secure.listen());
    secure.serve(u"xzbg.exe"_s, {kNewProgram});
    f.server.serve(u"xzbg.exe"_s, {kNewProgram});
    f.address = secure.baseUrl();
    if (route == u"http→https") {
        f.server.redirect(u"xzbg.exe"_s, secure.baseUrl() + u"/xzbg.exe"_s);
        f.address = f.server.baseUrl();
    } else if (route == u"https→http") {
        secure.redirect(u"xzbg.exe"_s, f.server.baseUrl() + u"/xzbg.exe"_s);
    }

    const DownloadOutcome outcome = f.download(u"xzbg.exe"_s, &error);
    if (done) {
        QCOMPARE(outcome, DownloadOutcome::Done);
        QCOMPARE(secure.requests(u"xzbg.exe"_s), 1);
        QCOMPARE(contentOf(f.target()), kNewProgram);
        return;
    }
    QCOMPARE(outcome, DownloadOutcome::Refused);
    if (route == u"https") {
        QVERIFY2(error.startsWith(update::text::kUntrustedServer.section(u'%', 0, 0)), qPrintable(error));
        QCOMPARE(secure.requests(u"xzbg.exe"_s), 0);
    } else {
        QCOMPARE(error, update::text::kRedirectRefused.arg(f.server.baseUrl() + u"/xzbg.exe"_s));
        QCOMPARE(f.server.requests(u"xzbg.exe"_s), 0);
    }
    f.checkOldProgramKept();
}

// With a release key, the file must come with its signature from the same server and match it before it replaces
// anything; without one, the server is not asked for a signature at all.
void TestDownload::signedReleases_data()
{
    QTest::addColumn<QString>("signature"); // what lies beside the file on the server
    QTest::addColumn<QString>("key");       // the settings' 更新公钥: release, broken, none
    QTest::addColumn<QString>("message");   // empty: Done
    QTest::addColumn<int>("fileRequests");

    const QString bad = update::text::kBadSignature.arg(u"行政办公.EXE"_s);
    QTest::newRow("valid signature") << u"valid"_s << u"release"_s << QString() << 1;
    QTest::newRow("no signature on the server")
        << u"none"_s << u"release"_s << update::text::kMissingSignature.arg(u"行政办公.EXE"_s) << 0;
    QTest::newRow("signature of another file") << u"other file"_s << u"release"_s << bad << 1;
    QTest::newRow("signature by another key") << u"other key"_s << u"release"_s << bad << 1;
    QTest::newRow("signature cut short") << u"short"_s << u"release"_s << bad << 0;
    QTest::newRow("signature too long") << u"long"_s << u"release"_s << bad << 0;
    QTest::newRow("names a module longer than it holds") << u"lying length"_s << u"release"_s << bad << 0;
    QTest::newRow("names a module in bytes that are no UTF-8") << u"not UTF-8"_s << u"release"_s << bad << 0;
    QTest::newRow("a key that is no key") << u"valid"_s << u"broken"_s << update::text::kBadReleaseKey << 0;
    QTest::newRow("no key: as ever") << u"none"_s << u"none"_s << QString() << 1;
    // While the key changes, the settings carry two, and a release signed with either is taken.
    QTest::newRow("two keys, signed with the second") << u"valid"_s << u"another, release"_s << QString() << 1;
    QTest::newRow("two keys, signed with the first") << u"valid"_s << u"release,another"_s << QString() << 1;
    QTest::newRow("two keys, signed with neither") << u"other key"_s << u"release,release"_s << bad << 1;
    QTest::newRow("three keys") << u"valid"_s << u"release,another,release"_s << update::text::kBadReleaseKey << 0;
    QTest::newRow("a key and no key") << u"valid"_s << u"release,broken"_s << update::text::kBadReleaseKey << 0;
}

void TestDownload::signedReleases()
{
    QFETCH(QString, signature);
    QFETCH(QString, key);
    QFETCH(QString, message);
    QFETCH(int, fileRequests);

    const std::optional<update::ReleaseKeyPair> release = update::generateReleaseKey();
    const std::optional<update::ReleaseKeyPair> stranger = update::generateReleaseKey();
    QVERIFY(release && stranger);
    const QByteArray valid = signatureOf(kNewProgram, release->secretKey);
    // The module's name follows the form's line and its 4-byte length.
    const qsizetype nameAt = qsizetype(sizeof update::kReleaseSignatureForm - 1) + 4;
    QByteArray lyingLength = valid;
    lyingLength[nameAt - 1] = char(lyingLength.at(nameAt - 1) + 1);
    QByteArray notUtf8 = valid;
    notUtf8[nameAt] = char(0xff);
    const QMap<QString, QByteArray> signatures{
        {u"valid"_s, valid},
        {u"other file"_s, signatureOf(kOldProgram, release->secretKey)},
        {u"other key"_s, signatureOf(kNewProgram, stranger->secretKey)},
        {u"short"_s, valid.left(valid.size() - 1)},
        {u"long"_s, valid + valid},
        {u"lying length"_s, lyingLength},
        {u"not UTF-8"_s, notUtf8},
    };

    DownloadFixture f;
    f.server.serve(u"v2/xzbg.exe"_s, {kNewProgram});
    if (signatures.contains(signature))
        f.server.serve(u"v2/xzbg.exe.sig"_s, {signatures.value(signature)});
    const std::optional<update::ReleaseKeyPair> another = update::generateReleaseKey();
    QVERIFY(another);
    // The key column's names, comma for comma, as the settings value.
    const QMap<QString, QString> keys{{u"release"_s, update::encodeReleaseKey(release->publicKey)},
                                      {u"another"_s, update::encodeReleaseKey(another->publicKey)},
                                      {u"broken"_s, u"bm90IGEga2V5"_s}};
    if (key != u"none") {
        QStringList value;
        for (QString part : key.split(u','))
            value << part.replace(part.trimmed(), keys.value(part.trimmed())); // blanks around a key stay
        f.releaseKey = value.join(u',');
    }
    const bool keyUsable = update::decodeReleaseKeys(f.releaseKey.value_or(QString())).has_value();

    QString error;
    const DownloadOutcome outcome = f.download(u"v2/xzbg.exe"_s, &error);
    QCOMPARE(f.server.requests(u"v2/xzbg.exe"_s), fileRequests);
    QCOMPARE(f.server.requests(u"v2/xzbg.exe.sig"_s), keyUsable ? 1 : 0);
    if (message.isEmpty()) {
        QCOMPARE(outcome, DownloadOutcome::Done);
        QCOMPARE(contentOf(f.target()), kNewProgram);
        return;
    }
    QCOMPARE(outcome, DownloadOutcome::Refused);
    if (signature == u"none")
        message = message.arg(f.server.baseUrl() + u"/v2/xzbg.exe.sig"_s);
    QCOMPARE(error, message);
    f.checkOldProgramKept();
}

// A signature names the module and the version it was made for, and the launcher installs a release only for the
// version row that names both: the release of another module, or an earlier release of this one, passes no more
// than a forged one, though the organisation signed it. Each is refused before the file is asked for; so is a
// signature of the earlier form, which names neither, and a row that has no Version to check against.
void TestDownload::releaseBoundToItsRow_data()
{
    QTest::addColumn<QByteArray>("served");    // under the row's FtpFilename; the row's FileSize is its size
    QTest::addColumn<QByteArray>("signature"); // beside it
    QTest::addColumn<QString>("key");          // the settings' 更新公钥
    QTest::addColumn<qint64>("rowVersion");    // kNoVersion: the row has none
    QTest::addColumn<QString>("message");      // empty: Done
    QTest::addColumn<int>("signatureRequests");
    QTest::addColumn<int>("fileRequests");

    const std::optional<update::ReleaseKeyPair> release = update::generateReleaseKey();
    QVERIFY(release);
    const QString key = update::encodeReleaseKey(release->publicKey);
    const QByteArray staffRelease = QByteArray("#!/bin/sh\necho 人力资源 v2\n").leftJustified(3000, '#');
    const QByteArray releaseBefore = QByteArray("#!/bin/sh\necho 行政办公 v1\n").leftJustified(4096, '#');
    const QString office = kOfficeRow.module;
    const qint64 version = kOfficeRow.version;

    QTest::newRow("the row's own release")
        << kNewProgram << signatureOf(kNewProgram, release->secretKey) << key << version << QString() << 1 << 1;
    QTest::newRow("another module's release and signature, under this one's file name and size")
        << staffRelease << signatureOf(staffRelease, release->secretKey, {u"人力资源.EXE"_s, version}) << key << version
        << update::text::kSignedForOtherModule.arg(office, u"人力资源.EXE"_s, QString::number(version), office) << 1
        << 0;
    QTest::newRow("the release before, signed for its version, where the row names the next")
        << releaseBefore << signatureOf(releaseBefore, release->secretKey, {office, version - 1}) << key << version
        << update::text::kSignedForOtherVersion.arg(office, QString::number(version - 1), QString::number(version)) << 1
        << 0;
    QTest::newRow("signed for a later version than the row names")
        << kNewProgram << signatureOf(kNewProgram, release->secretKey, {office, version + 1}) << key << version
        << update::text::kSignedForOtherVersion.arg(office, QString::number(version + 1), QString::number(version)) << 1
        << 0;
    // ApplicationName as the row spells it: the database may find a row for a name in another case, a signature
    // does not.
    QTest::newRow("signed for the module's name in another case")
        << kNewProgram << signatureOf(kNewProgram, release->secretKey, {u"行政办公.exe"_s, version}) << key << version
        << update::text::kSignedForOtherModule.arg(office, u"行政办公.exe"_s, QString::number(version), office) << 1
        << 0;
    QTest::newRow("signed the earlier way, valid for the file")
        << kNewProgram << kEarlierFormSignature << kEarlierFormKey << version
        << update::text::kEarlierSignature.arg(office) << 1 << 0;
    QTest::newRow("a row without a Version") << kNewProgram << signatureOf(kNewProgram, release->secretKey) << key
                                             << kNoVersion << update::text::kMissingVersion.arg(office) << 0 << 0;
}

void TestDownload::releaseBoundToItsRow()
{
    QFETCH(QByteArray, served);
    QFETCH(QByteArray, signature);
    QFETCH(QString, key);
    QFETCH(qint64, rowVersion);
    QFETCH(QString, message);
    QFETCH(int, signatureRequests);
    QFETCH(int, fileRequests);

    DownloadFixture f;
    f.releaseKey = key;
    f.version = rowVersion == kNoVersion ? std::nullopt : std::optional<qint64>(rowVersion);
    f.server.serve(u"v2/xzbg.exe"_s, {served});
    f.server.serve(u"v2/xzbg.exe.sig"_s, {signature});

    QString error;
    const DownloadOutcome outcome = f.download(u"v2/xzbg.exe"_s, &error, served.size());
    QCOMPARE(f.server.requests(u"v2/xzbg.exe.sig"_s), signatureRequests);
    QCOMPARE(f.server.requests(u"v2/xzbg.exe"_s), fileRequests);
    if (message.isEmpty()) {
        QCOMPARE(outcome, DownloadOutcome::Done);
        QCOMPARE(contentOf(f.target()), served);
        return;
    }
    QCOMPARE(outcome, DownloadOutcome::Refused);
    QCOMPARE(error, message);
    f.checkOldProgramKept();
}

// A server that fails every request for the signature: the download ends after its attempts without asking for the
// file, and says that the signature could not be fetched, with the server's last answer.
void TestDownload::signatureCannotBeFetched()
{
    const std::optional<update::ReleaseKeyPair> release = update::generateReleaseKey();
    QVERIFY(release);
    DownloadFixture f;
    f.releaseKey = update::encodeReleaseKey(release->publicKey);
    f.server.serve(u"xzbg.exe"_s, {kNewProgram});
    f.server.serve(u"xzbg.exe.sig"_s, {signatureOf(kNewProgram, release->secretKey)});
    f.server.setStatus(u"xzbg.exe.sig"_s, 500);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^download of 行政办公.EXE failed: the signature could not be fetched in "
                                            u"4 attempts, the last answer: status 500, HTTP 500 after"_s));
    QString error;
    QCOMPARE(f.download(u"xzbg.exe"_s, &error), DownloadOutcome::Failed);
    QCOMPARE(error, update::text::kSignatureUnavailable.arg(u"行政办公.EXE"_s, u"HTTP 500"_s).arg(4));
    QCOMPARE(f.server.requests(u"xzbg.exe.sig"_s), update::kDownloadAttempts);
    QCOMPARE(f.server.requests(u"xzbg.exe"_s), 0);
    f.checkOldProgramKept();
}

// A release of several megabytes comes in many pieces, more than the check holds in its queue at once: it passes
// whole, also after an attempt that broke off (whose bytes must not count), and one byte changed anywhere fails it.
void TestDownload::largeSignedRelease_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("done");

    QTest::newRow("whole") << u"whole"_s << true;
    QTest::newRow("broken off once, then whole") << u"broken off"_s << true;
    QTest::newRow("one byte changed in the middle") << u"middle"_s << false;
    QTest::newRow("the last byte changed") << u"last"_s << false;
}

void TestDownload::largeSignedRelease()
{
    QFETCH(QString, answer);
    QFETCH(bool, done);

    const QByteArray release = randomBytes(6 * 1024 * 1024 + 123, 12);
    const std::optional<update::ReleaseKeyPair> key = update::generateReleaseKey();
    QVERIFY(key);

    DownloadFixture f;
    f.releaseKey = update::encodeReleaseKey(key->publicKey);
    f.server.serve(u"xzbg.exe.sig"_s, {signatureOf(release, key->secretKey)});
    QByteArray served = release;
    if (answer == u"middle")
        served[served.size() / 2] = char(served.at(served.size() / 2) ^ 1);
    else if (answer == u"last")
        served[served.size() - 1] = char(served.at(served.size() - 1) ^ 0x80);
    if (answer == u"broken off")
        f.server.serve(u"xzbg.exe"_s, {served.left(served.size() / 3), served});
    else
        f.server.serve(u"xzbg.exe"_s, {served});

    QString error;
    const DownloadOutcome outcome = f.download(u"xzbg.exe"_s, &error, release.size());
    QCOMPARE(f.server.requests(u"xzbg.exe"_s), answer == u"broken off" ? 2 : 1);
    if (done) {
        QCOMPARE(outcome, DownloadOutcome::Done);
        QVERIFY(contentOf(f.target()) == release);
        return;
    }
    QCOMPARE(outcome, DownloadOutcome::Refused);
    QCOMPARE(error, update::text::kBadSignature.arg(u"行政办公.EXE"_s));
    f.checkOldProgramKept();
}

// Whoever watches the bytes go by may keep the pieces it is given (the signature check hashes them on a thread of
// its own): a kept piece is never read into again, so the pieces kept add up to the file.
void TestDownload::receivedPiecesMayBeKept()
{
    const QByteArray body = randomBytes(3 * 1024 * 1024 + 7, 34);
    DownloadFixture f;
    f.server.serve(u"xzbg.exe"_s, {body});

    QList<QByteArray> kept;
    platform::HttpRequest request;
    request.url = QUrl(f.server.baseUrl() + u"/xzbg.exe"_s);
    request.maxBytes = body.size();
    request.received = [&kept](const QByteArray& piece) {
        kept << piece;
    };
    const platform::HttpFetch fetch = f.http.fetchToFile(request, f.dir.file(u"fetched"_s));
    QCOMPARE(int(fetch.outcome), int(platform::HttpFetch::Complete));
    QVERIFY2(kept.size() > 1, "the body came in one piece: the fixture shows nothing");
    QVERIFY(kept.join() == body);
    QVERIFY(contentOf(f.dir.file(u"fetched"_s)) == body);
}

// The HTTP module is loaded when the first fetch starts. One that cannot be loaded or refuses to serve fails the fetch
// as an unreachable server does, with a message naming it: the fetch creates no file, the download leaves the old
// program and Temp as they were and asks the server nothing. A later fetch tries the module again.
void TestDownload::moduleCannotBeLoaded_data()
{
    QTest::addColumn<QString>("module"); // "<dir>/" stands for the program directory
    QTest::addColumn<QString>("error");  // the start of the message; "<module>" stands for the module's path

    const QString notLoaded = u"无法加载下载组件 <module>："_s;
    QTest::newRow("missing") << u"<dir>/libclmis-http.so"_s << notLoaded;
    QTest::newRow("not a library") << u"<dir>/Temp/libclmis-http.so"_s << notLoaded;
    QTest::newRow("a library without the entry point") << QStringLiteral(CLMIS_LIBRARY_WITHOUT_ENTRY) << notLoaded;
    QTest::newRow("built for another interface version")
        << QStringLiteral(CLMIS_STALE_HTTP_MODULE) << u"下载组件 <module> 与本程序的版本不符，无法使用"_s;
}

void TestDownload::moduleCannotBeLoaded()
{
    QFETCH(QString, module);
    QFETCH(QString, error);

    DownloadFixture f;
    f.server.serve(u"xzbg.exe"_s, {kNewProgram});
    module.replace(u"<dir>"_s, f.dir.path());
    error.replace(u"<module>"_s, module);
    QDir().mkpath(f.dir.file(u"Temp"_s));
    QFile notALibrary(f.dir.file(u"Temp/libclmis-http.so"_s));
    QVERIFY(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("#!/bin/sh\n");
    notALibrary.close();
    f.http.setModuleFile(module);

    const QString path = f.dir.file(u"fetched.exe"_s);
    platform::HttpRequest request;
    request.url = QUrl(f.server.baseUrl() + u"/xzbg.exe"_s);
    const platform::HttpFetch fetch = f.http.fetchToFile(request, path);
    QCOMPARE(fetch.outcome, platform::HttpFetch::Unreachable);
    QVERIFY2(fetch.error.startsWith(error), qPrintable(fetch.error));
    QVERIFY(!QFile::exists(path));

    QString downloadError;
    QCOMPARE(f.download(u"xzbg.exe"_s, &downloadError), DownloadOutcome::TransferError);
    QCOMPARE(downloadError, fetch.error);
    QCOMPARE(f.server.requests(u"xzbg.exe"_s), 0);
    QCOMPARE(contentOf(f.target()), kOldProgram);
    QCOMPARE(QDir(f.dir.file(u"Temp"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{u"libclmis-http.so"_s});
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"行政办公.EXE"_s});

    f.http.setModuleFile(QString::fromLatin1(platform::kHttpModuleFile));
    QCOMPARE(f.download(), DownloadOutcome::Done);
    QCOMPARE(contentOf(f.target()), kNewProgram);
}

// The module serves its own interface version and refuses any other, so that a launcher and a module from different
// builds never work together.
void TestDownload::moduleServesItsOwnInterfaceOnly()
{
    void* module = ::dlopen(CLMIS_HTTP_MODULE, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(module, ::dlerror());
    const auto entry = reinterpret_cast<platform::HttpBackendEntry>(::dlsym(module, platform::kHttpBackendEntry));
    QVERIFY2(entry, ::dlerror());
    for (const int other : {platform::kHttpBackendInterface - 1, platform::kHttpBackendInterface + 1})
        QCOMPARE(entry(other), nullptr);
    const std::unique_ptr<platform::HttpBackend> backend(entry(platform::kHttpBackendInterface));
    QVERIFY(backend);
}

namespace {

// The window with 行政办公 permitted to A003's post, its new version recorded at the fixture's server.
struct TileFixture : testing::WindowFixture {
    UpdateServer server;

    explicit TileFixture(bool oldProgram, int modulesBefore = 0)
    {
        if (!server.listen())
            qFatal("no port for the update server");
        platform::Database& db = window->connection().DbConnection;
        db.execute(u"Insert Into 岗位权限设置 (组代号, 岗位代号) Values ('G20', 'P20')"_s);
        for (int i = 0; i < modulesBefore; ++i)
            permit(u"模块%1"_s.arg(i, 2, 10, QChar(u'0')), true);
        permit(u"行政办公"_s, oldProgram, kNewProgram.size());
        window->connection().UpdateServerAddress = server.baseUrl();
        window->show();
        logIn(u"A003"_s, u"Wangwu88"_s);
    }

    void permit(const QString& name, bool file, std::optional<qint64> release = std::nullopt)
    {
        platform::Database& db = window->connection().DbConnection;
        db.execute(u"Insert Into ApplicationModule (Name) Values (?)"_s, {name});
        db.execute(u"Insert Into GroupPrivilege (FormName, GroupID, Popedom) Values (?, 'G20', 1)"_s, {name});
        if (release) {
            db.execute(u"Insert Into ApplicationUpdate配置版 (ApplicationName, Version, FtpFilename, FileSize) "
                       "Values (?, ?, ?, ?)"_s,
                       {QString(name + u".EXE"_s), kStamp + 1, QString(name + u"_v2.exe"_s), *release});
        }
        if (file) {
            QFile program(dir.file(name + u".EXE"_s));
            program.open(QIODevice::WriteOnly);
            program.write(kOldProgram);
            program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
            program.close();
            dir.touch(name + u".EXE"_s, testing::fileTimeOfStamp(kStamp));
        }
    }

    // Changes 行政办公's version row and builds the catalogue anew (a log-out and a log-in).
    void changeRelease(const QString& assignments, const QVariantList& values = {})
    {
        window->connection().DbConnection.execute(u"Update ApplicationUpdate配置版 Set "_s + assignments +
                                                      u" Where ApplicationName = '行政办公.EXE'"_s,
                                                  values);
        logIn(u"A003"_s, u"Wangwu88"_s);
        logIn(u"A003"_s, u"Wangwu88"_s);
    }

    QString program() const { return dir.file(u"行政办公.EXE"_s); }

    ModuleTile* office() const
    {
        for (int i = 0; i < window->tilePages().tileCount(); ++i) {
            if (window->tilePages().tile(i)->name() == u"行政办公")
                return window->tilePages().tile(i);
        }
        return nullptr;
    }
};

} // namespace

void TestDownload::tileUpdatedThenStarted()
{
    TileFixture f(true);
    ModuleTile* tile = f.office();
    QCOMPARE(tile->state(), TileState::NeedsUpdate);
    QVERIFY(!f.window->pendingPanel().moduleLinks()[0]->isEnabled());
    f.server.serve(u"行政办公_v2.exe"_s, {kNewProgram});

    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(tile->state(), TileState::Normal);
    QVERIFY(f.downloadPanel().isHidden());
    QCOMPARE(f.downloadPanel().controls().downloadProgress->value(),
             f.downloadPanel().controls().downloadProgress->maximum());
    QVERIFY(f.window->pendingPanel().moduleLinks()[0]->isEnabled());
    QVERIFY(f.window->pendingPanel().linkAvailable(0));
    QCOMPARE(contentOf(f.dir.file(u"行政办公.EXE"_s)), kNewProgram);
    QVERIFY(f.processes.started.isEmpty()); // the next click starts it

    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(f.processes.started.size(), 1);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestDownload::tileFailureWithOldProgram_data()
{
    QTest::addColumn<bool>("oldProgram");
    QTest::newRow("old program there") << true;
    QTest::newRow("no program yet") << false;
}

void TestDownload::tileFailureWithOldProgram()
{
    QFETCH(bool, oldProgram);
    TileFixture f(oldProgram);
    ModuleTile* tile = f.office();
    f.server.serve(u"行政办公_v2.exe"_s, {kNewProgram.left(10)});

    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(f.lastMessage(), u"更新失败，请联系系统管理员"_s);
    QCOMPARE(f.server.requests(u"行政办公_v2.exe"_s), 4);
    QVERIFY(f.downloadPanel().isVisible());
    QCOMPARE(tile->state(), oldProgram ? TileState::Normal : TileState::NeedsUpdate);
    QCOMPARE(tile->updateFailed(), oldProgram);

    // The next click starts the old program, or tries the download again.
    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(f.processes.started.size(), oldProgram ? 1 : 0);
    QCOMPARE(f.server.requests(u"行政办公_v2.exe"_s), oldProgram ? 4 : 8);
}

void TestDownload::tileTransferErrorNamesStep2()
{
    TileFixture f(true);
    f.window->connection().UpdateServerAddress = u"http://127.0.0.1:1"_s;
    QTest::mouseClick(f.office(), Qt::LeftButton);
    QCOMPARE(f.lastMessage(), u"2 错误，模块启动失败"_s);
    QCOMPARE(f.office()->state(), TileState::NeedsUpdate);
    QCOMPARE(contentOf(f.dir.file(u"行政办公.EXE"_s)), kOldProgram);
}

// A failed login, a login, a super-user login, a module start and a failed download: the log tells each, and no
// line holds a password, typed, stored, protected or in the connection string.
void TestDownload::theLogTellsWhatHappenedWithoutAPassword()
{
    QTemporaryDir logDir;
    platform::installLog({logDir.path(), u"launcher.log"_s, 1024 * 1024, 2, false});
    const auto restore = qScopeGuard([] { platform::removeLog(); });
    {
        TileFixture f(true);
        f.permit(u"人力资源"_s, true);
        f.logIn(u"A003"_s, u"Wangwu88"_s); // log out
        f.logIn(u"A003"_s, u"Wrong-Pass-1"_s);
        f.logIn(u"A003"_s, u"Wangwu88"_s);
        ModuleTile* staff = nullptr;
        for (int i = 0; i < f.window->tilePages().tileCount(); ++i) {
            if (f.window->tilePages().tile(i)->name() == u"人力资源")
                staff = f.window->tilePages().tile(i);
        }
        QVERIFY(staff);
        QTest::mouseClick(staff, Qt::LeftButton);
        QCOMPARE(f.processes.started.size(), 1);
        f.window->connection().UpdateServerAddress = u"http://127.0.0.1:1"_s;
        QTest::mouseClick(f.office(), Qt::LeftButton);
        QCOMPARE(f.lastMessage(), u"2 错误，模块启动失败"_s);
        f.logIn(u"A003"_s, u"Wangwu88"_s); // log out
        f.logIn(u"qm"_s, testing::kSuperUserPassword);
    }
    QFile file(logDir.filePath(u"launcher.log"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());

    for (const QString& expected :
         {u"clmis.startup: settings read from"_s, u"clmis.db: connected to the embedded database"_s,
          u"clmis.login: login of \"A003\" refused: no such employee with that password"_s,
          u"clmis.login: login of \"A003\" as A003 with 1 post(s)"_s, u"clmis.login: A003 acts in post P20"_s,
          u"clmis.modules: module 人力资源 started"_s, u"clmis.update: download http://127.0.0.1:1/行政办公_v2.exe"_s,
          u"clmis.update: attempt 1 no answer"_s, u"clmis.update: download of 行政办公.EXE failed"_s,
          u"clmis.login: A003 logs out"_s, u"clmis.login: super-user login"_s})
        QVERIFY2(log.contains(expected), qPrintable(expected + u"\n--- the log:\n"_s + log));
    const QString superUserHash = testing::superUserSettingLine().section(u'=', 1).trimmed();
    for (const QString& secret :
         {u"secret"_s, u"Password="_s, u"PWD="_s, u"Wangwu88"_s, codec::个人登录密码(u"Wangwu88"_s), u"Wrong-Pass-1"_s,
          codec::个人登录密码(u"Wrong-Pass-1"_s), testing::kSuperUserPassword, superUserHash})
        QVERIFY2(!log.contains(secret), qPrintable(secret));
}

void TestDownload::tileOnThe41stPlace()
{
    TileFixture f(false, 40);
    ModuleTile* tile = f.office();
    QCOMPARE(tile->index(), 40);
    QCOMPARE(tile->parentWidget(), f.pageControls().pages[2]);
    f.server.serve(u"行政办公_v2.exe"_s, {kNewProgram});
    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(tile->state(), TileState::Normal);
    QCOMPARE(contentOf(f.dir.file(u"行政办公.EXE"_s)), kNewProgram);
}

void TestDownload::clickDownloadsForTheClickedTile()
{
    TileFixture f(true);
    f.permit(u"人力资源"_s, true, 5);
    f.logIn(u"A003"_s, u"Wangwu88"_s); // log out
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    ModuleTile* staff = nullptr;
    for (int i = 0; i < f.window->tilePages().tileCount(); ++i) {
        if (f.window->tilePages().tile(i)->name() == u"人力资源")
            staff = f.window->tilePages().tile(i);
    }
    QVERIFY(staff);
    f.server.serve(u"人力资源_v2.exe"_s, {"12345"});
    f.server.serve(u"行政办公_v2.exe"_s, {kNewProgram});

    testing::sendMouse(f.office(), QEvent::MouseMove, QPointF(20, 20), Qt::NoButton);
    QCOMPARE(f.downloadPanel().request().localFileName, u"行政办公.EXE"_s);
    QTest::mouseClick(staff, Qt::LeftButton);
    QCOMPARE(f.server.requests(u"人力资源_v2.exe"_s), 1);
    QCOMPARE(f.server.requests(u"行政办公_v2.exe"_s), 0);
    QCOMPARE(contentOf(f.dir.file(u"人力资源.EXE"_s)), QByteArray("12345"));
    QCOMPARE(contentOf(f.dir.file(u"行政办公.EXE"_s)), kOldProgram);
}

// A release in a folder of the update server is fetched from there, into the flat local files.
void TestDownload::tileServerFileInAFolder()
{
    TileFixture f(true);
    f.changeRelease(u"FtpFilename = ?"_s, {u"v2/行政办公.exe"_s});
    f.server.serve(u"v2/行政办公.exe"_s, {kNewProgram});
    QTest::mouseClick(f.office(), Qt::LeftButton);
    QCOMPARE(f.office()->state(), TileState::Normal);
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(contentOf(f.program()), kNewProgram);
    QCOMPARE(filesIn(f.dir.file(u"Temp"_s)), QStringList{u"行政办公.EXE"_s});
}

// A release without a size never replaces the program: the user is told which size is missing, and with the old
// program there the tile starts that one.
void TestDownload::tileReleaseWithoutSize_data()
{
    QTest::addColumn<bool>("oldProgram");
    QTest::newRow("old program there") << true;
    QTest::newRow("no program yet") << false;
}

void TestDownload::tileReleaseWithoutSize()
{
    QFETCH(bool, oldProgram);
    TileFixture f(oldProgram);
    f.changeRelease(u"FileSize = Null"_s);
    f.server.serve(u"行政办公_v2.exe"_s, {QByteArray()});

    QTest::mouseClick(f.office(), Qt::LeftButton);
    QCOMPARE(f.lastMessage(), update::text::kMissingSize.arg(u"行政办公.EXE"_s));
    QCOMPARE(f.server.allRequests(), 0);
    QCOMPARE(QFile::exists(f.program()), oldProgram);
    if (oldProgram)
        QCOMPARE(contentOf(f.program()), kOldProgram);
    QCOMPARE(f.office()->state(), oldProgram ? TileState::Normal : TileState::NeedsUpdate);
    QTest::mouseClick(f.office(), Qt::LeftButton);
    QCOMPARE(f.processes.started.size(), oldProgram ? 1 : 0);
}

// The tile's download takes what the signature must have been made for from its version row: the row's
// ApplicationName and Version go with the request.
void TestDownload::tileSignedRelease_data()
{
    QTest::addColumn<bool>("signedWithTheKey");
    QTest::addColumn<QString>("module"); // what the release was signed for
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QString>("message"); // empty: installed

    const QString office = kOfficeRow.module;
    const qint64 version = kOfficeRow.version;
    QTest::newRow("signed with the release key for its row") << true << office << version << QString();
    QTest::newRow("signed with another key") << false << office << version << update::text::kBadSignature.arg(office);
    QTest::newRow("signed for the version before")
        << true << office << version - 1
        << update::text::kSignedForOtherVersion.arg(office, QString::number(version - 1), QString::number(version));
    QTest::newRow("signed for another module")
        << true << u"人力资源.EXE"_s << version
        << update::text::kSignedForOtherModule.arg(office, u"人力资源.EXE"_s, QString::number(version), office);
}

void TestDownload::tileSignedRelease()
{
    QFETCH(bool, signedWithTheKey);
    QFETCH(QString, module);
    QFETCH(qint64, version);
    QFETCH(QString, message);
    const std::optional<update::ReleaseKeyPair> release = update::generateReleaseKey();
    const std::optional<update::ReleaseKeyPair> stranger = update::generateReleaseKey();
    QVERIFY(release && stranger);
    TileFixture f(true);
    f.window->connection().更新公钥 = update::encodeReleaseKey(release->publicKey);
    f.server.serve(u"行政办公_v2.exe"_s, {kNewProgram});
    f.server.serve(u"行政办公_v2.exe.sig"_s,
                   {signatureOf(kNewProgram, (signedWithTheKey ? release : stranger)->secretKey, {module, version})});

    QTest::mouseClick(f.office(), Qt::LeftButton);
    if (message.isEmpty()) {
        QVERIFY(f.messages.shown.isEmpty());
        QCOMPARE(contentOf(f.program()), kNewProgram);
        QVERIFY(!f.office()->updateFailed());
        return;
    }
    QCOMPARE(f.lastMessage(), message);
    QCOMPARE(contentOf(f.program()), kOldProgram);
    QCOMPARE(filesIn(f.dir.file(u"Temp"_s)), QStringList());
    // The old program stays usable: the tile starts it.
    QVERIFY(f.office()->updateFailed());
    QTest::mouseClick(f.office(), Qt::LeftButton);
    QCOMPARE(f.processes.started.size(), 1);
}

// While a download runs the window takes the user's input: the panel's 取消 and Esc stop it, and so do log-out,
// 关闭系统 and 退出. What would start another download or cover the panel waits meanwhile. After the stop the old
// program is as it was, no file of the download is left, and the tile still needs its update.
void TestDownload::windowStaysLiveDuringDownload_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("ends"); // the program is asked to end

    QTest::newRow("取消") << u"cancel"_s << false;
    QTest::newRow("Esc") << u"escape"_s << false;
    QTest::newRow("注销") << u"log out"_s << false;
    QTest::newRow("关闭系统") << u"close"_s << true;
    QTest::newRow("退出") << u"exit"_s << true;
}

void TestDownload::windowStaysLiveDuringDownload()
{
    QFETCH(QString, action);
    QFETCH(bool, ends);

    TileFixture f(true);
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    const QString menuBefore = f.menuState();
    QWidget* const focusBefore = f.window->focusWidget();
    f.server.serve(u"行政办公_v2.exe"_s, {kNewProgram});
    f.server.trickle(u"行政办公_v2.exe"_s, 20); // would take minutes
    struct {
        bool running = false;
        bool cancelShown = false;
        bool cancelFocused = false;
        bool pageEnabled = true;
        QString menu;
    } during;
    QTimer::singleShot(300, f.window.get(), [&] {
        during = {f.downloadPanel().running(), f.downloadPanel().controls().cancelButton->isVisible(),
                  f.window->focusWidget() == f.downloadPanel().controls().cancelButton,
                  f.pageControls().pages[0]->isEnabled(), f.menuState()};
        // A click on the tile meanwhile starts nothing more.
        QTest::mouseClick(f.office(), Qt::LeftButton);
        if (action == u"cancel")
            QTest::mouseClick(f.downloadPanel().controls().cancelButton, Qt::LeftButton);
        else if (action == u"escape")
            QTest::keyClick(f.window.get(), Qt::Key_Escape);
        else if (action == u"log out")
            QTest::mouseClick(f.ui().loginButton, Qt::LeftButton);
        else if (action == u"close")
            QTest::mouseClick(f.ui().menuEntries[4], Qt::LeftButton);
        else
            QTest::mouseClick(f.ui().exitButton, Qt::LeftButton);
    });
    QTest::mouseClick(f.office(), Qt::LeftButton); // returns once the download has ended

    QVERIFY(during.running);
    QVERIFY(during.cancelShown);
    QVERIFY(during.cancelFocused);
    QVERIFY(!during.pageEnabled);
    QCOMPARE(during.menu, u"000011"_s);
    QVERIFY(!f.downloadPanel().running());
    QVERIFY(f.downloadPanel().controls().cancelButton->isHidden());
    QCOMPARE(f.exits, ends ? QList<int>{0} : QList<int>{});
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.server.requests(u"行政办公_v2.exe"_s), 1);
    QCOMPARE(f.office()->state(), TileState::NeedsUpdate);
    QCOMPARE(contentOf(f.program()), kOldProgram);
    QVERIFY(QFileInfo(f.program()).isExecutable());
    QCOMPARE(filesIn(f.dir.file(u"Temp"_s)), QStringList());
    QCOMPARE(filesIn(f.dir.path()).filter(u".new"_s), QStringList());
    if (ends || action == u"log out")
        return;

    // Back to the window as before, the focus included (on the clicked tile, when tiles take it); the next click
    // tries again.
    QCOMPARE(f.menuState(), menuBefore);
    QWidget* const focus = f.window->focusWidget();
    QVERIFY2(focus == focusBefore || focus == f.office(), qPrintable(focus ? focus->objectName() : u"none"_s));
    QVERIFY(f.pageControls().pages[0]->isEnabled());
    f.server.trickle(u"行政办公_v2.exe"_s, 0);
    QTest::mouseClick(f.office(), Qt::LeftButton);
    QCOMPARE(f.office()->state(), TileState::Normal);
    QCOMPARE(contentOf(f.program()), kNewProgram);
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
