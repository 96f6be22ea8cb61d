#include "WindowFixture.h"

#include "LoginFixture.h"
#include "kit/Widgets.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMutex>
#include <QTest>

using namespace Qt::StringLiterals;

namespace testing {

namespace {

// QtTest's logger is not safe against two threads writing at once, and a logged-in window logs on more than the
// test's thread: its pending-work count opens a connection of its own, and says so, on a thread of its own. The
// messages reach the logger one at a time.
QtMessageHandler g_testLogger = nullptr;
QRecursiveMutex g_testLoggerLock;

void oneMessageAtATime(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QMutexLocker lock(&g_testLoggerLock);
    g_testLogger(type, context, message);
}

void serialiseTestLog()
{
    static const bool installed = [] {
        g_testLogger = qInstallMessageHandler(oneMessageAtATime);
        if (!g_testLogger)
            qInstallMessageHandler(nullptr); // no test logger to guard: Qt's own handler stays
        return g_testLogger != nullptr;
    }();
    Q_UNUSED(installed);
}

} // namespace

WindowFixture::WindowFixture(platform::Processes* realProcesses, platform::WindowFinder* realWindows,
                             const QString& extraScript, const QString& extraSettings)
{
    serialiseTestLog();
    dir.writeSettings(ProgramDir::settingsText() + superUserSettingLine() + extraSettings);
    dir.createDatabase();
    {
        auto db = openDatabase(dir);
        QString error;
        if (!db->executeScript(loginFixtureScript() + extraScript, &error))
            qFatal("fixture: %s", qPrintable(error));
    }
    window = std::make_unique<shell::MainWindow>(shell::WindowServices{
        messages, realProcesses ? *realProcesses : processes, realWindows ? *realWindows : windows, http, dir.path(),
        [this](int code) { exits << code; }, [this] { return now; },
        [this](const QString& message) {
            systemLog << message;
        }});
    window->runStartUp();
}

void WindowFixture::logIn(const QString& number, const QString& password)
{
    ui().numberBox->setText(number);
    ui().passwordBox->setText(password);
    QTest::mouseClick(ui().loginButton, Qt::LeftButton);
}

void WindowFixture::permitModuleProgram(const QString& module, const QString& program)
{
    platform::Database& db = window->connection().DbConnection;
    QVERIFY(db.execute(u"Insert Into 岗位权限设置 (组代号, 岗位代号) Values ('G20', 'P20')"_s));
    QVERIFY(db.execute(u"Insert Into ApplicationModule (Name) Values (?)"_s, {module}));
    QVERIFY(db.execute(u"Insert Into GroupPrivilege (FormName, GroupID, Popedom) Values (?, 'G20', 1)"_s, {module}));
    QVERIFY(QFile::copy(program, dir.file(module + u".EXE"_s)));
}

QString WindowFixture::menuState() const
{
    QString state;
    for (const auto* entry : ui().menuEntries)
        state += entry->isEnabled() ? u'1' : u'0';
    return state;
}

void sendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, position, widget->mapToGlobal(position), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace testing
