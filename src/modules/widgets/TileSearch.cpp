/*
 * Turns typing on the tile pages into a search. A printable key, or committed input-method text,
 * opens a line on page 1, and the line's text is filtered into tile indexes that TilePages shows
 * as a chosen set. The line is created on the first open and follows the shown page through
 * chosenPageShown. Arrow keys move the focus among the matches, Enter starts the first match, and
 * Escape or an emptied line closes the search. chosenTilesEnding also closes it, and close
 * restores every tile and the focus held before the search opened.
 */
#include "TileSearch.h"

#include "kit/PanelParts.h"
#include "kit/Twips.h"
#include "modules/Catalogue.h"
#include "modules/Messages.h"
#include "modules/widgets/ModuleTile.h"
#include "modules/widgets/TilePages.h"
#include "modules/widgets/TileSearchLine.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace modules {

TileSearch::TileSearch(TilePages& pages, QObject* parent)
    : QObject(parent)
    , m_pages(pages)
{
    // catalogueBuilt rereads the names and installs the event filter on the new tiles.
    connect(&m_pages, &TilePages::catalogueBuilt, this, &TileSearch::takeCatalogue);
    // The menu's 模块选择, a closed panel, the log-out and a new catalogue lay the pages out without a search.
    connect(&m_pages, &TilePages::chosenTilesEnding, this, &TileSearch::close);
    connect(&m_pages, &TilePages::chosenPageShown, this, &TileSearch::placeOnPage);
    // Takes the tiles that already exist when the search is built.
    takeCatalogue();
}

void TileSearch::takeCatalogue()
{
    QStringList names;
    names.reserve(m_pages.tileCount());
    // The names are in tile-index order, so the positions m_filter returns are tile indexes.
    for (int position = 0; position < m_pages.tileCount(); ++position) {
        ModuleTile* tile = m_pages.tile(position);
        names << tile->name();
        // A tile holding the focus takes the input method's Chinese for the search line (eventFilter).
        tile->setAttribute(Qt::WA_InputMethodEnabled);
        tile->installEventFilter(this);
    }
    m_filter.setNames(names);
}

bool TileSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::InputMethod && qobject_cast<ModuleTile*>(watched)) {
        // Chinese typed through the input method on a tile opens the search, as a letter does.
        const QString typed = static_cast<QInputMethodEvent*>(event)->commitString();
        const QWidget* firstPage = m_pages.controls().pages[0];
        // Text committed while page 1 is hidden or disabled is left to the tile.
        if (!typed.trimmed().isEmpty() && firstPage->isVisible() && firstPage->isEnabled()) {
            if (m_open)
                m_line->insert(typed);
            else
                open(typed);
            // Consumed, so the tile does not also receive it.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool TileSearch::typeToSearch(QKeyEvent* event)
{
    const QWidget* firstPage = m_pages.controls().pages[0];
    // Returning false leaves the key to the caller: when the pages are disabled, when there are no
    // tiles, or, while closed, when page 1 is hidden.
    if (!firstPage->isEnabled() || m_pages.tileCount() == 0)
        return false;
    if (!m_open && !firstPage->isVisible())
        return false;
    if (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false; // shortcuts are not text
    if (m_open) {
        switch (event->key()) {
        case Qt::Key_Escape:
            close();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            startFirstMatch();
            return true;
        case Qt::Key_Up:
            // Up and Down move a whole row among the matches, kTilesPerRow to a row.
            moveAmongMatches(-kTilesPerRow);
            return true;
        case Qt::Key_Down:
            moveAmongMatches(kTilesPerRow);
            return true;
        case Qt::Key_Left:
            moveAmongMatches(-1);
            return true;
        case Qt::Key_Right:
            moveAmongMatches(1);
            return true;
        case Qt::Key_Backspace:
            // Backspace deletes from the end of the line even while a tile has the focus; removing
            // the last character empties the line, and filter then closes the search.
            m_line->setFocus(Qt::OtherFocusReason);
            m_line->end(false);
            m_line->backspace();
            return true;
        default:
            break;
        }
    }
    const QString typed = event->text();
    // Only what prints: a Space on its own, Tab or a control character opens nothing.
    if (typed.trimmed().isEmpty() || std::any_of(typed.cbegin(), typed.cend(), [](QChar c) { return !c.isPrint(); }))
        return false;
    if (!m_open) {
        open(typed);
        return true;
    }
    // Further text is appended at the end of the line, wherever the focus was.
    m_line->setFocus(Qt::OtherFocusReason);
    m_line->end(false);
    m_line->insert(typed);
    return true;
}

void TileSearch::open(const QString& text)
{
    QWidget* firstPage = m_pages.controls().pages[0];
    // The line and the note are built once, on page 1, and reused by every later search.
    if (!m_line) {
        m_line = new TileSearchLine(firstPage);
        m_line->setGeometry(kit::twips(270, 60, 4500, 330));
        connect(m_line, &QLineEdit::textChanged, this, &TileSearch::filter);
        connect(m_line, &TileSearchLine::enterPressed, this, &TileSearch::startFirstMatch);
        connect(m_line, &TileSearchLine::escapePressed, this, &TileSearch::close);
        connect(m_line, &TileSearchLine::moveRequested, this, &TileSearch::moveAmongMatches);
        m_noMatchNote = new QLabel(firstPage);
        m_noMatchNote->setObjectName(u"noMatchNote"_s);
        m_noMatchNote->setTextFormat(Qt::PlainText); // it quotes what was typed
        m_noMatchNote->setGeometry(QRect(QPoint(0, 0), firstPage->size()));
        kit::setTextColor(m_noMatchNote, kit::kPanelText);
        m_noMatchNote->setAlignment(Qt::AlignCenter);
        m_noMatchNote->hide();
    }
    // Remembered so that close can hand the focus back.
    m_focusBefore = QApplication::focusWidget();
    m_open = true;
    m_line->setText(text); // filters, and shows the matches with the line on page 1
    m_line->setFocus(Qt::OtherFocusReason);
}

void TileSearch::close()
{
    if (!m_open)
        return;
    // Cleared first, so that filter and any repeated close return at once.
    m_open = false;
    const bool lineHadFocus = m_line->hasFocus();
    {
        // Blocks textChanged, so clearing the line does not run filter.
        const QSignalBlocker blocker(m_line);
        m_line->clear();
    }
    m_matches.clear();
    m_noMatchNote->hide();
    m_pages.showEveryTile();
    // The focus goes back where it was, so that the line it leaves hands it to no other control.
    QWidget* focus = m_focusBefore;
    // The earlier focus widget gets the focus back only if it is still visible and enabled;
    // otherwise the line just drops it.
    if (lineHadFocus && focus && focus != m_line && focus->isVisible() && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
    else if (lineHadFocus)
        m_line->clearFocus();
    m_line->hide();
    m_focusBefore = nullptr;
}

void TileSearch::filter(const QString& text)
{
    if (!m_open)
        return;
    // An empty line, e.g. after Backspace removes the last character, ends the search.
    if (text.isEmpty()) {
        close();
        return;
    }
    m_matches = m_filter.matches(text);
    // Each change relays out only the tiles whose place changes, and returns to the set's first
    // page if another page was shown.
    m_pages.showChosenTiles(m_matches);
    m_noMatchNote->setText(text::kNoMatchingModule.arg(text));
    m_noMatchNote->setVisible(m_matches.isEmpty());
}

void TileSearch::placeOnPage(QWidget* page)
{
    if (!m_line)
        return;
    // setParent hides a widget, so the line and note are reparented only when the page changes,
    // and the line is shown again below.
    if (m_line->parentWidget() != page) {
        m_line->setParent(page);
        m_noMatchNote->setParent(page);
    }
    // Lowered beneath its siblings, so the tiles and the line stay above the full-page note.
    m_noMatchNote->lower();
    m_line->show();
    m_line->raise();
}

void TileSearch::moveAmongMatches(int step)
{
    if (!m_open || m_matches.isEmpty())
        return;
    const auto* focused = qobject_cast<const ModuleTile*>(QApplication::focusWidget());
    // -1 when no matching tile has the focus, e.g. while the line has it.
    const int current = focused ? int(m_matches.indexOf(focused->index())) : -1;
    int next = 0;
    if (current >= 0) {
        if (current + step < 0) {
            // Up from the first row (or Left from the first tile) goes back to the line.
            if (m_pages.chosenPage() != 0)
                m_pages.showChosenPage(0);
            m_line->setFocus(Qt::OtherFocusReason);
            return;
        }
        // A step past the last match stops at it: with 5 matches, Right from position 4 gives
        // min(5, 4) = 4.
        next = std::min(current + step, int(m_matches.size()) - 1);
    } else if (step < 0) {
        // From outside the matches, only a forward step enters them, landing on the first (next
        // stays 0).
        return;
    }
    // Turns to the set's page that holds this place before focusing its tile.
    if (pageOf(next) != m_pages.chosenPage())
        m_pages.showChosenPage(pageOf(next));
    m_pages.tile(m_matches.at(next))->setFocus(Qt::OtherFocusReason);
}

void TileSearch::startFirstMatch()
{
    if (!m_open || m_matches.isEmpty())
        return;
    // A match that needs an update starts its download instead of its module.
    m_pages.startOrUpdate(m_matches.first());
}

} // namespace modules
