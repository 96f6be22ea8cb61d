#include "PostgresChannel.h"

#include "ConnectionString.h"
#include "DatabaseMessages.h"
#include "Log.h"
#include "ProgramIdentity.h"

#include <QByteArray>
#include <cerrno>
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace platform {

namespace {

// The first server whose sessions can be told to watch for a client that has gone (client_connection_check_interval).
constexpr int kConnectionCheckSince = 140000;
// What holding a value costs beside its bytes, for the answer's bound.
constexpr qsizetype kValueCost = 32;

QSqlError statementFailure(PGconn* connection, const PGresult* result)
{
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection)).trimmed();
    QString state = result ? QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    const bool broken = PQstatus(connection) == CONNECTION_BAD;
    if (text.isEmpty())
        text = broken ? u"no connection to the server"_s : u"the server returned no result"_s;
    // libpq's own failures of the link carry no SQLSTATE: they get the one for a connection that broke.
    if (state.isEmpty() && broken)
        state = u"08006"_s;
    return QSqlError(u"无法执行语句"_s, text, broken ? QSqlError::ConnectionError : QSqlError::StatementError, state);
}

// The values of one statement as libpq takes them; they live as long as this object.
struct Values {
    explicit Values(const QVariantList& params)
    {
        encoded.reserve(params.size());
        for (const QVariant& param : params)
            encoded.push_back(postgres::encode(param));
        for (const postgres::EncodedValue& v : encoded) {
            types.push_back(v.type);
            data.push_back(v.null ? nullptr : v.data.constData());
            lengths.push_back(int(v.data.size()));
            formats.push_back(v.binary ? 1 : 0);
        }
    }
    int count() const { return int(encoded.size()); }

    std::vector<postgres::EncodedValue> encoded;
    std::vector<Oid> types;
    std::vector<const char*> data;
    std::vector<int> lengths;
    std::vector<int> formats;
};

} // namespace

PostgresChannel::PostgresChannel()
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
}

PostgresChannel::~PostgresChannel()
{
    close();
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

void PostgresChannel::interrupt()
{
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }
}

void PostgresChannel::clearInterrupt()
{
    char bytes[64];
    while (m_wake[0] >= 0 && ::read(m_wake[0], bytes, sizeof bytes) > 0) {
    }
}

std::optional<ConnectionFacts> PostgresChannel::facts() const
{
    if (!isOpen())
        return std::nullopt;
    ConnectionFacts facts;
    facts.serverVersion = QString::fromUtf8(PQparameterStatus(m_connection, "server_version"));
    facts.encrypted = PQsslInUse(m_connection) == 1;
    if (*facts.encrypted)
        facts.protocol = QString::fromUtf8(PQsslAttribute(m_connection, "protocol"));
    // The certificate is checked in the modes that check it, and then a connection that is open has passed.
    QByteArray mode = "prefer";
    if (PQconninfoOption* options = PQconninfo(m_connection)) {
        for (const PQconninfoOption* option = options; option->keyword; ++option) {
            if (qstrcmp(option->keyword, "sslmode") == 0 && option->val)
                mode = option->val;
        }
        PQconninfoFree(options);
    }
    facts.certificateChecked = *facts.encrypted && (mode == "verify-full" || mode == "verify-ca");
    return facts;
}

PostgresChannel::Wait PostgresChannel::waitFor(bool writing, Clock::time_point deadline) const
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Wait::TimedOut;
        pollfd watched[2] = {{PQsocket(m_connection), short(writing ? POLLOUT : POLLIN), 0}, {m_wake[0], POLLIN, 0}};
        const int rc = ::poll(watched, m_wake[0] >= 0 ? 2 : 1, int(qMin<qint64>(left.count(), 60'000)));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return Wait::Failed;
        if (rc == 0)
            continue;
        if (m_wake[0] >= 0 && (watched[1].revents & POLLIN))
            return Wait::Interrupted;
        if (watched[0].revents)
            return Wait::Ready;
    }
}

bool PostgresChannel::open(const ConnectionTarget& target, int loginTimeoutSeconds, QString* error)
{
    close();
    const QByteArray host = target.host.toUtf8();
    const QByteArray port = QByteArray::number(target.port);
    const QByteArray database = target.database.toUtf8();
    const QByteArray user = target.user.toUtf8();
    const QByteArray password = target.password.toUtf8();
    const QByteArray timeout = QByteArray::number(loginTimeoutSeconds);
    // Where the server lists its sessions: which program, and which version of it.
    const QByteArray application = programIdentity().toUtf8();
    std::vector<const char*> keys{
        "host", "port", "dbname", "user", "password", "connect_timeout", "application_name", "client_encoding"};
    std::vector<const char*> values{
        host.constData(),     port.constData(),    database.constData(),    user.constData(),
        password.constData(), timeout.constData(), application.constData(), "UTF8"};
    // The encryption asked for: "sslmode=…", "sslrootcert=…".
    QList<QByteArray> encryption;
    for (const QString& option : postgresEncryptionOptions(target)) {
        const qsizetype equals = option.indexOf(u'=');
        encryption << option.left(equals).toUtf8() << option.mid(equals + 1).toUtf8();
    }
    for (qsizetype i = 0; i + 1 < encryption.size(); i += 2) {
        keys.push_back(encryption.at(i).constData());
        values.push_back(encryption.at(i + 1).constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // Step by step, so that an interruption ends the attempt (libpq's connect_timeout holds for each address).
    m_connection = PQconnectStartParams(keys.data(), values.data(), 0);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(loginTimeoutSeconds + 1);
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (m_connection && PQstatus(m_connection) != CONNECTION_BAD && status != PGRES_POLLING_OK &&
           status != PGRES_POLLING_FAILED) {
        const Wait wait = waitFor(status == PGRES_POLLING_WRITING, deadline);
        if (wait == Wait::Interrupted || wait == Wait::TimedOut || wait == Wait::Failed) {
            *error =
                wait == Wait::Interrupted
                    ? kStatementCancelled
                    : serverFailure(target, postgresReason(u"timeout expired"_s, loginTimeoutSeconds, target.driver),
                                    u"timeout expired"_s);
            close();
            return false;
        }
        status = PQconnectPoll(m_connection);
    }
    if (!m_connection || PQstatus(m_connection) != CONNECTION_OK) {
        const QString driverText =
            m_connection ? QString::fromUtf8(PQerrorMessage(m_connection)).trimmed() : u"out of memory"_s;
        *error = serverFailure(target, postgresReason(driverText, loginTimeoutSeconds, target.driver), driverText);
        close();
        return false;
    }
    PQsetnonblocking(m_connection, 1);
    m_endedByServer = false;
    PQsetNoticeReceiver(m_connection, &PostgresChannel::noticeReceived, this);
    m_serverVersion = PQserverVersion(m_connection);
    return true;
}

void PostgresChannel::close()
{
    if (m_connection)
        PQfinish(m_connection);
    m_connection = nullptr;
}

bool PostgresChannel::isOpen() const
{
    return m_connection && PQstatus(m_connection) == CONNECTION_OK;
}

void PostgresChannel::noticeReceived(void* channel, const PGresult* notice)
{
    const QByteArray severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity == "FATAL" || severity == "PANIC")
        static_cast<PostgresChannel*>(channel)->m_endedByServer = true;
    // Not to standard error, where libpq would put it.
    qCInfo(lcDb).noquote() << "PostgreSQL says:" << QString::fromUtf8(PQresultErrorMessage(notice)).trimmed();
}

bool PostgresChannel::endedByServer()
{
    // An idle connection has nothing to read unless the server has said something of its own: that it ends the
    // session (an administrator ended it, the server shuts down), and then the connection's end. What it said is read
    // (a few times: through TLS a record at a time) until either shows or nothing more is there.
    for (int read = 0; read < 4; ++read) {
        pollfd socket{PQsocket(m_connection), POLLIN, 0};
        if (::poll(&socket, 1, 0) <= 0 || !(socket.revents & (POLLIN | POLLHUP | POLLERR)))
            return false;
        if (PQconsumeInput(m_connection)) {
            // Parsed: libpq hands what came unasked for to the notice receiver.
            PQisBusy(m_connection);
        }
        if (m_endedByServer || PQstatus(m_connection) != CONNECTION_OK) {
            close();
            return true;
        }
    }
    return false;
}

QSqlError PostgresChannel::brokenError(const QString& text) const
{
    return QSqlError(u"无法执行语句"_s, text, QSqlError::ConnectionError, u"08006"_s);
}

ChannelAnswer PostgresChannel::execute(const QString& sql, const QVariantList& params, std::chrono::seconds limit, Form)
{
    // In a transaction that a failed statement has ended, nothing but its end (a rollback, to a savepoint or all of
    // it) may be sent: the limit would be refused, and the rollback with it.
    const bool failedTransaction = isOpen() && PQtransactionStatus(m_connection) == PQTRANS_INERROR;
    ChannelAnswer result = run(sql, params, limit, !failedTransaction);
    // A statement that may not run inside a transaction (CREATE DATABASE, the tests' and benchmarks'): refused before
    // it ran, so sent once more on its own, under the client's deadline alone.
    if (result.error.nativeErrorCode() == u"25001"_s && result.error.databaseText().contains(u"pipeline"_s) &&
        isOpen() && PQtransactionStatus(m_connection) == PQTRANS_IDLE)
        result = run(sql, params, limit, false);
    return result;
}

bool PostgresChannel::transaction(TransactionStep step, std::chrono::seconds limit, QString* error)
{
    const QString statement = step == TransactionStep::Begin    ? u"BEGIN"_s
                              : step == TransactionStep::Commit ? u"COMMIT"_s
                                                                : u"ROLLBACK"_s;
    const ChannelAnswer answer = execute(statement, {}, limit);
    if (answer.error.isValid() && error)
        *error = sqlErrorText(answer.error);
    return !answer.error.isValid();
}

ChannelAnswer PostgresChannel::run(const QString& sql, const QVariantList& params, std::chrono::milliseconds limit,
                                   bool withLimit)
{
    ChannelAnswer result;
    // A session the server has ended meanwhile is found before the statement is sent into it: not sent, it may go
    // again on a new connection.
    if (!isOpen() || endedByServer()) {
        result.error = brokenError(u"no connection to the server"_s);
        return result;
    }
    // What libpq says of a failure to send or to read: the connection is of no further use.
    const auto failed = [this, &result] {
        result.error = statementFailure(m_connection, nullptr);
        close();
        return std::move(result);
    };
    const Clock::time_point deadline = Clock::now() + limit + kTimeLimitGrace;
    const Values values(params);
    const QByteArray text = postgres::numberedPlaceholders(sql).toUtf8();
    const QByteArray milliseconds = QByteArray::number(qint64(limit.count()));
    const char* limitValue[] = {milliseconds.constData()};
    // The limit lasts as long as the statement's transaction: its own, or the one a caller holds open.
    const char* limitStatement = m_serverVersion >= kConnectionCheckSince
                                     ? "SELECT set_config('statement_timeout', $1, true), "
                                       "set_config('client_connection_check_interval', '250', true)"
                                     : "SELECT set_config('statement_timeout', $1, true)";
    if (!PQenterPipelineMode(m_connection) ||
        (withLimit && !PQsendQueryParams(m_connection, limitStatement, 1, nullptr, limitValue, nullptr, nullptr, 0)) ||
        !PQsendQueryParams(m_connection, text.constData(), values.count(), values.types.data(), values.data.data(),
                           values.lengths.data(), values.formats.data(), 0))
        return failed();
    const int statement = withLimit ? 1 : 0; // the statement's place in the pipeline
    // Row by row: set for the query at the head of the pipeline, so for the statement once it is there.
    if (statement == 0)
        PQsetSingleRowMode(m_connection);
    if (!PQpipelineSync(m_connection))
        return failed();
    result.sent = true;

    const auto giveUp = [this, &result](Wait wait) {
        result.cut = wait == Wait::Interrupted || wait == Wait::TimedOut;
        result.pastLimit = wait == Wait::TimedOut;
        result.error = brokenError(wait == Wait::Interrupted ? u"the statement was interrupted"_s
                                   : wait == Wait::TimedOut  ? u"no answer from the server within the time limit"_s
                                                             : u"the connection to the server failed"_s);
        result.rows.reset();
        close();
        return std::move(result);
    };
    // Everything out, then the answers in: the limit's (one row), the statement's, the end of the pipeline.
    int flushed = 0;
    while ((flushed = PQflush(m_connection)) == 1) {
        if (const Wait wait = waitFor(true, deadline); wait != Wait::Ready)
            return giveUp(wait);
    }
    if (flushed < 0)
        return failed();
    int answered = 0; // queries whose answers have ended: the limit's, then the statement's
    qsizetype bytes = 0;
    auto rows = std::make_shared<RowSet>();
    bool tooLarge = false;
    for (;;) {
        while (PQisBusy(m_connection)) {
            if (const Wait wait = waitFor(false, deadline); wait != Wait::Ready)
                return giveUp(wait);
            if (!PQconsumeInput(m_connection))
                return failed();
        }
        PGresult* answer = PQgetResult(m_connection);
        if (!answer) { // the end of one query's answer
            // (It fails only on a connection that has broken, which the statement's answer then says.)
            if (++answered == statement)
                PQsetSingleRowMode(m_connection);
            continue;
        }
        const ExecStatusType status = PQresultStatus(answer);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(answer);
            break;
        }
        if (answered == statement && !result.error.isValid()) {
            if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
                const int columns = PQnfields(answer);
                if (rows->columns.isEmpty())
                    for (int c = 0; c < columns; ++c)
                        rows->columns << QString::fromUtf8(PQfname(answer, c));
                for (int r = 0; r < PQntuples(answer); ++r) {
                    QVariantList row;
                    row.reserve(columns);
                    for (int c = 0; c < columns; ++c) {
                        const int length = PQgetlength(answer, r, c);
                        bytes += length + kValueCost;
                        row << (PQgetisnull(answer, r, c)
                                    ? QVariant()
                                    : postgres::decode(PQftype(answer, c), PQgetvalue(answer, r, c), length));
                    }
                    rows->rows << std::move(row);
                }
                if (status == PGRES_TUPLES_OK)
                    result.rows = rows;
                else if (rows->rows.size() > kMaxAnswerRows || bytes > kMaxAnswerBytes)
                    tooLarge = true;
            } else if (status == PGRES_COMMAND_OK) {
                result.rowsAffected = QByteArray(PQcmdTuples(answer)).toInt();
            } else {
                result.error = statementFailure(m_connection, answer);
            }
        } else if (status == PGRES_FATAL_ERROR && !result.error.isValid()) {
            result.error = statementFailure(m_connection, answer); // the limit itself was refused
        }
        PQclear(answer);
        if (tooLarge) {
            // The rest is not read: the connection goes, and the server stops sending when it finds it gone.
            close();
            result.rows.reset();
            result.error = QSqlError(u"无法执行语句"_s, answerTooLargeMessage(), QSqlError::StatementError, u"54000"_s);
            return result;
        }
    }
    PQexitPipelineMode(m_connection);
    if (result.error.isValid())
        result.rows.reset();
    return result;
}

} // namespace platform
