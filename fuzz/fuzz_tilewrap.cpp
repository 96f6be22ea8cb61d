// Fuzz target: the wrapping of a module name on its tile (modules::DrawModuleTile), measured with the tile's own
// font (ModuleTile::captionLines) and with a made-up width per character.
//
// Properties: the lines put back together are the name; no line is empty (but the one line of an empty name);
// one line is centred and fits the tile (unless it is a single character); several lines share their left edge,
// follow each other one line height apart, and are of equal length in characters but the last, which is not
// longer; no line ends between the two halves of a character outside the Basic Multilingual Plane.
#include "FuzzSupport.h"
#include "modules/widgets/ModuleTile.h"

#include <QApplication>

using namespace Qt::StringLiterals;

namespace {

constexpr double kInnerWidth = 1620;
constexpr double kInnerHeight = 1305;

bool splitsSurrogatePair(const QString& text)
{
    return !text.isEmpty() && (text.front().isLowSurrogate() || text.back().isHighSurrogate());
}

// Characters, a pair of surrogates counting once.
qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return count;
}

bool isValidUtf16(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (text.at(i).isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

void checkLines(const QString& name, const QList<modules::TileLine>& lines,
                const std::function<double(const QString&)>& widthOf, double lineHeight)
{
    FUZZ_CHECK(!lines.isEmpty(), "at least one line");
    QString joined;
    for (const modules::TileLine& line : lines)
        joined += line.text;
    FUZZ_CHECK(joined == name, "the lines put together are the name");

    if (lines.size() == 1) {
        const double width = widthOf(name);
        // A single character wider than the tile cannot be cut.
        FUZZ_CHECK(width <= kInnerWidth - 240 + 0.5 || characterCount(name) <= 1, "one line fits the tile");
        FUZZ_CHECK(qFuzzyCompare(lines.front().position.x() + 1, (kInnerWidth - width) / 2 + 1), "one line is centred");
        FUZZ_CHECK(qFuzzyCompare(lines.front().position.y() + 1, (kInnerHeight - lineHeight) / 2 + 1),
                   "one line is centred from top to bottom");
        return;
    }
    const bool valid = isValidUtf16(name);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const modules::TileLine& line = lines.at(i);
        FUZZ_CHECK(!line.text.isEmpty(), "no empty line");
        FUZZ_CHECK(line.position.x() == lines.front().position.x(), "the lines share their left edge");
        FUZZ_CHECK(qFuzzyCompare(line.position.y() - lines.front().position.y() + 1, double(i) * lineHeight + 1),
                   "the lines follow each other one line height apart");
        const qsizetype length = characterCount(line.text), first = characterCount(lines.front().text);
        if (i + 1 < lines.size())
            FUZZ_CHECK(length == first, "lines of equal length");
        else
            FUZZ_CHECK(length <= first, "the last line not longer than the others");
        if (valid)
            FUZZ_CHECK(!splitsSurrogatePair(line.text), "no character cut in two between lines");
    }
}

// The tile's own font and metrics, as a tile in the catalogue lays out its caption.
void checkTile(const QString& name)
{
    const modules::ModuleTile tile(0, name, modules::TileState::Normal);
    const QFontMetricsF metrics(tile.font());
    checkLines(
        name, tile.captionLines(), [&metrics](const QString& piece) { return metrics.horizontalAdvance(piece) * 15; },
        metrics.height() * 15);
}

// A width per code unit from 1 to 2,560 twips: a few wide characters or many narrow ones overflow the tile.
void checkMadeUpWidths(const QString& name, uint8_t scale)
{
    const double charWidth = 1 + double(scale) * 10;
    const auto widthOf = [charWidth](const QString& piece) {
        return double(piece.size()) * charWidth;
    };
    checkLines(name, modules::DrawModuleTile(name, widthOf, 300), widthOf, 300);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps argc by reference and may take its own options out of argv: give it arguments of its own.
    static int argc = 1;
    static char name[] = "fuzz-tilewrap";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // kept until the fuzzer exits
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0; // a module name is short; long ones only make the font engine slow
    const QString name = fuzz::textOf(data, size);
    checkTile(name);
    checkMadeUpWidths(name, size > 0 ? data[size - 1] : 0);
    return 0;
}
