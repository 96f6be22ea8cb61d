#pragma once

#include "modules/Pinyin.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <span>
#include <vector>

namespace modules {

// Which tiles of the catalogue a typed text finds, in the order of the catalogue: the modules whose name contains the
// text, written as it stands or in pinyin. The text runs along consecutive characters of a name, starting at any of
// them, and each character takes from it:
//   - the character itself: Latin letters in either case, digits, signs, Chinese that an input method committed;
//   - for a Chinese character, one of its readings, every reading counting (行 as xing or hang, 重 as zhong or
//     chong): the whole syllable (`caiwu`), or its initial, the first letter or zh, ch, sh (`cw`, `zhq`);
//   - where the text ends, any beginning of a reading (`caiw`, `cwgua`), so that every keystroke on the way to a
//     word keeps the tiles the word finds.
// Pinyin is matched in either case, without tones; ü is typed as ü, v or u. So `cwgl`, `caiwu`, `caiwuguanli` and
// `cwguanli` find 财务管理, `yh` and `yx` find 银行, and `ERPtj`, `erp统计` and `erptongji` find ERP统计.
//
// The names are folded and their characters' readings looked up once, when the catalogue is built (setNames). A
// keystroke then walks each name's characters once, carrying the set of places in the text that the characters so
// far can reach; it never tries the combinations of the readings.
class TileFilter {
public:
    TileFilter() = default;
    explicit TileFilter(const QStringList& names);

    void setNames(const QStringList& names);
    int nameCount() const { return int(m_nameStart.size()) - 1; }

    // The positions in the catalogue (from 0) of the names that contain the text; every position for an empty text.
    QList<int> matches(QStringView text) const;

private:
    // One character of a name as the search reads it: folded, and with its readings in the table when it has any.
    struct Character {
        char32_t folded;
        std::span<const pinyin::Syllable> readings;
    };

    std::vector<Character> m_characters; // of every name, one name after the other
    std::vector<int> m_nameStart = {0};  // name i's characters: from m_nameStart[i] up to m_nameStart[i + 1]
};

} // namespace modules
