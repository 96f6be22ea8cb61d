/*
 * Tests update::VersionCheck, which compares the last-write time of a program file, turned into a
 * version stamp, with the Version column of its ApplicationUpdate配置版 row. Each test builds a fresh
 * program folder and database, inserts rows and stamps files with testing::fileTimeOfStamp, then
 * asks 新版本查询 about modules or 有更新 about the launcher. Results come back as optional values:
 * nullopt with an error text when the query fails, and otherwise status 0 for current, 1 for
 * needing an update and 2 for neither a row nor a file.
 */
#include "TestSupport.h"
#include "platform/Files.h"
#include "update/VersionCheck.h"

#include <QTest>

using namespace Qt::StringLiterals;
using update::VersionStatus;

namespace {

// The stamp every module file is given; the rows use kStamp, kStamp + 1 or kStamp - 1 around it.
constexpr qint32 kStamp = 31'300'000;

} // namespace

class TestVersionCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileTime_data();
    void fileTime();
    void moduleStatus_data();
    void moduleStatus();
    void manyAtOnceAsOneByOne();
    void launcher_data();
    void launcher();
    void queryFailure();
};

void TestVersionCheck::fileTime_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<qint64>("fileTime");
    QTest::addColumn<qint32>("stamp");
    // File times count 100-ns units, so 1 s and 999999999 ns adds 10000000 + 9999999 (nanoseconds
    // divided by 100, rounded down) to the epoch value. The expected stamps equal the file time
    // divided by 2^32, rounded down, which is why the epoch and one second later share 27111902.
    QTest::newRow("unix epoch") << qint64(0) << qint64(0) << 116444736000000000LL << qint32(27111902);
    QTest::newRow("sub-second") << qint64(1) << qint64(999'999'999) << 116444736019999999LL << qint32(27111902);
    // 2026-12-11 00:00:00 UTC
    QTest::newRow("today") << qint64(1796947200) << qint64(0) << 134414208000000000LL << qint32(31295746);
}

void TestVersionCheck::fileTime()
{
    QFETCH(qint64, seconds);
    QFETCH(qint64, nanoseconds);
    QFETCH(qint64, fileTime);
    QFETCH(qint32, stamp);
    QCOMPARE(platform::fileTimeFromUnix(seconds, nanoseconds), fileTime);
    QCOMPARE(platform::versionStamp(fileTime), stamp);

    testing::ProgramDir dir;
    // Writing a file time and reading it back has to give exactly the same value.
    dir.touch(u"x.EXE"_s, fileTime);
    QCOMPARE(platform::lastWriteFileTime(dir.file(u"x.EXE"_s)), std::optional<qint64>(fileTime));
}

void TestVersionCheck::moduleStatus_data()
{
    QTest::addColumn<bool>("row");
    QTest::addColumn<QVariant>("version");
    QTest::addColumn<QVariant>("fileSize");
    QTest::addColumn<bool>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("expectedSize");

    const QVariant none;
    QTest::newRow("equal stamp is current") << true << QVariant(kStamp) << QVariant(5000) << true << 0 << qint64(0);
    QTest::newRow("one higher is newer") << true << QVariant(kStamp + 1) << QVariant(5000) << true << 1 << qint64(5000);
    QTest::newRow("older record") << true << QVariant(kStamp - 1) << QVariant(5000) << true << 0 << qint64(0);
    // A row but no file on disk still needs an update, and reports the row's size.
    QTest::newRow("row, file missing") << true << QVariant(kStamp - 1) << QVariant(5000) << false << 1 << qint64(5000);
    QTest::newRow("no row, file") << false << none << none << true << 0 << qint64(0);
    // Neither a row nor a file: status 2, which manyAtOnceAsOneByOne counts as NotAvailable.
    QTest::newRow("no row, no file") << false << none << none << false << 2 << qint64(0);
    // A null Version is never taken as newer, even though the row exists.
    QTest::newRow("null version never asks") << true << none << QVariant(5000) << true << 0 << qint64(0);
    // A newer row whose FileSize is null reports a size of 0.
    QTest::newRow("null size gives 0") << true << QVariant(kStamp + 1) << none << true << 1 << qint64(0);
}

void TestVersionCheck::moduleStatus()
{
    QFETCH(bool, row);
    QFETCH(QVariant, version);
    QFETCH(QVariant, fileSize);
    QFETCH(bool, file);
    QFETCH(int, status);
    QFETCH(qint64, expectedSize);

    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    if (row) {
        QVERIFY(db->execute(u"Insert Into ApplicationUpdate配置版 (ApplicationName, Version, Explain, FtpFilename, "
                            "FileSize) Values ('行政办公.EXE', ?, '修正了打印', 'xzbg2.exe', ?)"_s,
                            {version, fileSize}));
    }
    if (file)
        dir.touch(u"行政办公.EXE"_s, testing::fileTimeOfStamp(kStamp));

    update::VersionCheck check(*db, dir.path());
    update::ReleaseInfo release;
    QString error;
    const auto result = check.新版本查询(u"行政办公.EXE"_s, &release, &error);
    QVERIFY2(result.has_value(), qPrintable(error));
    QCOMPARE(int(*result), status);
    QCOMPARE(release.FileSize, expectedSize);
    // The release is filled only when an update is due; in every other case FtpFilename stays
    // empty.
    if (status == 1) {
        QCOMPARE(release.Explain, u"修正了打印"_s);
        QCOMPARE(release.FtpFilename, u"xzbg2.exe"_s);
    } else {
        QVERIFY(release.FtpFilename.isEmpty());
    }
}

// The catalogue asks for all its modules in one statement (a few for very many): every module gets the answer the
// statement for it alone gives, across the statements' boundary too.
void TestVersionCheck::manyAtOnceAsOneByOne()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    struct State {
        bool row;
        QVariant version;
        bool file;
    };
    // The same situations as in moduleStatus, used in turn: name i takes state i mod 6.
    const QList<State> states{{true, kStamp, true},      {true, kStamp + 1, true},   {true, kStamp - 1, false},
                              {false, QVariant(), true}, {false, QVariant(), false}, {true, QVariant(), true}};
    QStringList names;
    // 520 names: the residues 1 and 2 of i mod 6 each occur 87 times, giving the 174 updates, and
    // residue 4 occurs 86 times, giving the 86 unavailable names.
    for (int i = 0; i < 520; ++i) {
        const QString name = u"模块%1.EXE"_s.arg(i, 3, 10, QChar(u'0'));
        const State& state = states.at(i % states.size());
        if (state.row)
            QVERIFY(db->execute(
                u"Insert Into ApplicationUpdate配置版 (ApplicationName, Version, Explain, FtpFilename, "
                "FileSize) Values (?, ?, ?, ?, ?)"_s,
                QVariantList{name, state.version, QString(u"说明"_s + name), QString(u"v2/"_s + name), 1000 + i}));
        if (state.file)
            dir.touch(name, testing::fileTimeOfStamp(kStamp));
        names << name;
    }

    update::VersionCheck check(*db, dir.path());
    QList<update::ReleaseInfo> releases;
    QString error;
    // The list form returns one status per name, in the same order, and fills releases in step.
    const auto together = check.新版本查询(names, &releases, &error);
    QVERIFY2(together.has_value(), qPrintable(error));
    QCOMPARE(together->size(), names.size());
    QCOMPARE(releases.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        update::ReleaseInfo alone;
        const auto status = check.新版本查询(names.at(i), &alone, &error);
        QVERIFY2(status.has_value(), qPrintable(error));
        QCOMPARE(together->at(i), *status);
        QCOMPARE(releases.at(i).FtpFilename, alone.FtpFilename);
        QCOMPARE(releases.at(i).FileSize, alone.FileSize);
        QCOMPARE(releases.at(i).Explain, alone.Explain);
    }
    // Not a vacuous comparison: the newer rows and the rows without a file (states 1 and 2) need an update, the
    // names with neither row nor file (state 4) get no tile.
    QCOMPARE(together->count(VersionStatus::NeedsUpdate), 174);
    QCOMPARE(together->count(VersionStatus::NotAvailable), 86);
}

void TestVersionCheck::launcher_data()
{
    QTest::addColumn<bool>("row");
    QTest::addColumn<QVariant>("version");
    QTest::addColumn<QVariant>("ftpFilename");
    QTest::addColumn<QVariant>("fileSize");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<QString>("args");

    const QVariant none;
    const QString launcher = u"澄岚MIS.EXE"_s;
    QTest::newRow("no row") << false << none << none << none << launcher << false << QString();
    QTest::newRow("equal") << true << QVariant(kStamp) << QVariant(u"new.exe"_s) << QVariant(9) << launcher << false
                           << QString();
    QTest::newRow("one higher") << true << QVariant(kStamp + 1) << QVariant(u"new.exe"_s) << QVariant(9) << launcher
                                << true << u"new.exe|9"_s;
    // Null values give empty parts, leaving just the separator.
    QTest::newRow("nulls give empty parts")
        << true << QVariant(kStamp + 1) << none << none << launcher << true << u"|"_s;
    // Only a file named 澄岚MIS.EXE counts. Unlike a module, a missing launcher file does not make a
    // newer row count as an update.
    QTest::newRow("launcher under another name")
        << true << QVariant(kStamp + 1) << QVariant(u"new.exe"_s) << QVariant(9) << u"clmis"_s << false << QString();
}

void TestVersionCheck::launcher()
{
    QFETCH(bool, row);
    QFETCH(QVariant, version);
    QFETCH(QVariant, ftpFilename);
    QFETCH(QVariant, fileSize);
    QFETCH(QString, fileName);
    QFETCH(bool, newer);
    QFETCH(QString, args);

    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    if (row) {
        QVERIFY(db->execute(u"Insert Into ApplicationUpdate配置版 (ApplicationName, Version, FtpFilename, FileSize) "
                            "Values ('澄岚MIS.EXE', ?, ?, ?)"_s,
                            {version, ftpFilename, fileSize}));
    }
    dir.touch(fileName, testing::fileTimeOfStamp(kStamp));

    update::VersionCheck check(*db, dir.path());
    QString launcherArgs;
    QCOMPARE(check.有更新(&launcherArgs), std::optional<bool>(newer));
    QCOMPARE(launcherArgs, args);
}

void TestVersionCheck::queryFailure()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    // Without the table, both queries fail: nullopt is returned and an error is written, and null
    // output pointers are accepted.
    QVERIFY(db->execute(u"Drop Table ApplicationUpdate配置版"_s));
    update::VersionCheck check(*db, dir.path());
    QString error;
    QCOMPARE(check.新版本查询(u"x.EXE"_s, nullptr, &error), std::nullopt);
    QVERIFY(!error.isEmpty());
    error.clear();
    QCOMPARE(check.有更新(nullptr, &error), std::nullopt);
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestVersionCheck)
#include "tst_versioncheck.moc"
