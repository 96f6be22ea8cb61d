#include "Database.h"

#include "Log.h"
#include "PostgresChannel.h"
#include "QtSqlChannel.h"
#include "SqlScript.h"
#include "ThreadedChannel.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// What the server says of itself and of this session where the driver does not: its version, and whether the session
// is encrypted (SQL Server's encrypt_option, PostgreSQL's pg_stat_ssl: any login may read them for its own session).
const QString kSqliteFacts = u"SELECT sqlite_version() AS serverversion"_s;
const QString kSqlServerFacts = u"SELECT CAST(SERVERPROPERTY('ProductVersion') AS NVARCHAR(128)) AS serverversion, "
                                "CAST(CONNECTIONPROPERTY('encrypt_option') AS NVARCHAR(40)) AS encrypted"_s;
const QString kPostgresFacts = u"SELECT current_setting('server_version') AS serverversion, "
                               "(SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()) AS encrypted, "
                               "(SELECT version FROM pg_stat_ssl WHERE pid = pg_backend_pid()) AS protocol"_s;

// A truth value as the drivers give it: SQL Server's "TRUE", psqlODBC's "1", PostgreSQL's "t".
std::optional<bool> truthOf(const QString& text)
{
    const QString value = text.trimmed().toLower();
    if (value == u"true" || value == u"t" || value == u"1")
        return true;
    if (value == u"false" || value == u"f" || value == u"0")
        return false;
    return std::nullopt;
}

} // namespace

Database::Database(QString connectionName)
    : m_name(std::move(connectionName))
{
}

Database::~Database()
{
    closeConnection();
}

void Database::setStatementTimeout(int seconds)
{
    m_statementTimeoutSeconds = std::clamp(seconds, 1, kMaxStatementTimeoutSeconds);
}

bool Database::open(const QString& connectionString, const QString& programDir, QString* error)
{
    const ConnectionTarget target = resolveConnectionString(connectionString, programDir, m_statementTimeoutSeconds);
    QString failure;
    const bool opened = openTarget(target, &failure);
    m_connectionString = connectionString;
    m_programDir = programDir;
    m_where = connectionForLog(target);
    m_wanted = true;
    if (opened && target.encrypt && target.trustServerCertificate)
        qCWarning(lcDb).noquote() << "connected to" << m_where
                                  << "- as the settings ask (不验证证书, TrustServerCertificate): a machine in the "
                                     "middle could pose as the server";
    else if (opened)
        qCInfo(lcDb).noquote() << "connected to" << m_where;
    else
        qCWarning(lcDb).noquote() << "cannot connect to" << m_where << "-" << failure;
    if (error && !opened)
        *error = failure;
    return opened;
}

bool Database::openTarget(const ConnectionTarget& target, QString* error, std::optional<int> loginTimeoutSeconds)
{
    closeConnection();
    m_backend = target.backend;
    m_driver = target.driver;
    QString failure;
    if (isServer(target.backend)) {
        if (target.server.isEmpty())
            failure = u"连接字符串没有指定数据库服务器（Data Source）"_s;
        else if (!target.unusable.isEmpty())
            failure = serverFailure(target, target.unusable, {});
        else if (target.backend == SqlBackend::PostgreSql && target.host.isEmpty())
            failure = u"PostgreSQL 服务器的地址“%1”无效：应为 postgresql://主机[:端口]"_s.arg(target.server);
    }
    if (failure.isEmpty()) {
        m_channel.reset(); // the old connection goes before the new one comes
        auto make = [driver = target.driver, name = m_name, busyTimeoutMs = m_busyTimeoutMs] {
            std::unique_ptr<StatementChannel> channel;
            if (driver == SqlDriver::Postgres)
                channel = std::make_unique<PostgresChannel>();
            else
                channel = std::make_unique<QtSqlChannel>(name);
            channel->setBusyTimeout(busyTimeoutMs);
            return channel;
        };
        if (m_wait)
            m_channel = std::make_unique<ThreadedChannel>(std::move(make), m_wait);
        else
            m_channel = make();
        // A cancel (a count dropped at the log-out, say) ends the attempt too, where the driver lets it.
        const bool started = m_cancel->begin(m_channel.get());
        const bool opened =
            started &&
            m_channel->open(target, loginTimeoutSeconds.value_or(target.loginTimeoutSeconds(m_loginTimeoutSeconds)),
                            &failure);
        if (started)
            m_cancel->end();
        if (!started || (!opened && m_cancel->cancelled()))
            failure = kStatementCancelled;
        else if (opened && m_hook && !m_hook->opened(*this, &failure))
            m_channel->close();
        else if (opened)
            return true;
    }
    if (error)
        *error = failure;
    return false;
}

void Database::setBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = qMax(0, milliseconds);
    if (m_channel)
        m_channel->setBusyTimeout(m_busyTimeoutMs);
}

void Database::close()
{
    m_wanted = false;
    closeConnection();
}

void Database::closeConnection()
{
    if (!m_channel || !m_channel->isOpen())
        return;
    if (m_hook)
        m_hook->closing(*this);
    m_channel->close();
}

bool Database::reopen(std::optional<int> loginTimeoutSeconds, QString* error) const
{
    if (!m_wanted || m_connectionString.isEmpty() || m_cancel->cancelled()) {
        if (error)
            *error = m_cancel->cancelled() ? kStatementCancelled : kNotConnected;
        return false;
    }
    // The object stays what it was to its users (the same connection string, observer and mode): only its link to
    // the server is made anew.
    auto* self = const_cast<Database*>(this);
    QString failure;
    const bool opened =
        self->openTarget(resolveConnectionString(m_connectionString, m_programDir, m_statementTimeoutSeconds), &failure,
                         loginTimeoutSeconds);
    if (opened)
        qCInfo(lcDb).noquote() << "connection to" << m_where << "lost: connected again";
    else
        qCWarning(lcDb).noquote() << "connection to" << m_where << "lost, and cannot connect again -" << failure;
    if (error)
        *error = failure;
    return opened;
}

void Database::setCancel(std::shared_ptr<StatementCancel> cancel)
{
    m_cancel = cancel ? std::move(cancel) : std::make_shared<StatementCancel>();
}

void Database::setStatementWait(std::shared_ptr<StatementWait> wait)
{
    m_wait = std::move(wait);
}

void Database::setStatementObserver(StatementObserver observer)
{
    m_observer = observer ? std::make_shared<const StatementObserver>(std::move(observer)) : nullptr;
}

void Database::notify(const QString& sql, const QString& error, StatementKind kind) const
{
    if (m_observer)
        (*m_observer)(StatementEvent{sql, error, false, kind});
}

void Database::setTransactionHook(std::shared_ptr<TransactionHook> hook)
{
    m_hook = std::move(hook);
}

bool Database::writeAllowed(QString* error)
{
    if (!m_hook || !isOpen())
        return true; // without a connection the statement fails by itself
    return m_hook->beforeWrite(*this, error);
}

bool Database::isOpen() const
{
    return m_channel && m_channel->isOpen();
}

ChannelAnswer Database::sendOnce(const QString& sql, const QVariantList& params, StatementChannel::Form form) const
{
    ChannelAnswer answer;
    if (!isOpen()) {
        answer.error = QSqlError(QString(), kNotConnected, QSqlError::ConnectionError);
        return answer;
    }
    if (m_hook)
        m_hook->beforeStatement(*this);
    if (!m_cancel->begin(m_channel.get())) {
        answer.cut = true;
        answer.error = QSqlError(QString(), kStatementCancelled, QSqlError::StatementError);
    } else {
        answer = m_channel->execute(sql, params, limit(), form);
        m_cancel->end();
        answer.cut = answer.cut || (answer.error.isValid() && m_cancel->cancelled());
    }
    // A statement given up on a server (PostgreSQL's) takes the connection with it.
    if (m_hook)
        m_hook->afterStatement(*this, answer.cut && answer.sent && !isOpen() ? StatementEnd::ConnectionCut
                                      : !answer.error.isValid()              ? StatementEnd::Succeeded
                                                                             : StatementEnd::Failed);
    return answer;
}

ChannelAnswer Database::send(const QString& sql, const QVariantList& params, Repeat repeat, QString* error,
                             StatementChannel::Form form) const
{
    if (m_cancel->cancelled()) {
        *error = kStatementCancelled;
        ChannelAnswer refused;
        refused.cut = true;
        return refused;
    }
    // A connection lost before this statement (by an earlier one that could not open it again) is tried again first,
    // once: what keeps it from opening is what the user is told.
    QString notOpened;
    if (isServer(m_backend) && m_wanted && !isOpen() && !reopen({}, &notOpened)) {
        *error = notOpened;
        return ChannelAnswer();
    }
    for (int attempt = 0;; ++attempt) {
        ChannelAnswer answer = sendOnce(sql, params, form);
        if (!answer.error.isValid()) {
            error->clear();
            return answer;
        }
        *error = sqlErrorText(answer.error);
        if (answer.cut) {
            // Given up: no answer came within the limit (the link or the server went silent), or it was cancelled.
            if (answer.pastLimit || m_driver == SqlDriver::Postgres)
                const_cast<Database*>(this)->closeConnection();
            // A read is sent once more if a new connection opens at once; a silent link keeps it from opening within
            // a few seconds, and the user is told no later than that. The next action tries again.
            if (answer.pastLimit && repeat == Repeat::Read && attempt == 0 && isServer(m_backend) && m_wanted &&
                !(m_hook && m_hook->leaveLostConnection()) && reopen(kReconnectAfterCutSeconds))
                continue;
            // A change that went out may have been made: only that is said, nothing that claims it had no effect.
            if (repeat == Repeat::Write && answer.sent && isServer(m_backend)) {
                *error = kUnconfirmedWrite + u'\n' +
                         (answer.pastLimit ? unansweredMessage(m_statementTimeoutSeconds) : kStatementCancelled) +
                         u'\n' + *error;
                return answer;
            }
            const QString reason =
                answer.pastLimit ? statementTimeoutMessage(m_statementTimeoutSeconds) : kStatementCancelled;
            *error = error->startsWith(reason) ? *error : reason + u'\n' + *error;
            return answer;
        }
        if (answer.sent && isPastTimeLimit(answer.error))
            *error = statementTimeoutMessage(m_statementTimeoutSeconds) + u'\n' + *error;
        const bool lost = isServer(m_backend) && m_wanted && (!isOpen() || isConnectionLost(answer.error));
        if (!lost || (m_hook && m_hook->leaveLostConnection()))
            return answer;
        qCWarning(lcDb).noquote() << "the connection to" << m_where << "is gone -" << *error;
        answer.query = QSqlQuery(); // nothing may hold on to the connection that is replaced
        const bool again = reopen({}, &notOpened);
        if (!again && !answer.sent)
            *error = notOpened; // why it cannot be sent, rather than that there is no connection
        // What the server never got may be sent again, and a read may be repeated; a change that was sent may have
        // been made or not: it is not sent twice.
        if (again && attempt == 0 && (!answer.sent || repeat == Repeat::Read))
            continue;
        if (answer.sent && repeat == Repeat::Write)
            *error = kUnconfirmedWrite + (again ? QString() : kNotConnectedAgain) + u"\n"_s + *error;
        return answer;
    }
}

DbReader Database::readerOf(ChannelAnswer answer, const QString& error, const QString& sql) const
{
    if (answer.rows || m_driver == SqlDriver::Postgres)
        return DbReader(answer.rows ? std::move(answer.rows) : std::make_shared<const RowSet>(), error, m_backend);
    // With an observer, an error while the rows are read is told to it.
    if (m_observer && !sql.isNull())
        return DbReader(std::move(answer.query), error, m_backend, m_observer, sql);
    return DbReader(std::move(answer.query), error, m_backend);
}

DbReader Database::read(const QString& sql, const QVariantList& params) const
{
    return observedRead(sql, params, StatementKind::Read);
}

DbReader Database::observedRead(const QString& sql, const QVariantList& params, StatementKind kind) const
{
    QString error;
    ChannelAnswer answer = send(sql, params, kind == StatementKind::Insert ? Repeat::Write : Repeat::Read, &error);
    notify(sql, error, kind);
    return readerOf(std::move(answer), error, sql);
}

ChannelAnswer Database::sendUnobserved(const QString& sql, const QVariantList& params, StatementChannel::Form form,
                                       QString* error) const
{
    if (!isOpen()) {
        *error = kNotConnected;
        return ChannelAnswer();
    }
    ChannelAnswer answer = m_channel->execute(sql, params, limit(), form);
    *error = sqlErrorText(answer.error);
    return answer;
}

DbReader Database::readUnobserved(const QString& sql, const QVariantList& params, QString* error) const
{
    ChannelAnswer answer = sendUnobserved(sql, params, StatementChannel::Form::Bound, error);
    return readerOf(std::move(answer), *error);
}

bool Database::executeUnobserved(const QString& sql, QString* error) const
{
    QString failure;
    sendUnobserved(sql, {}, StatementChannel::Form::AsItStands, &failure);
    if (error)
        *error = failure;
    return failure.isEmpty();
}

bool Database::execute(const QString& sql, const QVariantList& params, QString* error, int* rowsAffected)
{
    QString failure;
    int affected = 0;
    if (writeAllowed(&failure))
        affected = send(sql, params, Repeat::Write, &failure).rowsAffected;
    notify(sql, failure, StatementKind::Execute);
    if (rowsAffected)
        *rowsAffected = failure.isEmpty() ? affected : 0;
    if (error)
        *error = failure;
    return failure.isEmpty();
}

std::optional<qint64> Database::insert(const QString& sql, const QVariantList& params, QString* error)
{
    QString failure;
    if (!writeAllowed(&failure)) {
        notify(sql, failure, StatementKind::Insert);
    } else if (isServer(m_backend)) {
        // The new ID is read with the INSERT itself: in its scope on SQL Server, from the row on PostgreSQL.
        DbReader rows = observedRead(dialect().insertReturningId(sql), params, StatementKind::Insert);
        if (rows.next()) {
            if (const auto id = rows.integer(u"ID"_s))
                return id;
        }
        failure = rows.ok() ? u"数据库没有返回新记录的 ID"_s : rows.error();
    } else {
        const ChannelAnswer answer = send(sql, params, Repeat::Write, &failure);
        bool ok = false;
        const qint64 id = answer.newId.toLongLong(&ok);
        if (failure.isEmpty() && !ok)
            failure = u"数据库没有返回新记录的 ID"_s;
        notify(sql, failure, StatementKind::Insert);
        if (failure.isEmpty())
            return id;
    }
    if (error)
        *error = failure;
    return std::nullopt;
}

bool Database::transactionStep(TransactionStep step, QString* error)
{
    if (!isOpen()) {
        if (error)
            *error = kNotConnected;
        return false;
    }
    return m_channel->transaction(step, limit(), error);
}

bool Database::beginTransaction(QString* error)
{
    return transactionStep(TransactionStep::Begin, error);
}

bool Database::rollbackTransaction(QString* error)
{
    return transactionStep(TransactionStep::Rollback, error);
}

std::optional<ConnectionFacts> Database::connectionFacts(QString* error) const
{
    if (!isOpen()) {
        if (error)
            *error = kNotConnected;
        return std::nullopt;
    }
    if (std::optional<ConnectionFacts> facts = m_channel->facts())
        return facts;
    ConnectionFacts facts;
    const QString sql = m_backend == SqlBackend::Sqlite      ? kSqliteFacts
                        : m_backend == SqlBackend::SqlServer ? kSqlServerFacts
                                                             : kPostgresFacts;
    DbReader row = read(sql);
    if (!row.next()) {
        if (error)
            *error = row.ok() ? u"数据库没有回答"_s : row.error();
        return std::nullopt;
    }
    facts.serverVersion = row.text(u"serverversion"_s);
    if (m_backend == SqlBackend::Sqlite)
        return facts; // a file on this machine: nothing crosses a network
    facts.encrypted = truthOf(row.text(u"encrypted"_s));
    if (m_backend == SqlBackend::PostgreSql)
        facts.protocol = row.text(u"protocol"_s);
    // The driver checks the certificate when the connection string asks it to (FreeTDS's section with its "ca file",
    // psqlODBC's verify-full) and refuses one that fails: a connection that is open has passed.
    const ConnectionTarget target =
        resolveConnectionString(m_connectionString, m_programDir, m_statementTimeoutSeconds);
    if (facts.encrypted)
        facts.certificateChecked = *facts.encrypted && target.encrypt && !target.trustServerCertificate;
    return facts;
}

bool Database::executeScript(const QString& script, QString* error)
{
    // A hook's transaction (keep-nothing mode's, which is rolled back later) holds the script instead.
    const bool ownTransaction = !(m_hook && m_hook->scriptsInsideTransaction());
    if (ownTransaction && !beginTransaction(error))
        return false;
    for (const QString& statement : splitSqlScript(script)) {
        QString failure;
        if (writeAllowed(&failure)) {
            const ChannelAnswer answer = sendOnce(statement, {}, StatementChannel::Form::AsItStands);
            if (answer.error.isValid())
                failure = sqlErrorText(answer.error);
        }
        notify(statement, failure, StatementKind::Script);
        if (!failure.isEmpty()) {
            if (error)
                *error = failure + u"\n"_s + statement.left(200);
            if (ownTransaction && isOpen())
                rollbackTransaction();
            return false;
        }
    }
    return !ownTransaction || transactionStep(TransactionStep::Commit, error);
}

} // namespace platform
