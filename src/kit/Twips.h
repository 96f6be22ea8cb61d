#pragma once

#include <QRect>
#include <QtGlobal>

namespace kit {

// The window is laid out in twips, 15 to a logical pixel.
inline QRect twips(int left, int top, int width, int height)
{
    return {left / 15, top / 15, width / 15, height / 15};
}

// A position in logical pixels as whole twips.
inline int toTwips(qreal pixels)
{
    return qRound(pixels * 15.0);
}

} // namespace kit
