// Catalogue benchmark: how long the launcher takes to build the module catalogue of a post that may use 60 modules,
// on the embedded database. bench/catalogue builds it in a Release tree and runs it headless.
//
// Two series, each timed with QElapsedTimer:
//   window     TilePages::权限控制 of a started window after a login: the catalogue query, a version check per
//              module, and the 60 tiles on their three pages; painting excluded (no events are handled inside the
//              timed region, only between repetitions)
//   catalogue  modules::buildCatalogue alone on a connection of its own: the query and the version checks
// Prints the median and the 90th percentile of each in ms. A catalogue that does not come out as 60 tiles in the
// expected states, or any message shown, ends the benchmark with exit code 1.

#include "BenchSupport.h"
#include "DemoDatabase.h"
#include "modules/Catalogue.h"
#include "modules/widgets/ModuleTile.h"
#include "modules/widgets/TilePages.h"
#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "platform/WindowFinder.h"
#include "shell/MainWindow.h"
#include "startup/SettingsFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using bench::fail;
using bench::Figures;
using bench::figures;
using bench::shownMessages;
using bench::writeSettings;

namespace {

constexpr int kModules = 60;      // permitted to the post, all top-level
constexpr int kOtherModules = 20; // top-level, permitted only to other posts
constexpr int kSubModules = 4;    // below every top-level module, permitted too
constexpr int kOtherPosts = 30;
constexpr double kTargetMs = 30.0;

const QString kDatabaseFile = u"bench.db"_s;
const QString kEmployee = u"E0001"_s;
const QString kPassword = u"Passw0rd1"_s;
const QString kPost = u"P0001"_s;

// Module names: every base with every suffix, 16 × 5 = 80 names; the first 60 are the post's.
const QStringList kModuleBases = {u"财务"_s, u"行政"_s, u"人事"_s, u"业务"_s, u"信息"_s, u"后勤"_s,
                                  u"审计"_s, u"法务"_s, u"采购"_s, u"质量"_s, u"安全"_s, u"档案"_s,
                                  u"合同"_s, u"资产"_s, u"客户"_s, u"工程"_s};
const QStringList kModuleSuffixes = {u"管理"_s, u"查询"_s, u"报表"_s, u"审批"_s, u"统计"_s};

QString moduleName(int m)
{
    return kModuleBases.at(m / kModuleSuffixes.size()) + kModuleSuffixes.at(m % kModuleSuffixes.size());
}

// What the version table says about module m of the post's 60: a third current, a third newer, a third no row.
enum class Release { Current, Newer, None };

Release releaseOf(int m)
{
    return m % 3 == 0 ? Release::Current : m % 3 == 1 ? Release::Newer : Release::None;
}

QString serverFileName(int m)
{
    return u"module%1_v2.exe"_s.arg(m + 1, 2, 10, QChar(u'0'));
}

QString quoted(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

QString groupCode(int g)
{
    return u"G%1"_s.arg(g, 2, 10, QChar(u'0'));
}

// The organisation around the post: one employee with the one post P0001, in three permission groups whose grants
// overlap (G01: modules 1–30, G02: 21–50, G03: 41–60), so the query has duplicates to remove. G01 also holds the
// other modules with Popedom 0; G04–G10 grant them to 30 other posts. Every top-level module has sub-modules,
// granted with it, which the catalogue leaves out.
QString fixtureScript()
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
    for (int g = 1; g <= 3; ++g) {
        sql << u"INSERT INTO 岗位权限设置 (组代号, 岗位代号) VALUES (%1, %2);"_s.arg(quoted(groupCode(g)),
                                                                                     quoted(kPost));
    }
    for (int p = 1; p <= kOtherPosts; ++p) {
        const QString post = quoted(u"P%1"_s.arg(p + 1, 4, 10, QChar(u'0')));
        sql << u"INSERT INTO 岗位权限设置 (组代号, 岗位代号) VALUES (%1, %2);"_s.arg(quoted(groupCode(4 + p % 7)),
                                                                                     post);
    }

    const auto grant = [&sql](const QString& name, int group, int popedom) {
        sql << u"INSERT INTO GroupPrivilege (FormName, GroupID, Popedom) VALUES (%1, %2, %3);"_s
                   .arg(quoted(name), quoted(groupCode(group)))
                   .arg(popedom);
    };
    int id = 0;
    for (int m = 0; m < kModules + kOtherModules; ++m) {
        const int top = ++id;
        sql << u"INSERT INTO ApplicationModule (ID, Name, SuperiorModuleID) VALUES (%1, %2, NULL);"_s.arg(top).arg(
            quoted(moduleName(m)));
        QList<int> groups;
        if (m < kModules) {
            if (m < 30)
                groups << 1;
            if (m >= 20 && m < 50)
                groups << 2;
            if (m >= 40)
                groups << 3;
        } else {
            grant(moduleName(m), 1, 0);
            groups << 4 + m % 7;
        }
        for (int g : std::as_const(groups))
            grant(moduleName(m), g, 1);
        for (int s = 1; s <= kSubModules; ++s) {
            const QString sub = moduleName(m) + u"子项"_s + QString::number(s);
            sql << u"INSERT INTO ApplicationModule (ID, Name, SuperiorModuleID) VALUES (%1, %2, %3);"_s.arg(++id)
                       .arg(quoted(sub))
                       .arg(top);
            for (int g : std::as_const(groups))
                grant(sub, g, 1);
        }
    }
    return sql.join(u'\n');
}

// The version rows, once the program files exist: current ones carry the file's own stamp, newer ones one more.
// The other modules and the launcher have rows too, which the checks must pass over.
QString versionScript(const QString& dir, QString* error)
{
    QStringList sql;
    sql << u"INSERT INTO ApplicationUpdate配置版 (ApplicationName, Version, Explain, FtpFilename, FileSize) "
           "VALUES ('澄岚MIS.EXE', 1, '主程序', 'clmis_setup.exe', 2457600);"_s;
    for (int m = 0; m < kModules + kOtherModules; ++m) {
        const Release release = m < kModules ? releaseOf(m) : Release::Newer;
        if (release == Release::None)
            continue;
        qint64 stamp = 40'000'000;
        if (m < kModules) {
            const std::optional<qint64> fileTime =
                platform::lastWriteFileTime(modules::moduleProgramPath(dir, moduleName(m)), error);
            if (!fileTime)
                return QString();
            stamp = platform::versionStamp(*fileTime) + (release == Release::Newer ? 1 : 0);
        }
        sql << u"INSERT INTO ApplicationUpdate配置版 (ApplicationName, Version, Explain, FtpFilename, FileSize) "
               "VALUES (%1, %2, %3, %4, %5);"_s.arg(quoted(moduleName(m) + u".EXE"_s))
                   .arg(stamp)
                   .arg(quoted(moduleName(m) + u"：新增报表，修正合计错误。"_s), quoted(serverFileName(m)))
                   .arg(100'000 + m);
    }
    return sql.join(u'\n');
}

bool createFixture(const QString& dir, QString* error)
{
    for (int m = 0; m < kModules; ++m) {
        QFile program(modules::moduleProgramPath(dir, moduleName(m)));
        if (!program.open(QIODevice::WriteOnly) || program.write("#!/bin/sh\n") != 10) {
            *error = u"cannot create "_s + program.fileName() + u": "_s + program.errorString();
            return false;
        }
    }
    const QString versions = versionScript(dir, error);
    if (versions.isEmpty())
        return false;
    platform::Database db(u"bench-fixture"_s);
    return bench::openNewDatabase(db, dir, kDatabaseFile, error) && db.executeScript(demo::schemaScript(), error) &&
           db.executeScript(fixtureScript(), error) && db.executeScript(versions, error);
}

// The catalogue as it must come out: the 60 modules in order, tile indexes from 0, the newer third to be fetched.
void checkCatalogue(const modules::Catalogue& catalogue)
{
    if (catalogue.tiles.size() != kModules || !catalogue.rejected.isEmpty()) {
        fail(u"catalogue: %1 tiles and %2 rejected names, expected %3 and none"_s.arg(catalogue.tiles.size())
                 .arg(catalogue.rejected.size())
                 .arg(kModules));
    }
    QHash<QString, int> modulesByName; // name: m
    for (int m = 0; m < kModules; ++m)
        modulesByName.insert(moduleName(m), m);
    QSet<QString> seen;
    for (int i = 0; i < kModules; ++i) {
        const modules::CatalogueEntry& entry = catalogue.tiles.at(i);
        const int m = modulesByName.value(entry.name, -1);
        if (m < 0 || seen.contains(entry.name))
            fail(u"catalogue: tile %1 is %2, not one of the post's 60 modules or twice"_s.arg(i).arg(entry.name));
        seen.insert(entry.name);
        const bool newer = releaseOf(m) == Release::Newer;
        if (entry.tileIndex != i || (entry.state == modules::TileState::NeedsUpdate) != newer ||
            (newer && entry.update.FtpFilename != serverFileName(m))) {
            fail(u"catalogue: %1 at tile %2 is in the wrong state"_s.arg(entry.name).arg(entry.tileIndex));
        }
    }
}

// The window's tiles as they must stand: 60, on three pages, the newer third marked for download.
void checkTiles(const shell::MainWindow& window)
{
    if (window.tilePages().tileCount() != kModules)
        fail(u"window: %1 tiles, expected %2"_s.arg(window.tilePages().tileCount()).arg(kModules));
    int needsUpdate = 0;
    for (int i = 0; i < kModules; ++i) {
        const modules::ModuleTile* tile = window.tilePages().tile(i);
        if (!tile)
            fail(u"window: no tile %1"_s.arg(i));
        if (tile->parentWidget() != window.tilePages().controls().pages.value(modules::pageOf(i)))
            fail(u"window: tile %1 (%2) is not on page %3"_s.arg(tile->index())
                     .arg(tile->name())
                     .arg(modules::pageOf(i)));
        needsUpdate += tile->state() == modules::TileState::NeedsUpdate;
    }
    if (needsUpdate != kModules / 3)
        fail(u"window: %1 tiles offer a download, expected %2"_s.arg(needsUpdate).arg(kModules / 3));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bench::useLauncherFont();

    const auto [runs, warmUps] =
        bench::parseRepetitions(app, u"Times the building of a 60-module catalogue."_s, 100, 10);

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"cannot create a temporary directory: "_s + dir.errorString());
    QString error;
    if (!createFixture(dir.path(), &error))
        fail(u"cannot create the database: "_s + error);
    if (!writeSettings(dir.path(), kDatabaseFile, &error))
        fail(error);

    bench::StartedWindow started(dir.path());
    shell::MainWindow& window = started.window;
    const platform::FakeMessageBox& messages = started.messages;

    // The login: one post, so the window builds the catalogue at once.
    window.ui().numberBox->setText(kEmployee);
    window.ui().passwordBox->setText(kPassword);
    QElapsedTimer timer;
    timer.start();
    window.logIn();
    const qint64 firstNs = timer.nsecsElapsed();
    QApplication::processEvents();
    if (!window.loggedIn() || window.session().values().岗位代号 != kPost || !messages.shown.isEmpty())
        fail(u"the login did not reach the catalogue of "_s + kPost + u"; messages: "_s + shownMessages(messages));
    checkTiles(window);

    QList<qint64> windowNs;
    QList<qint64> catalogueNs;

    // The window: each call replaces the 60 tiles the call before left, as choosing the post again does.
    for (int i = 0; i < warmUps + runs; ++i) {
        // What the last call left for the event loop (deleted tiles, painting, layout) is handled first.
        QApplication::processEvents();
        timer.start();
        const bool built = window.tilePages().权限控制();
        const qint64 ns = timer.nsecsElapsed();
        if (!built)
            fail(u"window: the catalogue was not built; messages: "_s + shownMessages(messages));
        if (i >= warmUps)
            windowNs << ns;
    }
    QApplication::processEvents();
    checkTiles(window);
    if (!messages.shown.isEmpty())
        fail(u"window: a catalogue showed "_s + shownMessages(messages));

    // The catalogue alone, on a connection of its own to the same file.
    platform::Database db(u"bench-catalogue"_s);
    if (!db.open(u"Data Source='"_s + kDatabaseFile + u"'"_s, dir.path(), &error))
        fail(u"cannot open the database: "_s + error);
    for (int i = 0; i < warmUps + runs; ++i) {
        timer.start();
        const std::optional<modules::Catalogue> catalogue =
            modules::buildCatalogue(db, dir.path(), false, kPost, &error);
        const qint64 ns = timer.nsecsElapsed();
        if (!catalogue)
            fail(u"catalogue: "_s + error);
        if (i == 0)
            checkCatalogue(*catalogue);
        if (i >= warmUps)
            catalogueNs << ns;
    }

    const Figures w = figures(windowNs);
    const Figures c = figures(catalogueNs);
    std::printf("Fixture: one post in 3 permission groups with overlapping grants, %d permitted top-level modules\n"
                "(%d with a current version row, %d with a newer one, %d without; every one with a program file),\n"
                "%d top-level modules of %d other posts, %d sub-modules. %d timed repetitions of each series\n"
                "after %d warm-ups.\n\n",
                kModules, kModules / 3, kModules / 3, kModules - 2 * (kModules / 3), kOtherModules, kOtherPosts,
                (kModules + kOtherModules) * kSubModules, runs, warmUps);
    std::printf("%-46s %12s %12s\n", "", "median (ms)", "90 % (ms)");
    std::printf("%-46s %12.3f %12.3f\n", "catalogue of 60 modules (window)", w.median, w.p90);
    std::printf("%-46s %12.3f %12.3f\n", "  query and checks (modules::buildCatalogue)", c.median, c.p90);
    std::printf("%-46s %12.3f\n", "  tiles and pages (difference of medians)", w.median - c.median);
    std::printf("\nThe first catalogue, built by the login itself (one call, the login statements and the third page\n"
                "included): %.3f ms.\n",
                double(firstNs) / 1e6);
    std::printf("\ntarget: window median under %.0f ms: %s\n", kTargetMs, w.median < kTargetMs ? "met" : "NOT met");
    return 0;
}
