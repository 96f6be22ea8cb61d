/*
 * Tests the module-tile search: a TileFilter that matches typed text against module names by
 * case-insensitive substring or by pinyin initials and syllables, the pinyin reading table behind
 * it, and the window behaviour built on both. Each window test builds a Fixture, which seeds the
 * database with permitted modules and their program files, logs in, waits for the tiles, and then
 * drives the window with key clicks sent to whichever widget has the focus. Typing opens a search
 * line that lays the matches out from the first place of page 1. The tests read that layout back
 * through shownTiles and check the page in front, Enter, the arrow keys, closing, the no-match
 * note, and the keys that must never open a search.
 */
#include "TestSupport.h"
#include "WindowFixture.h"
#include "modules/Catalogue.h"
#include "modules/Pinyin.h"
#include "modules/TileFilter.h"
#include "modules/widgets/ModuleTile.h"
#include "modules/widgets/TilePages.h"
#include "modules/widgets/TileSearch.h"
#include "modules/widgets/TileSearchLine.h"
#include "personal/widgets/PasswordPrompt.h"
#include "personal/widgets/PersonalPanel.h"
#include "platform/Database.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using modules::ModuleTile;
using modules::TilePages;

// Each slot ending in _data fills the rows that QTest feeds, one run per row, to the slot of the
// same name without the suffix.
class TestTileSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filterMatches_data();
    void filterMatches();
    void pinyinMatches_data();
    void pinyinMatches();
    void pinyinTable_data();
    void pinyinTable();
    void typingFiltersTheTiles_data();
    void typingFiltersTheTiles();
    void inputMethodTextOnATileOpensTheSearch();
    void enterStartsOrDownloadsTheFirstMatch_data();
    void enterStartsOrDownloadsTheFirstMatch();
    void arrowsMoveAmongMatchesAcrossPages();
    void closingRestoresThePages_data();
    void closingRestoresThePages();
    void noMatchShowsANote();
    void releaseNoteOpensBesideTheMovedTile();
    void textBoxesKeepTheirKeys_data();
    void textBoxesKeepTheirKeys();
    void nothingHappensLoggedOut();
};

namespace {

// Modification time given to every module's program file; the update rows for 库存管理 and crm报表 carry
// kStamp + 1, a newer version than the file, which is why 库存管理 is expected in the NeedsUpdate
// state and Enter on it downloads instead of starting.
constexpr qint32 kStamp = 31'300'000;

// A003 王五's post P20 with modules whose names mix Chinese and Latin letters in both cases, in catalogue order
// (Latin first, without regard to case; Chinese by pinyin), inserted in another; 库存管理 and crm报表 have a newer
// version than their program files.
const QStringList kModules = {u"Crm 统计"_s, u"crm报表"_s,  u"CRM客户"_s, u"财务报表"_s,
                              u"库存管理"_s, u"人力资源"_s, u"行政办公"_s};

// Names for the pinyin rules: characters with one reading and with several (银行, 重庆), ü (旅), a two-letter initial
// (重 zhong), Latin letters before Chinese in both cases.
const QStringList kPinyinNames = {u"财务管理"_s, u"人力资源"_s, u"银行对账"_s, u"重庆分公司"_s,
                                  u"旅游管理"_s, u"ERP统计"_s,  u"crm报表"_s};

// Builds the window with the tiles of kModules plus extraModules, logged in as A003; any setup
// step that fails stops the whole run with qFatal, so no test runs against a window that never
// logged in.
struct Fixture : testing::WindowFixture {
    explicit Fixture(const QStringList& extraModules = {})
    {
        platform::Database& db = window->connection().DbConnection;
        // Ties group G20 to post P20, so each GroupPrivilege row below, granted to G20, reaches
        // the user of that post.
        db.execute(u"Insert Into 岗位权限设置 (组代号, 岗位代号) Values ('G20', 'P20')"_s);
        // Modules go in in reverse catalogue order with the extras last, so a test that sees
        // catalogue order knows the window sorted them instead of keeping the order of insertion.
        for (const QString& name : QList(kModules.crbegin(), kModules.crend()) + extraModules) {
            db.execute(u"Insert Into ApplicationModule (Name) Values (?)"_s, {name});
            db.execute(u"Insert Into GroupPrivilege (FormName, GroupID, Popedom) Values (?, 'G20', 1)"_s, {name});
            // Every module gets a program file with the same time, which matches its catalogue
            // version unless an update row below says otherwise.
            dir.touch(name + u".EXE"_s, testing::fileTimeOfStamp(kStamp));
        }
        // Only these two names get an update row, one version past kStamp, with their own server
        // file name (for example 库存管理_v2.exe).
        for (const QString& name : {u"库存管理"_s, u"crm报表"_s}) {
            db.execute(u"Insert Into ApplicationUpdate配置版 (ApplicationName, Version, FtpFilename, FileSize) "
                       "Values (?, ?, ?, 1000)"_s,
                       {QString(name + u".EXE"_s), kStamp + 1, QString(name + u"_v2.exe"_s)});
        }
        // Nothing listens there: a download fails at once with its transfer error.
        window->connection().UpdateServerAddress = u"http://127.0.0.1:1"_s;
        // The window must be active before any key click, because type and press route keys
        // through the application's focus widget.
        window->show();
        if (!QTest::qWaitForWindowActive(window.get()))
            qFatal("the window did not become active");
        logIn(u"A003"_s, u"Wangwu88"_s);
        // The tile count must equal the seeded modules, for example 7 + 24 = 31 in the arrow
        // tests, which shows that every module was granted to the user.
        if (!window->loggedIn() || pages().tileCount() != kModules.size() + extraModules.size())
            qFatal("the login did not show the tiles");
    }

    TilePages& pages() const { return window->tilePages(); }
    modules::TileSearch& search() const { return window->tileSearch(); }
    // Returns nullptr when no tile has the name; callers dereference the result, so they must pass
    // a seeded name.
    ModuleTile* tileNamed(const QString& name) const
    {
        for (int i = 0; i < pages().tileCount(); ++i) {
            if (pages().tile(i)->name() == name)
                return pages().tile(i);
        }
        return nullptr;
    }
    // The tiles shown, by page and place, as "page:name" in the order of their places.
    QStringList shownTiles() const
    {
        // Pairs of place number and name, collected only for visible tiles.
        QList<std::pair<int, QString>> shown;
        for (int i = 0; i < pages().tileCount(); ++i) {
            const ModuleTile* tile = pages().tile(i);
            if (tile->isHidden())
                continue;
            // The page is the index of the tile's parent widget among the page widgets.
            const int page = int(pageControls().pages.indexOf(tile->parentWidget()));
            // Integer division turns the tile's pixel position back into a row index; for example
            // a y of 133 gives (1995 - 420) / 1575 = 1.
            const int row = (tile->y() * 15 - 420) / 1575;
            const int column = (tile->x() * 15 - 270) / 1890;
            // The place counts whole pages, then whole rows, then the column, so places on page 2
            // follow every place on page 1.
            shown.append({page * modules::kTilesPerPage + row * modules::kTilesPerRow + column, tile->name()});
        }
        // Pairs sort by place first, so the list follows the layout and not the tiles' index
        // order.
        std::sort(shown.begin(), shown.end());
        QStringList names;
        for (const auto& [place, name] : shown)
            names << u"%1:%2"_s.arg(place).arg(name);
        return names;
    }
    // The line may not exist before the first search, so it is checked for null before its
    // visibility.
    bool searchOpen() const { return search().searchLine() && search().searchLine()->isVisible(); }
    // An empty string stands for both "no line yet" and "line with no text".
    QString searchText() const { return search().searchLine() ? search().searchLine()->text() : QString(); }
};

// Types as a user would: each key goes to the control with the keyboard focus, or to the window when none has it.
void type(const Fixture& f, const QString& text)
{
    // QChar::toLatin1 yields 0 for characters outside Latin-1, so only ASCII-like text can be
    // typed this way; the tests put Chinese into the line with setText instead.
    for (const QChar c : text) {
        // When nothing has the focus the key goes to the window itself, which is the path that
        // opens the search.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : f.window.get();
        QTest::keyClick(target, c.toLatin1());
    }
}

void press(const Fixture& f, Qt::Key key)
{
    // Routes a single key as type does, so Enter, arrows, Esc and Backspace reach the widget a
    // user's press would reach.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : f.window.get();
    QTest::keyClick(target, key);
}

// Numbers the names from place 0 without gaps, the layout expected when matches are packed from
// the first place of page 1.
QStringList places(const QStringList& names)
{
    QStringList shown;
    for (int place = 0; place < names.size(); ++place)
        shown << u"%1:%2"_s.arg(place).arg(names.at(place));
    return shown;
}

} // namespace

// Expected values are positions in kModules, in the order matches returns them.
void TestTileSearch::filterMatches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected");
    // Empty text matches all seven positions, 0 to 6.
    QTest::newRow("empty: every tile") << QString() << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("lower case finds upper") << u"crm"_s << QList<int>{0, 1, 2};
    QTest::newRow("mixed case") << u"cRm"_s << QList<int>{0, 1, 2};
    // 报表 occurs in crm报表 (position 1) and 财务报表 (position 3).
    QTest::newRow("Chinese") << u"报表"_s << QList<int>{1, 3};
    QTest::newRow("Latin and Chinese") << u"CRM报"_s << QList<int>{1};
    QTest::newRow("inside a name") << u"力资"_s << QList<int>{5};
    // The blank is part of the text, so it matches only "Crm 统计", where m, blank and 统 stand
    // together.
    QTest::newRow("blank inside a name") << u"m 统"_s << QList<int>{0};
    QTest::newRow("no match") << u"zzz"_s << QList<int>{};
    QTest::newRow("longer than every name") << u"行政办公行政办公"_s << QList<int>{};
    // The dot and star are taken literally; no name contains them, so nothing matches.
    QTest::newRow("regular expression characters are text") << u".*"_s << QList<int>{};
}

void TestTileSearch::filterMatches()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);
    // The filter is built straight from the list of names, with no window, so these rows test the
    // matching alone.
    const modules::TileFilter filter(kModules);
    QCOMPARE(filter.matches(text), expected);
}

void TestTileSearch::pinyinMatches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // Each row lists every name of kPinyinNames that the text finds.
    QTest::newRow("initials") << u"cwgl"_s << QStringList{u"财务管理"_s};
    QTest::newRow("initials, another name") << u"rlzy"_s << QStringList{u"人力资源"_s};
    QTest::newRow("full syllables") << u"caiwu"_s << QStringList{u"财务管理"_s};
    QTest::newRow("every syllable") << u"caiwuguanli"_s << QStringList{u"财务管理"_s};
    QTest::newRow("initials then syllables") << u"cwguanli"_s << QStringList{u"财务管理"_s};
    QTest::newRow("upper case") << u"CWGL"_s << QStringList{u"财务管理"_s};
    QTest::newRow("mixed case") << u"CaiWu"_s << QStringList{u"财务管理"_s};
    // zy matches 资源 in the middle of 人力资源, so a pinyin match may start at any character of a name.
    QTest::newRow("inside a name") << u"zy"_s << QStringList{u"人力资源"_s};
    QTest::newRow("银行 as yin hang") << u"yh"_s << QStringList{u"银行对账"_s};
    QTest::newRow("银行 as yin xing") << u"yx"_s << QStringList{u"银行对账"_s};
    QTest::newRow("重庆 as zhong qing") << u"zq"_s << QStringList{u"重庆分公司"_s};
    QTest::newRow("重庆 as chong qing") << u"cq"_s << QStringList{u"重庆分公司"_s};
    QTest::newRow("重庆 in full") << u"chongqing"_s << QStringList{u"重庆分公司"_s};
    QTest::newRow("two-letter initial") << u"zhqfgs"_s << QStringList{u"重庆分公司"_s};
    QTest::newRow("partial last syllable") << u"caiw"_s << QStringList{u"财务管理"_s};
    QTest::newRow("partial after initials") << u"cwgua"_s << QStringList{u"财务管理"_s};
    // c matches 财 (cai), 重 read as chong, and the Latin c of crm报表, in list order.
    QTest::newRow("one letter: every name with that initial")
        << u"c"_s << QStringList{u"财务管理"_s, u"重庆分公司"_s, u"crm报表"_s};
    QTest::newRow("ü typed as v") << u"lvyou"_s << QStringList{u"旅游管理"_s};
    QTest::newRow("ü typed as u") << u"luyou"_s << QStringList{u"旅游管理"_s};
    // Upper-case Ü is accepted in place of v or u.
    QTest::newRow("ü typed as ü") << u"LÜyou"_s << QStringList{u"旅游管理"_s};
    QTest::newRow("Latin of the name, then initials") << u"ERPtj"_s << QStringList{u"ERP统计"_s};
    QTest::newRow("Latin of the name, then syllables") << u"erptongji"_s << QStringList{u"ERP统计"_s};
    QTest::newRow("Latin and Chinese") << u"erp统计"_s << QStringList{u"ERP统计"_s};
    QTest::newRow("Latin and Chinese, lower case") << u"crm报表"_s << QStringList{u"crm报表"_s};
    // Chinese and pinyin can be mixed in either order within one text.
    QTest::newRow("Chinese, then pinyin") << u"财wgl"_s << QStringList{u"财务管理"_s};
    QTest::newRow("pinyin, then Chinese") << u"yinh对"_s << QStringList{u"银行对账"_s};
    QTest::newRow("Latin, then syllables") << u"crmbaobiao"_s << QStringList{u"crm报表"_s};
    // Negative rows: a skipped character, swapped order, an extra letter, or a start inside a
    // syllable (the ai of cai) find nothing.
    QTest::newRow("a character left out") << u"cgl"_s << QStringList{};
    QTest::newRow("the order turned") << u"wcgl"_s << QStringList{};
    QTest::newRow("a letter too many") << u"cwglx"_s << QStringList{};
    QTest::newRow("a syllable's middle is no initial") << u"ai"_s << QStringList{};
}

void TestTileSearch::pinyinMatches()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // Positions from matches are mapped back to names, so the comparison also checks their order.
    const modules::TileFilter filter(kPinyinNames);
    QStringList found;
    for (const int position : filter.matches(text))
        found << kPinyinNames.at(position);
    QCOMPARE(found, expected);
}

void TestTileSearch::pinyinTable_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QStringList>("among"); // readings it must have
    QTest::addColumn<bool>("none");         // no reading at all
    QTest::newRow("行: every reading") << u"行"_s << QStringList{u"xing"_s, u"hang"_s} << false;
    QTest::newRow("重: every reading") << u"重"_s << QStringList{u"zhong"_s, u"chong"_s} << false;
    QTest::newRow("乐: kMandarin and the dictionaries") << u"乐"_s << QStringList{u"le"_s, u"yue"_s} << false;
    QTest::newRow("银: one reading") << u"银"_s << QStringList{u"yin"_s} << false;
    QTest::newRow("旅: ü as v") << u"旅"_s << QStringList{u"lv"_s} << false;
    QTest::newRow("extension A: 㐀") << u"㐀"_s << QStringList{u"qiu"_s} << false;
    // The compatibility ideograph is expected to carry the readings of the character it is read
    // as.
    QTest::newRow("compatibility ideograph U+F900 read as U+8C48")
        << u"\uF900"_s << QStringList{u"kai"_s, u"qi"_s} << false;
    QTest::newRow("outside the BMP: 𠀀") << u"𠀀"_s << QStringList{u"he"_s} << false;
    QTest::newRow("Latin letter") << u"A"_s << QStringList{} << true;
    QTest::newRow("digit") << u"1"_s << QStringList{} << true;
    QTest::newRow("full-width comma") << u"，"_s << QStringList{} << true;
    // fromUcs4 with a length of 1 builds the single last Unicode code point, which needs a
    // surrogate pair in UTF-16.
    QTest::newRow("last code point") << QString::fromUcs4(U"\U0010FFFF", 1) << QStringList{} << true;
}

void TestTileSearch::pinyinTable()
{
    QFETCH(QString, character);
    QFETCH(QStringList, among);
    QFETCH(bool, none);
    // Working in code points lets 𠀀, two UTF-16 units, be looked up as one character; the size
    // check guards the row data.
    const QList<uint> codePoints = character.toUcs4();
    QCOMPARE(codePoints.size(), 1);
    const QStringList readings = modules::pinyin::readings(char32_t(codePoints.first()));
    // The none rows require no reading at all; the among rows only require inclusion, so further
    // readings are allowed.
    if (none)
        QCOMPARE(readings, QStringList());
    for (const QString& reading : among)
        QVERIFY2(readings.contains(reading), qPrintable(readings.join(u' ') + u" lacks "_s + reading));
    // Each syllable once, lower-case ASCII without tones.
    for (const QString& reading : readings) {
        // A count of 1 rules out duplicate readings.
        QCOMPARE(readings.count(reading), 1);
        // Each reading must be non-empty and made only of a to z, which also excludes ü, tone
        // marks and capitals.
        QVERIFY2(!reading.isEmpty() &&
                     std::all_of(reading.cbegin(), reading.cend(), [](QChar c) { return c >= u'a' && c <= u'z'; }),
                 qPrintable(reading));
    }
}

void TestTileSearch::typingFiltersTheTiles_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("lineText"); // set on the open line, as the input method does
    QTest::addColumn<QStringList>("extraModules");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one letter: names and initials")
        << u"c"_s << QString() << QStringList()
        << QStringList{u"Crm 统计"_s, u"crm报表"_s, u"CRM客户"_s, u"财务报表"_s, u"库存管理"_s};
    QTest::newRow("upper case") << u"CRM"_s << QString() << QStringList()
                                << QStringList{u"Crm 统计"_s, u"crm报表"_s, u"CRM客户"_s};
    // The typed x only opens the line; the text set next replaces it, as an input method's
    // committed text would.
    QTest::newRow("Chinese in the line") << u"x"_s << u"报表"_s << QStringList()
                                         << QStringList{u"crm报表"_s, u"财务报表"_s};
    QTest::newRow("Latin then Chinese") << u"x"_s << u"crm报"_s << QStringList() << QStringList{u"crm报表"_s};
    QTest::newRow("pinyin initials") << u"cwgl"_s << QString() << QStringList{u"财务管理"_s}
                                     << QStringList{u"财务管理"_s};
    // CaiWu matches both 财务 names, and the extra module 财务管理, inserted last, still shows after
    // 财务报表 because baobiao sorts before guanli.
    QTest::newRow("pinyin syllables, upper case")
        << u"CaiWu"_s << QString() << QStringList{u"财务管理"_s} << QStringList{u"财务报表"_s, u"财务管理"_s};
}

void TestTileSearch::typingFiltersTheTiles()
{
    QFETCH(QString, typed);
    QFETCH(QString, lineText);
    QFETCH(QStringList, extraModules);
    QFETCH(QStringList, expected);
    // A fresh Fixture per row, since the extra modules change what is seeded.
    Fixture f(extraModules);
    QVERIFY(!f.searchOpen());
    type(f, typed);
    // The first typed key opens the line and takes the focus, and that key itself stays in the
    // line's text.
    QVERIFY(f.searchOpen());
    QVERIFY(f.search().searchLine()->hasFocus());
    QCOMPARE(f.searchText(), typed);
    // setText replaces the typed letter, so the filter sees only the row's line text.
    if (!lineText.isEmpty())
        f.search().searchLine()->setText(lineText);
    // Laid out from the first place of page 1, in catalogue order; the others hidden.
    QCOMPARE(f.shownTiles(), places(expected));
    // Page 1 is in front and page 2 hidden while the matches fit on page 1.
    QVERIFY(f.pageControls().pages[0]->isVisible());
    QVERIFY(f.pageControls().pages[1]->isHidden());
    QVERIFY(f.search().noMatchNote()->isHidden());
    // Filtering shows no message box.
    QVERIFY(f.messages.shown.isEmpty());
}

void TestTileSearch::inputMethodTextOnATileOpensTheSearch()
{
    Fixture f;
    ModuleTile* tile = f.tileNamed(u"行政办公"_s);
    tile->setFocus();
    // The tile must take input method events for a committed text to reach it.
    QVERIFY(tile->testAttribute(Qt::WA_InputMethodEnabled));
    // A preedit-only event stands for text still being composed, which must not open the search.
    QInputMethodEvent composing(u"cai"_s, {});
    QApplication::sendEvent(tile, &composing);
    QVERIFY(!f.searchOpen()); // still being composed
    QInputMethodEvent committed;
    // Only the commit string opens the search, and it becomes the line's whole text.
    committed.setCommitString(u"财务"_s);
    QApplication::sendEvent(tile, &committed);
    QVERIFY(f.searchOpen());
    QCOMPARE(f.searchText(), u"财务"_s);
    QCOMPARE(f.shownTiles(), places({u"财务报表"_s}));

    // Once open, the line itself takes what the input method commits.
    QInputMethodEvent more;
    more.setCommitString(u"报"_s);
    // Sent to the line itself, so the commit is appended to 财务.
    QApplication::sendEvent(f.search().searchLine(), &more);
    QCOMPARE(f.searchText(), u"财务报"_s);
    QCOMPARE(f.shownTiles(), places({u"财务报表"_s}));
}

void TestTileSearch::enterStartsOrDownloadsTheFirstMatch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("started");
    QTest::addColumn<QString>("message");
    QTest::newRow("first of three") << u"crm"_s << u"Crm 统计"_s << QString();
    QTest::newRow("by pinyin initials") << u"rlzy"_s << u"人力资源"_s << QString();
    QTest::newRow("nothing found: nothing starts") << u"kq"_s << QString() << QString();
    // 库存管理 needs an update, so Enter tries the download, which fails at once on the unused port
    // and shows this message.
    QTest::newRow("needs an update: downloads") << u"x"_s << QString() << u"2 错误，模块启动失败"_s;
}

void TestTileSearch::enterStartsOrDownloadsTheFirstMatch()
{
    QFETCH(QString, typed);
    QFETCH(QString, started);
    QFETCH(QString, message);
    Fixture f;
    type(f, typed);
    // type cannot send Chinese, so the x only opens the line and setText supplies the text.
    if (typed == u"x")
        f.search().searchLine()->setText(u"库存"_s);
    press(f, Qt::Key_Return);
    // Zero or one program is started, never one per match.
    if (started.isEmpty()) {
        QVERIFY(f.processes.started.isEmpty());
    } else {
        QCOMPARE(f.processes.started.size(), 1);
        // The started program is the first match's, by the path moduleProgramPath gives for the
        // fixture's directory.
        QCOMPARE(f.processes.started[0].program, modules::moduleProgramPath(f.dir.path(), started));
    }
    QCOMPARE(f.lastMessage(), message);
    if (!message.isEmpty()) {
        // The download was tried for 库存管理, as a click on its tile tries it.
        QCOMPARE(f.downloadPanel().request().serverFileName, u"库存管理_v2.exe"_s);
        QCOMPARE(f.tileNamed(u"库存管理"_s)->state(), modules::TileState::NeedsUpdate);
    }
    QVERIFY(f.searchOpen()); // the search stays until Esc
}

void TestTileSearch::arrowsMoveAmongMatchesAcrossPages()
{
    // Zero-padded names (项目00 to 项目23) keep the catalogue order equal to the numeric order.
    QStringList projects;
    for (int i = 0; i < 24; ++i)
        projects << u"项目%1"_s.arg(i, 2, 10, QChar(u'0'));
    Fixture f(projects);
    type(f, u"x"_s);
    f.search().searchLine()->setText(u"项目"_s);
    // 项目 matches all 24 project tiles and none of kModules.
    QCOMPARE(f.search().matchingTiles().size(), 24);
    const QList<QWidget*>& pages = f.pageControls().pages;
    // 24 matches: page 1 full and four on page 2, whose ">" page 1 shows.
    QVERIFY(f.pageControls().pageMarks[0].next.arrow->isVisible());
    // Two pages is also what lets the checks below index the other page as 1 - step.page.
    QCOMPARE(pages.size(), 2); // the last page has no ">"

    // Empty when the focus is on the line or on anything that is not a tile.
    const auto focusedProject = [] {
        const auto* tile = qobject_cast<const ModuleTile*>(QApplication::focusWidget());
        return tile ? tile->name() : QString();
    };
    struct Step {
        Qt::Key key;
        QString focused; // empty: the line
        int page;
    };
    // The expected steps assume five tiles a row and twenty a page: Down from 项目01 reaches 项目06,
    // and Down from 项目16 reaches 项目21 on page 2.
    const QList<Step> steps = {
        {Qt::Key_Up, QString(), 0},      // before the first match: stays in the line
        {Qt::Key_Down, u"项目00"_s, 0},  // into the first match
        {Qt::Key_Right, u"项目01"_s, 0}, //
        {Qt::Key_Down, u"项目06"_s, 0},  // a row down
        {Qt::Key_Down, u"项目11"_s, 0},  //
        {Qt::Key_Down, u"项目16"_s, 0},  //
        {Qt::Key_Down, u"项目21"_s, 1},  // onto page 2, which comes to the front with the line
        {Qt::Key_Down, u"项目23"_s, 1},  // past the last match: the last one
        {Qt::Key_Left, u"项目22"_s, 1},  //
        {Qt::Key_Up, u"项目17"_s, 0},    // back onto page 1
        {Qt::Key_Up, u"项目12"_s, 0},    //
        {Qt::Key_Up, u"项目07"_s, 0},    //
        {Qt::Key_Up, u"项目02"_s, 0},    //
        {Qt::Key_Up, QString(), 0},      // up from the first row: the line
    };
    for (const Step& step : steps) {
        press(f, step.key);
        // The key code in hex and the expected target, for the failure message.
        const QString where = u"key %1 to %2"_s.arg(int(step.key), 0, 16).arg(step.focused);
        if (step.focused.isEmpty())
            QVERIFY2(f.search().searchLine()->hasFocus(), qPrintable(where));
        else
            QCOMPARE(focusedProject(), step.focused);
        // Exactly one page is shown, the one holding the focused match or the first page when the
        // line has the focus.
        QVERIFY2(pages[step.page]->isVisible() && pages[1 - step.page]->isHidden(), qPrintable(where));
        // The search line moves with the page that is in front, so it stays visible when the
        // arrows change pages.
        QCOMPARE(f.search().searchLine()->parentWidget(), pages[step.page]);
        QVERIFY(f.searchOpen());
    }

    // Enter on a tile the arrows reached starts that tile's module; typing goes on in the line.
    press(f, Qt::Key_Down);
    press(f, Qt::Key_Right);
    press(f, Qt::Key_Return);
    QCOMPARE(f.processes.started.size(), 1);
    QCOMPARE(f.processes.started[0].program, modules::moduleProgramPath(f.dir.path(), u"项目01"_s));
    // The key goes to whichever widget has the focus after Enter, yet it must end up in the line:
    // 项目 plus 2 gives 项目2, which matches 项目20 to 项目23.
    type(f, u"2"_s);
    QVERIFY(f.search().searchLine()->hasFocus());
    QCOMPARE(f.searchText(), u"项目2"_s);
    QCOMPARE(f.shownTiles(), places({u"项目20"_s, u"项目21"_s, u"项目22"_s, u"项目23"_s}));
}

void TestTileSearch::closingRestoresThePages_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("secondPageShown");
    // Every way of closing is tried twice, once with page 1 in front and once with page 2 in front
    // when the search began.
    for (const bool second : {false, true}) {
        const char* where = second ? "page 2 in front" : "page 1";
        QTest::addRow("Esc in the line, %s", where) << u"escape"_s << second;
        QTest::addRow("Esc on a tile, %s", where) << u"escape on a tile"_s << second;
        QTest::addRow("Backspace to empty, %s", where) << u"backspace"_s << second;
        QTest::addRow("line emptied, %s", where) << u"clear"_s << second;
        if (!second) // 模块选择 brings page 1 to the front, search or not
            QTest::addRow("menu 模块选择, %s", where) << u"menu"_s << second;
    }
}

void TestTileSearch::closingRestoresThePages()
{
    QFETCH(QString, how);
    QFETCH(bool, secondPageShown);
    QStringList projects;
    for (int i = 0; i < 24; ++i)
        projects << u"项目%1"_s.arg(i, 2, 10, QChar(u'0'));
    Fixture f(projects);
    const QList<QWidget*>& pages = f.pageControls().pages;
    // The next arrow of page 1 brings page 2 to the front before the search opens.
    if (secondPageShown)
        QTest::mouseClick(f.pageControls().pageMarks[0].next.arrow, Qt::LeftButton);

    // Records everything a search may move: each tile's page, position and visibility, each page's
    // visibility and next marks, and which pages are stacked in front.
    const auto snapshot = [&f, &pages] {
        QStringList state;
        for (int i = 0; i < f.pages().tileCount(); ++i) {
            const ModuleTile* tile = f.pages().tile(i);
            state << u"%1 page %2 at %3,%4 %5"_s.arg(tile->name())
                         .arg(pages.indexOf(tile->parentWidget()))
                         .arg(tile->x())
                         .arg(tile->y())
                         .arg(tile->isVisible());
        }
        // The arrow and picture of a mark may be null, and a null one counts as not visible.
        for (int p = 0; p < pages.size(); ++p) {
            state << u"page %1 shown %2 marks %3%4"_s.arg(p)
                         .arg(pages[p]->isVisible())
                         .arg(f.pageControls().pageMarks[p].next.arrow &&
                              f.pageControls().pageMarks[p].next.arrow->isVisible())
                         .arg(f.pageControls().pageMarks[p].next.picture &&
                              f.pageControls().pageMarks[p].next.picture->isVisible());
        }
        // Back to front among the window's children.
        for (QObject* child : f.window->children()) {
            // Only visible page widgets are listed, in the order of the window's child list.
            if (auto* page = qobject_cast<QWidget*>(child); page && pages.contains(page) && page->isVisible())
                state << u"stacked page %1"_s.arg(pages.indexOf(page));
        }
        return state;
    };
    // Taken before any key, so the comparison after closing covers the whole search.
    const QStringList before = snapshot();

    type(f, u"x"_s);
    f.search().searchLine()->setText(u"项目2"_s); // four tiles of page 2 move onto page 1
    QCOMPARE(f.shownTiles().size(), 4);
    if (how == u"escape") {
        press(f, Qt::Key_Escape);
    } else if (how == u"escape on a tile") {
        press(f, Qt::Key_Down);
        QVERIFY(qobject_cast<ModuleTile*>(QApplication::focusWidget()));
        press(f, Qt::Key_Escape);
    } else if (how == u"backspace") {
        // Three Backspaces remove the three characters of 项目2, and the emptied line closes the
        // search.
        for (int i = 0; i < 3; ++i)
            press(f, Qt::Key_Backspace);
    } else if (how == u"clear") {
        // Emptying the line from code must close the search just as Backspace does.
        f.search().searchLine()->clear();
    } else {
        QTest::mouseClick(f.ui().menuEntry(shell::MenuEntry::ModuleChoice), Qt::LeftButton);
    }
    QVERIFY(!f.search().searching());
    QVERIFY(f.search().searchLine()->isHidden());
    // Closing must leave the tiles, pages, marks and stacking exactly as before the search.
    QCOMPARE(snapshot(), before);
    // The keyboard focus is nowhere the user cannot see, and never in the login column.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(!focus || (focus->isVisible() && focus != f.ui().numberBox && focus != f.ui().passwordBox));

    // A second search starts from the restored pages as the first did.
    type(f, u"crm"_s);
    QCOMPARE(f.shownTiles(), places({u"Crm 统计"_s, u"crm报表"_s, u"CRM客户"_s}));
}

void TestTileSearch::noMatchShowsANote()
{
    Fixture f;
    type(f, u"dq"_s); // no name holds a d, and no character's reading begins with one
    QVERIFY(f.searchOpen());
    // No tile is shown while nothing matches.
    QVERIFY(f.shownTiles().isEmpty());
    QVERIFY(f.search().noMatchNote()->isVisible());
    // The note quotes the text exactly as typed.
    QCOMPARE(f.search().noMatchNote()->text(), u"没有名称包含“dq”的模块"_s);
    // The note for no match is separate from the note for a user with no modules, which stays
    // hidden.
    QVERIFY(f.pageControls().noModulesNote->isHidden());
    // Enter and Down have no match to act on, so they start nothing and leave the focus in the
    // line.
    press(f, Qt::Key_Return);
    press(f, Qt::Key_Down);
    QVERIFY(f.processes.started.isEmpty());
    QVERIFY(f.messages.shown.isEmpty());
    QVERIFY(f.search().searchLine()->hasFocus());
    // A letter less still finds nothing, and the note says so; a text that finds a tile hides it.
    press(f, Qt::Key_Backspace);
    QVERIFY(f.search().noMatchNote()->isVisible());
    QCOMPARE(f.search().noMatchNote()->text(), u"没有名称包含“d”的模块"_s);
    // What was typed is quoted as it stands, never read as markup.
    f.search().searchLine()->setText(u"<b>d</b>"_s);
    QCOMPARE(f.search().noMatchNote()->text(), u"没有名称包含“<b>d</b>”的模块"_s);
    // Plain-text format is what keeps the tags shown as characters.
    QCOMPARE(f.search().noMatchNote()->textFormat(), Qt::PlainText);
    // 行 is found only in 行政办公 among kModules, so one tile shows at place 0 and the note hides.
    f.search().searchLine()->setText(u"行"_s);
    QVERIFY(f.search().noMatchNote()->isHidden());
    QCOMPARE(f.shownTiles(), places({u"行政办公"_s}));
}

// 库存管理 stands in the last column of page 1 without a search, and in the first with one: the release note that
// hovering shows goes to the other side of the page, never over the tile, so that a click still reaches the tile.
void TestTileSearch::releaseNoteOpensBesideTheMovedTile()
{
    Fixture f;
    ModuleTile* tile = f.tileNamed(u"库存管理"_s);
    // Hovers over the tile and checks that the download panel came up without overlapping the
    // tile.
    const auto noteBesideTile = [&f, tile] {
        testing::sendMouse(tile, QEvent::MouseMove, QPointF(10, 10), Qt::NoButton);
        // The tile's top-left is mapped into window coordinates so that it can be compared with
        // the panel's geometry.
        const QRect tileRect(tile->mapTo(f.window.get(), QPoint(0, 0)), tile->size());
        return f.downloadPanel().isVisible() && !f.downloadPanel().geometry().intersects(tileRect);
    };
    QVERIFY(noteBesideTile());
    // Hiding the panel first makes the second check see a fresh showing, not the one left from the
    // first hover.
    f.downloadPanel().hide();
    type(f, u"x"_s);
    f.search().searchLine()->setText(u"库存"_s);
    // The search moves 库存管理 to place 0, the first column.
    QCOMPARE(f.shownTiles(), places({u"库存管理"_s}));
    QVERIFY(noteBesideTile());
}

void TestTileSearch::textBoxesKeepTheirKeys_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("login number box") << u"number"_s;
    QTest::newRow("login password box") << u"password"_s;
    QTest::newRow("password prompt") << u"prompt"_s;
    QTest::newRow("personal panel") << u"personal"_s;
}

void TestTileSearch::textBoxesKeepTheirKeys()
{
    QFETCH(QString, box);
    Fixture f;
    // The text box the keys must stay in, chosen by the row.
    QLineEdit* target = nullptr;
    if (box == u"number") {
        target = f.ui().numberBox;
    } else if (box == u"password") {
        target = f.ui().passwordBox;
    } else {
        // Opening 个人信息 first shows the password prompt, whose password box is the target of the
        // prompt row.
        f.window->openMenuEntry(shell::MenuEntry::PersonalInfo);
        target = f.window->passwordPrompt().controls().passwordBox;
        if (box == u"personal") {
            // The right password and a click on confirm open the personal panel, whose nickname
            // box is the target of the personal row.
            target->setText(u"Wangwu88"_s);
            QTest::mouseClick(f.window->passwordPrompt().controls().confirmButton, Qt::LeftButton);
            target = f.window->personalPanel().controls().nicknameBox;
        }
    }
    // Focus and an empty box, so the text after typing is exactly the typed keys.
    target->setFocus();
    target->clear();
    QVERIFY(target->hasFocus());
    type(f, u"crm"_s);
    // Every key reached the box, none was taken by the search.
    QCOMPARE(target->text(), u"crm"_s);
    QVERIFY(!f.searchOpen());
    QVERIFY(!f.search().searching());
    // Every tile of kModules is still shown, so no filter was applied either.
    QCOMPARE(f.shownTiles().size(), kModules.size());

    // With the panel in front of the pages, keys that reach the window open nothing either.
    if (box == u"prompt" || box == u"personal") {
        // Without focus the keys go to the window, which must still open no search while the
        // prompt or panel is shown.
        target->clearFocus();
        type(f, u"c"_s);
        QVERIFY(!f.search().searching());
    }
}

void TestTileSearch::nothingHappensLoggedOut()
{
    Fixture f;
    f.logIn(u"A003"_s, u"Wangwu88"_s); // 注销
    QVERIFY(!f.window->loggedIn());
    // Two cases: no widget with the focus, so keys reach the window, and the focus on the login
    // button.
    for (QWidget* focus : {static_cast<QWidget*>(nullptr), static_cast<QWidget*>(f.ui().loginButton)}) {
        if (focus)
            focus->setFocus();
        else if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        type(f, u"crm"_s);
        QVERIFY(!f.search().searching());
        QVERIFY(!f.searchOpen());
        QVERIFY(f.processes.started.isEmpty());
    }
    // Logged out, the first page of tiles is hidden.
    QVERIFY(f.pageControls().pages[0]->isHidden());

    // Logging out in the middle of a search leaves no search behind for the next login.
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    // Clearing the number box's focus sends the next key to the window, which opens a search.
    f.ui().numberBox->clearFocus();
    type(f, u"c"_s);
    QVERIFY(f.search().searching());
    // The call with the same credentials while logged in logs the user out, and the search must
    // end with it.
    f.logIn(u"A003"_s, u"Wangwu88"_s); // 注销
    QVERIFY(!f.search().searching());
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    QVERIFY(!f.searchOpen());
    // After the next login the search line is closed and every tile shows again.
    QCOMPARE(f.shownTiles().size(), kModules.size());
}

// QTEST_MAIN supplies the main function and the application object that the widget tests need.
QTEST_MAIN(TestTileSearch)
#include "tst_tilesearch.moc"
