#include "WindowFixture.h"
#include "kit/Widgets.h"
#include "modules/widgets/ModuleTile.h"

#include <QGuiApplication>
#include <QTest>

using namespace Qt::StringLiterals;

// With a real X server and window manager: a module started from its tile, found again by its window's title.
class TestModuleLaunch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondClickActivatesTheRunningModule();
};

void TestModuleLaunch::secondClickActivatesTheRunningModule()
{
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X server");
    platform::PosixProcesses processes;
    platform::X11WindowFinder finder;
    testing::WindowFixture f(&processes, &finder);
    f.permitModuleProgram(u"行政办公"_s, QStringLiteral(CLMIS_MODULE_PROGRAM));

    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    modules::ModuleTile* tile = f.window->tilePages().tile(0);
    QVERIFY(tile);

    QTest::mouseClick(tile, Qt::LeftButton);
    const platform::ProcessHandle handle = f.window->runningModules().handle(u"行政办公"_s);
    QVERIFY(handle > 0);
    QVERIFY(f.messages.shown.isEmpty());
    // The module's window comes up with its name as title, and takes the focus.
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->isActiveWindow(), 20000);

    f.window->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(f.window->isActiveWindow(), 10000);
    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(f.window->runningModules().handles(u"行政办公"_s), QList<platform::ProcessHandle>{handle}); // no new start
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->isActiveWindow(), 10000);

    QTest::mouseClick(f.ui().loginButton, Qt::LeftButton); // the log-out ends it
    QTRY_VERIFY_WITH_TIMEOUT(!finder.activate(u"行政办公"_s), 10000);
}

QTEST_MAIN(TestModuleLaunch)
#include "tst_modulelaunch.moc"
