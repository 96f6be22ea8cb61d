/*
 * Draws and caches the tile background: a rounded blue gradient face, a highlight fading over its
 * top 40 pixels, a faint mark at the bottom right and, for a tile that needs an update, an orange
 * dot. Each pair of needsUpdate and device pixel ratio is drawn once, and its pixmap is returned
 * from then on.
 */
#include "TilePicture.h"

#include "kit/Artwork.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <utility>

namespace modules {

QPixmap tilePicture(bool needsUpdate, qreal devicePixelRatio)
{
    // Drawn once per kind and ratio: a catalogue may hold many tiles.
    static QHash<std::pair<bool, qreal>, QPixmap> drawn;
    const auto key = std::make_pair(needsUpdate, devicePixelRatio);
    // A screen with another device pixel ratio gets its own entry, so the picture stays sharp
    // there.
    if (const auto it = drawn.constFind(key); it != drawn.cend())
        return *it;

    QPixmap pixmap = kit::artwork::canvas(QSize(108, 87), devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 108, 87);
    face.setColorAt(0.0, QColor(38, 112, 150));
    face.setColorAt(1.0, QColor(28, 84, 120));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawRoundedRect(QRectF(0, 0, 108, 87), 6, 6);
    QLinearGradient sheen(0, 0, 0, 40);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 46));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(sheen);
    p.drawRoundedRect(QRectF(1, 1, 106, 40), 5, 5);
    kit::artwork::drawMark(p, QRectF(80, 60, 20, 20), QColor(255, 255, 255, 40));
    if (needsUpdate) {
        p.setBrush(QColor(255, 140, 0));
        p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
        // Centre (96, 11) and radius 6 put the dot within x 90–102 and y 5–17, inside the tile.
        p.drawEllipse(QPointF(96, 11), 6, 6);
    }
    p.end();
    drawn.insert(key, pixmap);
    return pixmap;
}

} // namespace modules
