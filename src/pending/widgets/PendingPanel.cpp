#include "PendingPanel.h"

#include "shell/PanelParts.h"
#include "shell/Widgets.h"

#include <QFrame>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace pending {

namespace {

const QColor kCounterColor(20, 90, 160);

} // namespace

const QStringList& PendingPanel::linkedModules()
{
    static const QStringList names{u"行政办公"_s, u"人力资源"_s};
    return names;
}

PendingPanel::PendingPanel(QWidget* window, const QRect& place)
    : QObject(window)
    , m_frame(shell::makePanel(window, u"Picture5"_s, place))
{
    shell::makeTitle(m_frame, 20, u"待处理事务"_s);
    // Sixteen rows in two columns of eight; each counter sits beside its caption.
    for (int i = 0; i < kCounterCount; ++i)
        m_counters << nullptr;
    for (int row = 0; row < int(kPendingRows.size()); ++row) {
        const PendingRow& pendingRow = kPendingRows[size_t(row)];
        const int left = row < 8 ? 600 : 5100;
        const int top = 900 + (row % 8) * 540;
        shell::makeLabel(m_frame, shell::indexed(u"Label3"_s, pendingRow.captionIndex),
                         QString::fromUtf16(pendingRow.caption), shell::twips(left, top, 2700, 375), shell::kPanelText);
        QLabel* counter = shell::makeLabel(m_frame, shell::indexed(u"Label6"_s, pendingRow.counterIndex),
                                           counterText(0), shell::twips(left + 2800, top, 1200, 375), kCounterColor);
        counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_counters[pendingRow.counterIndex] = counter;
    }
    const QStringList captions{u"去行政办公模块处理"_s, u"去人力资源模块处理"_s};
    for (int i = 0; i < 2; ++i) {
        shell::ClickLabel* link =
            shell::makeClickLabel(m_frame, shell::indexed(u"Label7"_s, i), captions.at(i),
                                  shell::twips(600 + i * 3600, 6885 - 900, 3000, 375), kCounterColor);
        link->setEnabled(false);
        connect(link, &shell::ClickLabel::clicked, this,
                [this, i] { Q_EMIT moduleLinkClicked(linkedModules().at(i), m_linkedTiles[size_t(i)]); });
        m_moduleLinks << link;
    }
}

void PendingPanel::showCounts(const PendingCounts& counts)
{
    for (size_t i = 0; i < counts.size(); ++i)
        m_counters[int(i)]->setText(counterText(counts[i]));
}

void PendingPanel::enableModuleLink(const QString& name, int tileIndex)
{
    const qsizetype link = linkedModules().indexOf(name);
    if (link < 0)
        return;
    m_linkedTiles[size_t(link)] = tileIndex;
    m_moduleLinks[link]->setEnabled(true);
}

void PendingPanel::disableModuleLinks()
{
    m_linkedTiles = {};
    for (shell::ClickLabel* link : std::as_const(m_moduleLinks))
        link->setEnabled(false);
}

} // namespace pending
