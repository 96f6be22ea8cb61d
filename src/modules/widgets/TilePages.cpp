/*
 * Builds and drives the tile pages: page widgets parented to the window and stacked at one
 * position, the page marks that turn them, the module tiles laid out on them, and a download
 * panel. 权限控制 rebuilds the tiles from a catalogue, and each tile's hovered and clicked signals
 * lead to showDownloadPanelFor and startOrUpdate. An event filter on each page turns mouse drags
 * into page turns and hides an idle download panel. A chosen set relays out a subset of tiles
 * through layOutTiles and m_placeOf and remembers which pages were visible; showEveryTile restores
 * both. endChosenTiles first emits chosenTilesEnding, so that whoever chose the set can end it.
 */
#include "TilePages.h"

#include "kit/Artwork.h"
#include "kit/PanelParts.h"
#include "kit/Widgets.h"
#include "modules/Messages.h"
#include "modules/widgets/ModuleTile.h"
#include "platform/BusyCursor.h"
#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"

#include <QMouseEvent>
#include <QPointer>
#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;
using kit::ClickLabel;
using kit::indexed;
using kit::kPanelBackground;
using kit::kPanelText;
using kit::setTextColor;
using kit::twips;
using platform::MessageBox;

namespace modules {

TilePages::TilePages(QWidget* window, Context context)
    : m_window(window)
    , m_context(std::move(context))
{
    // Two pages always exist, so page 1's ">" and page 2's "<" are there even before a catalogue.
    // The note fills page 1 and stays hidden until a catalogue turns out empty.
    addPages(2);
    QWidget* firstPage = m_controls.pages[0];
    auto* note = new QLabel(text::kNoModules, firstPage);
    note->setObjectName(u"noModulesNote"_s);
    note->setTextFormat(Qt::PlainText);
    note->setGeometry(QRect(QPoint(0, 0), firstPage->size()));
    setTextColor(note, kPanelText);
    note->setAlignment(Qt::AlignCenter);
    note->hide();
    m_controls.noModulesNote = note;
    m_downloadPanel = new DownloadPanel(window, m_context.download);
}

void TilePages::addPages(int count)
{
    QList<QWidget*>& pages = m_controls.pages;
    // Pages are only ever added, so a later, smaller catalogue keeps the pages a larger one
    // needed.
    while (pages.size() < count) {
        const int i = int(pages.size());
        auto* page = new QWidget(m_window);
        page->setObjectName(indexed(u"Picture2"_s, i));
        // Every page gets the same geometry; pages are stacked, and showing one means raising it
        // over the others.
        page->setGeometry(twips(3660, 1140, kPageWidth, kPageHeight));
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, kPanelBackground);
        page->setPalette(palette);
        // Moves without a button held must also arrive, because they close the download panel.
        page->setMouseTracking(true);
        page->hide();
        // Lets eventFilter see the page's own mouse events for swipes.
        page->installEventFilter(this);
        pages << page;
        // The marks entry must exist before addPageMark writes into pageMarks[i].
        m_controls.pageMarks << PageMarks();
        if (i > 0) {
            // The previous page's ">" and this page's "<".
            addPageMark(i - 1, true);
            addPageMark(i, false);
        }
    }
}

// The marks keep the numbers of one control array: ">" of page i is element 2i, "<" of page i element 2i - 1.
void TilePages::addPageMark(int page, bool next)
{
    QWidget* surface = m_controls.pages[page];
    // E.g. page 1's ">" is element 2 and its "<" element 1; page 0 has no "<", and its ">" is
    // element 0.
    const int index = next ? 2 * page : 2 * page - 1;
    const QRect markPlace =
        next ? twips(kPageWidth - 480, kPageHeight - 480, 300, 300) : twips(150, kPageHeight - 480, 300, 300);
    const QRect arrowPlace =
        next ? twips(kPageWidth - 780, kPageHeight - 480, 300, 300) : twips(450, kPageHeight - 480, 300, 300);
    auto* arrow = new ClickLabel(next ? u">"_s : u"<"_s, surface);
    arrow->setObjectName(indexed(u"Label2"_s, index));
    arrow->setGeometry(arrowPlace);
    arrow->setAlignment(Qt::AlignCenter);
    setTextColor(arrow, kPanelText);
    arrow->setAccessibleName(next ? text::kNextPage : text::kPreviousPage);
    auto* picture = new QLabel(surface);
    picture->setObjectName(indexed(u"Image1"_s, index));
    picture->setGeometry(markPlace);
    picture->setPixmap(kit::artwork::pageMark(next, m_window->devicePixelRatioF()));
    // A new ">" starts hidden, and updatePageMarks shows it once tiles lie beyond its page; "<"
    // stays visible along with its page.
    if (next) {
        arrow->hide();
        picture->hide();
        // page is captured by value, so each arrow turns from the page it was built on.
        connect(arrow, &ClickLabel::clicked, this, [this, page] { showNextPage(page); });
        m_controls.pageMarks[page].next = {arrow, picture};
    } else {
        connect(arrow, &ClickLabel::clicked, this, [this, page] { showPreviousPage(page); });
        m_controls.pageMarks[page].previous = {arrow, picture};
    }
}

QPoint TilePages::firstPagePosition() const
{
    return m_controls.pages[0]->pos();
}

bool TilePages::isPage(const QWidget* widget) const
{
    return std::find(m_controls.pages.cbegin(), m_controls.pages.cend(), widget) != m_controls.pages.cend();
}

void TilePages::showFirstPage()
{
    // The menu's 模块选择 and a closed panel return to the pages as they are without a chosen set.
    endChosenTiles();
    // The pages are stacked, so raising page 1 puts it over any other page still shown.
    m_controls.pages[0]->show();
    m_controls.pages[0]->raise();
}

void TilePages::hideAllPages()
{
    endChosenTiles();
    for (QWidget* page : std::as_const(m_controls.pages))
        page->hide();
}

void TilePages::setPagesEnabled(bool enabled)
{
    for (QWidget* page : std::as_const(m_controls.pages))
        page->setEnabled(enabled);
}

void TilePages::showNextPage(int page)
{
    // In a chosen set, the pages the set fills count rather than the pages that exist; past the
    // set's last page nothing happens.
    if (m_chosen.active) {
        if (page + 1 < chosenPageCount())
            showChosenPage(page + 1);
        return;
    }
    // value() gives nullptr past the last page. The next page is moved to the common position and
    // raised over the current one, which stays shown underneath.
    QWidget* next = m_controls.pages.value(page + 1);
    if (!next)
        return;
    next->move(firstPagePosition());
    next->show();
    next->raise();
}

void TilePages::showPreviousPage(int page)
{
    // Page 1 has no page before it.
    if (page <= 0)
        return;
    if (m_chosen.active) {
        showChosenPage(page - 1);
        return;
    }
    // Hiding the top page reveals the page below it in the stack; the window's hidePage takes care
    // of the focus.
    if (QWidget* surface = m_controls.pages.value(page))
        m_context.hidePage(surface);
}

bool TilePages::eventFilter(QObject* watched, QEvent* event)
{
    // A failed cast gives nullptr and indexOf then gives -1, so only the pages' own events are
    // handled.
    const int page = m_controls.pages.indexOf(qobject_cast<QWidget*>(watched));
    if (page >= 0) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            pageMouse(page, event->type(), static_cast<QMouseEvent*>(event)->position().x());
            // Returning true consumes the event. Only events sent to the page itself arrive here;
            // ModuleTile accepts its own mouse events, so they never reach the page.
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// A swipe of more than 140 twips turns the page; any movement over a page closes the download panel.
void TilePages::pageMouse(int page, QEvent::Type type, qreal x)
{
    // Positions are compared in twips: pressing at 1000 and moving to 1200 gives 200 > 140 and
    // turns to the next page, and the same distance leftward turns back.
    const int xTwips = kit::toTwips(x);
    if (type == QEvent::MouseButtonPress) {
        m_pageSwiping = true;
        m_swipeStartX = xTwips;
    } else if (type == QEvent::MouseButtonRelease) {
        m_pageSwiping = false;
    } else {
        if (m_pageSwiping) {
            // Page 1 always turns to page 2, even when it shows no ">"; a further page only when there is one.
            if (xTwips - m_swipeStartX > 140 && (page == 0 || page + 1 < m_controls.pages.size()))
                showNextPage(page);
            else if (page > 0 && m_swipeStartX - xTwips > 140)
                showPreviousPage(page);
        }
        // This runs for every move, with or without a button, so crossing bare page area closes a
        // panel that is only being looked at; a running download keeps it open.
        if (!m_downloadPanel->running())
            m_downloadPanel->hide();
    }
}

ModuleTile* TilePages::tile(int index) const
{
    // value() gives nullptr for an index out of range, e.g. one kept from an earlier catalogue.
    return m_tiles.value(index);
}

int TilePages::tileCount() const
{
    return int(m_tiles.size());
}

ModuleTile* TilePages::tileNamed(const QString& name) const
{
    // A linear search; if two tiles share a name, the one with the lower tile index wins.
    for (ModuleTile* tile : m_tiles) {
        if (tile->name() == name)
            return tile;
    }
    return nullptr;
}

bool TilePages::权限控制()
{
    // Held for the whole rebuild, including the message boxes.
    platform::BusyCursor busy;
    // The chosen set's places belong to the tiles that go now.
    endChosenTiles();
    QString error;
    const std::optional<Catalogue> catalogue =
        buildCatalogue(m_context.db, m_context.programDir, m_context.superUser(), m_context.岗位代号(), &error);
    // On failure the old tiles, updates and places stay as they were.
    if (!catalogue) {
        m_context.messages.show(platform::databaseErrorMessage(text::kReadingCatalogue, error), MessageBox::OkOnly,
                                MessageBox::Information);
        return false;
    }

    // Updates, tiles and places are all kept by tile index and are rebuilt together.
    // catalogueCleared follows the deletion, so listeners drop the old modules.
    m_moduleUpdates.clear();
    qDeleteAll(m_tiles);
    m_tiles.clear();
    Q_EMIT catalogueCleared();

    // At least two pages, more when the catalogue needs them.
    addPages(std::max(2, catalogue->pageCount()));
    for (const CatalogueEntry& entry : catalogue->tiles) {
        // A tile's index is its position in catalogue->tiles, which is also its place until a
        // chosen set moves it; pageOf(index) picks the page that parents it.
        const int index = int(m_tiles.size());
        m_moduleUpdates << entry.update;
        auto* tile = new ModuleTile(index, entry.name, entry.state, m_controls.pages[pageOf(index)]);
        m_tiles << tile;
        // Only tiles that need no update are announced now; a tile that needs an update is
        // announced when its download is done.
        if (entry.state == TileState::Normal)
            Q_EMIT moduleAvailable(entry.name);
        tile->move(tilePlace(index) / 15);
        connect(tile, &ModuleTile::hovered, this, &TilePages::showDownloadPanelFor);
        connect(tile, &ModuleTile::clicked, this, &TilePages::startOrUpdate);
        tile->show();
    }
    // Identity mapping: tile i stands at place i.
    m_placeOf.resize(catalogue->tiles.size());
    for (int index = 0; index < m_placeOf.size(); ++index)
        m_placeOf[index] = index;
    updatePageMarks();
    m_controls.noModulesNote->setVisible(m_tiles.isEmpty());
    // Emitted once the tiles exist, so listeners such as the search can take them.
    Q_EMIT catalogueBuilt();

    // Rejected names are reported after the rebuild, and the rebuild still returns true.
    if (!catalogue->rejected.isEmpty()) {
        m_context.messages.show(text::kRejectedNames + catalogue->rejected.join(u'\n'), MessageBox::OkOnly,
                                MessageBox::Information);
    }
    return true;
}

void TilePages::updatePageMarks()
{
    updatePageMarks(tileCount());
}

void TilePages::updatePageMarks(int tilesShown)
{
    // A page shows its ">" when tiles lie beyond it.
    for (int page = 0; page + 1 < m_controls.pages.size(); ++page) {
        // With P tiles per page, page 0 shows ">" when more than P tiles are shown, and page 1
        // when more than 2P are.
        const bool more = tilesShown > kTilesPerPage * (page + 1);
        const PageMark& next = m_controls.pageMarks[page].next;
        next.arrow->setVisible(more);
        next.picture->setVisible(more);
    }
}

void TilePages::showDownloadPanelFor(int tileIndex)
{
    if (m_downloadPanel->running())
        return; // the panel shows the running download
    const ModuleTile* tile = this->tile(tileIndex);
    if (!tile || tile->state() == TileState::Normal) {
        m_downloadPanel->hide();
        return;
    }
    // An open panel keeps the tile it was filled for. It is refilled only after something hides
    // it, e.g. a move over bare page area.
    if (m_downloadPanel->isVisible())
        return;
    // placeOfTile gives where the tile stands now, so during a search the panel opens beside the
    // visible tile.
    m_downloadPanel->fill(tile->name(), placeOfTile(tileIndex), m_moduleUpdates.value(tileIndex), firstPagePosition());
    m_downloadPanel->openForLooking();
}

void TilePages::reportStepError(int step)
{
    m_context.messages.show(QString::number(step) + text::kStepFailed);
}

void TilePages::startOrUpdate(int tileIndex)
{
    // The pages are disabled while a download runs; this keeps a click that was already on its way from starting a
    // second one.
    if (m_downloadPanel->running())
        return;
    // The QPointer becomes null if the tile is deleted while download() runs, which the check
    // after it relies on.
    const QPointer<ModuleTile> tile = this->tile(tileIndex);
    if (!tile)
        return;
    if (tile->state() == TileState::Normal) {
        Q_EMIT moduleChosen(tile->name());
        return;
    }

    // The panel downloads for the tile that was clicked, whichever tile the mouse passed over before.
    m_downloadPanel->fill(tile->name(), placeOfTile(tileIndex), m_moduleUpdates.value(tileIndex), firstPagePosition());
    m_downloadPanel->openForDownload();
    QString error;
    // The outcome decides the rest; error is shown only for Refused.
    const update::DownloadOutcome outcome = m_downloadPanel->download(&error);
    if (!tile) // the catalogue was rebuilt meanwhile
        return;
    switch (outcome) {
    case update::DownloadOutcome::Done:
        m_downloadPanel->showDownloadComplete();
        // Focus inside the panel would be lost when the panel hides, so it moves to the tile
        // first.
        if (m_downloadPanel->containsFocus())
            tile->setFocus(Qt::OtherFocusReason);
        m_downloadPanel->hide();
        tile->setState(TileState::Normal);
        // Cleared so that a later hover does not describe an update that has already arrived.
        m_moduleUpdates[tileIndex] = {};
        Q_EMIT moduleAvailable(tile->name());
        return;
    case update::DownloadOutcome::Cancelled:
        // As before the click: the tile still needs its update, and the next click tries again.
        m_downloadPanel->resetProgress();
        return;
    case update::DownloadOutcome::TransferError:
        // A transfer error reports step 2 and returns, like Cancelled; only Refused and Failed go
        // on to the old-program check below.
        reportStepError(2);
        return;
    case update::DownloadOutcome::Refused:
        m_context.messages.show(error, MessageBox::OkOnly, MessageBox::Information);
        break;
    case update::DownloadOutcome::Failed:
        m_context.messages.show(text::kUpdateFailed);
        break;
    }
    // With the old program still there the tile starts it from now on.
    if (platform::isFile(moduleProgramPath(m_context.programDir, tile->name()))) {
        tile->setState(TileState::Normal);
        // The tile stays startable but shows the failure note until the catalogue is rebuilt with
        // new tiles.
        tile->markUpdateFailed();
    }
}

void TilePages::showChosenTiles(const QList<int>& tileIndexes)
{
    // Only the first call for a set records the shown pages and hides the panel; each later call,
    // one per keystroke, just lays the tiles out again.
    if (!m_chosen.active) {
        // The pages' children are in stacking order, back to front; so are the window's.
        for (QObject* child : m_window->children()) {
            auto* page = qobject_cast<QWidget*>(child);
            if (page && isPage(page) && page->isVisible())
                m_chosen.pagesShown << page;
        }
        m_chosen.active = true;
        m_downloadPanel->hide();
    }
    // The count decides how many pages the set fills, for the ">" marks and page turns.
    m_chosen.count = int(tileIndexes.size());
    layOutTiles(tileIndexes);
    updatePageMarks(m_chosen.count);
    // page starts at -1, so the first call always shows page 0; later calls return to page 0
    // unless it is already shown.
    if (m_chosen.page != 0)
        showChosenPage(0);
}

void TilePages::showEveryTile()
{
    if (!m_chosen.active)
        return;
    // Copied before m_chosen is reset, which clears the list.
    const QList<QWidget*> pagesShown = m_chosen.pagesShown;
    m_chosen = {};
    // Every index in order puts each tile back at its own place, e.g. [0, 1, 2, 3] for four tiles.
    QList<int> everyTile(m_placeOf.size());
    std::iota(everyTile.begin(), everyTile.end(), 0);
    layOutTiles(everyTile);
    updatePageMarks();
    // Visibility is set first, and raising the pages in the recorded back-to-front order then
    // rebuilds the stacking seen before the set.
    for (QWidget* page : std::as_const(m_controls.pages))
        page->setVisible(pagesShown.contains(page));
    for (QWidget* page : pagesShown)
        page->raise();
}

void TilePages::endChosenTiles()
{
    if (!m_chosen.active)
        return;
    // A receiver such as the search's close calls showEveryTile itself, and the call below then
    // returns at once because the set is no longer active.
    Q_EMIT chosenTilesEnding();
    showEveryTile();
}

void TilePages::layOutTiles(const QList<int>& tileIndexes)
{
    // E.g. four tiles at their own places and indexes [2, 0] give [1, -1, 0, -1]: tile 0 moves to
    // place 1, tile 2 to place 0, and tiles 1 and 3 hide. A tile whose place is unchanged,
    // including one already hidden, is skipped.
    QList<int> placeOf(m_placeOf.size(), -1);
    for (int place = 0; place < tileIndexes.size(); ++place)
        placeOf[tileIndexes.at(place)] = place;
    for (int index = 0; index < placeOf.size(); ++index) {
        const int place = placeOf.at(index);
        if (place == m_placeOf.at(index))
            continue;
        ModuleTile* tile = m_tiles.at(index);
        if (place < 0) {
            tile->hide();
            continue;
        }
        QWidget* page = m_controls.pages.at(pageOf(place));
        // A place on another page needs another parent; setParent leaves the widget hidden, and
        // show() below makes it visible again.
        if (tile->parentWidget() != page)
            tile->setParent(page);
        tile->move(tilePlace(place) / 15);
        tile->show();
    }
    m_placeOf = std::move(placeOf);
}

int TilePages::placeOfTile(int tileIndex) const
{
    const int place = m_placeOf.value(tileIndex, -1);
    // A hidden tile or an unknown index falls back to the index itself.
    return place < 0 ? tileIndex : place;
}

int TilePages::chosenPageCount() const
{
    // A set with no match still counts as one page; otherwise it is the page of the last place
    // plus one.
    return m_chosen.count == 0 ? 1 : pageOf(m_chosen.count - 1) + 1;
}

void TilePages::showChosenPage(int page)
{
    QWidget* surface = m_controls.pages.value(page);
    // Ignored outside a chosen set, or for a page that does not exist.
    if (!m_chosen.active || !surface)
        return;
    m_chosen.page = page;
    // Unlike showNextPage, which stacks the pages, this leaves only one page visible.
    for (QWidget* other : std::as_const(m_controls.pages)) {
        if (other != surface)
            other->hide();
    }
    surface->move(firstPagePosition());
    surface->show();
    surface->raise();
    // The search moves its line onto this page when this signal arrives.
    Q_EMIT chosenPageShown(surface);
}

} // namespace modules
