#include "TileFilter.h"

namespace modules {

TileFilter::TileFilter(const QStringList& names)
{
    setNames(names);
}

void TileFilter::setNames(const QStringList& names)
{
    m_foldedNames.clear();
    m_foldedNames.reserve(names.size());
    for (const QString& name : names)
        m_foldedNames << name.toCaseFolded();
}

QList<int> TileFilter::matches(QStringView text) const
{
    QList<int> found;
    found.reserve(m_foldedNames.size());
    // Case folding rather than a case-insensitive compare per name: the names are folded already, and the folded
    // text is compared code unit by code unit. Chinese characters have no case and fold to themselves.
    const QString folded = text.toString().toCaseFolded();
    for (int i = 0; i < m_foldedNames.size(); ++i) {
        if (m_foldedNames.at(i).contains(folded))
            found << i;
    }
    return found;
}

} // namespace modules
