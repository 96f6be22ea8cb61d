// Tile-search benchmark: how long one keystroke in the search over the tiles takes with 500 modules on 25 pages.
// bench/tilesearch builds it in a Release tree and runs it headless.
//
// Two series, each timed with QElapsedTimer per keystroke, for the words of the names (kWords) and again for words
// in pinyin (kPinyinWords):
//   window  a key on a started, shown window after a login: the first letter reaches the window and opens the search
//           line, the next ones go to the line, Backspace takes them back until the emptied line restores the pages.
//           Each keystroke is the filter over the 500 names and the relayout of the real tiles (moved, shown,
//           hidden, never rebuilt); painting excluded (events are handled between keystrokes, never inside one)
//   filter  modules::TileFilter::matches alone over the same 500 names and the same texts
// and the work done once per catalogue: modules::TileFilter::setNames over the 500 names (folding them and looking up
// their characters' readings).
// Prints the median and the 90th percentile of each in ms, and the slowest keystroke, which must stay under 5 ms; a
// keystroke in pinyin should take at most 1 ms at the median. A keystroke that does not leave the tiles where the
// filter puts them, or any message shown, ends the benchmark with exit code 1.

#include "BenchSupport.h"
#include "DemoDatabase.h"
#include "modules/Catalogue.h"
#include "modules/TileFilter.h"
#include "modules/widgets/ModuleTile.h"
#include "modules/widgets/TilePages.h"
#include "modules/widgets/TileSearch.h"
#include "modules/widgets/TileSearchLine.h"
#include "platform/Database.h"
#include "platform/Files.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using bench::fail;
using bench::Figures;
using bench::figures;
using bench::shownMessages;

namespace {

constexpr double kTargetMs = 5.0;
constexpr double kPinyinMedianTargetMs = 1.0;

const QString kDatabaseFile = u"bench.db"_s;
const QString kEmployee = u"E0001"_s;
const QString kPassword = u"Passw0rd1"_s;
const QString kPost = u"P0001"_s;

// Module names: every base with every suffix, 25 × 20 = 500, Chinese and Latin as an organisation names them.
const QStringList kModuleBases = {u"财务"_s, u"人事"_s, u"行政"_s, u"采购"_s, u"销售"_s, u"库存"_s, u"生产"_s,
                                  u"质量"_s, u"设备"_s, u"项目"_s, u"合同"_s, u"资产"_s, u"客户"_s, u"档案"_s,
                                  u"审计"_s, u"法务"_s, u"安全"_s, u"后勤"_s, u"工程"_s, u"信息"_s, u"CRM"_s,
                                  u"ERP"_s,  u"OA"_s,   u"HR"_s,   u"BI"_s};
const QStringList kModuleSuffixes = {u"管理"_s, u"查询"_s, u"报表"_s, u"审批"_s, u"统计"_s, u"分析"_s, u"台账"_s,
                                     u"登记"_s, u"结算"_s, u"计划"_s, u"预算"_s, u"考核"_s, u"归档"_s, u"维护"_s,
                                     u"监控"_s, u"汇总"_s, u"导入"_s, u"导出"_s, u"设置"_s, u"申请"_s};

// What the user types, one text a keystroke after the other: each word letter by letter, then Backspace until the
// line is empty. A wide first letter (all 20 modules of a base), narrowing Chinese, and a letter that finds nothing.
const QStringList kWords = {u"crm报表"_s, u"管理"_s, u"erp统计x"_s, u"报"_s};
// In pinyin: initials (财务管理), every syllable of it, the Latin part of a name and initials (ERP统计), syllables and
// initials mixed (项目审批), and initials that run on past every name.
const QStringList kPinyinWords = {u"cwgl"_s, u"caiwuguanli"_s, u"ERPtj"_s, u"xiangmsp"_s, u"htglx"_s};

QStringList moduleNames()
{
    QStringList names;
    for (const QString& base : kModuleBases) {
        for (const QString& suffix : kModuleSuffixes)
            names << base + suffix;
    }
    return names;
}

QString quoted(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

// One employee with the one post P0001, in one permission group that may use the 500 modules; each module has its
// program file and no version row, so every tile starts its module.
bool createFixture(const QString& dir, const QStringList& names, QString* error)
{
    QStringList sql;
    sql << u"INSERT INTO SystemSetup (Code, Value) VALUES ('口令加密', '0');"_s;
    sql << u"INSERT INTO 职能部门类别 (部门类别代号, 部门类别名称) VALUES ('B01', '职能部门');"_s;
    sql << u"INSERT INTO 岗位类别 (岗位类别编号, 岗位类别名称) VALUES ('K01', '管理岗位');"_s;
    sql << u"INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 职能部门类别代号, 终止日期, 显示协调位置) "
           "VALUES ('D001', '信息部', 'B01', NULL, 10);"_s;
    sql << u"INSERT INTO 员工档案 (工号, 姓名, 昵称, 帐号密码, 离职日期) VALUES (%1, '张伟', NULL, %2, NULL);"_s.arg(
        quoted(kEmployee), quoted(kPassword));
    sql << u"INSERT INTO 岗位信息new (岗位代号, 岗位名称, 职能部门代号, 岗位类别代号, 工号, 终止日期) "
           "VALUES (%1, '主任', 'D001', 'K01', %2, NULL);"_s.arg(quoted(kPost), quoted(kEmployee));
    sql << u"INSERT INTO 岗位员工new (员工代号, 岗位代号, 离岗日期, 主要岗位) VALUES (%1, %2, NULL, 1);"_s.arg(
        quoted(kEmployee), quoted(kPost));
    sql << u"INSERT INTO 岗位权限设置 (组代号, 岗位代号) VALUES ('G01', %1);"_s.arg(quoted(kPost));
    for (int m = 0; m < names.size(); ++m) {
        sql << u"INSERT INTO ApplicationModule (ID, Name, SuperiorModuleID) VALUES (%1, %2, NULL);"_s.arg(m + 1).arg(
            quoted(names.at(m)));
        sql << u"INSERT INTO GroupPrivilege (FormName, GroupID, Popedom) VALUES (%1, 'G01', 1);"_s.arg(
            quoted(names.at(m)));
        QFile program(modules::moduleProgramPath(dir, names.at(m)));
        if (!program.open(QIODevice::WriteOnly) || program.write("#!/bin/sh\n") != 10) {
            *error = u"cannot create "_s + program.fileName() + u": "_s + program.errorString();
            return false;
        }
    }
    platform::Database db(u"bench-fixture"_s);
    return bench::openNewDatabase(db, dir, kDatabaseFile, error) && db.executeScript(demo::schemaScript(), error) &&
           db.executeScript(sql.join(u'\n'), error);
}

// One keystroke: the text it types, or Backspace.
struct Keystroke {
    QString typed; // empty for Backspace
    QString lineAfter;
};

QList<Keystroke> keystrokes(const QStringList& words)
{
    QList<Keystroke> keys;
    for (const QString& word : words) {
        for (int i = 1; i <= word.size(); ++i)
            keys.append({word.mid(i - 1, 1), word.left(i)});
        for (int i = int(word.size()) - 1; i >= 0; --i)
            keys.append({QString(), word.left(i)});
    }
    return keys;
}

// The tiles as the filter says they must stand: the matches from the first place of page 1, the others hidden; with
// the line emptied every tile back at its place.
void checkTiles(const modules::TilePages& pages, const modules::TileSearch& search, const modules::TileFilter& filter,
                const QString& text)
{
    const QList<int> matches = filter.matches(text);
    QList<int> placeOf(pages.tileCount(), -1);
    for (int place = 0; place < matches.size(); ++place)
        placeOf[matches.at(place)] = place;
    for (int position = 0; position < pages.tileCount(); ++position) {
        const modules::ModuleTile* tile = pages.tile(position);
        const int place = placeOf.at(position);
        const bool right = place < 0 ? tile->isHidden()
                                     : !tile->isHidden() &&
                                           tile->parentWidget() == pages.controls().pages.at(modules::pageOf(place)) &&
                                           tile->pos() == modules::tilePlace(place) / 15;
        if (!right)
            fail(u"after \"%1\": tile %2 (%3) is not where the search puts it"_s.arg(text).arg(position).arg(
                tile->name()));
    }
    if (search.searching() != !text.isEmpty())
        fail(u"after \"%1\": the search is %2"_s.arg(text, search.searching() ? u"open"_s : u"closed"_s));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bench::useLauncherFont();

    const auto [runs, warmUps] =
        bench::parseRepetitions(app, u"Times the keystrokes of a search over 500 module tiles."_s, 20, 3);

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"cannot create a temporary directory: "_s + dir.errorString());
    const QStringList names = moduleNames();
    QString error;
    if (!createFixture(dir.path(), names, &error))
        fail(u"cannot create the database: "_s + error);
    if (!bench::writeSettings(dir.path(), kDatabaseFile, &error))
        fail(error);

    bench::StartedWindow started(dir.path());
    shell::MainWindow& window = started.window;
    window.ui().numberBox->setText(kEmployee);
    window.ui().passwordBox->setText(kPassword);
    window.logIn();
    QApplication::processEvents();
    modules::TilePages& pages = window.tilePages();
    const modules::TileSearch& search = window.tileSearch();
    if (!window.loggedIn() || pages.tileCount() != names.size() || !started.messages.shown.isEmpty()) {
        fail(u"the login did not show %1 tiles but %2; messages: "_s.arg(names.size()).arg(pages.tileCount()) +
             shownMessages(started.messages));
    }
    // Typed over no text box, as a user who has just logged in types.
    window.ui().passwordBox->clearFocus();

    modules::TileFilter filter(names);
    const QList<Keystroke> keys = keystrokes(kWords);
    const QList<Keystroke> pinyinKeys = keystrokes(kPinyinWords);
    QList<qint64> windowNs;
    QList<qint64> filterNs;
    QList<qint64> pinyinWindowNs;
    QList<qint64> pinyinFilterNs;
    QList<qint64> setNamesNs;
    QElapsedTimer timer;
    const auto typeOnWindow = [&](const QList<Keystroke>& series, bool check, QList<qint64>* times) {
        for (const Keystroke& key : series) {
            QApplication::processEvents();
            const Qt::Key code = key.typed.isEmpty() ? Qt::Key_Backspace : Qt::Key(key.typed.at(0).toUpper().unicode());
            QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier, key.typed);
            // The first letter reaches the window; the rest go to the line that holds the focus from then on.
            QWidget* target = search.searching() ? static_cast<QWidget*>(search.searchLine()) : &window;
            timer.start();
            QApplication::sendEvent(target, &event);
            const qint64 ns = timer.nsecsElapsed();
            if (check)
                checkTiles(pages, search, filter, key.lineAfter);
            if (times)
                *times << ns;
        }
    };
    const auto filterAlone = [&](const QList<Keystroke>& series, QList<qint64>* times) {
        for (const Keystroke& key : series) {
            timer.start();
            const QList<int> matches = filter.matches(key.lineAfter);
            const qint64 ns = timer.nsecsElapsed();
            if (matches.size() > names.size())
                fail(u"filter: more matches than names"_s);
            if (times)
                *times << ns;
        }
    };
    for (int i = 0; i < warmUps + runs; ++i) {
        const bool timed = i >= warmUps;
        typeOnWindow(keys, i == 0, timed ? &windowNs : nullptr);
        typeOnWindow(pinyinKeys, i == 0, timed ? &pinyinWindowNs : nullptr);
        filterAlone(keys, timed ? &filterNs : nullptr);
        filterAlone(pinyinKeys, timed ? &pinyinFilterNs : nullptr);
        timer.start();
        filter.setNames(names);
        const qint64 ns = timer.nsecsElapsed();
        if (filter.nameCount() != names.size())
            fail(u"setNames: not every name taken"_s);
        if (timed)
            setNamesNs << ns;
    }
    QApplication::processEvents();
    if (!started.messages.shown.isEmpty())
        fail(u"a keystroke showed "_s + shownMessages(started.messages));

    const Figures w = figures(windowNs);
    const Figures f = figures(filterNs);
    const Figures pw = figures(pinyinWindowNs);
    const Figures pf = figures(pinyinFilterNs);
    const Figures n = figures(setNamesNs);
    // The slowest keystroke, and the line it left: the keys of a series repeat round after round.
    const auto slowestOf = [](const QList<qint64>& times, const QList<Keystroke>& series) {
        const auto slowest = std::max_element(times.cbegin(), times.cend());
        return std::pair{double(*slowest) / 1e6, series.at((slowest - times.cbegin()) % series.size()).lineAfter};
    };
    const auto [wordsSlowestMs, wordsSlowestLine] = slowestOf(windowNs, keys);
    const auto [pinyinSlowestMs, pinyinSlowestLine] = slowestOf(pinyinWindowNs, pinyinKeys);
    const double slowestMs = std::max(wordsSlowestMs, pinyinSlowestMs);
    const QString slowestLine = wordsSlowestMs >= pinyinSlowestMs ? wordsSlowestLine : pinyinSlowestLine;
    std::printf("Fixture: one post that may use %lld modules (25 pages of tiles), each with its program file.\n"
                "Typed over no text box: %s (%lld keystrokes a round), and in pinyin %s (%lld keystrokes),\n"
                "each word letter by letter and then Backspace until the line is empty; %d timed rounds after %d "
                "warm-ups.\n\n",
                static_cast<long long>(names.size()), qPrintable(kWords.join(u", "_s)),
                static_cast<long long>(keys.size()), qPrintable(kPinyinWords.join(u", "_s)),
                static_cast<long long>(pinyinKeys.size()), runs, warmUps);
    std::printf("%-46s %12s %12s\n", "", "median (ms)", "90 % (ms)");
    std::printf("%-46s %12.3f %12.3f\n", "keystroke (filter and relayout of the tiles)", w.median, w.p90);
    std::printf("%-46s %12.3f %12.3f\n", "  filter alone (modules::TileFilter)", f.median, f.p90);
    std::printf("%-46s %12.3f %12.3f\n", "keystroke in pinyin", pw.median, pw.p90);
    std::printf("%-46s %12.3f %12.3f\n", "  filter alone, pinyin", pf.median, pf.p90);
    std::printf("%-46s %12.3f %12.3f\n", "setNames over the 500 names (once a catalogue)", n.median, n.p90);
    std::printf("%-46s %12.3f   (leaving \"%s\" in the line)\n", "slowest keystroke", slowestMs,
                qPrintable(slowestLine));
    std::printf("\ntarget: every keystroke under %.0f ms: %s\n", kTargetMs, slowestMs < kTargetMs ? "met" : "NOT met");
    std::printf("target: a keystroke in pinyin at most %.0f ms at the median: %s\n", kPinyinMedianTargetMs,
                pw.median <= kPinyinMedianTargetMs ? "met" : "NOT met");
    return 0;
}
