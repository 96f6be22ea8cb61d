#pragma once

#include "login/LoginValues.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {
class Database;
}

namespace modules {

// What the version table says about a module whose new program file must be fetched first.
struct ModuleUpdateInfo {
    QString FtpFilename;
    qint64 FileSize = 0;
    QString Explain;
    QString ApplicationName;       // as the version row holds it: what a signed release was signed for
    std::optional<qint64> Version; // likewise
};

enum class TileState { Normal, NeedsUpdate };

inline constexpr int kTilesPerPage = 20;
inline constexpr int kTilesPerRow = 5;

// One tile of the catalogue.
struct CatalogueEntry {
    QString name;
    int tileIndex = 0; // its place in the catalogue, from 0: the tile's index on the pages
    TileState state = TileState::Normal;
    ModuleUpdateInfo update; // empty for a current module
};

struct Catalogue {
    QList<CatalogueEntry> tiles;
    QStringList rejected; // module names that cannot name a program file

    int pageCount() const;
};

// The modules a post may use, or every top-level module for the super-user.
QString catalogueQuery(bool superUser);

// The order of the tiles: by name as SQL Server's Chinese collation (Chinese_PRC_CI_AS) orders a DISTINCT's result
// here, which is the order the organisation's users know. Character by character: digits, Latin letters and signs
// before Chinese, letters without regard to case, Chinese by its pinyin (the Chinese collation of the Unicode Common
// Locale Data Repository, through ICU); a name before the longer names it begins; names equal but for case by their
// characters' codes. The same on every server and at every login while the names stay the same, whatever order a
// server's plan gives them in.
void sortInTileOrder(QStringList& names);

// Builds the catalogue: the permitted modules in tile order (sortInTileOrder), each asked about its program file; a
// module with neither a version record nor a file gets no tile and takes no place.
std::optional<Catalogue> buildCatalogue(const platform::Database& db, const QString& programDir, bool superUser,
                                        const QString& 岗位代号, QString* error = nullptr);

// The page of a tile's position in the catalogue (from 0), and its place on that page in twips.
int pageOf(int position);
// A tile's top-left corner on its page, in twips.
QPoint tilePlace(int position);

// The tile pages' size, in twips.
inline constexpr int kPageWidth = 9735;
inline constexpr int kPageHeight = 6885;
// The download panel's place on the page, in twips, for the tile at a position: beside the tile, on the side of the
// page with more room, so that it never covers the tile it describes and a click on that tile reaches the tile.
QRect downloadPanelPlace(int position);

// The module's one command-line argument: the ten login values joined by "{}", then "【】", the connection string,
// "【】" and the organisation's name. Nothing is quoted or escaped.
QString moduleCommandLine(const login::LoginValues& login, const QString& connectionString, const QString& 单位名称);

// ‹program directory›/‹module name›.EXE
QString moduleProgramPath(const QString& programDir, const QString& name);

} // namespace modules
