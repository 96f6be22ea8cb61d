/*
 * Looks up Mandarin readings in generated tables. The high bits of a code point pick a page, and
 * the low byte picks an entry holding a set number. That set is a slice of a shared pool of
 * syllable numbers, and each syllable number maps to its letters through another array of start
 * offsets. A compatibility ideograph is first mapped to its unified code point.
 */
#include "Pinyin.h"

#include "modules/PinyinTable.h"

namespace modules::pinyin {

namespace {

std::span<const Syllable> readingsInTable(char32_t c)
{
    // Code points past the last page have no readings, so the result is an empty span.
    if ((c >> 8) >= table::kPageCount)
        return {};
    // For example, c = 0x4E2D reads page kPageOf[0x4E] and entry 0x2D of that page's 256 entries.
    const std::uint16_t set = table::kPages[std::size_t(table::kPageOf[c >> 8]) * 256 + (c & 255)];
    // Set n ends where set n + 1 starts, so kSetStart has one entry more than there are sets.
    return {table::kSetPool + table::kSetStart[set], table::kSetPool + table::kSetStart[set + 1]};
}

bool isCompatibilityIdeograph(char32_t c)
{
    return (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

} // namespace

std::span<const Syllable> readingsOf(char32_t c)
{
    // Unihan gives the readings of a compatibility ideograph (豈, U+F900) to the unified one it stands for (豈).
    if (isCompatibilityIdeograph(c)) {
        const QList<uint> unified = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D).toUcs4();
        // The mapped code point is used only when decomposition yields exactly one code point that
        // differs from c; otherwise c is looked up itself.
        if (unified.size() == 1 && unified.first() != c)
            return readingsInTable(char32_t(unified.first()));
    }
    return readingsInTable(c);
}

std::string_view lettersOf(Syllable syllable)
{
    // A syllable number outside the table gives empty letters rather than reading past
    // kSyllableStart.
    if (syllable >= table::kSyllableCount)
        return {};
    const std::uint16_t start = table::kSyllableStart[syllable];
    return {table::kSyllableText + start, std::size_t(table::kSyllableStart[syllable + 1] - start)};
}

QStringList readings(char32_t c)
{
    QStringList texts;
    for (const Syllable syllable : readingsOf(c)) {
        const std::string_view letters = lettersOf(syllable);
        texts << QString::fromLatin1(letters.data(), qsizetype(letters.size()));
    }
    return texts;
}

} // namespace modules::pinyin
