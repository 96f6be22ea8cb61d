// Starting, ending and reaping module programs with real child processes.
#include "platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <spawn.h>
#include <sys/wait.h>

using namespace Qt::StringLiterals;
using platform::PosixProcesses;
using platform::ProcessHandle;

namespace {

// Checks only that /proc still has an entry for the pid. A zombie that has ended but was not
// reaped still counts, so the tests use the entry's absence to prove that a child was both ended
// and reaped.
bool processExists(qint64 pid)
{
    return QFileInfo::exists(u"/proc/%1"_s.arg(pid));
}

// A process that exists and is no zombie.
bool processRuns(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name in /proc/<pid>/stat sits in parentheses and may itself contain ") ", so the
    // last ") " is searched. The state letter is the byte two past it, where Z is a zombie and X
    // is a dead process.
    const qsizetype afterName = text.lastIndexOf(") ");
    return afterName >= 0 && text.at(afterName + 2) != 'Z' && text.at(afterName + 2) != 'X';
}

// The descriptors this process holds open.
int openDescriptors()
{
    // QDir::System is needed because descriptor entries for sockets and pipes are links to no
    // file, and such broken symlinks would otherwise not be listed.
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// Whether posix_spawn learns here that the program could not be executed. It does on Linux; under qemu-user, which
// runs the spawn's vfork as a fork, the child's failed exec never reaches the parent, and the spawn reports a process
// that ends at once (with 127).
bool spawnReportsFailedExec()
{
    pid_t pid = 0;
    char program[] = "/nonexistent/clmis-spawn-probe";
    char* const argv[] = {program, nullptr};
    // The environment is empty because the probe program is never meant to run.
    char* const environment[] = {nullptr};
    // A nonzero result means the parent learned of the failed exec. Otherwise a child was created,
    // and it must be waited for so the probe leaves no zombie behind.
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environment) != 0)
        return true;
    ::waitpid(pid, nullptr, 0);
    return false;
}

bool writeScript(const QString& path, const QByteArray& body)
{
    // The shebang makes the kernel run the body with /bin/sh, so the file can be started directly
    // as a program.
    const QByteArray content = "#!/bin/sh\n" + body;
    QFile script(path);
    // A short write counts as a failure, so no test ever runs a truncated script.
    if (!script.open(QIODevice::WriteOnly) || script.write(content) != content.size())
        return false;
    script.close();
    // Owner read, write and execute bits are set after closing, so the script can be executed.
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Each private slot is a test case that QTest runs against real child processes and checks through
// /proc. Each _data slot supplies the rows for the slot of the same name.
class ProcessesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passesExactlyOneArgument_data();
    void passesExactlyOneArgument();
    void failedStart_data();
    void failedStart();
    void endAllEndsTheProcess();
    void endAllKillsWhatRefusesToEnd();
    void finishEndingBeforeTheLauncherEnds_data();
    void finishEndingBeforeTheLauncherEnds();
    void endedProcessesAreReaped();
    void fiftyStartsAndEndsLeaveNothing();
};

void ProcessesTest::passesExactlyOneArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addRow("blanks") << u"工号 姓名  部门"_s;
    QTest::addRow("quotes") << u"it's \"quoted\" 'twice'"_s;
    QTest::addRow("braces and brackets") << u"{} 【澄岚】 [x]"_s;
    QTest::addRow("shell words") << u"$HOME;echo hi && `id` | * ~ > out"_s;
    QTest::addRow("backslashes and leading dash") << u"-c \\n\\ C:\\模块\\"_s;
    // An empty QString must still arrive as one argument, so $# stays 1 and $1 is empty.
    QTest::addRow("empty") << QString();
    QTest::addRow("launcher command line") << u"0001,张三,D01,办公室,G01,主任,L1,行政,C1,管理,{Provider=SQLOLEDB.1;"
                                              u"Password=pw;User ID=sa;Initial Catalog='澄岚MIS';Data Source='srv'}"_s;
}

void ProcessesTest::passesExactlyOneArgument()
{
    QFETCH(QString, argument);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The blank in the directory name makes any start that splits or misquotes the working
    // directory fail.
    const QString workingDirectory = dir.filePath(u"工作 目录"_s);
    QVERIFY(QDir().mkpath(workingDirectory));
    const QString result = dir.filePath(u"result"_s);
    // Argument count, argument and directory, NUL-separated; written whole, so a partial file is never read.
    const QString script = dir.filePath(u"模块 程序.sh"_s);
    // With one argument, the output split on NUL gives three fields: "1", the argument, and the
    // directory followed by the newline from pwd. Writing to .tmp first and then renaming makes
    // the result file appear complete.
    QVERIFY(writeScript(script, "{ printf '%s\\0' \"$#\" \"$1\"; pwd -P; } > '" + QFile::encodeName(result) +
                                    ".tmp' && mv '" + QFile::encodeName(result) + ".tmp' '" +
                                    QFile::encodeName(result) + "'\n"));

    PosixProcesses processes;
    QString error;
    const ProcessHandle handle = processes.startDetached(script, argument, workingDirectory, &error);
    QVERIFY2(handle > 0, qPrintable(error));
    // startDetached returns before the script has run, so the test polls for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(result), 10000);

    QFile file(result);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = file.readAll().split('\0');
    QCOMPARE(fields.size(), 3);
    // A count of exactly 1 shows the argument was neither split at blanks nor dropped when empty.
    QCOMPARE(fields.at(0), QByteArray("1"));
    QCOMPARE(QString::fromUtf8(fields.at(1)), argument);
    // pwd -P resolves symlinks, so its output is compared with the canonical path. trimmed() drops
    // pwd's newline.
    QCOMPARE(QString::fromUtf8(fields.at(2)).trimmed(), QFileInfo(workingDirectory).canonicalFilePath());
}

void ProcessesTest::failedStart_data()
{
    QTest::addColumn<QString>("program"); // relative to a fresh directory
    QTest::addColumn<QString>("workingDirectory");
    // The rows cover a file that does not exist, a file without the execute bit, a directory, and
    // an existing script with a working directory that does not exist.
    QTest::addRow("missing program") << u"缺少的模块.EXE"_s << u"."_s;
    QTest::addRow("not executable") << u"plain.txt"_s << u"."_s;
    QTest::addRow("directory as program") << u"sub"_s << u"."_s;
    QTest::addRow("missing working directory") << u"module.sh"_s << u"缺少的目录"_s;
}

void ProcessesTest::failedStart()
{
    QFETCH(QString, program);
    QFETCH(QString, workingDirectory);
    // Where the spawn cannot report a failed exec, the start would look successful and handle 0
    // could not be expected.
    if (!spawnReportsFailedExec())
        QSKIP("posix_spawn cannot report a failed exec here (qemu-user runs its vfork as a fork)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeScript(dir.filePath(u"module.sh"_s), "exit 0\n"));
    QFile plain(dir.filePath(u"plain.txt"_s));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    // plain.txt holds shell text but has no execute bit, so only the missing permission can make
    // its start fail.
    plain.write("echo should not run\n");
    plain.close();
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));

    PosixProcesses processes;
    QString error;
    const ProcessHandle handle =
        processes.startDetached(dir.filePath(program), u"参数"_s, dir.filePath(workingDirectory), &error);
    // A failed start must give handle 0 and a non-empty error message.
    QCOMPARE(handle, 0);
    QVERIFY(!error.isEmpty());
}

void ProcessesTest::endAllEndsTheProcess()
{
    PosixProcesses processes;
    QString error;
    // sleep lasts 30 s, far longer than the 10 s wait, so only endAll can make it disappear in
    // time.
    const ProcessHandle handle = processes.startDetached(u"/bin/sleep"_s, u"30"_s, QDir::tempPath(), &error);
    QVERIFY2(handle > 0, qPrintable(error));
    const qint64 pid = processes.processId(handle);
    QVERIFY(pid > 0);
    QVERIFY(processRuns(pid));

    processes.endAll({handle});
    // Gone from /proc means ended and reaped: a zombie would keep its entry.
    QTRY_VERIFY_WITH_TIMEOUT(!processExists(pid), 10000);

    // Another module runs; asking an ended handle or no handle to end must not touch it.
    const ProcessHandle other = processes.startDetached(u"/bin/sleep"_s, u"30"_s, QDir::tempPath(), &error);
    QVERIFY2(other > 0, qPrintable(error));
    const qint64 otherPid = processes.processId(other);
    QVERIFY(otherPid > 0);
    // The first handle has already been ended, and 0 is what a failed start returns. The 200 ms
    // wait gives any stray signal time to take effect on the other process.
    processes.endAll({handle, 0});
    QTest::qWait(200);
    QVERIFY(processRuns(otherPid));

    processes.endAll({other});
    QTRY_VERIFY_WITH_TIMEOUT(!processExists(otherPid), 10000);
}

void ProcessesTest::endAllKillsWhatRefusesToEnd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // One module ends on SIGTERM and says so; the other ignores it, as a hung or hostile one would.
    const QString obeying = dir.filePath(u"obeying.sh"_s);
    // Sleeping in the background and then waiting lets the shell run its trap as soon as SIGTERM
    // arrives. The trap writes term-seen into the working directory.
    QVERIFY(writeScript(obeying, "trap 'echo term > term-seen; exit 0' TERM\necho > ready-obeying\n"
                                 "while :; do sleep 1 & wait $!; done\n"));
    const QString refusing = dir.filePath(u"refusing.sh"_s);
    // trap '' TERM makes this shell ignore SIGTERM, so only a stronger signal ends it.
    QVERIFY(writeScript(refusing, "trap '' TERM\necho > ready-refusing\nwhile :; do sleep 1; done\n"));

    PosixProcesses processes(std::chrono::milliseconds(500));
    QString error;
    const ProcessHandle obeyingHandle = processes.startDetached(obeying, QString(), dir.path(), &error);
    QVERIFY2(obeyingHandle > 0, qPrintable(error));
    const ProcessHandle refusingHandle = processes.startDetached(refusing, QString(), dir.path(), &error);
    QVERIFY2(refusingHandle > 0, qPrintable(error));
    const qint64 obeyingPid = processes.processId(obeyingHandle);
    const qint64 refusingPid = processes.processId(refusingHandle);
    // Waiting for both ready files ensures the traps are installed before endAll sends anything.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath(u"ready-obeying"_s)), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath(u"ready-refusing"_s)), 10000);

    processes.endAll({obeyingHandle, refusingHandle});
    // This is checked right after endAll returns, so endAll must not block until the refusing
    // process dies.
    QVERIFY(processRuns(refusingPid)); // SIGTERM alone does not end it
    QTRY_VERIFY_WITH_TIMEOUT(!processExists(obeyingPid), 10000);
    QVERIFY(QFileInfo::exists(dir.filePath(u"term-seen"_s))); // asked first, not killed
    QTRY_VERIFY_WITH_TIMEOUT(!processExists(refusingPid), 10000);
}

void ProcessesTest::finishEndingBeforeTheLauncherEnds_data()
{
    QTest::addColumn<QByteArray>("script");
    // The first row ends promptly on SIGTERM. The second ignores it, so finishEnding itself has to
    // kill the script.
    QTest::addRow("ends on SIGTERM") << QByteArray("while :; do sleep 1 & wait $!; done\n");
    QTest::addRow("ignores SIGTERM") << QByteArray("trap '' TERM\nwhile :; do sleep 1; done\n");
}

void ProcessesTest::finishEndingBeforeTheLauncherEnds()
{
    QFETCH(QByteArray, script);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString module = dir.filePath(u"module.sh"_s);
    QVERIFY(writeScript(module, "echo > ready\n" + script));
    const QString untouched = dir.filePath(u"untouched.sh"_s);
    // exec replaces the shell with sleep, so the pid recorded below is the sleeping process
    // itself.
    QVERIFY(writeScript(untouched, "exec sleep 30\n"));

    PosixProcesses processes(std::chrono::milliseconds(300));
    QString error;
    const ProcessHandle handle = processes.startDetached(module, QString(), dir.path(), &error);
    QVERIFY2(handle > 0, qPrintable(error));
    const ProcessHandle other = processes.startDetached(untouched, QString(), dir.path(), &error);
    QVERIFY2(other > 0, qPrintable(error));
    const qint64 pid = processes.processId(handle);
    const qint64 otherPid = processes.processId(other);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath(u"ready"_s)), 10000);

    // No event loop runs between the two calls, as after the launcher's own event loop has ended: the wait itself
    // kills what is left and reaps it.
    processes.endAll({handle});
    processes.finishEnding();
    // This is checked without polling, so finishEnding must return only after the ended module is
    // gone from /proc, which also means it was reaped.
    QVERIFY(!processExists(pid));
    // A module nobody asked to end is not waited for, nor killed.
    QVERIFY(processRuns(otherPid));
    // The untouched module is ended as well, so the test leaves no child running.
    processes.endAll({other});
    processes.finishEnding();
    QVERIFY(!processExists(otherPid));
}

void ProcessesTest::endedProcessesAreReaped()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath(u"quick.sh"_s);
    // Each script exits at once and endAll is never called, so any reaping must happen on its own.
    QVERIFY(writeScript(script, "exit 3\n"));

    PosixProcesses processes;
    QList<qint64> pids;
    for (int i = 0; i < 3; ++i) {
        QString error;
        const ProcessHandle handle = processes.startDetached(script, QString::number(i), dir.path(), &error);
        QVERIFY2(handle > 0, qPrintable(error));
        const qint64 pid = processes.processId(handle);
        QVERIFY(pid > 0);
        pids << pid;
    }
    for (const qint64 pid : std::as_const(pids))
        QTRY_VERIFY2_WITH_TIMEOUT(!processExists(pid), qPrintable(u"process %1 was not reaped"_s.arg(pid)), 10000);
}

void ProcessesTest::fiftyStartsAndEndsLeaveNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath(u"module.sh"_s);
    // exec makes each pid the sleep itself, so a missed kill shows as a process still listed in
    // /proc.
    QVERIFY(writeScript(script, "exec sleep 60\n"));
    // The count is taken before the PosixProcesses exists, so everything it opens must later be
    // closed.
    const int descriptorsBefore = openDescriptors();

    {
        PosixProcesses processes;
        // Five rounds of ten starts give fifty starts and ends in all.
        for (int round = 0; round < 5; ++round) {
            QList<ProcessHandle> handles;
            QList<qint64> pids;
            for (int i = 0; i < 10; ++i) {
                QString error;
                const ProcessHandle handle = processes.startDetached(script, QString::number(i), dir.path(), &error);
                QVERIFY2(handle > 0, qPrintable(error));
                handles << handle;
                pids << processes.processId(handle);
            }
            processes.endAll(handles);
            // Gone from /proc means ended and reaped: a zombie would keep its entry.
            for (const qint64 pid : std::as_const(pids))
                QTRY_VERIFY2_WITH_TIMEOUT(!processExists(pid), qPrintable(u"process %1 was not reaped"_s.arg(pid)),
                                          10000);
            // Every descriptor tied to the ended children must be released within each round, not
            // only at the end.
            QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), descriptorsBefore, 10000);
        }
    }
    // By now the PosixProcesses has been destroyed at the closing brace, and the count must match
    // exactly, without polling.
    QCOMPARE(openDescriptors(), descriptorsBefore);
}

// QTEST_GUILESS_MAIN provides the core application whose event loop the QTRY macros run. The moc
// include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(ProcessesTest)
#include "tst_processes.moc"
