#pragma once

#include <QPixmap>

namespace modules {

// A module tile's picture, 108 × 87 logical pixels; a tile that needs an update has an orange dot at its top right.
QPixmap tilePicture(bool needsUpdate, qreal devicePixelRatio);

} // namespace modules
