#pragma once

#include <QStringList>
#include <cstdint>
#include <span>
#include <string_view>

// The Mandarin readings of Chinese characters, for finding a module by the pinyin of its name. The readings come
// from Unihan (kMandarin, kHanyuPinyin, kHanyuPinlu, kXHC1983 and kTGHZ2013, merged), turned into a constant table at
// build time (tools/pinyin); a look-up reads two arrays. Syllables are lower-case ASCII without tones, ü written v.
namespace modules::pinyin {

// A syllable's number in the table.
using Syllable = std::uint16_t;

// Every reading of the character, each syllable once; empty for a character without one (Latin, digits, signs).
std::span<const Syllable> readingsOf(char32_t c);

// The letters of a syllable: "xing", "lv".
std::string_view lettersOf(Syllable syllable);

// The readings of the character as text, in the order of the table.
QStringList readings(char32_t c);

} // namespace modules::pinyin
