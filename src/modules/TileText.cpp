#include "TileText.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace modules {

namespace {

// Whole numbers as the tiles were always measured: to the nearest, halves to the even one.
long roundHalfEven(double value)
{
    return std::lround(std::nearbyint(value));
}

// Whether a character (a surrogate pair: two UTF-16 code units) starts at i.
bool startsPair(const QString& text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
}

qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); i += startsPair(text, i) ? 2 : 1)
        ++count;
    return count;
}

// The position n characters after at, or the end of the text.
qsizetype afterCharacters(const QString& text, qsizetype at, qsizetype n)
{
    for (; n > 0 && at < text.size(); --n)
        at += startsPair(text, at) ? 2 : 1;
    return at;
}

} // namespace

QList<TileLine> DrawModuleTile(const QString& text, const std::function<double(const QString&)>& widthOf,
                               double lineHeight, double innerWidth, double innerHeight)
{
    const double textWidth = widthOf(text);
    const long available = roundHalfEven(innerWidth - 240);
    const long width = roundHalfEven(innerWidth);
    if (textWidth <= available)
        return {{text, QPointF((width - textWidth) / 2, (innerHeight - lineHeight) / 2)}};

    const long total = roundHalfEven(textWidth);
    const long lines = total / available + (total % available != 0 ? 1 : 0);
    const qsizetype perLine = std::max<long>(1, roundHalfEven(double(characterCount(text)) / double(lines)));

    // Pieces of perLine characters: a character outside the Basic Multilingual Plane is never cut in two.
    QStringList pieces;
    qsizetype at = 0;
    do {
        const qsizetype end = afterCharacters(text, at, perLine);
        pieces << text.mid(at, end - at);
        at = end;
    } while (at < text.size());

    const double top = (innerHeight - lineHeight * double(pieces.size())) / 2;
    const double left = (innerWidth - widthOf(pieces.first())) / 2;
    QList<TileLine> result;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        result << TileLine{pieces.at(i), QPointF(left, top + double(i) * lineHeight)};
    return result;
}

} // namespace modules
