// Finding a module's window by its title and bringing it to the front, on a real X display. The x11 run has a
// window manager; the test then runs itself once more on a display of its own that has none.
#include "codec/TextCodec.h"
#include "platform/WindowFinder.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;
using platform::X11WindowFinder;

namespace {

// Set for the run on the display without a window manager.
constexpr char kNoWindowManager[] = "CLMIS_TEST_NO_WINDOW_MANAGER";

bool noWindowManager()
{
    return qEnvironmentVariableIsSet(kNoWindowManager);
}

// A shown top-level window with that title, once it is on screen.
std::unique_ptr<QWidget> showWindow(const QString& title)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(title);
    window->resize(320, 200);
    window->show();
    // Generous: the first window of a fresh session can wait on the font cache.
    if (!QTest::qWaitForWindowExposed(window.get(), 30000))
        return nullptr;
    return window;
}

// Plain X windows made beside Qt on a connection of their own, with their title properties written byte for
// byte: what a program built with another toolkit, or an old one, leaves on its window.
class RawWindows {
public:
    RawWindows()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~RawWindows()
    {
        for (const xcb_window_t window : std::as_const(m_windows))
            xcb_destroy_window(m_connection, window);
        sync();
        xcb_disconnect(m_connection);
    }
    RawWindows(const RawWindows&) = delete;
    RawWindows& operator=(const RawWindows&) = delete;

    bool isValid() const { return m_root != XCB_WINDOW_NONE; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char* name)
    {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_window_t create()
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 40, 40, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_windows << window;
        return window;
    }

    void map(xcb_window_t window) { xcb_map_window(m_connection, window); }

    void setProperty(xcb_window_t window, const char* name, const char* type, const QByteArray& bytes)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(name), atom(type), 8,
                            uint32_t(bytes.size()), bytes.constData());
    }

    void setWindows(xcb_window_t window, const char* name, const QList<xcb_window_t>& windows)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(name), XCB_ATOM_WINDOW, 32,
                            uint32_t(windows.size()), windows.constData());
    }

    void deleteProperty(xcb_window_t window, const char* name)
    {
        xcb_delete_property(m_connection, window, atom(name));
    }

    // A window that existed a moment ago.
    xcb_window_t goneWindow()
    {
        const xcb_window_t window = create();
        m_windows.removeLast();
        xcb_destroy_window(m_connection, window);
        sync();
        return window;
    }

    // Whether the window manager has taken the window on: it then carries WM_STATE.
    bool isManaged(xcb_window_t window)
    {
        const auto reply = property(window, atom("WM_STATE"));
        return reply && reply->type != XCB_ATOM_NONE;
    }

    // The window that has the keyboard: the one the window manager names as active, else the input focus.
    xcb_window_t activeWindow()
    {
        if (!noWindowManager()) {
            const auto reply = property(m_root, atom("_NET_ACTIVE_WINDOW"));
            if (!reply || xcb_get_property_value_length(reply.get()) < 4)
                return XCB_WINDOW_NONE;
            return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        }
        const std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr), &std::free);
        return focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    }

    // Waits until the server has handled every request sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

private:
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(xcb_window_t window, xcb_atom_t name)
    {
        return {xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
                                       nullptr),
                &std::free};
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    QList<xcb_window_t> m_windows;
};

} // namespace

class WindowFinderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void activatesTheWindowWithThatTitle();
    void onlyTheExactTitleMatches_data();
    void onlyTheExactTitleMatches();
    void bringsBackAMinimisedWindow();
    void readsTitleProperties_data();
    void readsTitleProperties();
    void leftOverWindowManagerRecords_data();
    void leftOverWindowManagerRecords();
    void withoutXServer_data();
    void withoutXServer();
    void onADisplayWithoutWindowManager();
};

void WindowFinderTest::initTestCase()
{
    if (QGuiApplication::platformName() != "xcb"_L1)
        QSKIP("needs an X display (QT_QPA_PLATFORM=xcb)");
}

void WindowFinderTest::activatesTheWindowWithThatTitle()
{
    const auto module = showWindow(u"行政办公"_s);
    QVERIFY(module);
    // Another program's window took the keyboard since.
    const auto other = showWindow(u"其他程序"_s);
    QVERIFY(other);
    other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(other.get()));
    QVERIFY(!module->isActiveWindow());

    X11WindowFinder finder;
    // A window manager lists a new window a moment after it is shown.
    QTRY_VERIFY_WITH_TIMEOUT(finder.activate(u"行政办公"_s), 10000);
    QTRY_VERIFY(module->isActiveWindow());
    QVERIFY(!other->isActiveWindow());
}

void WindowFinderTest::onlyTheExactTitleMatches_data()
{
    QTest::addColumn<QString>("title");
    QTest::addRow("prefix") << u"行政"_s;
    QTest::addRow("suffix") << u"办公"_s;
    QTest::addRow("longer") << u"行政办公室"_s;
    QTest::addRow("trailing blank") << u"行政办公 "_s;
    QTest::addRow("leading blank") << u" 行政办公"_s;
    QTest::addRow("traditional characters") << u"行政辦公"_s;
    QTest::addRow("other case") << u"office"_s;
    QTest::addRow("empty") << QString();
}

void WindowFinderTest::onlyTheExactTitleMatches()
{
    QFETCH(QString, title);
    const auto module = showWindow(u"行政办公"_s);
    QVERIFY(module);
    const auto latin = showWindow(u"Office"_s);
    QVERIFY(latin);
    X11WindowFinder finder;
    // Both are there to be found, so a miss below is the title's doing.
    QTRY_VERIFY_WITH_TIMEOUT(finder.activate(u"行政办公"_s), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(finder.activate(u"Office"_s), 10000);

    QVERIFY(!finder.activate(title));
}

void WindowFinderTest::bringsBackAMinimisedWindow()
{
    if (noWindowManager())
        QSKIP("without a window manager nothing minimises a window");
    const auto module = showWindow(u"人力资源"_s);
    QVERIFY(module);
    module->showMinimized();
    // Iconified by the window manager: taken off the screen.
    QTRY_VERIFY(!module->windowHandle()->isExposed());
    QVERIFY(module->isMinimized());

    X11WindowFinder finder;
    QTRY_VERIFY_WITH_TIMEOUT(finder.activate(u"人力资源"_s), 10000);
    QTRY_VERIFY(module->windowHandle()->isExposed());
    QTRY_VERIFY(!module->isMinimized());
    QTRY_VERIFY(module->isActiveWindow());
}

void WindowFinderTest::readsTitleProperties_data()
{
    QTest::addColumn<QByteArray>("netWmName");  // UTF8_STRING; null: the window has none
    QTest::addColumn<QByteArray>("wmNameType"); // empty: the window has no WM_NAME
    QTest::addColumn<QByteArray>("wmName");
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<QString>("found"); // the title it is found by; empty: none
    QTest::addColumn<QStringList>("notFound");

    const QByteArray utf8 = u"行政办公"_s.toUtf8();
    const QByteArray gbk = codec::toAnsi(u"财务管理"_s);
    QByteArray gbkLeft = gbk;
    for (char& byte : gbkLeft)
        byte = char(byte & 0x7f);
    const QByteArray iso10646 = "iso10646-1\x02" + utf8;

    QTest::addRow("_NET_WM_NAME") << utf8 << QByteArray() << QByteArray() << true << u"行政办公"_s
                                  << QStringList{QString::fromLatin1(utf8)};
    QTest::addRow("_NET_WM_NAME before WM_NAME")
        << utf8 << QByteArray("STRING") << QByteArray("Office") << true << u"行政办公"_s << QStringList{u"Office"_s};
    QTest::addRow("WM_NAME in Latin-1") << QByteArray() << QByteArray("STRING") << QByteArray("Caf\xe9 Ol\xe9") << true
                                        << u"Café Olé"_s << QStringList{QString::fromUtf8("Caf\xe9 Ol\xe9")};
    QTest::addRow("WM_NAME in UTF-8") << QByteArray() << QByteArray("UTF8_STRING") << utf8 << true << u"行政办公"_s
                                      << QStringList{QString::fromLatin1(utf8)};
    QTest::addRow("compound text, GB2312")
        << QByteArray() << QByteArray("COMPOUND_TEXT") << QByteArray("\x1b$)A" + gbk) << true << u"财务管理"_s
        << QStringList{QString::fromLatin1(gbk), QString::fromLatin1("\x1b$)A" + gbk)};
    QTest::addRow("compound text, GB2312 on the left")
        << QByteArray() << QByteArray("COMPOUND_TEXT") << QByteArray("\x1b$(A" + gbkLeft + "\x1b(B 2026") << true
        << u"财务管理 2026"_s << QStringList{QString::fromLatin1(gbkLeft + " 2026")};
    QTest::addRow("compound text, Latin-1 and UTF-8")
        << QByteArray() << QByteArray("COMPOUND_TEXT") << QByteArray("Caf\xe9 \x1b%G" + utf8 + "\x1b%@ OA") << true
        << u"Café 行政办公 OA"_s << QStringList{u"Café  OA"_s};
    QTest::addRow("compound text, ISO 10646 segment")
        << QByteArray() << QByteArray("COMPOUND_TEXT")
        << QByteArray("\x1b%/1" + QByteArray(1, char(0x80 + iso10646.size() / 128)) +
                      QByteArray(1, char(0x80 + iso10646.size() % 128)) + iso10646)
        << true << u"行政办公"_s << QStringList{QString::fromUtf8(iso10646)};
    // Latin-2 is not read: a title that cannot be decoded is nobody's.
    QTest::addRow("compound text, other character set")
        << QByteArray() << QByteArray("COMPOUND_TEXT") << QByteArray("\x1b-B\xb1") << true << QString()
        << QStringList{u"ą"_s, u"±"_s, u"-B±"_s};
    QTest::addRow("never shown") << utf8 << QByteArray() << QByteArray() << false << QString()
                                 << QStringList{u"行政办公"_s};
}

void WindowFinderTest::readsTitleProperties()
{
    QFETCH(QByteArray, netWmName);
    QFETCH(QByteArray, wmNameType);
    QFETCH(QByteArray, wmName);
    QFETCH(bool, mapped);
    QFETCH(QString, found);
    QFETCH(QStringList, notFound);

    RawWindows windows;
    QVERIFY(windows.isValid());
    const xcb_window_t window = windows.create();
    if (!netWmName.isNull())
        windows.setProperty(window, "_NET_WM_NAME", "UTF8_STRING", netWmName);
    if (!wmNameType.isEmpty())
        windows.setProperty(window, "WM_NAME", wmNameType.constData(), wmName);
    if (mapped) {
        windows.map(window);
        if (!noWindowManager())
            QTRY_VERIFY(windows.isManaged(window));
    }
    windows.sync();

    X11WindowFinder finder;
    for (const QString& title : std::as_const(notFound))
        QVERIFY2(!finder.activate(title), qPrintable(title));
    if (!found.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(finder.activate(found), 10000);
        QTRY_COMPARE(windows.activeWindow(), window);
    }
}

void WindowFinderTest::leftOverWindowManagerRecords_data()
{
    QTest::addColumn<bool>("checkWindowExists");
    QTest::addColumn<bool>("clientList");
    QTest::addColumn<bool>("focused");
    // A window manager that ended leaves its records on the root: they must not hide the windows on screen.
    QTest::addRow("check window gone, stale client list") << false << true << true;
    // One that keeps no client list: the windows on screen are looked at instead.
    QTest::addRow("check window there, no client list") << true << false << false;
}

void WindowFinderTest::leftOverWindowManagerRecords()
{
    if (!noWindowManager())
        QSKIP("needs a display without a window manager, whose root records can be made up");
    QFETCH(bool, checkWindowExists);
    QFETCH(bool, clientList);
    QFETCH(bool, focused);

    RawWindows windows;
    QVERIFY(windows.isValid());
    const xcb_window_t root = windows.root();
    const auto cleanUp = qScopeGuard([&] {
        windows.deleteProperty(root, "_NET_SUPPORTING_WM_CHECK");
        windows.deleteProperty(root, "_NET_CLIENT_LIST");
        windows.sync();
    });
    const xcb_window_t check = checkWindowExists ? windows.create() : windows.goneWindow();
    windows.setWindows(root, "_NET_SUPPORTING_WM_CHECK", {check});
    if (clientList)
        windows.setWindows(root, "_NET_CLIENT_LIST", {windows.goneWindow()});
    const xcb_window_t window = windows.create();
    windows.setProperty(window, "_NET_WM_NAME", "UTF8_STRING", u"行政办公"_s.toUtf8());
    windows.map(window);
    windows.sync();

    X11WindowFinder finder;
    QTRY_VERIFY_WITH_TIMEOUT(finder.activate(u"行政办公"_s), 10000);
    if (focused)
        QTRY_COMPARE(windows.activeWindow(), window);
}

void WindowFinderTest::withoutXServer_data()
{
    QTest::addColumn<QByteArray>("display"); // null: DISPLAY unset
    // A display number nobody serves.
    int free = 4200;
    while (QFileInfo::exists(u"/tmp/.X11-unix/X%1"_s.arg(free)) || QFileInfo::exists(u"/tmp/.X%1-lock"_s.arg(free)))
        ++free;
    QTest::addRow("no DISPLAY") << QByteArray();
    QTest::addRow("empty DISPLAY") << QByteArray("");
    QTest::addRow("malformed DISPLAY") << QByteArray("显示器");
    QTest::addRow("no server on the display") << QByteArray(":" + QByteArray::number(free));
}

void WindowFinderTest::withoutXServer()
{
    QFETCH(QByteArray, display);
    // Windows that would be found over the real display.
    const auto module = showWindow(u"行政办公"_s);
    QVERIFY(module);
    const QByteArray saved = qgetenv("DISPLAY");
    const auto restore = qScopeGuard([&] { qputenv("DISPLAY", saved); });
    if (display.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);

    X11WindowFinder finder;
    QVERIFY(!finder.activate(u"行政办公"_s));
}

void WindowFinderTest::onADisplayWithoutWindowManager()
{
    if (noWindowManager())
        QSKIP("this is the run without a window manager");
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed: the run without a window manager needs a display of its own");

    // Xvfb writes the number of the display it found free once it accepts connections.
    QProcess server;
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s});
    const auto stopServer = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(10000))
            server.kill();
    });
    QVERIFY2(server.waitForStarted(), qPrintable(server.errorString()));
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(20000))
        number += server.readAllStandardOutput();
    QVERIFY2(number.contains('\n'), "Xvfb did not name its display");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, u":"_s + QString::fromLatin1(number.trimmed()));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(QString::fromLatin1(kNoWindowManager), u"1"_s);
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {});
    const bool finished = run.waitForFinished(90000);
    if (!finished) {
        run.kill();
        run.waitForFinished();
    }
    const QByteArray output = run.readAll();
    QVERIFY2(finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
}

QTEST_MAIN(WindowFinderTest)
#include "tst_windowfinder.moc"
