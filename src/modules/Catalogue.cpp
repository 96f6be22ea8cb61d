/*
 * Turns the modules a post, or the super-user, may use into tiles. buildCatalogue reads their
 * names with catalogueQuery and orders them with sortInTileOrder. It sets aside names that cannot
 * name a file, asks update::VersionCheck about every program file in one call, and numbers the
 * tiles that remain. pageOf, tilePlace and downloadPanelPlace then lay the tiles out in twips.
 */
#include "Catalogue.h"

#include "platform/Database.h"
#include "platform/Files.h"
#include "update/VersionCheck.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace modules {

int Catalogue::pageCount() const
{
    // An empty catalogue still has one page. With 21 tiles, pageOf(20) is 1, giving 2 pages; with
    // 20, pageOf(19) is 0, giving 1.
    return tiles.isEmpty() ? 1 : pageOf(int(tiles.size()) - 1) + 1;
}

QString catalogueQuery(bool superUser)
{
    if (superUser)
        return u"select distinct name as FormName from ApplicationModule where SuperiorModuleID is  null"_s;
    // One parameter, the post code; buildCatalogue binds it only for this statement and binds none
    // for the super-user's.
    return u"SELECT DISTINCT GroupPrivilege.FormName"
           " FROM 岗位权限设置 INNER JOIN  GroupPrivilege ON 岗位权限设置.组代号 = GroupPrivilege.GroupID"
           " INNER JOIN  ApplicationModule ON GroupPrivilege.FormName = ApplicationModule.Name"
           " WHERE (GroupPrivilege.Popedom = 1) AND (岗位权限设置.岗位代号 = ?) "
           " AND (ApplicationModule.SuperiorModuleID IS NULL)"_s;
}

namespace {

bool isHan(char32_t c)
{
    return QChar::script(c) == QChar::Script_Han;
}

} // namespace

void sortInTileOrder(QStringList& names)
{
    // Character by character: anything else before Chinese, other characters without regard to case, Chinese by
    // pinyin (ICU's Chinese collation, which alone would put Chinese first).
    const QCollator pinyin(QLocale(QLocale::Chinese, QLocale::China));
    const auto before = [&pinyin](const QString& a, const QString& b) {
        const QList<uint> left = a.toUcs4();
        const QList<uint> right = b.toUcs4();
        for (qsizetype i = 0; i < left.size() && i < right.size(); ++i) {
            const char32_t l = left.at(i);
            const char32_t r = right.at(i);
            if (l == r)
                continue;
            // A Han character sorts after any other: for "A" against "财", isHan(r) holds, so "A"
            // comes first.
            if (isHan(l) != isHan(r))
                return isHan(r);
            if (isHan(l)) {
                // Two characters that the pinyin collation ranks equal fall back to their code
                // points, so distinct characters still get one order.
                if (const int order = pinyin.compare(QString::fromUcs4(&l, 1), QString::fromUcs4(&r, 1)))
                    return order < 0;
                return l < r;
            }
            // Folded, "a" and "A" are equal here, and the comparison moves on to the next
            // character.
            const char32_t foldedLeft = QChar::toCaseFolded(l);
            const char32_t foldedRight = QChar::toCaseFolded(r);
            if (foldedLeft != foldedRight)
                return foldedLeft < foldedRight;
        }
        // A name sorts before the longer names it begins: "财务" before "财务部".
        if (left.size() != right.size())
            return left.size() < right.size();
        return a < b; // equal but for case: still one order
    };
    std::stable_sort(names.begin(), names.end(), before);
}

int pageOf(int position)
{
    return position / kTilesPerPage;
}

QPoint tilePlace(int position)
{
    const int q = position % kTilesPerPage;
    // Position 23 is on page 1 at q 3: column 3, row 0, so x is 3*1890+270 = 5940 and y is 420.
    return {(q % 5) * 1890 + 270, (q / 5) * 1575 + 420};
}

QRect downloadPanelPlace(int position)
{
    constexpr int kWidth = 3900;
    constexpr int kHeight = 4500;
    constexpr int kMargin = 120;
    constexpr int kTileWidth = 1620;
    // The five columns leave 4050 twips beside the middle one on either side: room for the panel, which is why it
    // is no wider.
    static_assert(kWidth + kMargin <= 4050);
    const int tileCentre = tilePlace(position).x() + kTileWidth / 2;
    // Position 0 has centre 1080; since 2160 < 9735, the panel goes right, at 9735-3900-120 =
    // 5715. Position 4 has centre 8640, so the panel goes left at 120. The middle tile (position
    // 2, spanning 4050 to 5670) also gets 5715.
    const int left = 2 * tileCentre < kPageWidth ? kPageWidth - kWidth - kMargin : kMargin;
    return {left, 240, kWidth, kHeight};
}

QString moduleCommandLine(const login::LoginValues& login, const QString& connectionString, const QString& 单位名称)
{
    // The ten values give nine "{}" separators, followed by the two "【】" parts.
    return login.inOrder().join(u"{}"_s) + u"【】"_s + connectionString + u"【】"_s + 单位名称;
}

QString moduleProgramPath(const QString& programDir, const QString& name)
{
    return programDir + u'/' + name + u".EXE"_s;
}

std::optional<Catalogue> buildCatalogue(const platform::Database& db, const QString& programDir, bool superUser,
                                        const QString& 岗位代号, QString* error)
{
    QStringList names;
    {
        // The braces end the reader's life before the version statements run.
        platform::DbReader rows =
            db.read(catalogueQuery(superUser), superUser ? QVariantList{} : QVariantList{岗位代号});
        while (rows.next())
            names << rows.text(u"FormName"_s);
        // Checked after the loop, so a read that fails partway returns nothing rather than a
        // partial list.
        if (!rows.ok()) {
            if (error)
                *error = rows.error();
            return std::nullopt;
        }
    }
    // A DISTINCT without ORDER BY gives each server's own order, which may change with its plan.
    sortInTileOrder(names);

    Catalogue catalogue;
    QStringList modules;
    QStringList fileNames;
    // modules and fileNames are filled in step; index i below pairs each name with its file's
    // status and release.
    for (const QString& name : std::as_const(names)) {
        if (!platform::isPlainFileName(name)) {
            catalogue.rejected << name;
            continue;
        }
        modules << name;
        fileNames << name + u".EXE"_s;
    }
    // The version rows of all the modules in one statement, not one per tile: each is a round trip to the server.
    const update::VersionCheck versions(db, programDir);
    QList<update::ReleaseInfo> releases;
    const std::optional<QList<update::VersionStatus>> statuses = versions.新版本查询(fileNames, &releases, error);
    if (!statuses)
        return std::nullopt;
    for (qsizetype i = 0; i < modules.size(); ++i) {
        const QString& name = modules.at(i);
        const update::VersionStatus* status = &statuses->at(i);
        const update::ReleaseInfo& release = releases.at(i);
        // A skipped module takes no index, so the tileIndex values stay consecutive from 0.
        if (*status == update::VersionStatus::NotAvailable)
            continue;
        CatalogueEntry entry;
        entry.name = name;
        // The size of tiles before this append is the tile's own position.
        entry.tileIndex = int(catalogue.tiles.size());
        if (*status == update::VersionStatus::NeedsUpdate) {
            entry.state = TileState::NeedsUpdate;
            entry.update = {release.FtpFilename, release.FileSize, release.Explain, release.ApplicationName,
                            release.Version};
        }
        catalogue.tiles << entry;
    }
    return catalogue;
}

} // namespace modules
