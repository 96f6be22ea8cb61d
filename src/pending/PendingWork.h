#pragma once

#include <QList>
#include <QString>
#include <array>

namespace platform {
class Database;
}

namespace pending {

inline constexpr int kCounterCount = 16;

// The pending-work panel's rows from top to bottom: the caption's Label3 element, its text, and the Label6 counter.
struct PendingRow {
    int captionIndex;
    const char16_t* caption;
    int counterIndex;
};
extern const std::array<PendingRow, kCounterCount> kPendingRows;

// Counts by Label6 element; the rows no query computes stay 0.
using PendingCounts = std::array<qint64, kCounterCount>;

// The counter's text: the count and " 份".
QString counterText(qint64 count);

// The seven statements of pendingQueries as one, each count in the column 数量‹counter›: one round trip.
QString pendingCountStatement(const QString& postCodes);

// Recounts what waits for all of the user's posts into counts, in one statement (pendingCountStatement). postCodes is
// the login's quoted list ('P01', 'P02'); it goes into the IN lists as it stands, so its quotes must be doubled
// already. When that statement fails, the queries run one by one: on a failing query the counters set so far keep
// their new values and the rest stay 0.
bool 刷新(const platform::Database& db, const QString& postCodes, PendingCounts* counts, QString* error = nullptr);

// The statements, by the counter they fill, in the order they run.
QList<std::pair<int, QString>> pendingQueries(const QString& postCodes);

} // namespace pending
