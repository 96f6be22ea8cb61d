#pragma once

#include <QPixmap>

class QPainter;

namespace shell::artwork {

// Draws the window's background picture, 911 × 568 logical pixels, with the painter of the window itself: a copy
// kept in memory would cost as much as the window's own backing store, and a repaint only draws what it clips to.
void paintBackground(QPainter& painter);

// The round mark beside the page arrows: a chevron pointing right (next) or left (previous).
QPixmap pageMark(bool next, qreal devicePixelRatio);

// A module tile's picture, 108 × 87 logical pixels; a tile that needs an update has an orange dot at its top right.
QPixmap tile(bool needsUpdate, qreal devicePixelRatio);

} // namespace shell::artwork
