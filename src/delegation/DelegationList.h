#pragma once

#include "delegation/Delegation.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QList>
#include <QString>

namespace delegation {

// The user's delegations as a table, one row each in the order they were read or added, for the list of the
// delegation panel. The rows keep their values (codes, dates, the texts as read); a cell shows one line, with a line
// break in a name as a blank.
class DelegationList : public QAbstractTableModel {
    Q_OBJECT

public:
    // The columns, with the row's number first.
    enum Column {
        NumberColumn,
        DepartmentColumn,
        PostColumn,
        DelegationDateColumn,
        StartDateColumn,
        EndDateColumn,
        TypeColumn,
        DelegateDepartmentColumn,
        DelegatePostColumn,
        ColumnCount
    };

    explicit DelegationList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The text a cell shows (Qt::DisplayRole), its alignment: the number centred, the rest to the left.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The column captions, centred.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const DelegationRow& at(int row) const { return m_rows.at(row); }
    // The text the cell shows.
    QString cellText(int row, int column) const;

    // The list as read, in place of the rows before.
    void setRows(QList<DelegationRow> rows);
    void clear();
    // A new delegation at the end; its row.
    int append(const DelegationRow& delegation);
    // The delegation of a row as saved.
    void replace(int row, const DelegationRow& delegation);
    // The last day of a row's delegation, as ending it stored it.
    void setEndDate(int row, const QDate& day);

private:
    QList<DelegationRow> m_rows;
};

} // namespace delegation
