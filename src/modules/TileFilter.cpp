#include "TileFilter.h"

#include <string_view>

namespace modules {

namespace {

// Whether a typed character stands for a letter of a syllable: the table writes ü as v, which users type as v, u or
// ü itself.
bool typedAs(char32_t typed, char letter)
{
    return typed == char32_t(letter) || (letter == 'v' && (typed == U'u' || typed == U'ü'));
}

bool hasTwoLetterInitial(std::string_view syllable)
{
    return syllable.size() > 2 && syllable[1] == 'h' &&
           (syllable[0] == 'z' || syllable[0] == 'c' || syllable[0] == 's');
}

// The places in the text that the characters read so far can reach, each once: the next character goes on from each.
class Places {
public:
    explicit Places(std::size_t textLength)
        : m_stamp(textLength + 1, 0)
    {
        m_current.reserve(textLength + 1);
        m_next.reserve(textLength + 1);
    }

    // Back to the start of a name: no place reached yet.
    void restart()
    {
        m_current.clear();
        m_next.clear();
        ++m_generation;
    }
    const std::vector<std::size_t>& current() const { return m_current; }
    void reach(std::size_t place)
    {
        if (m_stamp[place] != m_generation) {
            m_stamp[place] = m_generation;
            m_next.push_back(place);
        }
    }
    // The places this character reached, the start of the text among them, are where the next one goes on from.
    void nextCharacter()
    {
        std::swap(m_current, m_next);
        m_next.clear();
        ++m_generation;
    }

private:
    std::vector<std::size_t> m_current;
    std::vector<std::size_t> m_next;
    std::vector<unsigned> m_stamp; // m_generation where the place is in m_next already
    unsigned m_generation = 1;
};

} // namespace

TileFilter::TileFilter(const QStringList& names)
{
    setNames(names);
}

void TileFilter::setNames(const QStringList& names)
{
    m_characters.clear();
    m_nameStart.assign(1, 0);
    m_nameStart.reserve(std::size_t(names.size()) + 1);
    // Case folding rather than a case-insensitive compare per keystroke: Chinese characters have no case and fold to
    // themselves, so that their readings are looked up on the folded name.
    for (const QString& name : names) {
        for (const uint c : name.toCaseFolded().toUcs4())
            m_characters.push_back({char32_t(c), pinyin::readingsOf(char32_t(c))});
        m_nameStart.push_back(int(m_characters.size()));
    }
}

QList<int> TileFilter::matches(QStringView text) const
{
    QList<int> found;
    found.reserve(nameCount());
    const QList<uint> typed = text.toString().toCaseFolded().toUcs4();
    const std::size_t length = std::size_t(typed.size());
    Places places(length);
    for (int name = 0; name < nameCount(); ++name) {
        bool contains = length == 0;
        places.restart();
        for (int i = m_nameStart[std::size_t(name)]; !contains && i < m_nameStart[std::size_t(name) + 1]; ++i) {
            const Character& character = m_characters[std::size_t(i)];
            places.reach(0); // the text may begin at this character too
            places.nextCharacter();
            for (const std::size_t place : places.current()) {
                if (char32_t(typed[qsizetype(place)]) == character.folded) {
                    if (place + 1 == length) {
                        contains = true;
                        break;
                    }
                    places.reach(place + 1);
                }
                for (const pinyin::Syllable syllable : character.readings) {
                    const std::string_view letters = pinyin::lettersOf(syllable);
                    std::size_t same = 0;
                    while (same < letters.size() && place + same < length &&
                           typedAs(char32_t(typed[qsizetype(place + same)]), letters[same]))
                        ++same;
                    if (same == 0)
                        continue;
                    if (place + same == length) { // the text ends in this reading, or with it
                        contains = true;
                        break;
                    }
                    if (same == letters.size())
                        places.reach(place + same);
                    places.reach(place + 1);
                    if (same >= 2 && hasTwoLetterInitial(letters))
                        places.reach(place + 2);
                }
                if (contains)
                    break;
            }
        }
        if (contains)
            found << name;
    }
    return found;
}

} // namespace modules
