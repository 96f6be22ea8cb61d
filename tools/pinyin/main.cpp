// clmis-pinyin-table: writes the launcher's table of Mandarin readings (src/modules/PinyinTable.h) from Unihan's
// Unihan_Readings.txt, at build time (tools/pinyin/PinyinTable.cmake runs it on the decompressed file).
//
//   clmis-pinyin-table OUTPUT.cpp < Unihan_Readings.txt
//
// Every reading of a character counts: those of kMandarin, kHanyuPinyin, kHanyuPinlu, kXHC1983 and kTGHZ2013 are
// merged. Tones go (ā → a, ế → e, ń → n); ü is written v, so that a syllable stays plain ASCII. The table is a
// sorted pool of syllables, the distinct sets of syllables a character may have, and a page table from code point
// to set, so that a look-up costs two array reads and nothing is parsed when the launcher starts.
//
// A line it cannot read, or a reading with a letter it does not know, stops it with the line, and nothing is
// written: a wrong table must not be built in silently.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr int kPageBits = 8;
constexpr int kPageSize = 1 << kPageBits;

const std::set<std::string_view> kReadingFields = {"kMandarin", "kHanyuPinyin", "kHanyuPinlu", "kXHC1983", "kTGHZ2013"};

struct Failure {
    std::string message;
};

// The letters with a tone mark (or ê, ü) that pinyin readings use, and the plain letter each stands for; ü is v.
struct MarkedLetter {
    std::u32string_view forms;
    char plain;
};
constexpr MarkedLetter kMarkedLetters[] = {{U"āáǎà", 'a'}, {U"ēéěèêếề", 'e'}, {U"īíǐì", 'i'}, {U"ōóǒò", 'o'},
                                           {U"ūúǔù", 'u'}, {U"üǖǘǚǜ", 'v'},   {U"ḿ", 'm'},    {U"ńňǹ", 'n'}};

// The code points of a UTF-8 text; a malformed sequence is a failure.
std::u32string decodeUtf8(std::string_view text)
{
    std::u32string decoded;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
        } else {
            throw Failure{"not UTF-8"};
        }
        if (i + std::size_t(length) > text.size())
            throw Failure{"UTF-8 cut short"};
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((next & 0xC0) != 0x80)
                throw Failure{"not UTF-8"};
            c = (c << 6) | (next & 0x3F);
        }
        decoded += c;
        i += std::size_t(length);
    }
    return decoded;
}

// One pinyin reading with its tone marks, as ASCII without them: ü (with or without a tone) becomes v.
std::string toneless(std::string_view reading)
{
    std::string plain;
    for (const char32_t c : decodeUtf8(reading)) {
        if (c >= U'a' && c <= U'z') {
            plain += char(c);
            continue;
        }
        if (c >= 0x0300 && c <= 0x036F) // a combining tone mark (ê̄, m̀)
            continue;
        const auto letter =
            std::find_if(std::cbegin(kMarkedLetters), std::cend(kMarkedLetters),
                         [c](const MarkedLetter& marked) { return marked.forms.find(c) != marked.forms.npos; });
        if (letter == std::cend(kMarkedLetters)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            throw Failure{"a letter that is not pinyin: " + std::string(code)};
        }
        plain += letter->plain;
    }
    if (plain.empty())
        throw Failure{"an empty reading"};
    return plain;
}

// The readings of one field's value. kMandarin: "zhòng"; kHanyuPinlu: "xíng(2943) háng(218)"; kHanyuPinyin,
// kXHC1983 and kTGHZ2013: entries "place,place:reading,reading", a place possibly marked with '*'.
std::vector<std::string> readingsOf(std::string_view value)
{
    std::vector<std::string> readings;
    std::istringstream entries{std::string(value)};
    std::string entry;
    while (entries >> entry) {
        if (const std::size_t colon = entry.rfind(':'); colon != std::string::npos)
            entry.erase(0, colon + 1);
        if (const std::size_t count = entry.find('('); count != std::string::npos)
            entry.erase(count);
        std::size_t start = 0;
        while (start <= entry.size()) {
            std::size_t comma = entry.find(',', start);
            if (comma == std::string::npos)
                comma = entry.size();
            readings.push_back(toneless(std::string_view(entry).substr(start, comma - start)));
            start = comma + 1;
        }
    }
    return readings;
}

char32_t codePointOf(std::string_view field)
{
    if (field.size() < 6 || field.substr(0, 2) != "U+")
        throw Failure{"no code point"};
    char32_t c = 0;
    for (const char digit : field.substr(2)) {
        int value = 0;
        if (digit >= '0' && digit <= '9')
            value = digit - '0';
        else if (digit >= 'A' && digit <= 'F')
            value = digit - 'A' + 10;
        else
            throw Failure{"no code point"};
        c = c * 16 + char32_t(value);
    }
    if (c > kLastCodePoint)
        throw Failure{"no code point"};
    return c;
}

struct Table {
    std::string unicodeVersion;
    std::map<char32_t, std::set<std::string>> readings;
};

Table readTable(std::istream& in)
{
    Table table;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        try {
            if (line.empty())
                continue;
            if (line[0] == '#') {
                const std::string_view versionMark = "# Unicode version: ";
                if (line.rfind(versionMark, 0) == 0)
                    table.unicodeVersion = line.substr(versionMark.size());
                continue;
            }
            const std::size_t tab1 = line.find('\t');
            const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
            if (tab2 == std::string::npos)
                throw Failure{"not three fields separated by tabs"};
            const std::string_view text = line;
            if (!kReadingFields.contains(text.substr(tab1 + 1, tab2 - tab1 - 1)))
                continue;
            const char32_t c = codePointOf(text.substr(0, tab1));
            for (std::string& reading : readingsOf(text.substr(tab2 + 1)))
                table.readings[c].insert(std::move(reading));
        } catch (const Failure& failure) {
            throw Failure{"line " + std::to_string(number) + ": " + failure.message + ": " + line};
        }
    }
    if (table.readings.empty())
        throw Failure{"no readings found (is this Unihan_Readings.txt?)"};
    return table;
}

// Writes the numbers as the body of a C++ array, sixteen to a line.
template <typename Number>
void writeNumbers(std::ostream& out, const std::vector<Number>& numbers)
{
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned long>(numbers[i]) << ',';
    }
    out << '\n';
}

void writeTable(const Table& table, std::ostream& out)
{
    // The syllables, sorted; a syllable's number is its place.
    std::set<std::string> syllableSet;
    for (const auto& [c, readings] : table.readings)
        syllableSet.insert(readings.cbegin(), readings.cend());
    const std::vector<std::string> syllables(syllableSet.cbegin(), syllableSet.cend());
    std::string syllableText;
    std::vector<std::uint32_t> syllableStart;
    for (const std::string& syllable : syllables) {
        syllableStart.push_back(std::uint32_t(syllableText.size()));
        syllableText += syllable;
    }
    syllableStart.push_back(std::uint32_t(syllableText.size()));

    // The distinct sets of syllables; set 0 is the empty one, the set of a character without readings.
    std::map<std::vector<std::uint16_t>, std::uint16_t> setNumbers;
    std::vector<std::uint32_t> setStart = {0, 0};
    std::vector<std::uint16_t> setPool;
    std::map<char32_t, std::uint16_t> setOf;
    for (const auto& [c, readings] : table.readings) {
        std::vector<std::uint16_t> ids;
        for (const std::string& reading : readings) {
            const auto at = std::lower_bound(syllables.cbegin(), syllables.cend(), reading);
            ids.push_back(std::uint16_t(at - syllables.cbegin()));
        }
        auto [place, added] = setNumbers.try_emplace(ids, std::uint16_t(setStart.size() - 1));
        if (added) {
            setPool.insert(setPool.end(), ids.cbegin(), ids.cend());
            setStart.push_back(std::uint32_t(setPool.size()));
        }
        setOf[c] = place->second;
    }

    // Pages of 256 code points; every page without readings is page 0, all empty.
    const char32_t lastCodePoint = table.readings.rbegin()->first;
    std::vector<std::uint16_t> pageOf((lastCodePoint >> kPageBits) + 1, 0);
    std::vector<std::uint16_t> pages(kPageSize, 0);
    for (std::size_t page = 0; page < pageOf.size(); ++page) {
        std::vector<std::uint16_t> entries(kPageSize, 0);
        bool any = false;
        for (int k = 0; k < kPageSize; ++k) {
            const auto found = setOf.find(char32_t((page << kPageBits) + std::size_t(k)));
            if (found != setOf.cend()) {
                entries[std::size_t(k)] = found->second;
                any = true;
            }
        }
        if (!any)
            continue;
        pageOf[page] = std::uint16_t(pages.size() / kPageSize);
        pages.insert(pages.end(), entries.cbegin(), entries.cend());
    }
    if (syllables.size() > 0xFFFF || setStart.size() > 0xFFFF || setPool.size() > 0xFFFF ||
        syllableText.size() > 0xFFFF || pages.size() / kPageSize > 0xFFFF)
        throw Failure{"the table outgrows its 16-bit numbers"};

    out << "// Generated at build time by clmis-pinyin-table (tools/pinyin) from Unihan_Readings.txt of the Unicode "
           "Character\n// Database, version "
        << table.unicodeVersion
        << " (Unicode Data Files and Software License: packaging/copyright). Do not edit.\n"
           "// "
        << table.readings.size() << " characters, " << syllables.size() << " syllables, " << setNumbers.size()
        << " sets of readings, " << pages.size() / kPageSize << " pages.\n\n"
        << "#include \"modules/PinyinTable.h\"\n\n"
           "namespace modules::pinyin::table {\n\n"
           "const char kSyllableText[] = \"";
    for (std::size_t i = 0; i < syllableText.size(); ++i) {
        if (i > 0 && i % 100 == 0)
            out << "\"\n    \"";
        out << syllableText[i];
    }
    out << "\";\n\nconst std::uint16_t kSyllableStart[] = {";
    writeNumbers(out, syllableStart);
    out << "};\nconst int kSyllableCount = " << syllables.size() << ";\n\nconst std::uint16_t kSetPool[] = {";
    writeNumbers(out, setPool);
    out << "};\n\nconst std::uint16_t kSetStart[] = {";
    writeNumbers(out, setStart);
    out << "};\n\nconst std::uint16_t kPageOf[] = {";
    writeNumbers(out, pageOf);
    out << "};\nconst char32_t kPageCount = " << pageOf.size() << ";\n\nconst std::uint16_t kPages[] = {";
    writeNumbers(out, pages);
    out << "};\n\n} // namespace modules::pinyin::table\n";
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "usage: clmis-pinyin-table OUTPUT.cpp < Unihan_Readings.txt\n";
        return 2;
    }
    const std::filesystem::path output = argv[1];
    std::filesystem::path part = output;
    part += ".part";
    try {
        const Table table = readTable(std::cin);
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out)
            throw Failure{"cannot write " + part.string()};
        writeTable(table, out);
        out.close();
        if (!out)
            throw Failure{"cannot write " + part.string()};
        std::filesystem::rename(part, output);
    } catch (const Failure& failure) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        std::cerr << "clmis-pinyin-table: " << failure.message << '\n';
        return 1;
    } catch (const std::exception& error) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        std::cerr << "clmis-pinyin-table: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
