#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <functional>

namespace modules {

// One line of a tile's caption, placed in twips from the tile's top-left corner.
struct TileLine {
    QString text;
    QPointF position;

    bool operator==(const TileLine&) const = default;
};

// Lays out a module name on a tile: centred on one line when it fits within the width less 240 twips, else cut
// into pieces of equal length in characters (a character outside the Basic Multilingual Plane, two UTF-16 code units,
// is never cut in two), centred as a block, every line starting where the first is centred.
QList<TileLine> DrawModuleTile(const QString& text, const std::function<double(const QString&)>& widthOf,
                               double lineHeight, double innerWidth = 1620, double innerHeight = 1305);

} // namespace modules
