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
    return tiles.isEmpty() ? 1 : pageOf(int(tiles.size()) - 1) + 1;
}

QString catalogueQuery(bool superUser)
{
    if (superUser)
        return u"select distinct name as FormName from ApplicationModule where SuperiorModuleID is  null"_s;
    return u"SELECT DISTINCT GroupPrivilege.FormName"
           " FROM 岗位权限设置 INNER JOIN  GroupPrivilege ON 岗位权限设置.组代号 = GroupPrivilege.GroupID"
           " INNER JOIN  ApplicationModule ON GroupPrivilege.FormName = ApplicationModule.Name"
           " WHERE (GroupPrivilege.Popedom = 1) AND (岗位权限设置.岗位代号 = ?) "
           " AND (ApplicationModule.SuperiorModuleID IS NULL)"_s;
}

void sortInTileOrder(QStringList& names)
{
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
}

int pageOf(int position)
{
    return position / kTilesPerPage;
}

QPoint tilePlace(int position)
{
    const int q = position % kTilesPerPage;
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
    const int left = 2 * tileCentre < kPageWidth ? kPageWidth - kWidth - kMargin : kMargin;
    return {left, 240, kWidth, kHeight};
}

QString moduleCommandLine(const login::LoginValues& login, const QString& connectionString, const QString& 单位名称)
{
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
        platform::DbReader rows =
            db.read(catalogueQuery(superUser), superUser ? QVariantList{} : QVariantList{岗位代号});
        while (rows.next())
            names << rows.text(u"FormName"_s);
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
        if (*status == update::VersionStatus::NotAvailable)
            continue;
        CatalogueEntry entry;
        entry.name = name;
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
