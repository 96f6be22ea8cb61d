#pragma once

#include "modules/Catalogue.h"
#include "modules/widgets/DownloadPanel.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPoint>
#include <functional>

class QLabel;
class QWidget;

namespace platform {
class Database;
class MessageBox;
} // namespace platform

namespace kit {
class ClickLabel;
}

namespace modules {

class ModuleTile;

// The tile pages in the content area of the window: the tiles of the modules the chosen post may use (权限控制), laid
// out page by page, the page marks and the swipe that turn the pages, and the download panel that opens beside a tile
// that needs an update. A chosen set of tiles can be shown on its own from the first place of page 1 (what a search
// finds). A click on a current tile asks for its module (moduleChosen); the window starts it. A tile is known by its
// index, its place in the catalogue from 0, or by its module.
class TilePages : public QObject {
    Q_OBJECT

public:
    struct Context {
        platform::Database& db;
        platform::MessageBox& messages;
        QString programDir;
        std::function<bool()> superUser;
        std::function<QString()> 岗位代号;
        // Hides a page that "<" closes, by the window's rule for the keyboard focus it may hold.
        std::function<void(QWidget* page)> hidePage;
        DownloadPanel::Context download;
    };

    // A page mark: the arrow that turns the page (Label2) and the picture beside it (Image1).
    struct PageMark {
        kit::ClickLabel* arrow = nullptr;
        QLabel* picture = nullptr;
    };
    // The marks on one page: ">" to the next page (shown when tiles lie beyond the page; none yet on the last page),
    // "<" back to the one before (none on the first page).
    struct PageMarks {
        PageMark next;
        PageMark previous;
    };
    struct Controls {
        QList<QWidget*> pages;           // 1 and 2 always, more for a large catalogue
        QList<PageMarks> pageMarks;      // by page
        QLabel* noModulesNote = nullptr; // on page 1 when the post may use no module
    };

    // Builds two pages and the download panel's frame into the window.
    TilePages(QWidget* window, Context context);

    const Controls& controls() const { return m_controls; }
    DownloadPanel& downloadPanel() const { return *m_downloadPanel; }

    // Builds the module catalogue of the chosen post: its tiles on the pages.
    bool 权限控制();

    // The tile of a tile index, or nothing.
    ModuleTile* tile(int index) const;
    int tileCount() const;
    // The tile of a module, or nothing.
    ModuleTile* tileNamed(const QString& name) const;
    // What the version table said of the modules that need an update, by tile index.
    const QList<ModuleUpdateInfo>& moduleUpdates() const { return m_moduleUpdates; }

    // Where the pages lie in the window; the panels of the content area open there.
    QPoint firstPagePosition() const;
    bool isPage(const QWidget* widget) const;
    void showFirstPage();
    void hideAllPages();
    void setPagesEnabled(bool enabled);
    // ">" on a page shows the next one over it; "<" hides the page again.
    void showNextPage(int page);
    void showPreviousPage(int page);

    // Asks for a current module (moduleChosen), or downloads the new program of one that needs an update.
    void startOrUpdate(int tileIndex);

    // A chosen set of tiles (what a search finds): the tiles of these indexes laid out from the first place of page 1
    // on, in this order, and the others hidden. One page is shown at a time, and the page marks turn among the pages
    // the set fills. A tile that keeps its place is not touched, so that a keystroke moves only the tiles whose place
    // changes.
    void showChosenTiles(const QList<int>& tileIndexes);
    bool showingChosenTiles() const { return m_chosen.active; }
    // While a chosen set is shown: the page shown (from 0), and another of its pages shown alone.
    int chosenPage() const { return m_chosen.page; }
    void showChosenPage(int page);
    // Every tile back at its place, and the pages shown and stacked as before the set was chosen.
    void showEveryTile();

Q_SIGNALS:
    // The catalogue is being rebuilt: no module of the old one can be started any more.
    void catalogueCleared();
    // A module of the catalogue can be started (it needs no update, or its update has arrived).
    void moduleAvailable(const QString& name);
    // The tile of a current module was clicked, or Enter took it: start the module, or bring its window to the front.
    void moduleChosen(const QString& name);
    // A new catalogue's tiles are on the pages.
    void catalogueBuilt();
    // While a chosen set is shown, the pages are about to be laid out without it: page 1 brought to the front, every
    // page hidden or a new catalogue built. Whoever chose the set ends it now (showEveryTile); else the pages do.
    void chosenTilesEnding();
    // A page of the chosen set has come to the front alone.
    void chosenPageShown(QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Adds pages with their marks until there are `count`.
    void addPages(int count);
    void addPageMark(int page, bool next);
    // The ">" marks for this many tiles laid out from the first place of page 1.
    void updatePageMarks(int tilesShown);
    void updatePageMarks();
    // Shows the tiles of these indexes from the first place of page 1 on, and hides the others.
    void layOutTiles(const QList<int>& tileIndexes);
    int chosenPageCount() const;
    void endChosenTiles();
    // The place (from 0) the tile stands in now: its tile index, unless a chosen set moved it. The download panel
    // opens beside that place, so that it never covers the tile it describes.
    int placeOfTile(int tileIndex) const;
    void pageMouse(int page, QEvent::Type type, qreal x);
    // The download panel follows the mouse over the tiles that need an update.
    void showDownloadPanelFor(int tileIndex);
    void reportStepError(int step);

    QWidget* m_window;
    Context m_context;
    Controls m_controls;
    DownloadPanel* m_downloadPanel = nullptr;
    QList<ModuleTile*> m_tiles;              // by tile index
    QList<ModuleUpdateInfo> m_moduleUpdates; // by tile index
    bool m_pageSwiping = false;
    int m_swipeStartX = 0; // twips

    // Where the tiles stand now: the place of each tile by its index, -1 while hidden.
    QList<int> m_placeOf;
    struct ChosenTiles {
        bool active = false;
        int count = 0;
        int page = -1; // the page shown
        // The pages shown before the set was chosen, back to front.
        QList<QWidget*> pagesShown;
    };
    ChosenTiles m_chosen;
};

} // namespace modules
