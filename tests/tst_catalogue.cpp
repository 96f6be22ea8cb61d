/*
 * Checks how modules::buildCatalogue turns the module, privilege and version tables and the
 * program files into tiles, and checks the layout helpers around it. ModuleFixture creates a fresh
 * database in a temporary program directory and links group G1 to post P1. Each addModule call
 * adds a module with a privilege row, an optional version row and an optional program file.
 * build() then asks for the catalogue of post P1, as an ordinary user or as the super-user, and
 * the slots compare what comes back: places and pages, statuses, who sees which module, tile
 * order, path-like names, a failing query, the module command line and name wrapping.
 */
#include "TestSupport.h"
#include "modules/Catalogue.h"
#include "modules/widgets/ModuleTile.h"

#include <QTest>

using namespace Qt::StringLiterals;
using modules::TileState;

namespace {

// One stamp serves both sides of the version check: addModule dates each program file with
// fileTimeOfStamp(kStamp), and statuses() writes version rows of kStamp, kStamp + 1 or kStamp − 5
// to compare against it.
constexpr qint32 kStamp = 31'300'000;

// Top-level modules permitted to post P1 through group G1, with what the version table and the directory hold.
struct ModuleFixture {
    // Temporary program directory holding the database file and the module programs; build()
    // passes its path as the place where program files are looked for.
    testing::ProgramDir dir;
    std::unique_ptr<platform::Database> db;

    // Only groups linked to post P1 pass their privileges to the catalogue that build() asks for,
    // so a module granted to G2 alone stays out of it.
    ModuleFixture()
    {
        dir.createDatabase();
        db = testing::openDatabase(dir);
        db->execute(u"Insert Into 岗位权限设置 (组代号, 岗位代号) Values ('G1', 'P1')"_s);
    }

    // Adds one top-level module, granted to group with the given Popedom; file = false leaves its
    // program missing, and a version adds an update row offering a newer download.
    void addModule(const QString& name, bool file = true, std::optional<qint32> version = std::nullopt,
                   const QString& group = u"G1"_s, int popedom = 1)
    {
        // The new ID is one above the largest so far, with Coalesce turning an empty table's null
        // into 0, so the first module added gets ID 1, which whoSeesWhat relies on.
        QVERIFY(db->execute(u"Insert Into ApplicationModule (ID, Name) Values "
                            "((Select Coalesce(Max(ID), 0) + 1 From ApplicationModule), ?)"_s,
                            {name}));
        QVERIFY(db->execute(u"Insert Into GroupPrivilege (FormName, GroupID, Popedom) Values (?, ?, ?)"_s,
                            {name, group, popedom}));
        if (version) {
            // The row is keyed by the program's file name (name + ".EXE"); the explanation, the
            // download name and the 2048-byte size are what statuses() expects to find in
            // entry.update.
            QVERIFY(db->execute(u"Insert Into ApplicationUpdate配置版 (ApplicationName, Version, Explain, "
                                "FtpFilename, FileSize) Values (?, ?, ?, ?, 2048)"_s,
                                {QString(name + u".EXE"_s), QVariant(*version), QString(name + u"的新版本"_s),
                                 QString(name + u"_v2.exe"_s)}));
        }
        // The file time stands for kStamp, so a version row holding kStamp itself counts as
        // current.
        if (file)
            dir.touch(name + u".EXE"_s, testing::fileTimeOfStamp(kStamp));
    }

    // qFatal ends the whole test program, not just the row, because no check can go on without a
    // catalogue; queryFailure calls buildCatalogue directly when it wants the failure.
    modules::Catalogue build(bool superUser = false)
    {
        QString error;
        const auto catalogue = modules::buildCatalogue(*db, dir.path(), superUser, u"P1"_s, &error);
        if (!catalogue)
            qFatal("catalogue: %s", qPrintable(error));
        return *catalogue;
    }
};

// Tile names in catalogue order, for comparing with expected lists.
QStringList namesOf(const modules::Catalogue& catalogue)
{
    QStringList names;
    for (const auto& entry : catalogue.tiles)
        names << entry.name;
    return names;
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placement_data();
    void placement();
    void sizes_data();
    void sizes();
    void statuses();
    void whoSeesWhat();
    void tileOrder_data();
    void tileOrder();
    void unsafeNamesGetNoTile();
    void queryFailure();
    void commandLine();
    void wrapping_data();
    void wrapping();
};

// Five tiles a row and four rows a page: columns step by 1890 from 270 and rows by 1575 from 420.
// Position 19 is row 3, column 4, so it lands at 270 + 4 × 1890 = 7830 and 420 + 3 × 1575 = 5145;
// position 20 starts page 1 at the first place again.
void TestCatalogue::placement_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("page");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("first") << 0 << 0 << QPoint(270, 420);
    QTest::newRow("end of the first row") << 4 << 0 << QPoint(7830, 420);
    QTest::newRow("second row") << 5 << 0 << QPoint(270, 1995);
    QTest::newRow("twentieth") << 19 << 0 << QPoint(7830, 5145);
    QTest::newRow("21st opens page 2") << 20 << 1 << QPoint(270, 420);
    QTest::newRow("40th") << 39 << 1 << QPoint(7830, 5145);
    QTest::newRow("41st opens page 3") << 40 << 2 << QPoint(270, 420);
}

void TestCatalogue::placement()
{
    QFETCH(int, position);
    QFETCH(int, page);
    QFETCH(QPoint, place);
    QCOMPARE(modules::pageOf(position), page);
    QCOMPARE(modules::tilePlace(position), place);
}

// An empty catalogue still has one page; a page holds 20 tiles, so 21 modules need two pages and
// 41 need three.
void TestCatalogue::sizes_data()
{
    QTest::addColumn<int>("modules");
    QTest::addColumn<int>("pages");
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("20") << 20 << 1;
    QTest::newRow("21") << 21 << 2;
    QTest::newRow("41") << 41 << 3;
}

void TestCatalogue::sizes()
{
    QFETCH(int, modules);
    QFETCH(int, pages);
    ModuleFixture f;
    // The two-digit padding keeps the names sorting in the order they were added (模块09 before
    // 模块10), so each tile index can be checked against the loop counter.
    for (int i = 0; i < modules; ++i)
        f.addModule(u"模块%1"_s.arg(i, 2, 10, QChar(u'0')));
    const modules::Catalogue catalogue = f.build();
    QCOMPARE(catalogue.tiles.size(), modules);
    QCOMPARE(catalogue.pageCount(), pages);
    for (int i = 0; i < modules; ++i)
        QCOMPARE(catalogue.tiles.at(i).tileIndex, i);
}

// The six modules cover a version equal to the file stamp, a newer version, a version with no
// program file, a file with no version row, neither file nor row, and one more plain module; only
// the module with neither gets no tile.
void TestCatalogue::statuses()
{
    ModuleFixture f;
    f.addModule(u"当前"_s, true, kStamp);
    f.addModule(u"较新"_s, true, kStamp + 1);
    f.addModule(u"缺文件"_s, false, kStamp - 5);
    f.addModule(u"无记录"_s, true);
    f.addModule(u"都没有"_s, false);
    f.addModule(u"最后"_s, true);

    const modules::Catalogue catalogue = f.build();
    QStringList names = namesOf(catalogue);
    QVERIFY(!names.contains(u"都没有"_s));
    QCOMPARE(catalogue.tiles.size(), 5);
    for (int i = 0; i < catalogue.tiles.size(); ++i) {
        const modules::CatalogueEntry& entry = catalogue.tiles.at(i);
        QCOMPARE(entry.tileIndex, i); // a module without a tile takes no place
        // The missing program needs an update although its version, kStamp − 5, is older than the
        // stamp; a program file without a version row stays normal.
        const bool needsUpdate = entry.name == u"较新" || entry.name == u"缺文件";
        QCOMPARE(entry.state, needsUpdate ? TileState::NeedsUpdate : TileState::Normal);
        // Only tiles needing an update carry the version row's download details; the others keep
        // an empty update.
        if (needsUpdate) {
            QCOMPARE(entry.update.FtpFilename, entry.name + u"_v2.exe"_s);
            QCOMPARE(entry.update.FileSize, 2048);
            QCOMPARE(entry.update.Explain, entry.name + u"的新版本"_s);
        } else {
            QVERIFY(entry.update.FtpFilename.isEmpty());
        }
    }
}

// 不许可 has Popedom 0, 别的组 is granted only to G2, which post P1 does not hold, and 子模块 becomes a
// child of module 1. The ordinary user sees 行政办公 alone, once although two groups grant it. The
// super-user sees every top-level module whatever its privileges, but never the child.
void TestCatalogue::whoSeesWhat()
{
    ModuleFixture f;
    f.addModule(u"行政办公"_s);
    f.addModule(u"不许可"_s, true, std::nullopt, u"G1"_s, 0);
    f.addModule(u"别的组"_s, true, std::nullopt, u"G2"_s);
    f.addModule(u"子模块"_s);
    QVERIFY(f.db->execute(u"Update ApplicationModule Set SuperiorModuleID = 1 Where Name = '子模块'"_s));
    // The same module permitted through two groups of the post is listed once.
    QVERIFY(f.db->execute(u"Insert Into 岗位权限设置 (组代号, 岗位代号) Values ('G3', 'P1')"_s));
    QVERIFY(f.db->execute(u"Insert Into GroupPrivilege (FormName, GroupID, Popedom) Values ('行政办公', 'G3', 1)"_s));

    QCOMPARE(namesOf(f.build()), QStringList{u"行政办公"_s});
    // Sorted before comparing, since only the set of names matters here; tileOrder checks the
    // order.
    QStringList all = namesOf(f.build(true));
    all.sort();
    QCOMPARE(all, (QStringList{u"不许可"_s, u"别的组"_s, u"行政办公"_s}));
}

// Every row expects one order whatever the insertion order. Names starting with Latin letters come
// first, compared without regard to case (Audit, bank, ERP统计), then the Chinese names by pinyin.
// Names equal but for case are both kept, the upper-case one first.
void TestCatalogue::tileOrder_data()
{
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QStringList>("tiles");
    const QStringList ordered{u"Audit"_s, u"bank"_s, u"ERP统计"_s, u"财务管理"_s, u"人事管理"_s, u"行政办公"_s};
    QTest::newRow("in order") << ordered << ordered;
    QTest::newRow("reversed") << QStringList(ordered.crbegin(), ordered.crend()) << ordered;
    QTest::newRow("shuffled") << QStringList{u"人事管理"_s, u"bank"_s,     u"行政办公"_s,
                                             u"Audit"_s,    u"财务管理"_s, u"ERP统计"_s}
                              << ordered;
    // By pinyin, not by the characters' codes (行 U+884C comes after 银 U+94F6 by code, before it by pinyin).
    QTest::newRow("pinyin") << QStringList{u"银行对账"_s, u"行政办公"_s, u"合同会签"_s}
                            << QStringList{u"合同会签"_s, u"行政办公"_s, u"银行对账"_s};
    // Equal but for case: both kept, in the same order every time.
    QTest::newRow("case") << QStringList{u"erp"_s, u"ERP"_s} << QStringList{u"ERP"_s, u"erp"_s};
}

// The tiles come in one order, whatever order the server returns the names in: the same on the file and on every
// server, and at every login.
void TestCatalogue::tileOrder()
{
    QFETCH(QStringList, inserted);
    QFETCH(QStringList, tiles);
    ModuleFixture f;
    for (const QString& name : std::as_const(inserted))
        f.addModule(name);
    // The super-user's catalogue must come out in the same order as the post's.
    QCOMPARE(namesOf(f.build()), tiles);
    QCOMPARE(namesOf(f.build(true)), tiles);
}

// Names that, joined to the program directory, would reach the parent directory ("..") or a
// sub-directory ("/" or "\") get no tile. Each is listed in catalogue.rejected, three here, while
// the ordinary module still shows.
void TestCatalogue::unsafeNamesGetNoTile()
{
    ModuleFixture f;
    f.addModule(u"财务管理"_s);
    for (const QString& name : {u"../外面"_s, u"子目录/程序"_s, u"盘符\\程序"_s}) {
        QVERIFY(f.db->execute(u"Insert Into ApplicationModule (ID, Name) Values "
                              "((Select Coalesce(Max(ID), 0) + 1 From ApplicationModule), ?)"_s,
                              {name}));
        QVERIFY(
            f.db->execute(u"Insert Into GroupPrivilege (FormName, GroupID, Popedom) Values (?, 'G1', 1)"_s, {name}));
    }
    const modules::Catalogue catalogue = f.build();
    QCOMPARE(namesOf(catalogue), QStringList{u"财务管理"_s});
    QCOMPARE(catalogue.rejected.size(), 3);
}

void TestCatalogue::queryFailure()
{
    ModuleFixture f;
    // With GroupPrivilege gone the privilege query fails; buildCatalogue then returns nothing, and
    // its error names the table, compared without regard to case.
    QVERIFY(f.db->execute(u"Drop Table GroupPrivilege"_s));
    QString error;
    QVERIFY(!modules::buildCatalogue(*f.db, f.dir.path(), false, u"P1"_s, &error));
    QVERIFY(error.contains(u"GroupPrivilege"_s, Qt::CaseInsensitive));
}

// The ten login values are joined by "{}", which gives nine separators, then "【】" comes before the
// connection string and again before the last argument. Empty values keep every separator, so each
// field keeps its position.
void TestCatalogue::commandLine()
{
    login::LoginValues login{u"A001"_s, u"张三"_s, u"D1"_s, u"财务部"_s, u"P01"_s,
                             u"经理"_s, u""_s,     u""_s,   u"K1"_s,     u"管理岗"_s};
    const QString line = modules::moduleCommandLine(login, u"Provider=SQLOLEDB.1;Password=pw"_s, u"澄岚"_s);
    QCOMPARE(line, u"A001{}张三{}D1{}财务部{}P01{}经理{}{}{}K1{}管理岗【】Provider=SQLOLEDB.1;Password=pw【】澄岚"_s);
    QCOMPARE(line.count(u"{}"_s), 9);
    QCOMPARE(line.count(u"【】"_s), 2);
    QCOMPARE(modules::moduleCommandLine({}, QString(), QString()), u"{}{}{}{}{}{}{}{}{}【】【】"_s);
}

// Widths are in twips. A name fits on one line up to 1380 wide (six characters at 230 do); wider
// names are cut into pieces of about half their characters. Lines are 300 high and the block is
// centred on the 1620 × 1305 tile, so one line sits at y = (1305 − 300) / 2 = 502.5, two start at
// (1305 − 600) / 2 = 352.5 and three at (1305 − 900) / 2 = 202.5.
void TestCatalogue::wrapping_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("charWidth"); // twips per UTF-16 code unit
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<QPointF>>("positions");

    // One line: centred both ways on the 1620 × 1305 tile (line height 300).
    QTest::newRow("fits") << u"行政办公"_s << 300.0 << QStringList{u"行政办公"_s} << QList<QPointF>{{210, 502.5}};
    // All lines of a name share one x, centred on the first and longest piece: (1620 − 1380) / 2 =
    // 120 here, and (1620 − 800) / 2 = 410 for 固定, 资产 and the shorter 账 alike.
    QTest::newRow("exactly 1380 fits") << u"一二三四五六"_s << 230.0 << QStringList{u"一二三四五六"_s}
                                       << QList<QPointF>{{120, 502.5}};
    // 7 × 300 = 2100: two lines; 7 / 2 = 3.5 becomes 4.
    QTest::newRow("seven as 4 + 3") << u"人力资源管理系统"_s.left(7) << 300.0 << QStringList{u"人力资源"_s, u"管理系"_s}
                                    << QList<QPointF>{{210, 352.5}, {210, 652.5}};
    // 5 × 400 = 2000: two lines; 5 / 2 = 2.5 becomes 2, so three pieces.
    QTest::newRow("five as 2 + 2 + 1") << u"固定资产账"_s << 400.0 << QStringList{u"固定"_s, u"资产"_s, u"账"_s}
                                       << QList<QPointF>{{410, 202.5}, {410, 502.5}, {410, 802.5}};
    // Characters outside the Basic Multilingual Plane (two UTF-16 code units each, 300 twips): 5 × 300 = 1500 gives
    // two lines; 5 / 2 = 2.5 becomes 2 characters a line, and no character is cut in two.
    QTest::newRow("outside the BMP not cut") << u"𠀀𠀁𠀂𠀃𠀄"_s << 150.0 << QStringList{u"𠀀𠀁"_s, u"𠀂𠀃"_s, u"𠀄"_s}
                                             << QList<QPointF>{{510, 202.5}, {510, 502.5}, {510, 802.5}};
}

void TestCatalogue::wrapping()
{
    QFETCH(QString, name);
    QFETCH(double, charWidth);
    QFETCH(QStringList, lines);
    QFETCH(QList<QPointF>, positions);

    // The measure counts UTF-16 code units, so a character outside the Basic Multilingual Plane
    // weighs twice charWidth (2 × 150 = 300); the last argument is the 300-twip line height.
    const QList<modules::TileLine> laid = modules::DrawModuleTile(
        name, [charWidth](const QString& piece) { return piece.size() * charWidth; }, 300);
    QCOMPARE(laid.size(), lines.size());
    for (qsizetype i = 0; i < laid.size(); ++i) {
        QCOMPARE(laid.at(i).text, lines.at(i));
        QCOMPARE(laid.at(i).position, positions.at(i));
    }
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
