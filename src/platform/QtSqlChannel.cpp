#include "QtSqlChannel.h"

#include "ConnectionString.h"
#include "DatabaseMessages.h"
#include "FreeTdsConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlResult>
#include <QUrl>
#include <dlfcn.h>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// A function of a library that Qt's driver has loaded (the very one it calls); null when none is loaded.
template <typename Function>
Function loadedFunction(const char* library, const char* name)
{
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    return handle ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

// SQLCancel of the ODBC driver manager (unixODBC), and sqlite3_interrupt of SQLite.
using SqlCancelFunction = short (*)(void*);
SqlCancelFunction odbcCancel()
{
    static const auto function = loadedFunction<SqlCancelFunction>("libodbc.so.2", "SQLCancel");
    return function;
}

using SqliteInterruptFunction = void (*)(void*);
SqliteInterruptFunction sqliteInterrupt()
{
    static const auto function = loadedFunction<SqliteInterruptFunction>("libsqlite3.so.0", "sqlite3_interrupt");
    return function;
}

using SqliteBusyHandlerFunction = int (*)(void*, int (*)(void*, int), void*);
SqliteBusyHandlerFunction sqliteBusyHandler()
{
    static const auto function = loadedFunction<SqliteBusyHandlerFunction>("libsqlite3.so.0", "sqlite3_busy_handler");
    return function;
}

// The handle a QVariant from Qt's drivers holds, when it is of the type named.
void* handleOf(const QVariant& handle, std::initializer_list<const char*> typeNames)
{
    if (!handle.isValid())
        return nullptr;
    for (const char* name : typeNames)
        if (qstrcmp(handle.typeName(), name) == 0)
            return *static_cast<void* const*>(handle.data());
    return nullptr;
}

std::optional<std::pair<quint64, quint64>> fileIdentity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::make_pair(quint64(info.st_dev), quint64(info.st_ino));
}

QVariant boundValue(const QVariant& value, SqlBackend backend)
{
    // SQL Server takes date-times as typed ODBC timestamps; the embedded database keeps them as sortable text.
    if (backend == SqlBackend::Sqlite && value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(QLatin1StringView(kSqliteDateTimeFormat));
    if (backend == SqlBackend::Sqlite && value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay().toString(QLatin1StringView(kSqliteDateTimeFormat));
    return value;
}

} // namespace

QtSqlChannel::QtSqlChannel(QString connectionName)
    : m_name(std::move(connectionName))
{
}

QtSqlChannel::~QtSqlChannel()
{
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool QtSqlChannel::open(const ConnectionTarget& target, int loginTimeoutSeconds, QString* error)
{
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
    m_backend = target.backend;
    m_sqliteFile.clear();
    QSqlDatabase db;
    if (target.backend == SqlBackend::Sqlite) {
        // SQLite would quietly create an empty database in place of a missing file.
        if (!QFileInfo(target.sqliteFile).isFile()) {
            *error = u"数据库文件不存在："_s + QDir::toNativeSeparators(target.sqliteFile);
            return false;
        }
        db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        // Read and write, never create: a file removed between the look above and the opening stays missing
        // instead of coming back empty (SQLite's "mode=rw").
        db.setDatabaseName(QUrl::fromLocalFile(target.sqliteFile).toString(QUrl::FullyEncoded) + u"?mode=rw"_s);
        db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(m_busyTimeoutMs));
    } else {
        // FreeTDS checks the certificate of an encrypted connection only through a section of its configuration.
        QString why;
        if (target.freeTdsSection && !publishFreeTdsSection(*target.freeTdsSection, &why)) {
            *error = serverFailure(target, why, {});
            return false;
        }
        db = QSqlDatabase::addDatabase(u"QODBC"_s, m_name);
        db.setDatabaseName(target.odbcConnection);
        // Without a login time-out a silent server keeps the connect waiting for ever.
        db.setConnectOptions(u"SQL_ATTR_LOGIN_TIMEOUT=%1"_s.arg(loginTimeoutSeconds));
    }
    if (!db.isValid()) {
        *error = (target.driver == SqlDriver::Odbc ? u"缺少 Qt 的 ODBC 数据库驱动（请安装 libqt6sql6-odbc）："_s
                                                   : u"缺少数据库驱动："_s) +
                 sqlErrorText(db.lastError());
        return false;
    }
    if (!db.open()) {
        const QString driverText = sqlErrorText(db.lastError());
        switch (target.backend) {
        case SqlBackend::SqlServer:
            *error = serverFailure(target, sqlServerReason(target, driverText, loginTimeoutSeconds), driverText);
            break;
        case SqlBackend::PostgreSql:
            *error = serverFailure(target, postgresReason(driverText, loginTimeoutSeconds, target.driver), driverText);
            break;
        case SqlBackend::Sqlite:
            *error = driverText;
            break;
        }
        return false;
    }
    if (target.backend == SqlBackend::Sqlite) {
        if (const auto identity = fileIdentity(target.sqliteFile)) {
            m_sqliteFile = target.sqliteFile;
            m_sqliteIdentity = *identity;
        }
        // SQLite's own wait for a lock sleeps through an interruption: this one looks at it every few milliseconds.
        const auto busyHandler = sqliteBusyHandler();
        if (void* handle = db.driver() ? handleOf(db.driver()->handle(), {"sqlite3*"}) : nullptr; busyHandler && handle)
            busyHandler(handle, &QtSqlChannel::waitWhileBusy, this);
    }
    return true;
}

void QtSqlChannel::close()
{
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
}

bool QtSqlChannel::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

void QtSqlChannel::setBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = qMax(0, milliseconds);
}

int QtSqlChannel::waitWhileBusy(void* channel, int count)
{
    auto* self = static_cast<QtSqlChannel*>(channel);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        self->m_busySince = now;
    {
        std::lock_guard lock(self->m_mutex);
        if (self->m_interrupted)
            return 0;
    }
    if (now - self->m_busySince >= std::chrono::milliseconds(self->m_busyTimeoutMs))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

QString QtSqlChannel::fileReplaced() const
{
    if (m_sqliteFile.isEmpty() || fileIdentity(m_sqliteFile) == m_sqliteIdentity)
        return {};
    return u"数据库文件已被删除、移走或替换："_s + QDir::toNativeSeparators(m_sqliteFile);
}

ChannelAnswer QtSqlChannel::execute(const QString& sql, const QVariantList& params, std::chrono::seconds, Form form)
{
    ChannelAnswer answer;
    const auto refuse = [&answer](const QString& text) {
        answer.error = QSqlError(QString(), text, QSqlError::ConnectionError);
        return std::move(answer);
    };
    if (const QString why = fileReplaced(); !why.isEmpty())
        return refuse(why);
    if (!isOpen())
        return refuse(kNotConnected);
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    query.setForwardOnly(true);
    if (form == Form::Bound) {
        if (!query.prepare(sql)) {
            answer.error = query.lastError(); // not sent: the drivers prepare on this machine
            return answer;
        }
        for (const QVariant& param : params)
            query.addBindValue(boundValue(param, m_backend));
    }
    if (!beginRunning(query)) {
        answer.cut = true;
        answer.error = QSqlError(QString(), kStatementCancelled, QSqlError::StatementError);
        return answer;
    }
    answer.sent = true;
    const bool ok = form == Form::Bound ? query.exec() : query.exec(sql);
    endRunning();
    {
        std::lock_guard lock(m_mutex);
        answer.cut = m_interrupted;
    }
    if (!ok) {
        answer.error = query.lastError();
        return answer;
    }
    answer.rowsAffected = query.isActive() ? query.numRowsAffected() : 0;
    if (m_backend == SqlBackend::Sqlite && !query.isSelect())
        answer.newId = query.lastInsertId();
    answer.query = std::move(query);
    return answer;
}

bool QtSqlChannel::transaction(TransactionStep step, std::chrono::seconds, QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    const bool done = step == TransactionStep::Begin    ? db.transaction()
                      : step == TransactionStep::Commit ? db.commit()
                                                        : db.rollback();
    if (!done && error)
        *error = sqlErrorText(db.lastError());
    return done;
}

bool QtSqlChannel::beginRunning(QSqlQuery& query)
{
    std::lock_guard lock(m_mutex);
    if (m_interrupted)
        return false;
    if (m_backend == SqlBackend::Sqlite) {
        // The connection itself: SQLite interrupts whatever runs on it.
        m_sqlite = query.driver() ? handleOf(query.driver()->handle(), {"sqlite3*"}) : nullptr;
    } else if (query.result()) {
        // The ODBC statement handle exists once the statement is prepared; one run as it stands has none yet and
        // cannot be cancelled from another thread. SQLHANDLE is void*, which is how Qt names it.
        m_odbcStatement = handleOf(query.result()->handle(), {"void*", "SQLHANDLE"});
    }
    return true;
}

void QtSqlChannel::endRunning()
{
    std::lock_guard lock(m_mutex);
    m_odbcStatement = nullptr;
    m_sqlite = nullptr;
}

void QtSqlChannel::interrupt()
{
    std::lock_guard lock(m_mutex);
    m_interrupted = true;
    if (m_odbcStatement) {
        if (const auto function = odbcCancel())
            function(m_odbcStatement);
    } else if (m_sqlite) {
        if (const auto function = sqliteInterrupt())
            function(m_sqlite);
    }
}

void QtSqlChannel::clearInterrupt()
{
    std::lock_guard lock(m_mutex);
    m_interrupted = false;
}

} // namespace platform
