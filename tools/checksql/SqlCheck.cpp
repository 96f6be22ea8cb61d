/*
 * Drives the launcher's own login, version check, delegation, personal, catalogue and pending-work
 * functions with sample values against one open connection, and turns the database's statement
 * events into a CheckReport. runCheck opens a uniquely named connection, points its statement
 * observer at a Recorder and hands both to a Run. Run calls Recorder::use before each launcher
 * call, so every event is credited to the subsystem and operation named last, and it pauses the
 * Recorder around the check's own queries. The order is fixed: sample employee, plain reads, a
 * fingerprint, the writes in keep-nothing mode, a second fingerprint, then the reads that need the
 * login's posts. formatReport prints the result grouped by subsystem.
 */
#include "SqlCheck.h"

#include "KeepNothing.h"
#include "codec/PasswordRules.h"
#include "delegation/Delegation.h"
#include "login/Login.h"
#include "login/PasswordCheck.h"
#include "modules/Catalogue.h"
#include "pending/PendingWork.h"
#include "personal/Personal.h"
#include "platform/ConnectionString.h"
#include "platform/Database.h"
#include "platform/MessageBox.h"
#include "update/VersionCheck.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QUuid>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace sqlcheck {

namespace {

// The check runs statements, not dialogs: what a statement would show the user is not shown.
class SilentMessages : public platform::MessageBox {
public:
    // Yes/no questions get No and all others get Ok, so the operation takes its declining path
    // without waiting for a user.
    Answer show(const QString&, Buttons buttons, Icon, const QString&) override { return buttons == YesNo ? No : Ok; }
};

// Sample values. The new password passes the launcher's rules (digits, both cases, 6 characters or more); the old
// one is only compared in memory.
const QString kSampleOldPassword = u"ClmisOld2025"_s;
// Used as the new password, for the login after the change and for the login each fingerprint
// tries; comparing that login's result before and after shows whether the password change
// survived.
const QString kSamplePassword = u"ClmisCheck2026"_s;
// One of the three purposes the fingerprint reads back, so the card written under it is covered by
// the before-and-after comparison.
const QString kSampleCardPurpose = u"工资"_s;
// Stands in for a code the sample data does not provide, so that the statement still runs (and finds nothing).
const QString kPlaceholderCode = u"CLMIS-CHECK"_s;
// The code paired with a display text made of the code and a suffix, used wherever a department or
// post is needed but the sample data has none.
const delegation::CodedItem kPlaceholder{kPlaceholderCode, kPlaceholderCode + u" 核对"_s};

// The first member of staff who holds a current post and has not left: the one the login, the pending work and
// the delegations have rows for. The check's own statement, not one of the launcher's; it is not recorded.
const QString kSampleEmployeeQuery =
    u"SELECT 岗位员工new.员工代号 AS 工号 FROM 岗位员工new"
    " INNER JOIN 员工档案 ON 员工档案.工号 = 岗位员工new.员工代号"
    " WHERE 岗位员工new.离岗日期 IS NULL AND 员工档案.离职日期 IS NULL ORDER BY 岗位员工new.员工代号"_s;

// head() cuts the simplified statement to this many characters and adds an ellipsis, giving one
// short line per statement in the report.
constexpr int kHeadLength = 110;

// Collects the observer's events into distinct statements per subsystem.
class Recorder {
public:
    // Also resumes recording, so a call that follows pause() is recorded again only after the next
    // use().
    void use(Subsystem subsystem, const QString& operation)
    {
        m_subsystem = subsystem;
        m_operation = operation;
        m_paused = false;
    }
    void pause() { m_paused = true; }
    void setInTransaction(bool on) { m_inTransaction = on; }

    // One entry per subsystem and statement text, credited to the first operation that sent it;
    // later events only add runs, the rolled-back flag or a first error.
    void record(const platform::StatementEvent& event)
    {
        if (m_paused)
            return;
        // The unit separator keeps the subsystem number apart from the statement text, so the same
        // text sent by two subsystems makes two entries.
        const QString key = QString::number(int(m_subsystem)) + QChar(0x1f) + event.sql;
        auto it = m_index.constFind(key);
        if (it == m_index.constEnd()) {
            CheckedStatement statement;
            statement.subsystem = m_subsystem;
            statement.operation = m_operation;
            statement.sql = event.sql;
            statement.kind = event.kind;
            m_statements << statement;
            it = m_index.insert(key, m_statements.size() - 1);
        }
        CheckedStatement& statement = m_statements[*it];
        // An event raised while reading rows is not a new run, but it can still carry the
        // statement's error.
        if (!event.whileReading)
            ++statement.runs;
        // Only statements sent between setInTransaction(true) and setInTransaction(false) that are
        // not plain reads are marked as rolled back.
        if (event.kind != platform::StatementKind::Read && m_inTransaction)
            statement.rolledBack = true;
        // Only the first error is kept; one found while fetching rows gets a prefix saying so.
        if (!event.ok() && statement.error.isEmpty())
            statement.error = event.whileReading ? u"读取结果时出错："_s + event.error : event.error;
    }

    // Builds the same key as record(), so postReads can tell which pending statements 刷新 already
    // sent under the Pending subsystem.
    bool sent(Subsystem subsystem, const QString& sql) const
    {
        return m_index.contains(QString::number(int(subsystem)) + QChar(0x1f) + sql);
    }

    QList<CheckedStatement> statements() const
    {
        QList<CheckedStatement> sorted = m_statements;
        // The stable sort orders by the enum's order and keeps first-sent order inside each
        // subsystem: a Delegation statement recorded before a Login one still ends up after it.
        std::stable_sort(sorted.begin(), sorted.end(), [](const CheckedStatement& a, const CheckedStatement& b) {
            return int(a.subsystem) < int(b.subsystem);
        });
        return sorted;
    }

private:
    Subsystem m_subsystem = Subsystem::Login;
    QString m_operation;
    // Starts paused, so nothing is recorded before the first use().
    bool m_paused = true;
    bool m_inTransaction = false;
    QList<CheckedStatement> m_statements;
    QHash<QString, qsizetype> m_index;
};

// What the writes touch, read back through the launcher's own functions: equal before and after the check when
// nothing was kept.
struct Fingerprint {
    QString nickname;
    QStringList cards;
    QStringList delegations;
    login::LoginResult sampleLogin = login::LoginResult::NoMatch;
    bool complete = true;

    // Names each area that differs, in a fixed order: nickname, cards, delegations, password.
    QStringList differences(const Fingerprint& after) const
    {
        QStringList changed;
        if (nickname != after.nickname)
            changed << u"昵称"_s;
        if (cards != after.cards)
            changed << u"银行卡"_s;
        if (delegations != after.delegations)
            changed << u"权限委托"_s;
        if (sampleLogin != after.sampleLogin)
            changed << u"密码"_s;
        return changed;
    }
};

// The resolved target gives the heading: the file for SQLite, server and database otherwise, plus
// the login timeout and, except for the native Postgres driver, the ODBC driver name.
QString describe(const platform::ConnectionTarget& target)
{
    if (target.backend == platform::SqlBackend::Sqlite)
        return u"嵌入式数据库 "_s + QDir::toNativeSeparators(target.sqliteFile);
    const bool postgres = target.backend == platform::SqlBackend::PostgreSql;
    QString text = (postgres ? u"PostgreSQL "_s : u"SQL Server "_s) + target.server;
    if (!target.database.isEmpty())
        text += u"，数据库 "_s + target.database;
    if (target.driver == platform::SqlDriver::Postgres)
        return text + u"（登录时限 %1 秒）"_s.arg(target.loginTimeoutSeconds());
    const QString driver = postgres ? platform::postgresOdbcDriverName() : platform::odbcDriverName();
    return text + u"（ODBC 驱动 %1，登录时限 %2 秒）"_s.arg(driver).arg(target.loginTimeoutSeconds());
}

// Keeps the first occurrence of each item in its original order; contains() makes it quadratic, so
// it is meant for short lists.
template <typename T>
QList<T> unique(const QList<T>& list)
{
    QList<T> result;
    for (const T& item : list) {
        if (!result.contains(item))
            result << item;
    }
    return result;
}

// One run of the check against an open database.
class Run {
public:
    Run(platform::Database& db, Recorder& recorder, const CheckOptions& options, CheckReport& report)
        : m_db(db)
        , m_recorder(recorder)
        , m_options(options)
        , m_report(report)
    {
    }

    // writes() must come before postReads(), because the login inside it fills m_loginPosts, and
    // the two fingerprints bracket writes() so that only its effects are compared.
    void all()
    {
        chooseEmployee();
        reads();
        const Fingerprint before = fingerprint();
        writes();
        const Fingerprint after = fingerprint();
        postReads();
        if (before.complete && after.complete) {
            const QStringList changed = before.differences(after);
            if (!changed.isEmpty())
                m_report.problems << u"检查之后这些数据与检查之前不同（也可能是别人同时改了它们）："_s +
                                         changed.join(u"、"_s);
        } else {
            m_report.notes << u"没能读回样本员工的数据，无法核对回滚之后数据是否与之前相同"_s;
        }
        nameStatements();
    }

private:
    // An explicit --employee wins; otherwise the sample query runs while paused, so it never
    // appears among the checked statements.
    void chooseEmployee()
    {
        m_employee = m_options.employee.trimmed();
        if (m_employee.isEmpty()) {
            m_recorder.pause();
            platform::DbReader rows = m_db.read(kSampleEmployeeQuery);
            if (rows.next()) {
                m_employee = rows.text(u"工号"_s);
                m_report.notes << u"样本员工 %1 是第一个在岗的员工（用 --employee 可以另选）"_s.arg(m_employee);
            } else {
                m_employee = kPlaceholderCode;
                // rows.ok() tells an empty result apart from a failed query, and each case gets
                // its own note.
                m_report.notes << (rows.ok()
                                       ? u"数据库里没有在岗的员工：用占位工号 %1 运行，语句能执行，但查不到数据"_s.arg(
                                             kPlaceholderCode)
                                       : u"无法选出样本员工（%1）：用占位工号 %2 运行"_s.arg(rows.error(),
                                                                                             kPlaceholderCode));
            }
        }
        m_report.employee = m_employee;
        // A nickname nobody has yet, short enough for any nickname column.
        m_nickname = u"核对"_s + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000);
    }

    // The values these calls return are mostly discarded; what counts is the statements they send,
    // each credited to the operation passed to use() just before it.
    void reads()
    {
        m_recorder.use(Subsystem::Login, u"login::是否启动加密口令"_s);
        // Without an answer the encryption setting falls back to false, and the writes and
        // fingerprints then use the plain password form.
        m_encryption = login::是否启动加密口令(m_db).value_or(false);

        const update::VersionCheck versions(m_db, m_options.programDir);
        m_recorder.use(Subsystem::VersionCheck, u"update::VersionCheck::有更新"_s);
        QString launcherUpdate;
        versions.有更新(&launcherUpdate);
        m_recorder.use(Subsystem::VersionCheck, u"update::VersionCheck::新版本查询"_s);
        update::ReleaseInfo release;
        versions.新版本查询(update::kLauncherFileName, &release);
        m_recorder.use(Subsystem::VersionCheck, u"update::VersionCheck::releases"_s);
        versions.releases();

        // What clmis --support-report asks of the connection where the driver does not tell it (libpq does, and
        // sends nothing).
        m_recorder.use(Subsystem::SupportReport, u"platform::Database::connectionFacts"_s);
        m_db.connectionFacts();

        // The sample's departments and posts, as the delegation panel lists them.
        m_recorder.use(Subsystem::Delegation, u"delegation::loadDepartments"_s);
        const QList<delegation::DepartmentEntry> departments =
            delegation::loadDepartments(m_db).value_or(QList<delegation::DepartmentEntry>{});
        m_recorder.use(Subsystem::Delegation, u"delegation::myDepartments"_s);
        m_myDepartments = unique(delegation::myDepartments(m_db, m_employee).value_or(QList<delegation::CodedItem>{}));
        m_recorder.use(Subsystem::Delegation, u"delegation::myPosts"_s);
        const QList<delegation::CodedItem> departmentsAsked =
            m_myDepartments.isEmpty() ? QList<delegation::CodedItem>{kPlaceholder} : m_myDepartments;
        for (const delegation::CodedItem& department : departmentsAsked) {
            const QList<delegation::CodedItem> posts =
                delegation::myPosts(m_db, m_employee, department.code).value_or(QList<delegation::CodedItem>{});
            if (m_myPost.code.isEmpty() && !posts.isEmpty()) {
                m_myPost = posts.first();
                m_myPostDepartment = department;
            }
            m_myPosts << posts;
        }
        m_recorder.use(Subsystem::Delegation, u"delegation::delegatePosts"_s);
        // The first listed department becomes the delegate department, shown as its code, a space
        // and its name.
        m_delegateDepartment = departments.isEmpty()
                                   ? kPlaceholder
                                   : delegation::CodedItem{departments.first().Code,
                                                           departments.first().Code + u' ' + departments.first().Name};
        const QList<delegation::CodedItem> delegates =
            delegation::delegatePosts(m_db, m_delegateDepartment.code).value_or(QList<delegation::CodedItem>{});
        m_delegatePost = delegates.isEmpty() ? kPlaceholder : delegates.first();
        m_recorder.use(Subsystem::Delegation, u"delegation::loadDelegations"_s);
        delegation::loadDelegations(m_db, m_employee);

        m_recorder.use(Subsystem::Personal, u"personal::loadNickname"_s);
        personal::loadNickname(m_db, m_employee);
        m_recorder.use(Subsystem::Personal, u"personal::nicknameTakenByOther"_s);
        personal::nicknameTakenByOther(m_db, m_employee, m_nickname);
        m_recorder.use(Subsystem::Personal, u"personal::loadBankCard"_s);
        // Read both with no purpose and with the sample purpose, so the statements either call may
        // send are recorded.
        personal::loadBankCard(m_db, m_employee, personal::kPurposeNone);
        personal::loadBankCard(m_db, m_employee, kSampleCardPurpose);
        m_recorder.pause();
    }

    // If the transaction cannot be started, none of the write operations run, so no write
    // statement shows up in the report.
    void writes()
    {
        QString error;
        if (!setKeepNothing(m_db, true, &error)) {
            m_report.problems << u"无法开始事务，写入语句没有检查："_s + error;
            return;
        }
        m_recorder.setInTransaction(true);

        // A password the check knows, so that the login gets as far as the posts.
        m_recorder.use(Subsystem::Personal, u"personal::changePassword"_s);
        // The stored form of the old password is computed here and handed in with the plain old
        // password and the new one twice, as new and confirmation.
        const personal::PasswordChangeResult change =
            personal::changePassword(m_db, m_employee, codec::storedPassword(kSampleOldPassword, m_encryption),
                                     kSampleOldPassword, kSamplePassword, kSamplePassword, m_encryption);

        m_recorder.use(Subsystem::Login, u"login::LogInUser"_s);
        const login::LoginAttempt attempt = login::LogInUser(m_db, m_employee, kSamplePassword, m_encryption);
        // A NoMatch right after a successful change is taken to mean no employee has this code.
        if (attempt.result == login::LoginResult::NoMatch && change.result == personal::PasswordChange::Changed)
            m_report.notes << u"没有工号为 %1 的员工：登录的岗位查询没有运行"_s.arg(m_employee);
        m_loginPosts = attempt.PostTable;
        m_recorder.use(Subsystem::Login, u"login::口令核对"_s);
        SilentMessages messages;
        login::口令核对(m_db, messages, m_employee, kSamplePassword, m_encryption);

        m_recorder.use(Subsystem::Personal, u"personal::saveNickname"_s);
        if (personal::saveNickname(m_db, m_employee, m_nickname) == personal::NicknameSave::Taken)
            m_report.notes << u"样本昵称 %1 已被别人使用：昵称的写入语句没有运行"_s.arg(m_nickname);

        // The bank-card panel writes through a connection opened afresh; the new one is in keep-nothing mode too.
        m_recorder.use(Subsystem::Personal, u"personal::reconnect"_s);
        // A failed reconnect is reported, but the card steps still run on whatever connection is
        // left.
        if (!personal::reconnect(m_db, m_options.connectionString, m_options.programDir, &error))
            m_report.problems << u"银行卡写入之前重新连接失败："_s + error;
        m_recorder.use(Subsystem::Personal, u"personal::insertBankCard"_s);
        const bool cardInserted = personal::insertBankCard(m_db, m_employee, u"核对银行"_s, u"核对"_s,
                                                           u"6200000000000000000"_s, kSampleCardPurpose);
        m_recorder.use(Subsystem::Personal, u"personal::loadBankCard"_s);
        const std::optional<personal::BankCard> card =
            personal::loadBankCard(m_db, m_employee, kSampleCardPurpose).value_or(std::nullopt);
        // 0 stands in when the new card cannot be read back, so the update and delete statements
        // are still sent and recorded.
        const qint64 cardId = card ? card->id : 0;
        if (cardInserted && !card)
            m_report.problems << u"新写入的银行卡读不回来：银行卡面板会显示不出它"_s;
        m_recorder.use(Subsystem::Personal, u"personal::updateBankCard"_s);
        personal::updateBankCard(m_db, m_employee, cardId, u"核对银行"_s, u"核对"_s, u"6200000000000000001"_s);
        m_recorder.use(Subsystem::Personal, u"personal::deleteBankCard"_s);
        personal::deleteBankCard(m_db, m_employee, cardId);

        const QDateTime now = QDateTime::currentDateTime();
        // Placeholders fill in for a missing post or department; the delegation starts now and
        // ends seven days later, with the first delegation type.
        const delegation::EditorFields fields{
            m_myPostDepartment.code.isEmpty() ? kPlaceholder : m_myPostDepartment,
            m_myPost.code.isEmpty() ? kPlaceholder : m_myPost,
            now,
            now,
            now.addDays(7),
            delegation::delegationTypes().first(),
            m_delegateDepartment,
            m_delegatePost,
        };
        m_recorder.use(Subsystem::Delegation, u"delegation::saveDelegation（新建）"_s);
        delegation::SavedDelegation saved;
        // The insert is saved with no ID; the modify and end calls then use the returned ID, or 0
        // when the insert did not write.
        const bool inserted = delegation::saveDelegation(m_db, m_employee, fields, std::nullopt, &saved) ==
                              delegation::WriteResult::Written;
        const qint64 delegationId = inserted ? saved.id : 0;
        m_recorder.use(Subsystem::Delegation, u"delegation::saveDelegation（修改）"_s);
        const delegation::WriteResult rewritten =
            delegation::saveDelegation(m_db, m_employee, fields, delegationId, nullptr);
        m_recorder.use(Subsystem::Delegation, u"delegation::endDelegation"_s);
        QDateTime ended;
        const delegation::WriteResult end = delegation::endDelegation(m_db, delegationId, now, &ended);
        // The ID the insert returned must name the new record, or the panel cannot change or end it.
        if (inserted && (rewritten == delegation::WriteResult::Missing || end == delegation::WriteResult::Missing))
            m_report.problems << u"新建的权限委托记录（ID %1）在修改或终止时找不到：新记录的 ID 不对"_s.arg(
                delegationId);

        // Paused and out of the transaction before the rollback, so the rollback's own work is
        // neither recorded nor marked as rolled back.
        m_recorder.pause();
        m_recorder.setInTransaction(false);
        if (!setKeepNothing(m_db, false, &error))
            m_report.problems << u"回滚失败："_s + error;
        // The reopen's result is not checked; fingerprint() and postReads() run on whatever
        // connection follows.
        if (!m_db.isOpen()) {
            // Reconnect for the read-back (the rollback or a failed reconnect may have left it closed).
            m_db.open(m_options.connectionString, m_options.programDir);
        }
    }

    // The module catalogue and the pending work of the posts the login found, as the main window asks for them;
    // reads, after the rollback.
    void postReads()
    {
        // Posts come from the login, else from the delegation panel's deduplicated list, else a
        // placeholder; only real posts go into the report's post codes, because the placeholder is
        // added after they are copied.
        m_posts = m_loginPosts;
        if (m_posts.isEmpty()) {
            for (const delegation::CodedItem& post : unique(m_myPosts)) {
                login::PostRecord record;
                record.values.岗位代号 = post.code;
                m_posts << record;
            }
            if (!m_posts.isEmpty())
                m_report.notes << u"样本员工 %1 登录时没有得到岗位：模块目录和待办统计用权限委托面板列出的岗位运行"_s
                                      .arg(m_employee);
        }
        for (const login::PostRecord& post : std::as_const(m_posts))
            m_report.postCodes << post.values.岗位代号;
        if (m_posts.isEmpty()) {
            login::PostRecord record;
            record.values.岗位代号 = kPlaceholderCode;
            m_posts << record;
            m_report.notes << u"样本员工 %1 没有在岗的岗位：模块目录和待办统计用占位岗位代号 %2 运行"_s.arg(
                m_employee, kPlaceholderCode);
        }

        m_recorder.use(Subsystem::Catalogue, u"modules::buildCatalogue（超级用户）"_s);
        // Built once as superuser with no post, then once for the first post only.
        modules::buildCatalogue(m_db, m_options.programDir, true, {});
        m_recorder.use(Subsystem::Catalogue, u"modules::buildCatalogue"_s);
        modules::buildCatalogue(m_db, m_options.programDir, false, m_posts.first().values.岗位代号);

        // The post codes as the login hands them to the pending work, bound as its statements' values.
        const QStringList postCodes = login::postCodesOf(m_posts);
        m_recorder.use(Subsystem::Pending, u"pending::刷新"_s);
        pending::PendingCounts counts{};
        pending::刷新(m_db, postCodes, &counts);
        // 刷新 stops at the first failing statement; the ones after it are sent one by one.
        m_recorder.use(Subsystem::Pending, u"pending::pendingQueries"_s);
        // Each pending statement not yet recorded is sent here and one row is fetched, so
        // statements after a failure are still checked, credited to the pendingQueries operation.
        for (const auto& [counter, statement] : pending::pendingQueries(postCodes)) {
            if (!m_recorder.sent(Subsystem::Pending, statement.sql)) {
                platform::DbReader rows = m_db.read(statement.sql, statement.values);
                rows.next();
            }
        }
        m_recorder.pause();
    }

    // Paused throughout, so the read-back never adds statements or runs to the report.
    Fingerprint fingerprint()
    {
        m_recorder.pause();
        Fingerprint print;
        QString error;
        if (const std::optional<QString> nickname = personal::loadNickname(m_db, m_employee, &error))
            print.nickname = *nickname;
        else
            print.complete = false;
        for (const QString& purpose : {personal::kPurposeNone, u"工资"_s, u"报销"_s}) {
            // An absent card adds an empty entry, keeping the three purposes at fixed positions; a
            // failed read only marks the print incomplete.
            const auto card = personal::loadBankCard(m_db, m_employee, purpose, &error);
            if (!card)
                print.complete = false;
            else if (*card)
                print.cards << u"%1|%2|%3|%4"_s.arg((*card)->id).arg((*card)->银行, (*card)->卡名, (*card)->卡号);
            else
                print.cards << QString();
        }
        if (const auto list = delegation::loadDelegations(m_db, m_employee, &error)) {
            for (const delegation::DelegationRow& row : *list)
                print.delegations << QString::number(row.id) + u'|' + row.cells().join(u'|');
        } else {
            print.complete = false;
        }
        // The login with the sample password adds the password's state to the print; a database
        // error makes the print incomplete.
        print.sampleLogin = login::LogInUser(m_db, m_employee, kSamplePassword, m_encryption).result;
        if (print.sampleLogin == login::LoginResult::DatabaseError)
            print.complete = false;
        return print;
    }

    // Pending statements are told apart by the counter they fill.
    void nameStatements()
    {
        QHash<int, QString> captions;
        for (const pending::PendingRow& row : pending::kPendingRows)
            captions.insert(row.counterIndex, QString::fromUtf16(row.caption).trimmed());
        QHash<QString, QString> names;
        for (const auto& [counter, statement] : pending::pendingQueries(login::postCodesOf(m_posts)))
            names.insert(statement.sql, captions.value(counter));
        m_names = names;
    }

public:
    // The pending statements' names, by statement.
    const QHash<QString, QString>& names() const { return m_names; }

private:
    QHash<QString, QString> m_names;
    platform::Database& m_db;
    Recorder& m_recorder;
    const CheckOptions& m_options;
    CheckReport& m_report;

    QString m_employee;
    QString m_nickname;
    bool m_encryption = false;
    QList<delegation::CodedItem> m_myDepartments;
    QList<delegation::CodedItem> m_myPosts;
    delegation::CodedItem m_myPost;
    delegation::CodedItem m_myPostDepartment;
    delegation::CodedItem m_delegateDepartment;
    delegation::CodedItem m_delegatePost;
    QList<login::PostRecord> m_loginPosts;
    QList<login::PostRecord> m_posts;
};

// simplified() folds line breaks and runs of spaces into single spaces before the length test.
QString head(const QString& sql)
{
    const QString line = sql.simplified();
    return line.size() <= kHeadLength ? line : line.left(kHeadLength) + u'…';
}

} // namespace

// A value outside the listed cases gives an empty name.
QString subsystemName(Subsystem subsystem)
{
    switch (subsystem) {
    case Subsystem::Login:
        return u"login"_s;
    case Subsystem::Catalogue:
        return u"catalogue"_s;
    case Subsystem::VersionCheck:
        return u"version check"_s;
    case Subsystem::Pending:
        return u"pending"_s;
    case Subsystem::Personal:
        return u"personal"_s;
    case Subsystem::Delegation:
        return u"delegation"_s;
    case Subsystem::SupportReport:
        return u"support report"_s;
    }
    return {};
}

int CheckReport::failingStatements() const
{
    // A statement fails when it recorded any error.
    return int(std::count_if(statements.cbegin(), statements.cend(),
                             [](const CheckedStatement& statement) { return !statement.ok(); }));
}

int CheckReport::exitCode() const
{
    // A connection failure gives 2 whatever else the report holds; otherwise 0 when passed()
    // holds, else 1.
    if (!connectionError.isEmpty())
        return 2;
    return passed() ? 0 : 1;
}

// The target is described before opening, so the heading names it even when the connection fails.
CheckReport runCheck(const CheckOptions& options)
{
    CheckReport report;
    report.target = describe(platform::resolveConnectionString(options.connectionString, options.programDir));

    // A random suffix gives each run its own connection name.
    platform::Database db(u"clmis-check-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QString error;
    if (!db.open(options.connectionString, options.programDir, &error)) {
        report.connectionError = error.isEmpty() ? u"无法打开数据库"_s : error;
        return report;
    }

    Recorder recorder;
    db.setStatementObserver([&recorder](const platform::StatementEvent& event) { recorder.record(event); });
    Run run(db, recorder, options, report);
    run.all();
    // The observer is removed before close(), so closing the connection adds nothing to the
    // report.
    db.setStatementObserver({});
    db.close();

    report.statements = recorder.statements();
    // Names are added after sorting, and only to pending statements whose text matches one in
    // nameStatements().
    for (CheckedStatement& statement : report.statements) {
        if (statement.subsystem == Subsystem::Pending)
            statement.name = run.names().value(statement.sql);
    }
    return report;
}

// Relies on the statements being sorted by subsystem: a header is printed each time the subsystem
// changes.
QString formatReport(const CheckReport& report, bool fullText)
{
    QString out = u"检查对象："_s + report.target + u'\n';
    if (!report.connectionError.isEmpty()) {
        out += u"无法连接：\n  "_s + QString(report.connectionError).replace(u'\n', u"\n  "_s) + u'\n';
        return out;
    }
    out += u"样本员工："_s + report.employee;
    if (!report.postCodes.isEmpty())
        out += u"；岗位："_s + report.postCodes.join(u", "_s);
    out += u"\n"_s;

    int writes = 0;
    std::optional<Subsystem> section;
    for (const CheckedStatement& statement : report.statements) {
        if (statement.subsystem != section) {
            section = statement.subsystem;
            out += u"\n["_s + subsystemName(statement.subsystem) + u"]\n"_s;
        }
        QString label = statement.operation;
        if (!statement.name.isEmpty())
            label += u" · "_s + statement.name;
        // Counts the rolled-back statements for the summary, whether they passed or failed.
        if (statement.rolledBack) {
            label += u" · 写入，已回滚"_s;
            ++writes;
        }
        if (statement.runs > 1)
            label += u" · %1 次"_s.arg(statement.runs);
        // Each statement gets a status line and, under it, its shortened text.
        out += (statement.ok() ? u"  OK    "_s : u"  FAIL  "_s) + label + u"\n        "_s + head(statement.sql) + u'\n';
        if (!statement.ok()) {
            // Continuation lines of a multi-line error are indented so they stay under the error
            // text.
            out += u"        错误："_s + QString(statement.error).replace(u'\n', u"\n              "_s) + u'\n';
        }
        // A failing statement is always printed whole; --full prints every statement whole.
        if (!statement.ok() || fullText)
            out += u"        语句："_s + statement.sql.simplified() + u'\n';
    }

    if (!report.notes.isEmpty()) {
        out += u"\n说明：\n"_s;
        for (const QString& note : report.notes)
            out += u"  - "_s + note + u'\n';
    }
    if (!report.problems.isEmpty()) {
        out += u"\n问题：\n"_s;
        for (const QString& problem : report.problems)
            out += u"  - "_s + problem + u'\n';
    }
    const int failing = report.failingStatements();
    const int total = int(report.statements.size());
    // Totals count distinct statements, not runs.
    out += u"\n合计：%1 条不同的语句，%2 条通过，%3 条失败"_s.arg(total).arg(total - failing).arg(failing);
    out += writes > 0 ? u"；%1 条写入语句都在事务中执行，事务已回滚"_s.arg(writes) : QString();
    out += u"。\n"_s;
    out += report.passed() ? u"结果：通过\n"_s : u"结果：失败\n"_s;
    return out;
}

} // namespace sqlcheck
