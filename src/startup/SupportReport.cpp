#include "SupportReport.h"

#include "BuildInfo.h"
#include "Connection.h"
#include "Messages.h"
#include "SettingsFile.h"
#include "StartUp.h"
#include "platform/ConnectionString.h"
#include "platform/Database.h"
#include "platform/DisplayPlatform.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "update/Download.h"
#include "update/ReleaseSignature.h"
#include "update/VersionCheck.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>

using namespace Qt::StringLiterals;
namespace startup {

namespace report = text::report;

namespace {

// What the start-up would have shown or asked, kept for the report instead. Every question is answered No, so that
// the report changes nothing (the start-up's offer of a newer launcher, above all).
class RecordedMessages : public platform::MessageBox {
public:
    Answer show(const QString& message, Buttons buttons, Icon, const QString&) override
    {
        // The message's own lines below its first, indented.
        const QStringList messageLines = message.split(QRegularExpression(u"\r?\n"_s), Qt::SkipEmptyParts);
        lines << (buttons == YesNo ? report::kWouldAsk : report::kWouldShow).arg(messageLines.value(0).trimmed());
        for (qsizetype i = 1; i < messageLines.size(); ++i)
            lines << u"    "_s + messageLines.at(i).trimmed();
        return buttons == YesNo ? No : Ok;
    }

    QStringList lines;
};

// The report starts no program; the start-up asks for none once its question is answered No.
class NoProcesses : public platform::Processes {
public:
    platform::ProcessHandle startDetached(const QString&, const QString&, const QString&, QString* error) override
    {
        if (error)
            *error = u"支持报告不启动任何程序"_s;
        return 0;
    }
    void endAll(const QList<platform::ProcessHandle>&) override {}
};

// The warnings the checks log, for the report's own part: the reasons behind a failure (the settings key that is
// missing, the line that is ignored, the driver's own words) as the log would hold them. The report writes nothing
// to the log itself.
class WarningCapture {
public:
    WarningCapture()
    {
        const QMutexLocker lock(&s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    QStringList lines() const
    {
        const QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // A release's refusal is in the report's own line for it already.
        if (type == QtDebugMsg || type == QtInfoMsg || qstrcmp(context.category, "clmis.update") == 0)
            return;
        const QString line = platform::formatLogLine(type, context.category ? context.category : "default", message,
                                                     QDateTime::currentDateTime())
                                 .trimmed();
        const QMutexLocker lock(&s_mutex);
        s_lines << line;
    }

    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

QString heading(const QString& title)
{
    return u"== "_s + title + u" ==\n"_s;
}

QString linesOf(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + u'\n';
    return text;
}

// A part of the report: its title and its lines, the last of them its result when it has one.
QString part(const QString& title, const QStringList& lines)
{
    return heading(title) + linesOf(lines) + u'\n';
}

QString indented(const QString& line)
{
    return u"  "_s + line;
}

QString environmentValue(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? report::kUnset : value;
}

// The database as the connection string names it, and the driver that reaches it.
QString describeConnection(const platform::ConnectionTarget& target)
{
    if (target.backend == platform::SqlBackend::Sqlite)
        return report::kEmbeddedFile.arg(target.sqliteFile);
    const QString server = target.backend == platform::SqlBackend::SqlServer ? report::kSqlServer.arg(target.server)
                                                                             : report::kPostgres.arg(target.server);
    const QString driver = target.driver == platform::SqlDriver::Postgres ? report::kLibpq
                           : target.backend == platform::SqlBackend::SqlServer
                               ? report::kOdbcDriver.arg(platform::odbcDriverName())
                               : report::kOdbcDriver.arg(platform::postgresOdbcDriverName());
    return report::kServerConnection.arg(server, target.database, driver);
}

// How a part of the report ended.
enum class Result { Passed, Failed, NotChecked };

QString resultLine(Result result)
{
    switch (result) {
    case Result::Passed:
        return report::kResultOk;
    case Result::Failed:
        return report::kResultFailed;
    case Result::NotChecked:
        break;
    }
    return report::kResultNotChecked;
}

// The desktop, and the platform the launcher takes on it (platform::chooseDisplayPlatform).
Result desktopPart(const std::optional<bool>& x11DisplayAnswers, QStringList* lines)
{
    *lines << report::kSessionType.arg(environmentValue("XDG_SESSION_TYPE"), u"XDG_SESSION_TYPE"_s)
           << report::kDesktopName.arg(environmentValue("XDG_CURRENT_DESKTOP"), u"XDG_CURRENT_DESKTOP"_s);
    QString display = report::kXDisplay + environmentValue("DISPLAY");
    if (x11DisplayAnswers)
        display += *x11DisplayAnswers ? report::kXAnswers : report::kXSilent;
    *lines << display << report::kWaylandDisplay + environmentValue("WAYLAND_DISPLAY");
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    if (!platform::displayPlatformFor(asked, qgetenv("DISPLAY")).isEmpty())
        *lines << report::kPlatformChosen;
    else if (!asked.isEmpty())
        *lines << report::kPlatformAsked.arg(QString::fromLocal8Bit(asked));
    else
        *lines << report::kPlatformQt;
    // A DISPLAY where nothing answers stops the launcher's start on X11 (docs/deployment.md, "Wayland desktops").
    const bool onX11 = asked.isEmpty() || asked == "xcb";
    return x11DisplayAnswers.value_or(true) || !onX11 ? Result::Passed : Result::Failed;
}

// The settings as the start-up read them, with their secrets masked, and what it does not take as written.
void describeSettings(const SettingsLoad& load, QStringList* lines)
{
    if (!load.settings)
        return;
    *lines << report::kSecretsMasked;
    for (const QString& line :
         effectiveSettingsText(*load.settings, SecretValues::Masked).split(u'\n', Qt::SkipEmptyParts))
        *lines << indented(line);
    QStringList notTaken;
    for (const SettingsLineProblem& problem : reviewSettingsText(load.text))
        notTaken << indented(describeProblem(problem));
    for (const QString& replaced : replacedSettingsValues(*load.settings, load.text))
        notTaken << indented(replaced);
    if (!notTaken.isEmpty())
        *lines << report::kLinesNotTaken << notTaken;
}

// What the driver tells of the open connection.
void describeConnectionFacts(const platform::Database& db, const platform::ConnectionTarget& target, QStringList* lines)
{
    QString error;
    const std::optional<platform::ConnectionFacts> facts = db.connectionFacts(&error);
    if (!facts) {
        *lines << report::kNoFacts + error.section(u'\n', 0, 0);
        return;
    }
    *lines << report::kServerVersion + facts->serverVersion;
    if (target.backend == platform::SqlBackend::Sqlite) {
        *lines << report::kLocalFile;
    } else if (!facts->encrypted) {
        *lines << report::kEncryptionUnknown;
    } else if (!*facts->encrypted) {
        *lines << (platform::onThisMachine(target) ? report::kNotEncrypted : report::kNotEncryptedRemote);
    } else {
        *lines << report::kEncrypted.arg(facts->protocol.isEmpty() ? QString() : u"（"_s + facts->protocol + u"）"_s)
               << (facts->certificateChecked.value_or(false) ? report::kCertificateChecked
                                                             : report::kCertificateNotChecked);
    }
}

// Whether the update server answers a request for release's file (or, without one, for its address): an answer that
// announces the file is enough, the file itself is not fetched. answers: whether any answer came.
Result updateServerPart(platform::HttpClient& http, const update::ModuleDownloader& downloader,
                        const QString& serverAddress, const update::ReleaseInfo* release, int seconds, bool* answers,
                        QStringList* lines)
{
    const QUrl address = downloader.downloadAddress(release ? release->FtpFilename : QString());
    // Without a password written into it.
    *lines << report::kAddress.arg(QUrl(serverAddress).toDisplayString())
           << (release ? report::kAskedForRelease.arg(address.toDisplayString(), release->ApplicationName)
                       : report::kAskedForAddress.arg(address.toDisplayString()));
    QByteArray body;
    const platform::HttpFetch fetch =
        http.fetchToMemory({address, 0, QDeadlineTimer(std::chrono::seconds(seconds)), {}, {}, {}}, &body);
    *answers = fetch.status != 0;
    if (!*answers) {
        *lines << report::kNoAnswer + fetch.error;
        return Result::Failed;
    }
    *lines << report::kAnswered.arg(fetch.status);
    if (release && fetch.status != 200) {
        *lines << report::kFileMissing;
        return Result::Failed;
    }
    return Result::Passed;
}

// Each release fetched and checked as a download would check it, and removed again: nothing is put in place. Each
// line is written as its release is done.
Result releasesPart(update::ModuleDownloader& downloader, const QList<update::ReleaseInfo>& releases,
                    const std::function<void(const QString&)>& write)
{
    if (releases.isEmpty()) {
        write(linesOf({report::kNoReleases}));
        return Result::Passed;
    }
    write(linesOf({report::kReleases.arg(releases.size())}));
    Result result = Result::Passed;
    const QTemporaryDir folder;
    for (const update::ReleaseInfo& release : releases) {
        QString line = report::kRelease.arg(release.ApplicationName,
                                            release.Version ? QString::number(*release.Version) : report::kNoVersion,
                                            release.FtpFilename);
        QString error = folder.errorString();
        const update::DownloadOutcome outcome =
            folder.isValid() ? downloader.checkRelease({release.ApplicationName, release.FtpFilename, release.FileSize,
                                                        release.ApplicationName, release.Version},
                                                       folder.path(), &error)
                             : update::DownloadOutcome::TransferError;
        if (outcome == update::DownloadOutcome::Done) {
            line += report::kReleaseAccepted;
        } else {
            result = Result::Failed;
            line += report::kReleaseRefused +
                    (error.isEmpty() ? report::kReleaseWrongSize.arg(update::kDownloadAttempts).arg(release.FileSize)
                                     : error);
        }
        write(linesOf({indented(line)}));
    }
    return result;
}

} // namespace

SupportReport::SupportReport(SupportReportContext context)
    : m_context(std::move(context))
{
}

bool SupportReport::run(const std::function<void(const QString& part)>& write)
{
    m_failed.clear();
    const WarningCapture warnings;
    // A part with its lines and its result, the failed ones named in the verdict.
    const auto writePart = [this, &write](const QString& title, QStringList lines, Result result) {
        lines << resultLine(result);
        write(part(title, lines));
        if (result == Result::Failed)
            m_failed << title;
    };

    write(report::kTitle.arg(QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s)) + u"\n\n"_s);
    write(part(report::kProgram,
               {report::kVersion.arg(QLatin1StringView(buildVersion()), QLatin1StringView(buildCommit())),
                report::kProgramDir + m_context.programDir,
                report::kSettingsFile + m_context.programDir + u'/' + kSettingsFileName}));
    {
        QStringList lines;
        const Result result = desktopPart(m_context.x11DisplayAnswers, &lines);
        writePart(report::kDesktop, lines, result);
    }

    // The start-up itself, as every start runs it: settings file, database, version table.
    Connection connection;
    RecordedMessages messages;
    NoProcesses processes;
    std::optional<SettingsLoad> settingsRead;
    StartUp startUp(StartUpContext{connection,
                                   messages,
                                   processes,
                                   m_context.programDir,
                                   {},
                                   [](int) {},
                                   [&settingsRead](const SettingsLoad& load) {
                                       settingsRead = load;
                                   }});
    startUp.onWindowActivated();
    const StartUp::Step step = startUp.step();
    if (step == StartUp::Step::Settings) {
        QStringList lines;
        if (settingsRead)
            describeSettings(*settingsRead, &lines);
        writePart(report::kSettings, lines + messages.lines, Result::Failed);
        for (const QString& title : {report::kDatabase, report::kUpdateServer, report::kReleaseKey})
            write(part(title, {report::kNotCheckedSettings}));
    } else {
        QStringList lines;
        describeSettings(*settingsRead, &lines);
        writePart(report::kSettings, lines, Result::Passed);

        const bool databaseOk = step == StartUp::Step::Done;
        const platform::ConnectionTarget target = platform::resolveConnectionString(
            connection.ConnectionString, m_context.programDir, connection.DbConnection.statementTimeout());
        lines = {describeConnection(target)};
        if (step != StartUp::Step::Database)
            describeConnectionFacts(connection.DbConnection, target, &lines);
        if (databaseOk)
            lines << report::kReadsDone;
        writePart(report::kDatabase, lines + messages.lines, databaseOk ? Result::Passed : Result::Failed);

        // The releases the version table offers, when it could be read.
        std::optional<QList<update::ReleaseInfo>> releases;
        if (databaseOk)
            releases = update::VersionCheck(connection.DbConnection, m_context.programDir).releases();
        const update::ReleaseInfo* firstRelease = nullptr;
        if (releases) {
            const auto found = std::find_if(releases->cbegin(), releases->cend(), [](const update::ReleaseInfo& r) {
                return update::isServerPath(r.FtpFilename);
            });
            firstRelease = found == releases->cend() ? nullptr : &*found;
        }
        update::ModuleDownloader downloader(m_context.http, m_context.programDir, connection.UpdateServerAddress);
        downloader.setReleaseKey(connection.更新公钥);
        bool serverAnswers = false;
        lines.clear();
        const Result server = updateServerPart(m_context.http, downloader, connection.UpdateServerAddress, firstRelease,
                                               m_context.answerSeconds, &serverAnswers, &lines);
        writePart(report::kUpdateServer, lines, server);

        // The release key, and each release's signature; not checked for want of the version table or the update
        // server, which have failed already.
        write(heading(report::kReleaseKey));
        Result signatures = Result::Passed;
        const std::optional<QList<QByteArray>> keys =
            connection.更新公钥 ? update::decodeReleaseKeys(*connection.更新公钥) : std::nullopt;
        if (!connection.更新公钥) {
            write(linesOf({report::kNoReleaseKey}));
        } else if (!keys) {
            write(linesOf({report::kKeyMalformed}));
            signatures = Result::Failed;
        } else {
            write(linesOf({report::kKeyWellFormed.arg(keys->size())}));
            if (!releases) {
                write(linesOf({report::kNotCheckedDatabase}));
                signatures = Result::NotChecked;
            } else if (!serverAnswers) {
                write(linesOf({report::kNotCheckedServer}));
                signatures = Result::NotChecked;
            } else {
                signatures = releasesPart(downloader, *releases, write);
            }
        }
        write(linesOf({resultLine(signatures)}) + u'\n');
        if (signatures == Result::Failed)
            m_failed << report::kReleaseKey;
    }

    if (const QStringList logged = warnings.lines(); !logged.isEmpty())
        write(part(report::kWarnings, logged));

    const QString logPath = platform::logFilePath(m_context.log);
    const QStringList tail = platform::lastLogLines(kLogLines, m_context.log);
    write(part(report::kLogTail.arg(logPath).arg(kLogLines),
               tail.isEmpty() ? QStringList{report::kNoLog.arg(logPath)} : tail));
    write((m_failed.isEmpty()
               ? report::kVerdictOk
               : report::kVerdictFailed.arg(m_failed.size()).arg(m_failed.join(report::kListSeparator))) +
          u'\n');
    return m_failed.isEmpty();
}

} // namespace startup
