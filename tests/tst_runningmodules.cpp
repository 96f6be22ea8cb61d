#include "Fakes.h"
#include "modules/Catalogue.h"
#include "modules/RunningModules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using modules::LaunchResult;
using modules::RunningModules;
using platform::ProcessHandle;

namespace {

const QString kCommandLine = u"A003{}王五【】Provider=SQLOLEDB.1【】澄岚测试单位"_s;

// A program directory with the program files of the named modules, and the fakes a RunningModules works through.
struct Fixture {
    explicit Fixture(const QStringList& programs = {u"行政办公"_s, u"人力资源"_s})
    {
        for (const QString& name : programs) {
            QFile file(program(name));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write a program file");
        }
    }

    QString program(const QString& name) const { return modules::moduleProgramPath(dir.path(), name); }

    QTemporaryDir dir;
    platform::FakeProcesses processes;
    platform::FakeWindowFinder windows;
    RunningModules running{processes, windows, dir.path()};
};

} // namespace

class TestRunningModules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void run_data();
    void run();
    void keepsEveryStartOfAModule();
    void endAllEndsEveryProcessOnce();
};

void TestRunningModules::run_data()
{
    QTest::addColumn<bool>("programFile");
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<QString>("startError"); // what the system says when the start fails
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message"); // %1: the program's path
    QTest::newRow("started") << true << false << QString() << int(LaunchResult::Started) << QString();
    QTest::newRow("running: its window to the front")
        << true << true << QString() << int(LaunchResult::Activated) << QString();
    QTest::newRow("no program file") << false << false << QString() << int(LaunchResult::Failed)
                                     << u"找不到模块程序 %1"_s;
    // A window of that title without the program file is no module of this directory.
    QTest::newRow("no program file, a window of its name")
        << false << true << QString() << int(LaunchResult::Failed) << u"找不到模块程序 %1"_s;
    QTest::newRow("start refused") << true << false << u"权限不够"_s << int(LaunchResult::Failed)
                                   << u"无法启动模块程序 %1：权限不够"_s;
}

void TestRunningModules::run()
{
    QFETCH(bool, programFile);
    QFETCH(bool, windowOpen);
    QFETCH(QString, startError);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    Fixture f(programFile ? QStringList{u"行政办公"_s} : QStringList());
    if (windowOpen)
        f.windows.open << u"行政办公"_s;
    f.processes.failWith = startError;

    const LaunchResult result = f.running.run(u"行政办公"_s, kCommandLine);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.message,
             message.isEmpty() ? QString() : message.arg(QDir::toNativeSeparators(f.program(u"行政办公"_s))));
    const bool started = outcome == LaunchResult::Started;
    QCOMPARE(f.processes.started.size(), started ? 1 : 0);
    if (started) {
        QCOMPARE(f.processes.started[0].program, f.program(u"行政办公"_s));
        QCOMPARE(f.processes.started[0].argument, kCommandLine);
        QCOMPARE(f.processes.started[0].workingDirectory, f.dir.path());
    }
    QCOMPARE(f.windows.activated, outcome == LaunchResult::Activated ? QStringList{u"行政办公"_s} : QStringList());
    // Only a start is kept: what was brought to the front was started before, and a failure runs nothing.
    QCOMPARE(f.running.handle(u"行政办公"_s), started ? result.handle : 0);
    QCOMPARE(f.running.modules(), started ? QStringList{u"行政办公"_s} : QStringList());
    QCOMPARE(f.running.isEmpty(), !started);
}

void TestRunningModules::keepsEveryStartOfAModule()
{
    Fixture f;
    const ProcessHandle office = f.running.run(u"行政办公"_s, kCommandLine).handle;
    const ProcessHandle staff = f.running.run(u"人力资源"_s, kCommandLine).handle;
    // Started again before its window came up: a second process of the same module, kept beside the first.
    const ProcessHandle officeAgain = f.running.run(u"行政办公"_s, kCommandLine).handle;
    QVERIFY(office != 0 && staff != 0 && officeAgain != 0);
    QCOMPARE(f.running.modules(), (QStringList{u"行政办公"_s, u"人力资源"_s}));
    QCOMPARE(f.running.handles(u"行政办公"_s), (QList<ProcessHandle>{office, officeAgain}));
    QCOMPARE(f.running.handle(u"行政办公"_s), officeAgain);
    QCOMPARE(f.running.handles(u"人力资源"_s), QList<ProcessHandle>{staff});
    // Names are the modules' own: another spelling is another module.
    QCOMPARE(f.running.handle(u"行政"_s), 0);
    QVERIFY(f.running.handles(u"行政办公 "_s).isEmpty());

    // Once its window is up, the module comes to the front and keeps its handles.
    f.windows.open << u"行政办公"_s;
    QCOMPARE(f.running.run(u"行政办公"_s, kCommandLine).outcome, LaunchResult::Activated);
    QCOMPARE(f.running.handles(u"行政办公"_s), (QList<ProcessHandle>{office, officeAgain}));
    QCOMPARE(f.processes.started.size(), 3);
}

void TestRunningModules::endAllEndsEveryProcessOnce()
{
    Fixture f;
    f.running.endAll(); // nothing started: nothing to end
    QVERIFY(f.processes.terminated.isEmpty());

    const ProcessHandle office = f.running.run(u"行政办公"_s, kCommandLine).handle;
    const ProcessHandle staff = f.running.run(u"人力资源"_s, kCommandLine).handle;
    const ProcessHandle officeAgain = f.running.run(u"行政办公"_s, kCommandLine).handle;
    f.running.endAll();
    QCOMPARE(f.processes.terminated, (QList<ProcessHandle>{office, officeAgain, staff}));
    QVERIFY(f.running.isEmpty());
    QCOMPARE(f.running.handle(u"行政办公"_s), 0);

    // Forgotten once asked to end: a second end reaches none of them, and a new start is kept alone.
    f.running.endAll();
    QCOMPARE(f.processes.terminated.size(), 3);
    const ProcessHandle next = f.running.run(u"人力资源"_s, kCommandLine).handle;
    f.running.endAll();
    QCOMPARE(f.processes.terminated, (QList<ProcessHandle>{office, officeAgain, staff, next}));
}

QTEST_MAIN(TestRunningModules)
#include "tst_runningmodules.moc"
