#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace modules {

// Which tiles of the catalogue a typed text finds: the modules whose name contains the text, Latin letters in either
// case, in the order of the catalogue. The names are folded once when the catalogue is built, so that each keystroke
// costs one search per name and nothing more.
class TileFilter {
public:
    TileFilter() = default;
    explicit TileFilter(const QStringList& names);

    void setNames(const QStringList& names);
    int nameCount() const { return int(m_foldedNames.size()); }

    // The positions in the catalogue (from 0) of the names that contain the text; every position for an empty text.
    QList<int> matches(QStringView text) const;

private:
    QStringList m_foldedNames;
};

} // namespace modules
