#pragma once

#include "platform/SqlDialect.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <utility>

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

// A statement and the values bound to its placeholders, in order.
struct BoundStatement {
    QString sql;
    QVariantList values;
};

// The most post codes a count takes: the statements that use them most bind them twice, and no statement binds more
// than platform::kMaxBoundValues values. A member of staff holds a handful of posts; a list this long is no one's.
inline constexpr qsizetype kMaxPostCodes = platform::kMaxBoundValues / 2;

// The seven statements of pendingQueries as one, each count in the column 数量‹counter›: one round trip. It binds the
// post codes once for each IN list of the seven.
BoundStatement pendingCountStatement(const QStringList& postCodes);

// Recounts what waits for all of the user's posts (the login's post codes, bound as values) into counts, in one
// statement (pendingCountStatement). When that statement fails, or would bind more values than a statement may, the
// queries run one by one: on a failing query the counters set so far keep their new values and the rest stay 0.
// Without a post code nothing is counted; more than kMaxPostCodes are refused, and no statement is sent.
bool 刷新(const platform::Database& db, const QStringList& postCodes, PendingCounts* counts, QString* error = nullptr);

// The statements, by the counter they fill, in the order they run; each binds the post codes once for each of its
// IN lists. postCodes must not be empty: an empty IN list is no statement.
QList<std::pair<int, BoundStatement>> pendingQueries(const QStringList& postCodes);

} // namespace pending
