#pragma once

#include <cstdint>

// The table of Mandarin readings that clmis-pinyin-table (tools/pinyin) generates at build time from Unihan; read it
// through modules/Pinyin.h. Everything is constant data: nothing is built or parsed when the launcher starts.
namespace modules::pinyin::table {

// The syllables, sorted, one after the other without separators: syllable s is
// kSyllableText[kSyllableStart[s] .. kSyllableStart[s + 1]).
extern const char kSyllableText[];
extern const std::uint16_t kSyllableStart[];
extern const int kSyllableCount;

// The distinct sets of readings: set n is kSetPool[kSetStart[n] .. kSetStart[n + 1]), syllable numbers in order.
// Set 0 is empty.
extern const std::uint16_t kSetPool[];
extern const std::uint16_t kSetStart[];

// Code point c below kPageCount << 8 has the set kPages[kPageOf[c >> 8] * 256 + (c & 255)]; page 0 is all empty.
extern const std::uint16_t kPageOf[];
extern const char32_t kPageCount;
extern const std::uint16_t kPages[];

} // namespace modules::pinyin::table
