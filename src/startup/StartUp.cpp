/*
 * Runs the launcher's start-up once its window first becomes active: it loads and checks the
 * settings file, fills the shared Connection, opens the database, offers a newer launcher and
 * reads the password-protection setting. onWindowActivated drives the steps, LogInText handles the
 * settings and the connection, and connectionFailed reports a failed connection; m_step records
 * the step under way. A failure either calls end, which sets m_ended and passes the exit code to
 * the context, or makes LogInText return false, after which onWindowActivated shows the general
 * message and ends with 1. Only full success sets m_finished and clears m_running.
 */
#include "StartUp.h"

#include "Connection.h"
#include "Messages.h"
#include "SettingsFile.h"
#include "codec/PasswordRules.h"
#include "login/PasswordCheck.h"
#include "login/SuperUser.h"
#include "platform/BusyCursor.h"
#include "platform/ConnectionString.h"
#include "platform/Database.h"
#include "platform/Log.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "update/VersionCheck.h"

#include <QDebug>
#include <QUrl>

using namespace Qt::StringLiterals;
using platform::MessageBox;

namespace startup {

namespace {

// Every line the launcher does not take as written, by its number and key: a value may be a password.
void logSettingsProblems(const QString& text)
{
    for (const SettingsLineProblem& problem : reviewSettingsText(text)) {
        QString what;
        switch (problem.kind) {
        case SettingsLineProblem::Kind::UnknownKey:
            what = u"ignored: no key of the launcher's:"_s;
            break;
        case SettingsLineProblem::Kind::BlankAroundKey:
            what = u"ignored: blanks around its key:"_s;
            break;
        case SettingsLineProblem::Kind::BlankAfterEquals:
            what = u"- the value begins with a blank, which is kept - key"_s;
            break;
        case SettingsLineProblem::Kind::LineBreak:
            what = u"- a value of the connection string holds a line break - key"_s;
            break;
        case SettingsLineProblem::Kind::SecondEquals:
            what = u"- the value ends before its second \"=\" - key"_s;
            break;
        case SettingsLineProblem::Kind::NoEquals:
            what = problem.key.isEmpty() ? u"ignored: no \"=\""_s : u"ignored: no \"=\" after the key"_s;
            break;
        case SettingsLineProblem::Kind::Repeated:
            what = u"ignored: a later line sets it again - key"_s;
            break;
        }
        // Quoted, with its control characters made visible.
        QString key;
        if (!problem.key.isEmpty())
            QDebug(&key).nospace() << problem.key;
        qCWarning(lcStartup).noquote() << u"settings line %1 %2"_s.arg(problem.line).arg(what) +
                                              (key.isEmpty() ? QString() : u' ' + key);
    }
}

} // namespace

// The context is moved in; it supplies the connection, the message boxes, the process starter, the
// program directory and the callbacks used below.
StartUp::StartUp(StartUpContext context)
    : m_context(std::move(context))
{
}

void StartUp::end(int exitCode)
{
    // Set before endProgram, so that onWindowActivated can tell that LogInText has already ended
    // the program and must not add its own message.
    m_ended = true;
    m_context.endProgram(exitCode);
}

void StartUp::onWindowActivated()
{
    // The window also becomes active again while a message of the start-up itself is open.
    if (m_finished || m_running)
        return;
    // Never cleared on a failed path: once a step has failed, later activations return at once.
    m_running = true;

    // When LogInText returns false without calling end (missing settings file, no update server,
    // failed connection), it has shown its own message; this adds the general one and ends with 1.
    // An undecodable file has already ended the program.
    if (!LogInText()) {
        if (!m_ended) {
            m_context.messages.show(text::kCannotConnect);
            end(1);
        }
        return;
    }

    m_step = Step::VersionCheck;
    Connection& connection = m_context.connection;
    update::VersionCheck versions(connection.DbConnection, m_context.programDir);
    QString error;
    // Gives nothing on a database error, which is then described in error, and fills
    // m_launcherUpdateArgs for the updater.
    const std::optional<bool> newer = versions.有更新(&m_launcherUpdateArgs, &error);
    if (!newer) {
        m_context.messages.show(platform::databaseErrorMessage(u"检查本程序的新版本"_s, error), MessageBox::OkOnly,
                                MessageBox::Information);
        end(1);
        return;
    }
    if (*newer && m_context.messages.show(text::kNewerLauncher, MessageBox::YesNo) == MessageBox::Yes) {
        const QString updater = m_context.programDir + u"/DORezizu.exe"_s;
        // The updater gets one argument: m_launcherUpdateArgs, a "|", then the update server's
        // address.
        if (m_context.processes.startDetached(updater, m_launcherUpdateArgs + u'|' + connection.UpdateServerAddress,
                                              m_context.programDir, &error)) {
            end(0);
            return;
        }
        // Without the updater the old version still works; say why and go on.
        m_context.messages.show(text::kUpdaterFailed + error, MessageBox::OkOnly, MessageBox::Information);
    }

    // Gives nothing on a database error, which ends the program with 1, as a failed version check
    // does.
    const std::optional<bool> encryption = login::是否启动加密口令(connection.DbConnection, &error);
    if (!encryption) {
        m_context.messages.show(platform::databaseErrorMessage(u"读取密码保护的设置"_s, error), MessageBox::OkOnly,
                                MessageBox::Information);
        end(1);
        return;
    }
    m_passwordEncryptionOn = *encryption;
    m_step = Step::Done;
    // Only this path sets m_finished and clears m_running, so every later activation returns at
    // once.
    m_finished = true;
    m_running = false;
}

bool StartUp::LogInText()
{
    Connection& connection = m_context.connection;
    const QString path = m_context.programDir + u'/' + kSettingsFileName;
    m_step = Step::Settings;
    const SettingsLoad load = loadSettingsFile(path);
    // The callback sees every load, failed ones included, before any message is shown.
    if (m_context.settingsRead)
        m_context.settingsRead(load);
    if (load.failure != SettingsFailure::None)
        qCWarning(lcStartup).noquote() << "cannot use the settings file" << path << "-" << load.detail;
    // Undecodable ends the program itself, and Missing shows the file's path under the connection
    // title. The other failures go through connectionFailed. Every case but Undecodable returns
    // false without ending, so onWindowActivated follows with kCannotConnect.
    switch (load.failure) {
    case SettingsFailure::None:
        break;
    case SettingsFailure::Undecodable:
        m_context.messages.show(load.detail);
        end(1);
        return false;
    case SettingsFailure::Missing:
        m_context.messages.show(load.detail, MessageBox::OkOnly, MessageBox::Information, text::kConnectionTitle);
        return false;
    case SettingsFailure::Unreadable:
    case SettingsFailure::TooFewFields:
    case SettingsFailure::Malformed:
        return connectionFailed(load.detail);
    }

    // Reached only with no failure, so load.settings holds a value and load.text is the decoded
    // text.
    logSettingsProblems(load.text);
    const Settings& settings = *load.settings;
    connection.UpdateServerAddress = settings.HTTP;
    connection.更新公钥 = settings.更新公钥;
    if (settings.单位名称)
        connection.单位名称 = *settings.单位名称;
    // The default is set first and is replaced only by a usable value: " 90 " trims to 90 and is
    // taken, while "-5", "+5" or "1441" log a warning and keep 5.
    connection.待办刷新间隔 = kDefaultPendingCountMinutes;
    if (settings.待办刷新间隔) {
        if (const std::optional<int> minutes = pendingCountMinutes(*settings.待办刷新间隔))
            connection.待办刷新间隔 = *minutes;
        else
            qCWarning(lcStartup).noquote()
                << "待办刷新间隔 is no whole number of minutes from 0 to" << kMaxPendingCountMinutes
                << "- the pending work is counted every" << kDefaultPendingCountMinutes << "minutes";
    }
    // The statement timeout works the same way and is set before the connection is opened; "0" is
    // refused because its range starts at 1.
    connection.DbConnection.setStatementTimeout(platform::kDefaultStatementTimeoutSeconds);
    if (settings.语句时限) {
        if (const std::optional<int> seconds = statementTimeLimitSeconds(*settings.语句时限))
            connection.DbConnection.setStatementTimeout(*seconds);
        else
            qCWarning(lcStartup).noquote()
                << "语句时限 is no whole number of seconds from 1 to" << kMaxStatementTimeLimitSeconds
                << "- a statement may run" << platform::kDefaultStatementTimeoutSeconds << "seconds";
    }
    // Only logged: connectionString itself treats such a value as 是 and asks for encryption.
    if (settings.加密连接 && !connectionEncryption(*settings.加密连接))
        qCWarning(lcStartup).noquote() << "加密连接 is none of 是, 否 and 不验证证书 - the connection is encrypted and "
                                          "the server's certificate checked";
    // Cleared first, so an absent or empty 超级用户口令 leaves no super-user.
    m_superUserPasswordHash.clear();
    if (settings.超级用户口令 && !settings.超级用户口令->isEmpty()) {
        // A damaged hash must not keep every member of staff out: only the super-user is lost, which the
        // administrator finds in the log.
        QString error;
        if (const std::optional<QByteArray> hash = login::superUserPasswordHash(*settings.超级用户口令, &error))
            m_superUserPasswordHash = *hash;
        else
            qCWarning(lcStartup).noquote() << "no super-user:" << error;
    }
    qCInfo(lcStartup).noquote() << "settings read from" << path << "- update server"
                                << QUrl(connection.UpdateServerAddress).toDisplayString() // without a password
                                << (!connection.更新公钥                  ? "without a release key"
                                    : connection.更新公钥->contains(u',') ? "with two release keys"
                                                                          : "with a release key")
                                << (m_superUserPasswordHash.isEmpty() ? "- no super-user" : "- a super-user");
    // An empty HTTP covers both a missing key and an empty value, because Settings::HTTP is a
    // plain QString.
    if (connection.UpdateServerAddress.isEmpty() || connection.UpdateServerAddress == text::kNoUpdateServerValue) {
        qCWarning(lcStartup).noquote() << "cannot use the settings file" << path << "- it names no update server:"
                                       << (connection.UpdateServerAddress.isEmpty() ? "the key HTTP is missing or empty"
                                                                                    : "HTTP is 无");
        m_context.messages.show(text::kNoUpdateServer);
        return false;
    }

    m_step = Step::Database;
    // The target parsed from the same string decides below whether the busy pointer shows and
    // whether the unencrypted warning applies; it is resolved with the statement timeout chosen
    // above.
    connection.ConnectionString = connectionString(settings);
    const platform::ConnectionTarget target = platform::resolveConnectionString(
        connection.ConnectionString, m_context.programDir, connection.DbConnection.statementTimeout());
    QString error;
    bool opened = false;
    {
        // Only while a server is reached (an embedded file opens at once); the messages below must not show the
        // busy pointer.
        const platform::BusyCursor busy(platform::isServer(target.backend));
        opened = connection.DbConnection.open(connection.ConnectionString, m_context.programDir, &error);
    }
    // Warned only for an open, unencrypted connection to a server that is not on this machine.
    if (opened && !target.encrypt && !platform::onThisMachine(target))
        qCWarning(lcStartup).noquote()
            << "the connection to the database server" << target.server
            << "is not encrypted (加密连接 is not 是): the database login's password, and every user's password at "
               "his login, cross the network where anyone on the way can read them";
    if (!opened) {
        // Towards a named server the first line of the error names the server and the reason in Chinese (the
        // driver's own words follow on the next lines); the user is shown that line, so that he can say which
        // server does not answer. Without a server, and for the embedded database (the demo's), the plain
        // message stays.
        const bool namedServer =
            platform::isServer(connection.DbConnection.backend()) && !settings.服务器.trimmed().isEmpty();
        // Only the first line: for an error "A\nB" the user is shown "A", while connectionFailed
        // logs the whole error.
        const QString reason = namedServer ? error.section(u'\n', 0, 0).trimmed() : QString();
        return connectionFailed(error, reason);
    }

    // Called only once the database is open.
    if (m_context.权限初始设置)
        m_context.权限初始设置();
    return true;
}

// Always returns false, so callers can return its result directly. It does not end the program;
// onWindowActivated then does that with code 1.
bool StartUp::connectionFailed(const QString& detail, const QString& reason)
{
    // The user gets the plain message (and the reason, when given); the whole detail is for whoever looks after
    // the installation.
    qCWarning(lcStartup).noquote() << "database connection failed:" << detail;
    // With the reason "X" the box shows kConnectionFailed, a blank line and then "X"; with no
    // reason it shows kConnectionFailed alone.
    const QString message =
        reason.isEmpty() ? text::kConnectionFailed : text::kConnectionFailed + u"\r\n\r\n"_s + reason;
    m_context.messages.show(message, MessageBox::OkOnly, MessageBox::Information, text::kConnectionTitle);
    return false;
}

} // namespace startup
