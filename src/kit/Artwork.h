#pragma once

#include <QPixmap>

class QColor;
class QPainter;
class QRectF;
class QSize;

namespace kit::artwork {

// Draws the window's background picture, 911 × 568 logical pixels, with the painter of the window itself: a copy
// kept in memory would cost as much as the window's own backing store, and a repaint only draws what it clips to.
void paintBackground(QPainter& painter);

// The round mark beside the page arrows: a chevron pointing right (next) or left (previous).
QPixmap pageMark(bool next, qreal devicePixelRatio);

// A transparent picture of `size` logical pixels at the device pixel ratio, to draw a control's picture on.
QPixmap canvas(QSize size, qreal devicePixelRatio);

// The product's mark in `box`: a ring around two peaks over still water.
void drawMark(QPainter& painter, const QRectF& box, const QColor& color);

} // namespace kit::artwork
