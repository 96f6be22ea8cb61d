// The developer and administrator tools asked for their usage, or given a command line they cannot use: each writes
// its usage on standard error and ends with exit code 2, with nothing on standard output and no file written, and
// without a display (the sample module program must answer before Qt looks for one).
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

struct Tool {
    QString name;
    QString program;
    QString usage; // a piece of its usage text, after "用法："
};

const Tool kDemoDb{u"clmis-demodb"_s, QStringLiteral(CLMIS_DEMODB_TOOL), u"clmis-demodb [--protected]"_s};
const Tool kModule{u"clmis-module"_s, QStringLiteral(CLMIS_MODULE_PROGRAM), u"‹模块名称›.EXE --print"_s};
const Tool kUpdateServer{u"clmis-update-server"_s, QStringLiteral(CLMIS_UPDATE_SERVER_TOOL),
                         u"clmis-update-server --root"_s};
const Tool kCheckSql{u"clmis-check-sql"_s, QStringLiteral(CLMIS_CHECK_SQL_TOOL), u"clmis-check-sql --settings"_s};
const Tool kDriver{u"clmis-driver"_s, QStringLiteral(CLMIS_DRIVER_PROGRAM), u"CLMIS_DEMO_LOGIN"_s};
const Tool kSettings{u"clmis-settings"_s, QStringLiteral(CLMIS_SETTINGS_TOOL), u"clmis-settings encode"_s};

// A command line the launcher could hand a module: ten login values, a connection string, the organisation.
const QString kModuleLine = u"A003{}张伟{}D01{}办公室{}P20{}文员{}C1{}行政{}K1{}职员"
                            u"【】Driver={SQLite3};Database=demo.db【】澄岚示范单位"_s;

struct Run {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program in workDir with no display of any kind and every place a program might write to (home, state,
// configuration, cache, runtime) inside workDir, so that whatever it writes shows there.
Run runWithoutDisplay(const QString& program, const QStringList& arguments, const QString& workDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    for (const char* name :
         {"HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QString::fromLatin1(name), workDir);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir);
    // A program that fails to find a display aborts: no core file for that.
    process.setChildProcessModifier([] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
    process.start(program, arguments);
    process.closeWriteChannel();
    Run run;
    run.finished = process.waitForFinished(30000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class ToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usageInsteadOfWork_data();
    void usageInsteadOfWork();
    void moduleWindowNeedsADisplay();
};

void ToolsTest::usageInsteadOfWork_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");

    auto row = [](const Tool& tool, const QString& what, const QStringList& arguments) {
        QTest::addRow("%s %s", qPrintable(tool.name), qPrintable(what)) << tool.program << arguments << tool.usage;
    };
    for (const Tool& tool : {kDemoDb, kModule, kUpdateServer, kCheckSql, kDriver, kSettings}) {
        row(tool, u"--help"_s, {u"--help"_s});
        row(tool, u"-h"_s, {u"-h"_s});
        row(tool, u"--bogus"_s, {u"--bogus"_s});
    }

    // The file name beside --help or a wrong option is not written.
    row(kDemoDb, u"--help before a file"_s, {u"--help"_s, u"demo.db"_s});
    row(kDemoDb, u"-h after a file"_s, {u"demo.db"_s, u"-h"_s});
    row(kDemoDb, u"unknown option and a file"_s, {u"--protected"_s, u"--bogus"_s, u"demo.db"_s});
    row(kDemoDb, u"no file"_s, {});
    row(kDemoDb, u"only --protected"_s, {u"--protected"_s});
    row(kDemoDb, u"two files"_s, {u"a.db"_s, u"b.db"_s});
    row(kDemoDb, u"--release-file without its file"_s, {u"demo.db"_s, u"--release-file"_s});
    row(kDemoDb, u"--releases without a file"_s, {u"--releases"_s});
    row(kDemoDb, u"--releases with --protected"_s, {u"--releases"_s, u"--protected"_s, u"demo.db"_s});
    row(kDemoDb, u"--release-file twice"_s,
        {u"--release-file"_s, QStringLiteral(CLMIS_DEMODB_TOOL), u"--release-file"_s, QStringLiteral(CLMIS_DEMODB_TOOL),
         u"demo.db"_s});

    // The launcher hands a module exactly one argument; any other count opens no window.
    row(kModule, u"no argument"_s, {});
    row(kModule, u"two arguments"_s, {kModuleLine, kModuleLine});
    row(kModule, u"--help beside a module line"_s, {kModuleLine, u"--help"_s});
    row(kModule, u"--print alone"_s, {u"--print"_s});
    row(kModule, u"--print --help"_s, {u"--print"_s, u"--help"_s});
    row(kModule, u"--print --bogus"_s, {u"--print"_s, u"--bogus"_s});
    row(kModule, u"--print two arguments"_s, {u"--print"_s, kModuleLine, kModuleLine});

    row(kUpdateServer, u"no argument"_s, {});
    row(kUpdateServer, u"--root without its folder"_s, {u"--root"_s});
    row(kUpdateServer, u"a stray argument"_s, {u"--root"_s, u"."_s, u"extra"_s});

    row(kCheckSql, u"no argument"_s, {});
    row(kCheckSql, u"--help after a source"_s, {u"--server"_s, u"demo.db"_s, u"--help"_s});

    // Neither a key nor a settings file is made, whatever stands beside the wrong option.
    row(kSettings, u"no command"_s, {});
    row(kSettings, u"generate-release-key --help"_s, {u"generate-release-key"_s, u"release.key"_s, u"--help"_s});
    row(kSettings, u"encode -o with an unknown option"_s, {u"encode"_s, u"--bogus"_s, u"-o"_s, u"注册信息.Ini"_s});
    row(kSettings, u"sign-release with an unknown option"_s,
        {u"sign-release"_s, u"--bogus"_s, u"a.key"_s, u"a.exe"_s, u"行政办公.EXE"_s});
    row(kSettings, u"sign-release without the module"_s, {u"sign-release"_s, u"a.key"_s, u"a.exe"_s});
    row(kSettings, u"version-stamp without a file"_s, {u"version-stamp"_s});
}

void ToolsTest::usageInsteadOfWork()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());

    const Run run = runWithoutDisplay(program, arguments, workDir.path());
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(run.finished, qPrintable(err));
    QVERIFY2(run.status == QProcess::NormalExit, qPrintable(err));
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(err.contains(u"用法："_s) && err.contains(usage), qPrintable(err));
    QCOMPARE(entriesOf(workDir.path()), QStringList());
}

// The proof that the rows above ran without a display: in the same surroundings, a module program given a module
// command line does not get its window up.
void ToolsTest::moduleWindowNeedsADisplay()
{
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    const Run run = runWithoutDisplay(kModule.program, {kModuleLine}, workDir.path());
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(run.finished, "the module program got a window up");
    QVERIFY2(run.status == QProcess::CrashExit || run.exitCode != 0, qPrintable(err));
    QVERIFY2(!err.contains(u"用法："_s), qPrintable(err));
}

QTEST_GUILESS_MAIN(ToolsTest)
#include "tst_tools.moc"
