/*
 * Builds and refreshes the panel of sixteen pending-work counters and the two links into other
 * modules. The controls exist only after build() has run buildContents once, and every public
 * entry point calls build() first or checks built(). 刷新 counts through pending::刷新 with the
 * context's database and post codes, shows whatever it got, and then either reports the failure or
 * emits the total. Link availability lives in m_linkAvailable, which enableModuleLink and
 * disableModuleLinks keep even before the links exist, so buildContents can apply it when it
 * creates them.
 */
#include "PendingPanel.h"

#include "kit/PanelParts.h"
#include "kit/Widgets.h"
#include "pending/Messages.h"
#include "platform/Database.h"
#include "platform/MessageBox.h"

#include <QLabel>
#include <numeric>

using namespace Qt::StringLiterals;

namespace pending {

const QStringList& PendingPanel::linkedModules()
{
    // The order here is the link order: link i starts linkedModules().at(i), and enableModuleLink
    // maps a name back to that same index.
    static const QStringList names{text::kOfficeModule, text::kStaffModule};
    return names;
}

PendingPanel::PendingPanel(QWidget* window, Context context)
    : kit::Panel(window, {.name = u"Picture5"_s,
                          .place = kit::kContentArea,
                          .titleNumber = 20,
                          .title = text::kTitle,
                          .closeMarkNumber = 3})
    , m_context(std::move(context))
{
}

void PendingPanel::buildContents()
{
    // Sixteen rows in two columns of eight; each counter sits beside its caption.
    for (int i = 0; i < kCounterCount; ++i)
        m_counters << nullptr;
    // The list is filled with nulls first so that each row can store its label at its
    // counterIndex, which need not follow the row order.
    for (int row = 0; row < int(kPendingRows.size()); ++row) {
        const PendingRow& pendingRow = kPendingRows[size_t(row)];
        const int left = row < 8 ? 600 : 5100;
        // Rows 0 to 7 fill the left column at 600 and rows 8 to 15 the right one at 5100, each 540
        // below the last; row 9, for example, sits at left 5100, top 900 + 1 × 540 = 1440.
        const int top = 900 + (row % 8) * 540;
        kit::makeLabel(this, kit::indexed(u"Label3"_s, pendingRow.captionIndex), QString::fromUtf16(pendingRow.caption),
                       kit::twips(left, top, 2700, 375), kit::kPanelText);
        QLabel* counter = kit::makeLabel(this, kit::indexed(u"Label6"_s, pendingRow.counterIndex), counterText(0),
                                         kit::twips(left + 2800, top, 1200, 375), kit::kLinkColor);
        counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Indexed by counter number, because showCounts writes counts[i] into m_counters[i].
        m_counters[pendingRow.counterIndex] = counter;
    }
    const QStringList captions{text::kOfficeLink, text::kStaffLink};
    for (int i = 0; i < 2; ++i) {
        kit::ClickLabel* link = kit::makeClickLabel(this, kit::indexed(u"Label7"_s, i), captions.at(i),
                                                    kit::twips(600 + i * 3600, 6885 - 900, 3000, 375), kit::kLinkColor);
        // Applies any availability that enableModuleLink recorded before the panel was built.
        link->setEnabled(m_linkAvailable[size_t(i)]);
        // i is captured by value, so each link emits its own module's name.
        connect(link, &kit::ClickLabel::clicked, this, [this, i] { Q_EMIT moduleLinkClicked(linkedModules().at(i)); });
        m_moduleLinks << link;
    }
    // The links come first on the keyboard, the close mark after them, as the panel reads.
    if (closeMark())
        QWidget::setTabOrder(m_moduleLinks.constLast(), closeMark());
}

void PendingPanel::刷新()
{
    build();
    // Zero-initialised, so counters that a failing count never reached show 0 rather than an old
    // value.
    PendingCounts counts{};
    QString error;
    const bool counted = pending::刷新(m_context.db, m_context.postCodes(), &counts, &error);
    // Shown before the failure check, so a partial count is still displayed along with the error.
    showCounts(counts);
    if (!counted) {
        m_context.messages.show(platform::databaseErrorMessage(text::kCountAction, error), platform::MessageBox::OkOnly,
                                platform::MessageBox::Information);
        return;
    }
    // Emitted only after a full count. The qint64 initial value makes std::accumulate add in 64
    // bits.
    Q_EMIT this->counted(std::accumulate(counts.begin(), counts.end(), qint64(0)));
}

void PendingPanel::showCounts(const PendingCounts& counts)
{
    build();
    // Relies on m_counters having an entry for every index of counts, which buildContents
    // provides.
    for (size_t i = 0; i < counts.size(); ++i)
        m_counters[int(i)]->setText(counterText(counts[i]));
}

void PendingPanel::enableModuleLink(const QString& name)
{
    const qsizetype link = linkedModules().indexOf(name);
    // indexOf gives −1 for a name outside linkedModules, and such a name is ignored.
    if (link < 0)
        return;
    m_linkAvailable[size_t(link)] = true;
    // Before the build, only the flag is set; buildContents enables the link when it creates it.
    if (built())
        m_moduleLinks[link]->setEnabled(true);
}

void PendingPanel::disableModuleLinks()
{
    // Both flags are cleared so that links built later start disabled; links that already exist
    // are disabled at once.
    m_linkAvailable = {false, false};
    for (kit::ClickLabel* link : std::as_const(m_moduleLinks))
        link->setEnabled(false);
}

} // namespace pending
