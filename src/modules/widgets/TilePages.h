#pragma once

#include "modules/Catalogue.h"
#include "modules/TileFilter.h"
#include "modules/widgets/DownloadPanel.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QKeyEvent;
class QLabel;
class QWidget;

namespace platform {
class Database;
class MessageBox;
} // namespace platform

namespace shell {
class ClickLabel;
}

namespace modules {

class ModuleTile;
class TileSearchLine;

// The tile pages (Picture2) in the content area of the window: the module tiles of the catalogue (权限控制), the page
// marks and the swipe that turn the pages, and the download panel that opens beside a tile that needs an update. A
// click on a current tile asks for its module (moduleChosen); the window starts it. Tiles are known by their tile
// index: 0 and 1 are the two template tiles, the catalogue's tiles start at kFirstTileIndex.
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
        shell::ClickLabel* arrow = nullptr;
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

    // Builds two pages, the template tiles and the download panel's frame into the window.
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

    // Finding a module by typing: a key that no text box took, while the pages are in front. Text opens the search
    // line over the tiles (or goes on in it), Esc closes it, Enter starts the first match, the arrows move between
    // the matching tiles. Returns whether the key was used.
    bool typeToSearch(QKeyEvent* event);
    bool searching() const { return m_search.open; }
    // Nothing before the first search.
    TileSearchLine* searchLine() const { return m_searchLine; }
    QLabel* noMatchNote() const { return m_noMatchNote; }
    // The tile indexes the search line's text finds, in the order they are laid out.
    QList<int> matchingTiles() const;
    // Esc, or an emptied line: the tiles go back to their places and the pages are shown as before the search.
    void closeSearch();

Q_SIGNALS:
    // The catalogue is being rebuilt: no module of the old one can be started any more.
    void catalogueCleared();
    // A module of the catalogue can be started (it needs no update, or its update has arrived).
    void moduleAvailable(const QString& name, int tileIndex);
    // The tile of a current module was clicked, or Enter took it: start the module, or bring its window to the front.
    void moduleChosen(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Adds pages with their marks until there are `count`.
    void addPages(int count);
    void addPageMark(int page, bool next);
    // The ">" marks for this many tiles laid out from the first place of page 1.
    void updatePageMarks(int tilesShown);
    void updatePageMarks();
    void openSearch(const QString& text);
    void filterTiles(const QString& text);
    // Shows the positions' tiles from the first place of page 1 on, and hides the others. A tile that keeps its place
    // is not touched, so that a keystroke moves only the tiles whose place changes.
    void layOutTiles(const QList<int>& positions);
    // The one page shown while searching, with the search line on it.
    void showSearchPage(int page);
    int searchPageCount() const;
    // The tile index whose place the tile stands in now: its own, unless a search moved it. The download panel opens
    // beside that place, so that it never covers the tile it describes.
    int placeOfTile(int tileIndex) const;
    // Moves the keyboard focus by a number of matching tiles from the one that holds it (before the first from the
    // line); going up from the first row returns to the line.
    void moveAmongMatches(int step);
    void startFirstMatch();
    void pageMouse(int page, QEvent::Type type, qreal x);
    // The download panel follows the mouse over the tiles that need an update.
    void showDownloadPanelFor(int tileIndex);
    void reportStepError(int step);

    QWidget* m_window;
    Context m_context;
    Controls m_controls;
    DownloadPanel* m_downloadPanel = nullptr;
    QList<ModuleTile*> m_tiles; // by tile index; 0 and 1 are the templates
    QList<ModuleUpdateInfo> m_moduleUpdates;
    bool m_pageSwiping = false;
    int m_swipeStartX = 0; // twips

    TileFilter m_filter;
    TileSearchLine* m_searchLine = nullptr;
    QLabel* m_noMatchNote = nullptr;
    // What the search found (positions in the catalogue) and where the tiles stand now: the place of each position,
    // -1 while hidden.
    QList<int> m_matches;
    QList<int> m_placeOf;
    struct SearchState {
        bool open = false;
        int page = 0; // the page shown
        // The pages shown before the search, back to front, and the control that had the keyboard focus.
        QList<QWidget*> pagesShown;
        QPointer<QWidget> focus;
    };
    SearchState m_search;
};

} // namespace modules
