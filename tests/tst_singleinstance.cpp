// One launcher per user and display: a later start hands over to the launcher that holds the lock, a launcher that
// was killed (even while a module program it started still runs) leaves nothing that stops the next one, a socket
// file left behind is replaced, and displays do not share a launcher. At the end the real programs: a second start
// beside a running launcher ends at once with 0 and the first one keeps running.
//
// The test program is also its own helper process: `tst_singleinstance --hold DIRECTORY DISPLAY MODE` takes the lock
// there, prints "primary ‹pid›" (and "child ‹pid›" for a program it started), then "activated" at each hand-over.
#include "TestSupport.h"
#include "platform/SingleInstance.h"
#include "shell/Program.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using platform::SingleInstance;
using Role = SingleInstance::Role;

Q_DECLARE_METATYPE(SingleInstance::Role)

namespace {

const QString kDisplay = u":7"_s;

// The helper's modes: "listen" answers hand-overs, "child" starts a long program first (a module it started),
// "silent" holds the lock and the socket but never runs its event loop (a launcher that hangs).
int holdLock(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[4]);
    SingleInstance instance(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (instance.start(0ms) != Role::Primary) {
        std::fprintf(stdout, "not primary: %s\n", qPrintable(instance.errorString()));
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, [] {
        std::fputs("activated\n", stdout);
        std::fflush(stdout);
    });
    std::fprintf(stdout, "primary %lld\n", qint64(::getpid()));
    if (mode == u"child") {
        qint64 child = 0;
        if (!QProcess::startDetached(u"sleep"_s, {u"60"_s}, {}, &child))
            return 1;
        std::fprintf(stdout, "child %lld\n", child);
    }
    std::fflush(stdout);
    if (mode == u"silent") {
        for (;;)
            ::pause();
    }
    return app.exec();
}

// Starts the helper and reads its first lines; killed and reaped by the destructor.
struct Holder {
    QProcess process;
    qint64 pid = 0;
    qint64 child = 0;

    bool start(const QString& directory, const QString& display, const QString& mode)
    {
        process.start(QCoreApplication::applicationFilePath(), {u"--hold"_s, directory, display, mode});
        if (!process.waitForStarted(10000))
            return false;
        const int lines = mode == u"child" ? 2 : 1;
        for (int i = 0; i < lines; ++i) {
            while (!process.canReadLine()) {
                if (!process.waitForReadyRead(10000))
                    return false;
            }
            const QList<QByteArray> words = process.readLine().trimmed().split(' ');
            if (words.value(0) == "primary")
                pid = words.value(1).toLongLong();
            else if (words.value(0) == "child")
                child = words.value(1).toLongLong();
            else
                return false;
        }
        return pid > 0;
    }
    void kill()
    {
        process.kill();
        process.waitForFinished();
    }
    ~Holder()
    {
        if (child > 0)
            ::kill(pid_t(child), SIGKILL);
        kill();
    }
};

// A later start, on a thread of its own: the first instance in this process answers from the test's event loop.
Role startBeside(SingleInstance& later, std::chrono::milliseconds patience = 3000ms)
{
    auto role = std::async(std::launch::async, [&later, patience] { return later.start(patience); });
    while (role.wait_for(10ms) != std::future_status::ready)
        QCoreApplication::processEvents();
    return role.get();
}

// A socket file as a killed launcher leaves it: bound, then its process gone.
bool leaveSocketFile(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void handOver_data();
    void handOver();
    void handOverToAnotherProcess();
    void killedHolder_data();
    void killedHolder();
    void holderThatDoesNotAnswer();
    void displaysApart();
    void unavailable_data();
    void unavailable();
    void bringToFront_data();
    void bringToFront();
    void secondLauncher();
};

void SingleInstanceTest::handOver_data()
{
    QTest::addColumn<QString>("leftBehind");
    QTest::newRow("nothing there") << QString();
    QTest::newRow("a socket file without a lock") << u"socket"_s;
    QTest::newRow("a lock file nobody holds") << u"lock"_s;
    QTest::newRow("a directory not made yet") << u"directory"_s;
}

void SingleInstanceTest::handOver()
{
    QFETCH(QString, leftBehind);
    QTemporaryDir temporary;
    const QString directory = leftBehind == u"directory" ? temporary.filePath(u"a/b"_s) : temporary.path();
    SingleInstance first(directory, kDisplay);
    if (leftBehind == u"socket") {
        QVERIFY(leaveSocketFile(first.socketPath()));
    } else if (leftBehind == u"lock") {
        QFile lock(first.lockFilePath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("4194304\n");
    }

    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QCOMPARE(first.start(), Role::Primary);
    QVERIFY2(first.errorString().isEmpty(), qPrintable(first.errorString()));
    QCOMPARE(QFileInfo(directory).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    for (int start = 1; start <= 2; ++start) {
        SingleInstance later(directory, kDisplay);
        QCOMPARE(startBeside(later), Role::HandedOver);
        QCOMPARE(later.holderPid(), qint64(::getpid()));
        QTRY_COMPARE(activations.size(), start);
    }

    // Once the first one gives up, the next start is the launcher of the session.
    first.release();
    QVERIFY(!QFile::exists(first.socketPath()));
    SingleInstance next(directory, kDisplay);
    QCOMPARE(next.start(), Role::Primary);
}

void SingleInstanceTest::handOverToAnotherProcess()
{
    QTemporaryDir directory;
    Holder holder;
    QVERIFY(holder.start(directory.path(), kDisplay, u"listen"_s));
    SingleInstance later(directory.path(), kDisplay);
    QCOMPARE(later.start(), Role::HandedOver);
    QCOMPARE(later.holderPid(), holder.pid);
    QTRY_VERIFY(holder.process.canReadLine());
    QCOMPARE(holder.process.readLine(), QByteArray("activated\n"));
    QCOMPARE(holder.process.state(), QProcess::Running);
}

void SingleInstanceTest::killedHolder_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("killed") << u"listen"_s;
    // The module program must not inherit the lock or the socket, or the lock would outlive the launcher.
    QTest::newRow("killed while a program it started runs") << u"child"_s;
}

void SingleInstanceTest::killedHolder()
{
    QFETCH(QString, mode);
    QTemporaryDir directory;
    Holder holder;
    QVERIFY(holder.start(directory.path(), kDisplay, mode));
    holder.kill();
    SingleInstance next(directory.path(), kDisplay);
    QVERIFY(QFile::exists(next.lockFilePath()));
    QVERIFY(QFile::exists(next.socketPath()));

    QSignalSpy activations(&next, &SingleInstance::activationRequested);
    QCOMPARE(next.start(), Role::Primary);
    SingleInstance later(directory.path(), kDisplay);
    QCOMPARE(startBeside(later), Role::HandedOver);
    QTRY_COMPARE(activations.size(), 1);
}

void SingleInstanceTest::holderThatDoesNotAnswer()
{
    QTemporaryDir directory;
    Holder holder;
    QVERIFY(holder.start(directory.path(), kDisplay, u"silent"_s));
    SingleInstance later(directory.path(), kDisplay);
    QCOMPARE(later.start(300ms), Role::NoAnswer);
    QCOMPARE(later.holderPid(), holder.pid);
    QVERIFY(!later.errorString().isEmpty());
    // It keeps its lock: the start that gave up took nothing away.
    QCOMPARE(holder.process.state(), QProcess::Running);
    SingleInstance again(directory.path(), kDisplay);
    QCOMPARE(again.start(100ms), Role::NoAnswer);
}

void SingleInstanceTest::displaysApart()
{
    QTemporaryDir directory;
    SingleInstance first(directory.path(), u":0"_s);
    SingleInstance second(directory.path(), u":1"_s);
    SingleInstance none(directory.path(), u"none"_s);
    QCOMPARE(first.start(), Role::Primary);
    QCOMPARE(second.start(), Role::Primary);
    QCOMPARE(none.start(), Role::Primary);

    // The display in the name, made safe for a file name.
    const QByteArray before = qgetenv("DISPLAY");
    qputenv("DISPLAY", "/private/tmp/launch-x/org.x:0");
    const QString made = SingleInstance::currentDisplay();
    qunsetenv("DISPLAY");
    const QString unset = SingleInstance::currentDisplay();
    qputenv("DISPLAY", before);
    QCOMPARE(made, u"_private_tmp_launch-x_org.x:0"_s);
    QCOMPARE(unset, u"none"_s);
}

void SingleInstanceTest::unavailable_data()
{
    QTest::addColumn<QString>("problem");
    QTest::newRow("a directory others may write to") << u"open"_s;
    QTest::newRow("a file where the directory should be") << u"file"_s;
    QTest::newRow("a socket path too long") << u"long"_s;
}

void SingleInstanceTest::unavailable()
{
    QFETCH(QString, problem);
    QTemporaryDir temporary;
    QString directory = temporary.filePath(u"runtime"_s);
    if (problem == u"open") {
        QVERIFY(QDir().mkdir(directory));
        QVERIFY(::chmod(QFile::encodeName(directory).constData(), 0777) == 0);
    } else if (problem == u"file") {
        QFile file(directory);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        directory = temporary.filePath(QString(120, u'd'));
    }
    SingleInstance instance(directory, kDisplay);
    QCOMPARE(instance.start(), Role::Unavailable);
    QVERIFY(!instance.errorString().isEmpty());
    QVERIFY(!QFile::exists(instance.socketPath()));
}

void SingleInstanceTest::bringToFront_data()
{
    QTest::addColumn<Qt::WindowStates>("before");
    QTest::addColumn<Qt::WindowStates>("after");
    QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized) << Qt::WindowStates(Qt::WindowNoState);
    QTest::newRow("minimised from maximised")
        << (Qt::WindowMinimized | Qt::WindowMaximized) << Qt::WindowStates(Qt::WindowMaximized);
    QTest::newRow("behind others") << Qt::WindowStates(Qt::WindowNoState) << Qt::WindowStates(Qt::WindowNoState);
}

void SingleInstanceTest::bringToFront()
{
    QFETCH(Qt::WindowStates, before);
    QFETCH(Qt::WindowStates, after);
    QWidget window;
    window.show();
    window.setWindowState(before);
    shell::bringToFront(window);
    QVERIFY(window.isVisible());
    QCOMPARE(window.windowState() & ~Qt::WindowActive, after);
}

void SingleInstanceTest::secondLauncher()
{
    testing::ProgramDir dir;
    dir.writeSettings(testing::ProgramDir::settingsText());
    dir.createDatabase(true);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"CLMIS_PROGRAM_DIR"_s, dir.path());
    environment.insert(u"XDG_RUNTIME_DIR"_s, dir.file(u"runtime"_s));
    environment.insert(u"DISPLAY"_s, u":7"_s);
    for (const QString& name : {u"CLMIS_DEMO_LOGIN"_s, u"CLMIS_SCREENSHOT"_s, u"CLMIS_EXIT_AFTER_STARTUP"_s})
        environment.remove(name);
    const auto run = [&environment, &dir](QProcess& process, const QString& program, const QString& state,
                                          const QStringList& arguments = {}) {
        QProcessEnvironment own = environment;
        own.insert(u"XDG_STATE_HOME"_s, dir.file(state));
        process.setProcessEnvironment(own);
        process.start(program, arguments);
        return process.waitForStarted(10000);
    };
    const auto finish = [](QProcess& process) {
        if (process.waitForFinished(30000))
            return true;
        process.kill();
        process.waitForFinished();
        return false;
    };

    // The first one: the driver, which starts exactly as the launcher does and stays until it is closed.
    QProcess first;
    QVERIFY(run(first, QStringLiteral(CLMIS_DRIVER_PROGRAM), u"first"_s));
    const auto stopFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    const QString socket = SingleInstance(dir.file(u"runtime"_s), u":7"_s).socketPath();
    const QString firstLog = dir.file(u"first/clmis/launcher.log"_s);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket) && readAll(firstLog).contains(u"connected to"_s), 30000);

    QProcess second;
    QVERIFY(run(second, QStringLiteral(CLMIS_LAUNCHER_PROGRAM), u"second"_s));
    QVERIFY2(finish(second), "the second launcher did not end");
    const QByteArray errors = second.readAllStandardError();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 0, errors.constData());
    const QByteArray said = "clmis runs already on this display (pid " + QByteArray::number(first.processId()) + ')';
    QVERIFY2(errors.contains(said), errors.constData());
    QCOMPARE(first.state(), QProcess::Running);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(firstLog).contains(u"another start asked for the window"_s), 10000);
    // The second run stopped before its start-up: no settings read, no database connection.
    const QString secondLog = readAll(dir.file(u"second/clmis/launcher.log"_s));
    QVERIFY2(secondLog.contains(u"its window is brought to the front and this start ends"_s), qPrintable(secondLog));
    QVERIFY2(!secondLog.contains(u"settings read from"_s), qPrintable(secondLog));
    QVERIFY2(!secondLog.contains(u"connected to"_s), qPrintable(secondLog));

    // The administrator's check runs its start-up all the same, beside the user's launcher.
    QProcess check;
    QVERIFY(run(check, QStringLiteral(CLMIS_LAUNCHER_PROGRAM), u"check"_s, {u"--check-start-up"_s}));
    QVERIFY2(finish(check), "the check did not end");
    QVERIFY2(check.readAllStandardError().split('\n').contains("startup done"), "the check did not start up");
    QCOMPARE(first.state(), QProcess::Running);

    // Killed, the first one leaves its lock file and socket behind; the next start is a launcher of its own.
    first.kill();
    first.waitForFinished();
    QVERIFY(QFile::exists(socket));
    QProcess next;
    environment.insert(u"CLMIS_EXIT_AFTER_STARTUP"_s, u"1"_s);
    QVERIFY(run(next, QStringLiteral(CLMIS_DRIVER_PROGRAM), u"next"_s));
    QVERIFY2(finish(next), "the next launcher did not end");
    const QByteArray nextErrors = next.readAllStandardError();
    QVERIFY2(next.exitCode() == 0 && nextErrors.contains("startup done"), nextErrors.constData());
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--hold") == 0)
        return holdLock(argc, argv);
    QApplication app(argc, argv);
    SingleInstanceTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
