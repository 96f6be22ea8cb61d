// The launcher on a Wayland desktop, run by scripts/lib.sh run_wayland_session: weston with XWayland, WAYLAND_DISPLAY
// and DISPLAY set, QT_QPA_PLATFORM not. The launcher takes Qt's X11 platform unless told otherwise, a second start
// brings the running window back, a module's window comes to the front at the second click on its tile, and a drag
// with the left button on the background asks the window manager to move the window.
//
// No input reaches weston, and XWayland ends when synthetic input arrives: everything is driven through the programs'
// own functions, and what the window manager was asked and did is read from X (the active window on the root, the
// requests sent to it). The test program takes its platform as the launcher does.
#include "WindowFixture.h"
#include "kit/Widgets.h"
#include "modules/widgets/ModuleTile.h"
#include "platform/DisplayPlatform.h"
#include "shell/Program.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A connection of the test's own to XWayland: what the window manager shows as active, and the requests programs
// send it.
class XDisplay {
public:
    XDisplay()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_activeWindow = atom("_NET_ACTIVE_WINDOW");
        m_netWmName = atom("_NET_WM_NAME");
        m_moveResize = atom("_NET_WM_MOVERESIZE");
    }
    ~XDisplay() { xcb_disconnect(m_connection); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool connected() const { return m_root != XCB_WINDOW_NONE; }

    xcb_window_t activeWindow() const
    {
        const QByteArray value = property(m_root, m_activeWindow);
        return value.size() == sizeof(xcb_window_t) ? *reinterpret_cast<const xcb_window_t*>(value.constData())
                                                    : xcb_window_t(XCB_WINDOW_NONE);
    }
    QString titleOf(xcb_window_t window) const { return QString::fromUtf8(property(window, m_netWmName)); }
    QString activeTitle() const { return titleOf(activeWindow()); }

    // From now on, the requests sent to the window manager reach this connection too.
    void watchRequests()
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    // The _NET_WM_MOVERESIZE requests that arrived since the last call: the window and the direction (8: move).
    QList<std::pair<xcb_window_t, uint32_t>> moveResizeRequests()
    {
        QList<std::pair<xcb_window_t, uint32_t>> requests;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == m_moveResize)
                    requests.append({message->window, message->data.data32[2]});
            }
            std::free(event);
        }
        return requests;
    }

private:
    xcb_atom_t atom(const char* name) const
    {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    QByteArray property(xcb_window_t window, xcb_atom_t name) const
    {
        if (window == XCB_WINDOW_NONE)
            return {};
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr));
        if (!reply)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_moveResize = XCB_ATOM_NONE;
};

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The session's environment as a user's programs get it: the test program set QT_QPA_PLATFORM for itself.
QProcessEnvironment sessionEnvironment(const testing::ProgramDir& dir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"QT_QPA_PLATFORM"_s);
    for (const QString& name : {u"CLMIS_DEMO_LOGIN"_s, u"CLMIS_SCREENSHOT"_s, u"CLMIS_EXIT_AFTER_STARTUP"_s})
        environment.remove(name);
    environment.insert(u"CLMIS_PROGRAM_DIR"_s, dir.path());
    environment.insert(u"XDG_RUNTIME_DIR"_s, dir.file(u"runtime"_s));
    return environment;
}

// Under AddressSanitizer, a launcher on Qt's Wayland platform leaves an allocation at its exit that LeakSanitizer can
// no longer name (the plugin library it came from is unloaded by then), so that no suppression can take it: such a
// launcher runs without leak detection. The test's own process, and launchers on X11, keep it.
void withoutLeakDetection(QProcessEnvironment& environment)
{
    if (environment.contains(u"ASAN_OPTIONS"_s))
        environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
}

bool finish(QProcess& process)
{
    if (process.waitForFinished(30000))
        return true;
    process.kill();
    process.waitForFinished();
    return false;
}

} // namespace

class WaylandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void platformChosen_data();
    void platformChosen();
    void secondStartBringsWindowBack();
    void secondClickBringsModuleBack();
    void dragAsksWindowManager_data();
    void dragAsksWindowManager();
};

void WaylandTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs a Wayland session with XWayland (scripts/lib.sh run_wayland_session)");
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QVERIFY(XDisplay().connected());
}

void WaylandTest::platformChosen_data()
{
    QTest::addColumn<QString>("requested"); // QT_QPA_PLATFORM, unset when null
    QTest::addColumn<bool>("withDisplay");
    QTest::addColumn<QString>("logged");
    QTest::newRow("Wayland desktop") << QString() << true
                                     << u"display platform xcb (chosen by the launcher: DISPLAY "_s;
    QTest::newRow("QT_QPA_PLATFORM=wayland")
        << u"wayland"_s << true << u"display platform wayland (as QT_QPA_PLATFORM asks)"_s;
    QTest::newRow("empty QT_QPA_PLATFORM") << u""_s << true << u"display platform xcb (chosen by the launcher"_s;
    QTest::newRow("no X display") << QString() << false << u"display platform wayland (Qt's own choice: no DISPLAY)"_s;
}

void WaylandTest::platformChosen()
{
    QFETCH(QString, requested);
    QFETCH(bool, withDisplay);
    QFETCH(QString, logged);
    testing::ProgramDir dir;
    dir.writeSettings(testing::ProgramDir::settingsText());
    dir.createDatabase(true);
    QProcessEnvironment environment = sessionEnvironment(dir);
    environment.insert(u"XDG_STATE_HOME"_s, dir.file(u"state"_s));
    if (!requested.isNull())
        environment.insert(u"QT_QPA_PLATFORM"_s, requested);
    if (!withDisplay)
        environment.remove(u"DISPLAY"_s);
    if (logged.contains(u"display platform wayland"_s))
        withoutLeakDetection(environment);

    QProcess check;
    check.setProcessEnvironment(environment);
    check.start(QStringLiteral(CLMIS_LAUNCHER_PROGRAM), {u"--check-start-up"_s});
    if (!finish(check)) {
        // Where it stood: what it said, and its log.
        QFAIL(qPrintable(u"the check did not end; standard error:\n"_s +
                         QString::fromUtf8(check.readAllStandardError()) + u"\nlog:\n"_s +
                         readAll(dir.file(u"state/clmis/launcher.log"_s))));
    }
    const QByteArray errors = check.readAllStandardError();
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, errors.constData());
    QVERIFY2(errors.split('\n').contains("startup done"), errors.constData());
    const QString log = readAll(dir.file(u"state/clmis/launcher.log"_s));
    QVERIFY2(log.contains(logged), qPrintable(log));
}

void WaylandTest::secondStartBringsWindowBack()
{
    testing::ProgramDir dir;
    dir.writeSettings(testing::ProgramDir::settingsText());
    dir.createDatabase(true);
    XDisplay x;
    const auto run = [&dir](QProcess& process, const QString& program, const QString& state) {
        QProcessEnvironment environment = sessionEnvironment(dir);
        environment.insert(u"XDG_STATE_HOME"_s, dir.file(state));
        process.setProcessEnvironment(environment);
        process.start(program);
        return process.waitForStarted(10000);
    };

    // The first one, the driver, which starts exactly as the launcher does; its window comes up active.
    QProcess first;
    QVERIFY(run(first, QStringLiteral(CLMIS_DRIVER_PROGRAM), u"first"_s));
    const auto stopFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    const QString firstLog = dir.file(u"first/clmis/launcher.log"_s);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(firstLog).contains(u"connected to"_s), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(x.activeTitle(), u"澄岚MIS"_s, 10000);
    const xcb_window_t launcherWindow = x.activeWindow();

    // Another program's window in front of it.
    QWidget other;
    other.setWindowTitle(u"another program"_s);
    other.resize(400, 300);
    other.show();
    QTRY_COMPARE_WITH_TIMEOUT(x.activeWindow(), xcb_window_t(other.winId()), 10000);

    QProcess second;
    QVERIFY(run(second, QStringLiteral(CLMIS_LAUNCHER_PROGRAM), u"second"_s));
    QVERIFY2(finish(second), "the second launcher did not end");
    const QByteArray errors = second.readAllStandardError();
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, errors.constData());
    QVERIFY2(errors.contains("clmis runs already on this display"), errors.constData());
    QCOMPARE(first.state(), QProcess::Running);
    QTRY_COMPARE_WITH_TIMEOUT(x.activeWindow(), launcherWindow, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!other.isActiveWindow(), 10000);
}

void WaylandTest::secondClickBringsModuleBack()
{
    platform::PosixProcesses processes;
    platform::X11WindowFinder finder;
    testing::WindowFixture f(&processes, &finder);
    f.permitModuleProgram(u"行政办公"_s, QStringLiteral(CLMIS_MODULE_PROGRAM));
    XDisplay x;

    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    modules::ModuleTile* tile = f.window->tilePages().tile(0);
    QVERIFY(tile);

    // The module program, a Qt program, runs on XWayland as the launcher does: its window is found by its title.
    QTest::mouseClick(tile, Qt::LeftButton);
    const platform::ProcessHandle handle = f.window->runningModules().handle(u"行政办公"_s);
    QVERIFY(handle > 0);
    QVERIFY(f.messages.shown.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(x.activeTitle(), u"行政办公"_s, 20000);
    const xcb_window_t moduleWindow = x.activeWindow();

    // The launcher back in front the way a second start brings it; the module's window behind it.
    shell::bringToFront(*f.window);
    QTRY_COMPARE_WITH_TIMEOUT(x.activeWindow(), xcb_window_t(f.window->winId()), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.window->isActiveWindow(), 10000);
    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(f.window->runningModules().handles(u"行政办公"_s), QList<platform::ProcessHandle>{handle}); // no new start
    QTRY_COMPARE_WITH_TIMEOUT(x.activeWindow(), moduleWindow, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->isActiveWindow(), 10000);

    QTest::mouseClick(f.ui().loginButton, Qt::LeftButton); // the log-out ends it
    QTRY_VERIFY_WITH_TIMEOUT(!finder.activate(u"行政办公"_s), 10000);
}

void WaylandTest::dragAsksWindowManager_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("asked");
    QTest::newRow("left button") << Qt::LeftButton << true;
    // The window manager would end the move at the release of the left button: another one drags by itself.
    QTest::newRow("right button") << Qt::RightButton << false;
}

void WaylandTest::dragAsksWindowManager()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, asked);
    testing::WindowFixture f;
    XDisplay x;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    x.watchRequests();
    QVERIFY(x.moveResizeRequests().isEmpty());

    // A press alone asks nothing; the first movement with the button held hands the window to the manager, which
    // follows the pointer itself.
    testing::sendMouse(f.window.get(), QEvent::MouseButtonPress, QPointF(600, 20), button);
    QTest::qWait(200);
    QVERIFY(x.moveResizeRequests().isEmpty());
    testing::sendMouse(f.window.get(), QEvent::MouseMove, QPointF(630, 45), button);
    testing::sendMouse(f.window.get(), QEvent::MouseMove, QPointF(660, 70), button);
    testing::sendMouse(f.window.get(), QEvent::MouseButtonRelease, QPointF(660, 70), button);
    using Request = std::pair<xcb_window_t, uint32_t>;
    const QList<Request> move{{xcb_window_t(f.window->winId()), 8}}; // 8: a move, not a resize
    QList<Request> requests;
    if (asked)
        QTRY_COMPARE_WITH_TIMEOUT(requests += x.moveResizeRequests(), move, 5000);
    QTest::qWait(200);
    requests += x.moveResizeRequests();
    QCOMPARE(requests, asked ? move : QList<Request>());
}

int main(int argc, char** argv)
{
    platform::chooseDisplayPlatform();
    QApplication app(argc, argv);
    WaylandTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wayland.moc"
