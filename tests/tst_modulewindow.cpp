/*
 * Checks the module tiles of the main window: how the permitted modules are laid out on pages, the
 * download panel that hover opens over tiles that need an update, and how a module is started,
 * found running, and ended. Each test builds a WindowFixture, adds database rows with permitPost
 * and permit, then logs A003 in, and reads the tiles only after that log-in. Most tests run with
 * the fixture's fake processes and window lookup, recording starts, activations and terminations;
 * endAllModulesEndsRealProcesses uses PosixProcesses with real shell scripts. The forty-tile
 * fixture is built on the first row of downloadPanelNeverCoversItsTile, shared by its later rows,
 * and released in cleanupTestCase.
 */
#include "Fakes.h"
#include "WindowFixture.h"
#include "kit/Widgets.h"
#include "modules/Catalogue.h"
#include "modules/widgets/DownloadPanel.h"
#include "modules/widgets/ModuleTile.h"
#include "modules/widgets/TilePages.h"
#include "platform/Files.h"

#include <QAccessible>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

using namespace Qt::StringLiterals;
using modules::ModuleTile;
using modules::TileState;

namespace {

// Program files are touched with the file time of this stamp, so an update row with kStamp finds
// the module current (TileState::Normal) and one with kStamp + 1 finds it needing an update.
constexpr qint32 kStamp = 31'300'000;

// Permits modules to post P20, which A003 (王五, Wangwu88) holds.
void permit(testing::WindowFixture& f, const QString& name, bool file = true, std::optional<qint32> version = {},
            const QString& explain = {})
{
    platform::Database& db = f.window->connection().DbConnection;
    // Without this row the module is unknown, and the privilege below has nothing to grant.
    QVERIFY(db.execute(u"Insert Into ApplicationModule (Name) Values (?)"_s, {name}));
    // Group G20 gets the module; permitPost must also link G20 to post P20 before A003 sees it.
    QVERIFY(db.execute(u"Insert Into GroupPrivilege (FormName, GroupID, Popedom) Values (?, 'G20', 1)"_s, {name}));
    // Only given a version does the module get an update row; otherwise nothing describes an
    // update for it.
    if (version) {
        // The update row names the program with ".EXE" added, and an empty explain is stored as
        // NULL, so the download panel shows its default note instead of a release note.
        QVERIFY(db.execute(u"Insert Into ApplicationUpdate配置版 (ApplicationName, Version, Explain, FtpFilename, "
                           "FileSize) Values (?, ?, ?, 'new.exe', 4096)"_s,
                           {QString(name + u".EXE"_s), QVariant(*version), explain.isEmpty() ? QVariant() : explain}));
    }
    // With file false no program exists in the directory, and the tile then needs an update even
    // when the version matches.
    if (file)
        f.dir.touch(name + u".EXE"_s, testing::fileTimeOfStamp(kStamp));
}

// Links group G20 to post P20; without it no module permitted to G20 reaches A003.
void permitPost(testing::WindowFixture& f)
{
    QVERIFY(f.window->connection().DbConnection.execute(
        u"Insert Into 岗位权限设置 (组代号, 岗位代号) Values ('G20', 'P20')"_s));
}

// Searches the tiles in index order and returns the first with that name, or nullptr if none has
// it.
ModuleTile* tileNamed(const shell::MainWindow& window, const QString& name)
{
    for (int i = 0; i < window.tilePages().tileCount(); ++i) {
        if (window.tilePages().tile(i)->name() == name)
            return window.tilePages().tile(i);
    }
    return nullptr;
}

// A003 logged in, his post permitted the modules (each with its program file, as current).
void logInWith(testing::WindowFixture& f, const QStringList& modules)
{
    permitPost(f);
    for (const QString& name : modules)
        permit(f, name);
    // The window is shown before the log-in, as in every test here, so the visibility checks that
    // follow mean something.
    f.window->show();
    f.logIn(u"A003"_s, u"Wangwu88"_s);
}

// A move with no button pressed, which is what opens or closes the download panel; the default
// point lies inside a tile.
void hover(QWidget* widget, QPointF at = QPointF(20, 20))
{
    testing::sendMouse(widget, QEvent::MouseMove, at, Qt::NoButton);
}

} // namespace

class TestModuleWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pages_data();
    void pages();
    void downloadPanelFollowsTheMouse();
    void startAndActivate();
    void moduleLinks_data();
    void moduleLinks();
    void launchFailures();
    void pressedLookAndKeyboard();
    void endAllModulesEndsRealProcesses_data();
    void endAllModulesEndsRealProcesses();
    void downloadPanelNeverCoversItsTile_data();
    void downloadPanelNeverCoversItsTile();
    void releaseNoteCoversTheDownloadWhileLooking();
    void doubleClickStartsOnce();
    void tilesAreButtons();
    void cleanupTestCase();

private:
    // Forty modules that all need an update: two pages of tiles, shared by the rows of one table.
    std::unique_ptr<testing::WindowFixture> m_fortyTiles;
};

// Each page holds modules::kTilesPerPage tiles: with 20 modules everything is on page 0, and the
// 21st opens page 1. The marks string has one character per page that has a following page, so 41
// modules give "11" for pages 0 and 1.
void TestModuleWindow::pages_data()
{
    QTest::addColumn<int>("modules");
    QTest::addColumn<int>("lastPage");
    QTest::addColumn<QString>("marks"); // ">" marks shown, for every page that has a next one
    QTest::newRow("none") << 0 << -1 << u"0"_s;
    QTest::newRow("20") << 20 << 0 << u"0"_s;
    QTest::newRow("21") << 21 << 1 << u"1"_s;
    QTest::newRow("41") << 41 << 2 << u"11"_s;
}

void TestModuleWindow::pages()
{
    QFETCH(int, modules);
    QFETCH(int, lastPage);
    QFETCH(QString, marks);

    testing::WindowFixture f;
    permitPost(f);
    for (int i = 0; i < modules; ++i)
        permit(f, u"模块%1"_s.arg(i, 2, 10, QChar(u'0')));
    f.window->show();
    f.logIn(u"A003"_s, u"Wangwu88"_s);

    QCOMPARE(f.window->tilePages().tileCount(), modules);
    QCOMPARE(f.pageControls().noModulesNote->isVisible(), modules == 0);
    QVERIFY(f.window->runningModules().isEmpty());
    QCOMPARE(f.window->tilePages().moduleUpdates().size(), modules);
    // Tiles are indexed from 0, and nothing but the catalogue's tiles lies on the pages.
    QVERIFY(!f.window->tilePages().tile(-1));
    QVERIFY(!f.window->tilePages().tile(modules));
    // The first page holds the catalogue's tiles only, up to one page's worth.
    QCOMPARE(f.pageControls().pages[0]->findChildren<ModuleTile*>().size(), std::min(modules, modules::kTilesPerPage));
    QString shown;
    for (int page = 0; page + 1 < f.pageControls().pages.size(); ++page)
        shown += f.pageControls().pageMarks[page].next.arrow->isVisibleTo(f.pageControls().pages[page]) ? u'1' : u'0';
    QCOMPARE(shown, marks);
    QCOMPARE(f.pageControls().pageMarks[0].next.picture->isVisibleTo(f.pageControls().pages[0]),
             marks.startsWith(u'1'));
    // None of the numbered modules enables the first link of the pending-work panel.
    QVERIFY(!f.window->pendingPanel().moduleLinks()[0]->isEnabled());

    if (modules == 0)
        return;
    QCOMPARE(f.window->tilePages().tile(0)->objectName(), u"Picture1_0"_s);
    ModuleTile* last = f.window->tilePages().tile(modules - 1);
    QCOMPARE(last->parentWidget(), f.pageControls().pages[lastPage]);
    QCOMPARE(last->pos(), modules::tilePlace(modules - 1) / 15);

    // Every page can be reached with its marks.
    for (int page = 0; page < lastPage; ++page)
        QTest::mouseClick(f.pageControls().pageMarks[page].next.arrow, Qt::LeftButton);
    QVERIFY(f.pageControls().pages[lastPage]->isVisible());
    QVERIFY(last->isVisible());
    if (lastPage > 0) {
        // The previous mark of the last page hides that page again.
        QTest::mouseClick(f.pageControls().pageMarks[lastPage].previous.arrow, Qt::LeftButton);
        QVERIFY(f.pageControls().pages[lastPage]->isHidden());

        // A swipe back turns every page alike (a page that passed the mouse on to the window would drag the window
        // instead), and the movement closes the download panel.
        QTest::mouseClick(f.pageControls().pageMarks[lastPage - 1].next.arrow, Qt::LeftButton);
        QWidget* surface = f.pageControls().pages[lastPage];
        QVERIFY(surface->isVisible());
        f.downloadPanel().show();
        // The window's place is kept to show later that the press and move turned the page instead
        // of dragging the window.
        const QPoint windowAt = f.window->pos();
        const QPointF start(300, 200);
        testing::sendMouse(surface, QEvent::MouseButtonPress, start, Qt::LeftButton);
        // A left move of 141 / 15 pixels with the button held counts as a swipe back here, and it
        // must also close the shown panel.
        testing::sendMouse(surface, QEvent::MouseMove, start - QPointF(141 / 15.0, 0), Qt::LeftButton);
        testing::sendMouse(surface, QEvent::MouseButtonRelease, start - QPointF(141 / 15.0, 0), Qt::LeftButton);
        QVERIFY(surface->isHidden());
        QCOMPARE(f.window->pos(), windowAt);
        QVERIFY(f.downloadPanel().isHidden());
    }
}

// Three cases: a program file matching its update (current), a newer update with a release note,
// and an update whose program file is missing.
void TestModuleWindow::downloadPanelFollowsTheMouse()
{
    testing::WindowFixture f;
    permitPost(f);
    permit(f, u"行政办公"_s, true, kStamp);
    permit(f, u"预算管理"_s, true, kStamp + 1, u"新增了预算调整单"_s);
    permit(f, u"合同管理"_s, false, kStamp);
    f.window->show();
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    ModuleTile* current = tileNamed(*f.window, u"行政办公"_s);
    ModuleTile* newer = tileNamed(*f.window, u"预算管理"_s);
    ModuleTile* missing = tileNamed(*f.window, u"合同管理"_s);
    QCOMPARE(newer->state(), TileState::NeedsUpdate);
    QCOMPARE(missing->state(), TileState::NeedsUpdate);
    QCOMPARE(current->state(), TileState::Normal);

    hover(newer);
    QVERIFY(f.downloadPanel().isVisible());
    QVERIFY(f.downloadPanel().controls().releaseNote->isVisible());
    QVERIFY(f.downloadPanel().controls().downloadProgress->isVisible());
    QCOMPARE(f.downloadPanel().controls().releaseNote->toPlainText(), u"新增了预算调整单"_s);
    // While only looking, the note is at its taller height;
    // releaseNoteCoversTheDownloadWhileLooking checks that a click shrinks it.
    QCOMPARE(f.downloadPanel().controls().releaseNote->height(), 3885 / 15);
    QCOMPARE(f.downloadPanel().request().localFileName, u"预算管理.EXE"_s);
    QCOMPARE(f.downloadPanel().request().serverFileName, u"new.exe"_s);
    QCOMPARE(f.downloadPanel().request().expectedSize, 4096);

    // Straight onto another such tile: the panel keeps the first one's data.
    hover(missing);
    QCOMPARE(f.downloadPanel().request().localFileName, u"预算管理.EXE"_s);

    hover(current);
    QVERIFY(f.downloadPanel().isHidden());
    hover(missing);
    // With no explain stored, the panel falls back to this fixed note.
    QCOMPARE(f.downloadPanel().controls().releaseNote->toPlainText(), u"有新的模块，需要更新后才能运行本模块"_s);
    hover(f.pageControls().pages[0], QPointF(5, 5)); // the page between tiles
    QVERIFY(f.downloadPanel().isHidden());
}

// The fake process list records each start, and the fake window list decides whether a module
// counts as running.
void TestModuleWindow::startAndActivate()
{
    testing::WindowFixture f;
    permitPost(f);
    permit(f, u"行政办公"_s, true, kStamp);
    f.window->show();
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    ModuleTile* tile = tileNamed(*f.window, u"行政办公"_s);

    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(f.processes.started.size(), 1);
    const platform::FakeProcesses::Start& start = f.processes.started.at(0);
    QCOMPARE(start.program, f.dir.file(u"行政办公.EXE"_s));
    QCOMPARE(start.workingDirectory, f.dir.path());
    // The argument is A003's number, name, department, post, class and job fields joined by "{}",
    // then the connection string and the unit's name, each after "【】".
    QCOMPARE(start.argument, u"A003{}王五{}D3{}业务部{}P20{}业务员{}C2{}业务类{}K2{}专业岗【】"_s +
                                 f.window->connection().ConnectionString + u"【】澄岚测试单位"_s);
    const platform::ProcessHandle handle = f.window->runningModules().handle(u"行政办公"_s);
    QVERIFY(handle != 0);

    // Running already: its window comes to the front and nothing is started.
    f.windows.open << u"行政办公"_s;
    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(f.windows.activated, QStringList{u"行政办公"_s});
    QCOMPARE(f.processes.started.size(), 1);
    QCOMPARE(f.window->runningModules().handles(u"行政办公"_s), QList<platform::ProcessHandle>{handle});

    // The log-out ends it and forgets the handle, so that the end of all modules no longer reaches it.
    QTest::mouseClick(f.ui().loginButton, Qt::LeftButton);
    QCOMPARE(f.processes.terminated, QList<platform::ProcessHandle>{handle});
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    QVERIFY(f.window->runningModules().isEmpty());
    QCOMPARE(f.window->runningModules().handle(u"行政办公"_s), 0);
    QVERIFY(f.messages.shown.isEmpty());
}

// Whether 行政办公 is current decides whether the first pending-work link can be used.
void TestModuleWindow::moduleLinks_data()
{
    QTest::addColumn<bool>("current");
    QTest::newRow("current") << true;
    QTest::newRow("needs an update") << false;
}

void TestModuleWindow::moduleLinks()
{
    QFETCH(bool, current);
    testing::WindowFixture f;
    permitPost(f);
    permit(f, u"财务管理"_s);
    permit(f, u"行政办公"_s, true, current ? kStamp : kStamp + 1);
    permit(f, u"人力资源"_s);
    f.window->show();
    f.logIn(u"A003"_s, u"Wangwu88"_s);

    QVERIFY(tileNamed(*f.window, u"行政办公"_s));
    const ModuleTile* staff = tileNamed(*f.window, u"人力资源"_s);
    // Link 0 follows 行政办公: enabled only when its program matches the update row.
    QCOMPARE(f.window->pendingPanel().moduleLinks()[0]->isEnabled(), current);
    QCOMPARE(f.window->pendingPanel().linkAvailable(0), current);
    QVERIFY(f.window->pendingPanel().moduleLinks()[1]->isEnabled());
    QVERIFY(f.window->pendingPanel().linkAvailable(1));

    // Menu entry 1 opens the pending-work panel, where link 1 starts 人力资源 like a click on its
    // tile.
    QTest::mouseClick(f.ui().menuEntries[1], Qt::LeftButton);
    QTest::mouseClick(f.window->pendingPanel().moduleLinks()[1], Qt::LeftButton);
    QCOMPARE(f.processes.started.size(), 1);
    QCOMPARE(f.processes.started.at(0).program, f.dir.file(u"人力资源.EXE"_s));
    QVERIFY(f.window->runningModules().handle(staff->name()) != 0);
}

// A start error from the process layer is shown with its reason and records no handle; a missing
// program file gets its own message naming the path.
void TestModuleWindow::launchFailures()
{
    testing::WindowFixture f;
    logInWith(f, {u"行政办公"_s});
    ModuleTile* tile = tileNamed(*f.window, u"行政办公"_s);

    // failWith makes the next fake start fail with this text.
    f.processes.failWith = u"权限不够"_s;
    QTest::mouseClick(tile, Qt::LeftButton);
    QVERIFY(f.lastMessage().contains(u"权限不够"_s));
    QCOMPARE(f.window->runningModules().handle(tile->name()), 0);

    QVERIFY(QFile::remove(f.dir.file(u"行政办公.EXE"_s)));
    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(f.lastMessage(), u"找不到模块程序 "_s + f.dir.file(u"行政办公.EXE"_s));
}

// A press marks the tile pressed; a release outside the tile's area clears it without starting
// anything.
void TestModuleWindow::pressedLookAndKeyboard()
{
    testing::WindowFixture f;
    logInWith(f, {u"行政办公"_s});
    ModuleTile* tile = tileNamed(*f.window, u"行政办公"_s);

    testing::sendMouse(tile, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton);
    QVERIFY(tile->pressed());
    testing::sendMouse(tile, QEvent::MouseButtonRelease, QPointF(200, 10), Qt::LeftButton); // released outside
    QVERIFY(!tile->pressed());
    QVERIFY(f.processes.started.isEmpty());

    tile->setFocus();
    // Return on the focused tile starts the module as a click would.
    QTest::keyClick(tile, Qt::Key_Return);
    QCOMPARE(f.processes.started.size(), 1);
    QCOMPARE(tile->accessibleName(), u"行政办公"_s);
}

// Each of the two scripts is paired with the three controls that end all modules, giving six rows;
// the object names pick the control.
void TestModuleWindow::endAllModulesEndsRealProcesses_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("control"); // what ends the modules: the log-out, 关闭系统 or 退出
    // Each start adds its process id to "ready" once it is set up.
    const QList<std::pair<const char*, QByteArray>> programs = {
        {"ends on SIGTERM", QByteArray("#!/bin/sh\necho $$ >> ready\nexec sleep 30\n")},
        // It would keep the previous user's login and database connection after his log-out.
        {"ignores SIGTERM", QByteArray("#!/bin/sh\ntrap '' TERM\necho $$ >> ready\nwhile :; do sleep 1; done\n")},
    };
    for (const auto& [name, program] : programs) {
        QTest::addRow("%s, log-out", name) << program << u"Label4_0"_s;
        QTest::addRow("%s, 关闭系统", name) << program << u"Label1_4"_s;
        QTest::addRow("%s, 退出", name) << program << u"Label4_1"_s;
    }
}

// The second script ignores SIGTERM, so its /proc entry going away shows that ending a module does
// not rest on SIGTERM alone.
void TestModuleWindow::endAllModulesEndsRealProcesses()
{
    QFETCH(QByteArray, program);
    QFETCH(QString, control);
    platform::PosixProcesses processes(std::chrono::milliseconds(300));
    testing::WindowFixture f(&processes);
    permitPost(f);
    permit(f, u"行政办公"_s);
    QFile file(f.dir.file(u"行政办公.EXE"_s));
    // The script replaces the touched program file and is made executable, so PosixProcesses
    // really runs it in the module directory, where its "ready" file appears.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(program);
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    f.window->show();
    f.logIn(u"A003"_s, u"Wangwu88"_s);

    // Started twice (the fake window lookup never finds the first): both processes are the module's, and both end.
    QTest::mouseClick(tileNamed(*f.window, u"行政办公"_s), Qt::LeftButton);
    QTest::mouseClick(tileNamed(*f.window, u"行政办公"_s), Qt::LeftButton);
    const QList<platform::ProcessHandle> handles = f.window->runningModules().handles(u"行政办公"_s);
    QCOMPARE(handles.size(), 2);
    QList<qint64> pids;
    for (const platform::ProcessHandle handle : handles) {
        QVERIFY(handle > 0);
        // processId turns the handle into the PID of the running script, which must have a /proc
        // entry at once.
        pids << processes.processId(handle);
        QVERIFY(pids.last() > 0);
        QVERIFY(QFile::exists(u"/proc/"_s + QString::number(pids.last())));
    }
    const auto readyCount = [&f] {
        QFile ready(f.dir.file(u"ready"_s));
        return ready.open(QIODevice::ReadOnly) ? ready.readAll().count('\n') : 0;
    };
    // Each script writes its line only after setting its trap, so waiting for two lines keeps
    // termination from arriving before the trap exists.
    QTRY_COMPARE_WITH_TIMEOUT(readyCount(), 2, 10000);

    QTest::mouseClick(f.window->findChild<QWidget*>(control), Qt::LeftButton);
    // Only the log-out leaves the application running; 关闭系统 and 退出 both exit with code 0.
    QCOMPARE(f.exits, control == u"Label4_0" ? QList<int>() : QList<int>{0});
    QVERIFY(f.window->runningModules().isEmpty());
    // Gone and reaped: a zombie would keep its /proc entry.
    for (const qint64 pid : std::as_const(pids))
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(u"/proc/"_s + QString::number(pid)), 10000);
}

// The shared forty-tile fixture lives across the rows of one test and is destroyed here, once all
// tests are done.
void TestModuleWindow::cleanupTestCase()
{
    m_fortyTiles.reset();
}

// Positions cover two full pages; for position 27 the place is 7, giving row 7 / 5 + 1 = 2 and
// column 7 % 5 + 1 = 3.
void TestModuleWindow::downloadPanelNeverCoversItsTile_data()
{
    QTest::addColumn<int>("position");
    for (int position = 0; position < 2 * modules::kTilesPerPage; ++position) {
        const int place = position % modules::kTilesPerPage;
        QTest::addRow("page %d, row %d, column %d", modules::pageOf(position) + 1, place / 5 + 1, place % 5 + 1)
            << position;
    }
}

void TestModuleWindow::downloadPanelNeverCoversItsTile()
{
    QFETCH(int, position);
    // The fixture is built once, on whichever row runs first, with every module needing an update.
    if (!m_fortyTiles) {
        m_fortyTiles = std::make_unique<testing::WindowFixture>();
        testing::WindowFixture& f = *m_fortyTiles;
        permitPost(f);
        for (int i = 0; i < 2 * modules::kTilesPerPage; ++i)
            permit(f, u"模块%1"_s.arg(i, 2, 10, QChar(u'0')), true, kStamp + 1);
        f.window->show();
        f.logIn(u"A003"_s, u"Wangwu88"_s);
    }
    testing::WindowFixture& f = *m_fortyTiles;
    const modules::TilePages::Controls& pages = f.pageControls();
    modules::DownloadPanel& panel = f.downloadPanel();
    ModuleTile* tile = f.window->tilePages().tile(position);
    QCOMPARE(tile->state(), TileState::NeedsUpdate);

    // The tile's page in front, the panel closed.
    const int page = modules::pageOf(position);
    // The page in front may still be the one the previous row left; it is turned only when it is
    // not the tile's page.
    if (pages.pages[1]->isVisible() != (page == 1))
        QTest::mouseClick(page == 1 ? pages.pageMarks[0].next.arrow : pages.pageMarks[1].previous.arrow,
                          Qt::LeftButton);
    // Hovering a page corner closes any panel a previous row left open, so the hover below opens
    // it fresh.
    hover(pages.pages[page], QPointF(2, 2));
    QVERIFY(panel.isHidden());

    hover(tile);
    QVERIFY(panel.isVisible());
    QCOMPARE(f.downloadPanel().request().localFileName, tile->name() + u".EXE"_s);
    // The tile's rectangle in window coordinates, to compare with the panel's geometry.
    const QRect tileInWindow(tile->mapTo(f.window.get(), QPoint(0, 0)), tile->size());
    QVERIFY2(!panel.geometry().intersects(tileInWindow),
             qPrintable(u"panel %1,%2 %3x%4"_s.arg(panel.x()).arg(panel.y()).arg(panel.width()).arg(panel.height())));
    QVERIFY(pages.pages[0]->geometry().contains(panel.geometry()));
    // A click anywhere on the tile reaches the tile.
    for (const QPoint& at : {tileInWindow.topLeft(), tileInWindow.topRight(), tileInWindow.center(),
                             tileInWindow.bottomLeft(), tileInWindow.bottomRight()})
        QCOMPARE(f.window->childAt(at), tile);
}

// While the user only looks, the release note lies over the download caption and progress bar; a
// click shrinks it to uncover them.
void TestModuleWindow::releaseNoteCoversTheDownloadWhileLooking()
{
    testing::WindowFixture f;
    permitPost(f);
    permit(f, u"预算管理"_s, true, kStamp + 1);
    f.window->show();
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    modules::DownloadPanel& panel = f.downloadPanel();
    ModuleTile* tile = tileNamed(*f.window, u"预算管理"_s);

    // What lies on top at the middle of the download caption and of the progress bar.
    const auto onTop = [&](const QWidget* control) {
        return panel.childAt(control->geometry().center());
    };
    const auto nameOf = [](const QWidget* widget) {
        return widget ? widget->objectName() : u"nothing"_s;
    };
    const auto isNote = [&](const QWidget* widget) {
        const QWidget* note = panel.controls().releaseNote;
        // A hit on a child of the note, such as the text edit's viewport, counts as the note.
        return widget == note || note->isAncestorOf(widget);
    };

    hover(tile);
    QVERIFY(panel.isVisible());
    const QWidget* progress = panel.controls().downloadProgress;
    const QWidget* caption = panel.findChild<QWidget*>(u"Label3_8"_s);
    QVERIFY(caption);
    QVERIFY2(isNote(onTop(caption)), qPrintable(nameOf(onTop(caption))));
    QVERIFY2(isNote(onTop(progress)), qPrintable(nameOf(onTop(progress))));

    // A click uncovers them for the download (which fails here: no update server).
    f.window->connection().UpdateServerAddress = u"http://127.0.0.1:1"_s;
    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(panel.controls().releaseNote->height(), 2985 / 15);
    QCOMPARE(onTop(caption), caption);
    QCOMPARE(onTop(progress), progress);
}

// The events arrive in the order Qt delivers a real double click; only one start may result.
void TestModuleWindow::doubleClickStartsOnce()
{
    testing::WindowFixture f;
    logInWith(f, {u"行政办公"_s});
    ModuleTile* tile = tileNamed(*f.window, u"行政办公"_s);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease})
        testing::sendMouse(tile, type, QPointF(10, 10), Qt::LeftButton);
    QCOMPARE(f.processes.started.size(), 1);
}

// Tiles present themselves to accessibility as buttons with a press action, and that action starts
// the module as a click does.
void TestModuleWindow::tilesAreButtons()
{
    testing::WindowFixture f;
    permitPost(f);
    permit(f, u"行政办公"_s);
    permit(f, u"预算管理"_s, true, kStamp + 1);
    f.window->show();
    f.logIn(u"A003"_s, u"Wangwu88"_s);

    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(tileNamed(*f.window, u"行政办公"_s));
    QAccessibleInterface* newer = QAccessible::queryAccessibleInterface(tileNamed(*f.window, u"预算管理"_s));
    for (QAccessibleInterface* tile : {current, newer}) {
        QVERIFY(tile);
        QCOMPARE(tile->role(), QAccessible::Button);
        QVERIFY(tile->actionInterface());
        QVERIFY(tile->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    QCOMPARE(current->text(QAccessible::Name), u"行政办公"_s);
    // A tile that needs an update gets a name that starts with the module's name and says 需要更新.
    QVERIFY(newer->text(QAccessible::Name).startsWith(u"预算管理"_s));
    QVERIFY(newer->text(QAccessible::Name).contains(u"需要更新"_s));

    current->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(f.processes.started.size(), 1);
    QCOMPARE(f.processes.started.at(0).program, f.dir.file(u"行政办公.EXE"_s));
}

QTEST_MAIN(TestModuleWindow)
#include "tst_modulewindow.moc"
