#pragma once

#include <QPixmap>

namespace shell::artwork {

// The window's background picture, 911 × 568 logical pixels, drawn at the given device pixel ratio.
QPixmap background(qreal devicePixelRatio);

// The round mark beside the page arrows: a chevron pointing right (next) or left (previous).
QPixmap pageMark(bool next, qreal devicePixelRatio);

// A module tile's picture, 108 × 87 logical pixels; a tile that needs an update has an orange dot at its top right.
QPixmap tile(bool needsUpdate, qreal devicePixelRatio);

} // namespace shell::artwork
