#include "UpdateServer.h"
#include "WindowFixture.h"
#include "modules/ModuleTile.h"
#include "platform/Http.h"
#include "platform/HttpBackend.h"
#include "shell/Widgets.h"
#include "update/Download.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTest>
#include <dlfcn.h>
#include <memory>

using namespace Qt::StringLiterals;
using modules::ModuleTile;
using modules::TileState;
using update::DownloadOutcome;

namespace {

constexpr qint32 kStamp = 31'300'000;
const QByteArray kNewProgram = QByteArray("#!/bin/sh\necho new\n").leftJustified(4096, '#');
const QByteArray kOldProgram = "#!/bin/sh\necho old\n";

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// A program directory with the old program of 行政办公, and a server for its new one.
struct DownloadFixture {
    testing::ProgramDir dir;
    UpdateServer server;
    platform::HttpClient http;

    DownloadFixture()
    {
        if (!server.listen())
            qFatal("no port for the update server");
        QFile old(dir.file(u"行政办公.EXE"_s));
        old.open(QIODevice::WriteOnly);
        old.write(kOldProgram);
    }

    DownloadOutcome download(const QString& serverFile = u"xzbg.exe"_s, QString* error = nullptr)
    {
        update::ModuleDownloader downloader(http, dir.path(), server.baseUrl());
        return downloader.DownloadModule({u"行政办公.EXE"_s, serverFile, kNewProgram.size()}, error);
    }

    QString temporary() const { return dir.file(u"Temp/行政办公.EXE"_s); }
    QString target() const { return dir.file(u"行政办公.EXE"_s); }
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
    void unsafeNames_data();
    void unsafeNames();
    void moduleCannotBeLoaded_data();
    void moduleCannotBeLoaded();
    void moduleServesItsOwnInterfaceOnly();
    void tileUpdatedThenStarted();
    void tileFailureWithOldProgram_data();
    void tileFailureWithOldProgram();
    void tileTransferErrorNamesStep2();
    void tileOnThe41stPlace();
    void clickDownloadsForTheClickedTile();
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
    QCOMPARE(downloader.DownloadModule({u"行政办公.EXE"_s, u"xzbg.exe"_s, kNewProgram.size()}, &error),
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
    }

    update::ModuleDownloader downloader(f.http, f.dir.path(), address);
    QString error;
    QCOMPARE(int(downloader.DownloadModule({u"行政办公.EXE"_s, u"xzbg.exe"_s, kNewProgram.size()}, &error)),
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

void TestDownload::unsafeNames_data()
{
    QTest::addColumn<QString>("serverFile");
    QTest::newRow("parent") << u"../xzbg.exe"_s;
    QTest::newRow("path") << u"a/xzbg.exe"_s;
    QTest::newRow("backslash") << u"a\\xzbg.exe"_s;
    QTest::newRow("empty") << u"  "_s;
}

void TestDownload::unsafeNames()
{
    QFETCH(QString, serverFile);
    DownloadFixture f;
    QString error;
    QCOMPARE(f.download(serverFile, &error), DownloadOutcome::Refused);
    QVERIFY(!error.isEmpty());
    QCOMPARE(contentOf(f.target()), kOldProgram);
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
    const platform::HttpFetch fetch = f.http.fetchToFile(QUrl(f.server.baseUrl() + u"/xzbg.exe"_s), path);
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
            program.close();
            dir.touch(name + u".EXE"_s, testing::fileTimeOfStamp(kStamp));
        }
    }

    ModuleTile* office() const
    {
        for (int i = 0; i < window->tileCount(); ++i) {
            if (window->tile(i + 2)->name() == u"行政办公")
                return window->tile(i + 2);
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
    QVERIFY(!f.ui().Label7[0]->isEnabled());
    f.server.serve(u"行政办公_v2.exe"_s, {kNewProgram});

    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(tile->state(), TileState::Normal);
    QVERIFY(f.ui().Picture4->isHidden());
    QCOMPARE(f.ui().ProgressBar1->value(), f.ui().ProgressBar1->maximum());
    QVERIFY(f.ui().Label7[0]->isEnabled());
    QCOMPARE(f.ui().Label7[0]->property("tag").toString(), QString::number(tile->index()));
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
    QVERIFY(f.ui().Picture4->isVisible());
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

void TestDownload::tileOnThe41stPlace()
{
    TileFixture f(false, 40);
    ModuleTile* tile = f.office();
    QCOMPARE(tile->index(), 42);
    QCOMPARE(tile->parentWidget(), f.ui().Picture2[2]);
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
    for (int i = 0; i < f.window->tileCount(); ++i) {
        if (f.window->tile(i + 2)->name() == u"人力资源")
            staff = f.window->tile(i + 2);
    }
    QVERIFY(staff);
    f.server.serve(u"人力资源_v2.exe"_s, {"12345"});
    f.server.serve(u"行政办公_v2.exe"_s, {kNewProgram});

    testing::sendMouse(f.office(), QEvent::MouseMove, QPointF(20, 20), Qt::NoButton);
    QCOMPARE(f.window->downloadPanel().localFileName, u"行政办公.EXE"_s);
    QTest::mouseClick(staff, Qt::LeftButton);
    QCOMPARE(f.server.requests(u"人力资源_v2.exe"_s), 1);
    QCOMPARE(f.server.requests(u"行政办公_v2.exe"_s), 0);
    QCOMPARE(contentOf(f.dir.file(u"人力资源.EXE"_s)), QByteArray("12345"));
    QCOMPARE(contentOf(f.dir.file(u"行政办公.EXE"_s)), kOldProgram);
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
