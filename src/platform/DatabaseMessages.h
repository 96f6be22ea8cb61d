#pragma once

#include "ConnectionString.h"

#include <QSqlError>
#include <QString>

namespace platform {

// What the user is told of a statement or a connection that failed, and what the log is told of a connection.

// What a change that was sent when the connection broke tells the user, before the driver's words: it may have been
// made or not, and it is not sent again.
inline const QString kUnconfirmedWrite =
    QStringLiteral("与数据库服务器的连接中断了，无法确认这次更改是否已经保存。请查看重新读出的内容，再决定是否重做。");
inline const QString kNotConnectedAgain = QStringLiteral("（现在仍然无法连接数据库服务器。）");
// What a statement that was cancelled (StatementCancel) fails with.
inline const QString kStatementCancelled = QStringLiteral("语句已被取消。");
// What a statement fails with when there is no connection to send it on.
inline const QString kNotConnected = QStringLiteral("数据库连接未打开");

// What the user is told, before the driver's words, about a statement that ran past the limit.
QString statementTimeoutMessage(int seconds);
// What he is told, after kUnconfirmedWrite, about a change whose answer did not come within the limit: nothing that
// claims it had no effect.
QString unansweredMessage(int seconds);

// How long the new connection may take after a statement was given up for want of an answer, before a read is sent
// once more: a link that is still silent is not waited on for the whole login time-out.
inline constexpr int kReconnectAfterCutSeconds = 5;

// What the user is told when a statement fails: what could not be done ("登录", "保存昵称", …), what he can do about
// it, and the driver's own words as a detail line for the administrator. The failure goes to the log as well. A
// change that was sent and not answered (the error begins with kUnconfirmedWrite) is told only that: nothing says it
// failed or asks him to try again.
QString databaseErrorMessage(const QString& action, const QString& driverText);
// Whether a change's error says that it may have been made.
bool isUnconfirmedWrite(const QString& error);

// Whether a statement failed because the connection to the server is gone (the server restarted, the session was
// ended, the link dropped), rather than because of the statement.
bool isConnectionLost(const QSqlError& error);
// Whether the server or the driver gave a statement up at its time limit.
bool isPastTimeLimit(const QSqlError& error);

// A connection to a server that failed: "无法连接 … 数据库服务器 …（数据库 …）：" and the reason on the first line, the
// driver's words on the next.
QString serverFailure(const ConnectionTarget& target, const QString& reason, const QString& driverText);
// Why a connection to PostgreSQL failed, in Chinese, from libpq's or psqlODBC's words.
QString postgresReason(const QString& driverText, int timeoutSeconds, SqlDriver driver);
// Why a connection to SQL Server failed, in Chinese, from FreeTDS's words (after an encrypted connection that failed
// for no reason they give, the server is asked whether it would encrypt).
QString sqlServerReason(const ConnectionTarget& target, const QString& driverText, int timeoutSeconds);

// Where a connection goes, for the log: never with whom (the login and the password stay out of it), and how it is
// encrypted.
QString connectionForLog(const ConnectionTarget& target);

} // namespace platform
