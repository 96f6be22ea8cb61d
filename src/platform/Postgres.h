#pragma once

#include <QByteArray>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QSqlDatabase;

namespace platform {

// The rows of a result read whole, with the names of its columns.
struct RowSet {
    QStringList columns;
    QList<QVariantList> rows;
};

namespace postgres {

// Statements on a connection of Qt's PostgreSQL driver, sent through libpq's extended protocol: the text with
// numbered placeholders and the values beside it, one round trip each (Qt's own prepared statements take three:
// PREPARE, EXECUTE with the values written into its text, DEALLOCATE).

// The libpq connection under an open connection of Qt's PostgreSQL driver; null for any other.
void* connectionHandle(const QSqlDatabase& db);

// Whether libpq knows the connection to be broken (a statement would not even be sent).
bool isBroken(void* connection);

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

struct Outcome {
    QSqlError error; // valid when the statement failed; a connection that broke has an SQLSTATE of class 08
    std::shared_ptr<RowSet> rows;
    int rowsAffected = 0;

    bool ok() const { return !error.isValid(); }
};
// Sends one statement with its values and reads its whole result.
Outcome execute(void* connection, const QString& sql, const QVariantList& params);

// What is needed to end a running statement from another thread: a libpq cancel object and the connection's socket.
struct Interrupt {
    void* cancel = nullptr;
    int socket = -1;
};
Interrupt interruptOf(void* connection);
void freeInterrupt(Interrupt& interrupt);
// Asks the server to cancel the statement (a request on a connection of its own, which a server that answers nothing
// never acknowledges: see breakConnection).
void requestCancel(const Interrupt& interrupt);
// Shuts the connection's socket down: the statement waiting on it fails at once, as if the link had dropped.
void breakConnection(const Interrupt& interrupt);

} // namespace postgres
} // namespace platform
