/*
 * Presents the rows from loadDelegations, or those the panel writes, as a nine-column read-only
 * table model. The number column comes from the row's position. The other cells come from the
 * stored DelegationRow, made single-line for display. Every change goes through setRows, append,
 * replace or setEndDate, each sending the matching model signals so an attached view stays in
 * step.
 */
#include "DelegationList.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace delegation {

namespace {

// "^序号|<部门|<岗位|<委托日期|<委托开始日期|<委托结束日期|委托类型|<受委托部门|<受委托岗位"
const QStringList& captions()
{
    // The captions in Column order; headerData indexes this list by section.
    static const QStringList texts{u"序号"_s,         u"部门"_s,     u"岗位"_s,       u"委托日期"_s,  u"委托开始日期"_s,
                                   u"委托结束日期"_s, u"委托类型"_s, u"受委托部门"_s, u"受委托岗位"_s};
    return texts;
}

// A name read with a line break in it shows on the cell's one line with a blank, as the editor's boxes show it.
QString oneLine(QString text)
{
    // CR LF is replaced first so it becomes one blank rather than two: "A\r\nB" gives "A B".
    return text.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
}

} // namespace

DelegationList::DelegationList(QObject* parent)
    : QAbstractTableModel(parent)
{
    // The Column enum and the count in Delegation.h must agree.
    static_assert(ColumnCount == kListColumns);
}

int DelegationList::rowCount(const QModelIndex& parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DelegationList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString DelegationList::cellText(int row, int column) const
{
    const DelegationRow& delegation = m_rows.at(row);
    switch (Column(column)) {
    case NumberColumn:
        // The number is the position plus one, not the record's ID, so it follows the rows as they
        // stand.
        return QString::number(row + 1);
    case DepartmentColumn:
        return oneLine(delegation.部门.text);
    case PostColumn:
        return oneLine(delegation.岗位.text);
    case DelegationDateColumn:
        return listDate(delegation.委托日期);
    case StartDateColumn:
        return listDate(delegation.委托开始日期);
    case EndDateColumn:
        return listDate(delegation.委托结束日期);
    case TypeColumn:
        return oneLine(delegation.委托类型);
    case DelegateDepartmentColumn:
        return oneLine(delegation.受委托部门.text);
    case DelegatePostColumn:
        return oneLine(delegation.受委托岗位.text);
    case ColumnCount:
        break;
    }
    return {};
}

QVariant DelegationList::data(const QModelIndex& index, int role) const
{
    // An index out of range, from another model, or with a parent gives no data.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(index.column() == NumberColumn ? Qt::Alignment(Qt::AlignCenter) : Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DelegationList::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections out of range are left to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return captions().at(section);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

void DelegationList::setRows(QList<DelegationRow> rows)
{
    // A reset, since the rows before and after need not correspond.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void DelegationList::clear()
{
    setRows({});
}

int DelegationList::append(const DelegationRow& delegation)
{
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(delegation);
    endInsertRows();
    return row;
}

void DelegationList::replace(int row, const DelegationRow& delegation)
{
    // row must be an existing row; every column of it is reported changed.
    m_rows[row] = delegation;
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void DelegationList::setEndDate(int row, const QDate& day)
{
    // Only the end-date cell is reported changed.
    m_rows[row].委托结束日期 = day;
    Q_EMIT dataChanged(index(row, EndDateColumn), index(row, EndDateColumn));
}

} // namespace delegation
