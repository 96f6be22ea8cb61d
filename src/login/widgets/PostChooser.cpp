#include "PostChooser.h"

#include "kit/PanelParts.h"
#include "kit/Twips.h"

#include <QHeaderView>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace login {

PostChooser::PostChooser(QWidget* window, QWidget* previousInTabOrder)
    : QFrame(window)
    , m_previousInTabOrder(previousInTabOrder)
{
    setObjectName(u"Picture3"_s);
    setGeometry(kit::twips(270, 2730, 3165, 2235));
    hide();
}

void PostChooser::build()
{
    if (m_list)
        return;
    // Built on first use: an item view costs more to build than the rest of the login column.
    m_list = new QTableWidget(this); // its column once the headers are set (below)
    m_list->setObjectName(u"MSFlexGrid1"_s);
    m_list->setGeometry(rect());
    m_list->setAccessibleName(u"岗位"_s);
    // Hidden headers highlight nothing; a highlighting header measures its texts in bold, which would load the CJK
    // font's bold face only to size a header nobody sees.
    for (QHeaderView* header : {m_list->horizontalHeader(), m_list->verticalHeader()}) {
        header->setHighlightSections(false);
        header->hide();
    }
    m_list->setColumnCount(1);
    m_list->setShowGrid(false);
    m_list->setTabKeyNavigation(false);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setColumnWidth(0, width() - 300 / 15);
    QPalette colours = m_list->palette();
    colours.setColor(QPalette::Base, kit::kChooserBackground);
    colours.setColor(QPalette::Text, Qt::white);
    colours.setColor(QPalette::Highlight, QColor(24, 70, 104));
    colours.setColor(QPalette::HighlightedText, Qt::white);
    m_list->setPalette(colours);
    if (m_previousInTabOrder)
        QWidget::setTabOrder(m_previousInTabOrder, m_list);
    connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int) { Q_EMIT postChosen(row); });
    connect(m_list, &QTableWidget::activated, this,
            [this](const QModelIndex& index) { Q_EMIT postChosen(index.row()); });
}

void PostChooser::offer(const QList<PostRecord>& posts)
{
    build();
    m_list->setRowCount(0);
    m_list->setRowCount(int(posts.size()));
    for (int row = 0; row < posts.size(); ++row) {
        auto* item = new QTableWidgetItem(posts.at(row).chooserText());
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_list->setItem(row, 0, item);
    }
    show();
    raise();
    m_list->setCurrentCell(0, 0);
    m_list->setFocus();
}

void PostChooser::withdraw()
{
    hide();
    if (m_list)
        m_list->setRowCount(0);
}

} // namespace login
