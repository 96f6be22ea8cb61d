#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace platform {

// The rows of a result read whole, with the names of its columns.
struct RowSet {
    QStringList columns;
    QList<QVariantList> rows;
};

namespace postgres {

// How statements and their values travel to PostgreSQL and their answers come back, through libpq's extended
// protocol (PostgresChannel): the text with numbered placeholders, the values beside it.

// A statement written with "?" placeholders, as all of ours are, with PostgreSQL's numbered ones ($1, $2, …) in their
// place; a "?" inside a literal, a quoted name or a comment stays what it is.
QString numberedPlaceholders(const QString& sql);

// A value as libpq takes it: its text (or its bytes), the type the server is told (0: the server decides from where
// the value stands, as for a quoted literal), and whether it is the null value.
struct EncodedValue {
    QByteArray data;
    unsigned type = 0;
    bool binary = false;
    bool null = false;
};
// Date-times go as the wall-clock time they hold (as they stand in the embedded database and on SQL Server), numbers
// typed, text and the rest as untyped literals.
EncodedValue encode(const QVariant& value);
// A column's value from its text form and the server's type: booleans, numbers, dates, times and date-times (the
// wall-clock time of a column without a time zone, local time for one with it) as Qt's types, the rest as text.
QVariant decode(unsigned type, const char* text, int length);

} // namespace postgres
} // namespace platform
