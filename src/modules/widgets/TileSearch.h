#pragma once

#include "modules/TileFilter.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QLabel;
class QWidget;

namespace modules {

class TilePages;
class TileSearchLine;

// Finding a module by typing over the tile pages. A printable key that no text box took, or Chinese committed by the
// input method on a tile, opens the search line over the tiles; the tiles whose module's name contains its text
// (TileFilter) are shown from the first place of page 1 on (TilePages::showChosenTiles), with a note when none does.
// The arrows move among them, Enter starts or updates the first, and Esc or an emptied line closes the search and
// puts the pages back as they were.
class TileSearch : public QObject {
    Q_OBJECT

public:
    explicit TileSearch(TilePages& pages, QObject* parent = nullptr);

    // A key that no text box took, while the pages are in front. Text opens the search line (or goes on in it), Esc
    // closes it, Enter starts the first match, the arrows move between the matching tiles. Returns whether the key
    // was used.
    bool typeToSearch(QKeyEvent* event);
    bool searching() const { return m_open; }
    // Nothing before the first search.
    TileSearchLine* searchLine() const { return m_line; }
    QLabel* noMatchNote() const { return m_noMatchNote; }
    // The tile indexes the line's text finds, in the order they are laid out.
    const QList<int>& matchingTiles() const { return m_matches; }
    // Esc, or an emptied line: the tiles go back to their places and the pages are shown as before the search.
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A new catalogue: its names for the filter, and its tiles pass the input method's text to the search.
    void takeCatalogue();
    void open(const QString& text);
    void filter(const QString& text);
    // The line and the note go onto the page the matches are shown on.
    void placeOnPage(QWidget* page);
    // Moves the keyboard focus by a number of matching tiles from the one that holds it (before the first from the
    // line); going up from the first row returns to the line.
    void moveAmongMatches(int step);
    void startFirstMatch();

    TilePages& m_pages;
    TileFilter m_filter;
    TileSearchLine* m_line = nullptr;
    QLabel* m_noMatchNote = nullptr;
    QList<int> m_matches;
    bool m_open = false;
    // The control that had the keyboard focus before the search; it gets it back when the search closes.
    QPointer<QWidget> m_focusBefore;
};

} // namespace modules
