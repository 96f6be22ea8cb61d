#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace startup {

// The settings file beside the program.
inline const QString kSettingsFileName = QStringLiteral("注册信息.Ini");

struct Settings {
    QString 服务器;
    QString 登录名;
    QString 密码;
    QString 数据库;
    QString HTTP;
    std::optional<QString> 单位名称;
    // The super-user's password hash, when the administrator has given it one (login/SuperUser.h).
    std::optional<QString> 超级用户口令;
    // Base64 Ed25519 public key; when present, every downloaded program must carry a signature it verifies.
    std::optional<QString> 更新公钥;
    // Minutes between the counts of the pending work behind the badge on 我的事务, as written (pendingCountMinutes).
    std::optional<QString> 待办刷新间隔;
    // Seconds a statement may run on the database server, as written (statementTimeLimitSeconds).
    std::optional<QString> 语句时限;
    // Whether the connection to the database server is encrypted, as written (connectionEncryption).
    std::optional<QString> 加密连接;
};

// The pending-work badge is recounted every 5 minutes unless the settings say otherwise; 0 turns it off.
inline constexpr int kDefaultPendingCountMinutes = 5;
// An hour: a statement that needs longer is no statement of the launcher's.
inline constexpr int kMaxStatementTimeLimitSeconds = 3600;

// A day: beyond that a count would be stale before the next one, and the timer cannot hold much more.
inline constexpr int kMaxPendingCountMinutes = 24 * 60;

// The value of 待办刷新间隔: a whole number of minutes from 0 to kMaxPendingCountMinutes, blanks around it allowed.
// Anything else gives nothing, and the caller keeps the default.
std::optional<int> pendingCountMinutes(const QString& value);

// The value of 语句时限: a whole number of seconds from 1 to an hour, blanks around it allowed. Anything else gives
// nothing, and the caller keeps the default (platform::kDefaultStatementTimeoutSeconds).
std::optional<int> statementTimeLimitSeconds(const QString& value);

// The value of 加密连接: 否 (as ever: the driver's default), 是 (encrypted, the server's certificate checked against
// the trusted authorities) or 不验证证书 (encrypted, any certificate taken); yes/no, true/false and 1/0 as well.
// Anything else gives nothing, and the caller takes the strictest (是).
enum class ConnectionEncryption { Off, Verified, Unverified };
std::optional<ConnectionEncryption> connectionEncryption(const QString& value);

// The keys of the settings text, in the order the documents list them.
const QStringList& settingsKeys();

// A line of the settings text that the launcher does not take as it stands. The launcher logs each (by its line and
// key, never its value); clmis-settings refuses to write them unless told to.
struct SettingsLineProblem {
    enum class Kind {
        UnknownKey,       // no key of the launcher's: the line is ignored
        BlankAroundKey,   // blanks belong to the key, which is then no key of the launcher's: the line is ignored
        BlankAfterEquals, // the blanks after "=" become part of the value
        SecondEquals,     // the value ends before its second "=": the rest is dropped
        LineBreak, // a value of the connection string (服务器, 登录名, 密码, 数据库) holds a line break
        NoEquals,  // a line without "=" (for a key of the launcher's, only 待办刷新间隔 is let through)
        Repeated,  // the key comes again further down, and the later line wins: this one is ignored
    };
    Kind kind = Kind::UnknownKey;
    int line = 0;   // counted from 1, blank lines included
    QString key;    // the text before the first "=" as written; empty for a line without "=" that is no key
    QString likely; // the launcher's key the line was probably meant for (another case, blanks around it)
};

// The lines of text that the launcher ignores, or whose value it cuts or lengthens with blanks.
QList<SettingsLineProblem> reviewSettingsText(const QString& text);
// What the problem means, for the administrator: "第 3 行：…".
QString describeProblem(const SettingsLineProblem& problem);

// Reads up to `count` comma-separated fields: leading blanks skipped, a field in double quotes may hold commas.
// Returns nothing when the content ends before `count` fields have been read.
std::optional<QStringList> readFields(const QByteArray& content, int count);

// The settings text: key=value lines separated by CR LF. The value is the text between the first and the second
// "="; a line of a known key without "=" is an error (its text goes to error).
std::optional<Settings> parseSettingsText(const QString& text, QString* error = nullptr);

// The connection string, exactly in the form the module programs receive it.
QString connectionString(const Settings& settings);

// The settings as the launcher takes them, one "key=value" line (with "\n") for each key it reads, with the value it
// gets, in the order of settingsKeys(): a key that is absent is left out, the five required ones are always there.
// With the secrets masked (the support report's) the database password, the super-user's password hash and the
// release keys show only whether they are set, and the update server's address loses a password written into it.
enum class SecretValues { Shown, Masked };
QString effectiveSettingsText(const Settings& settings, SecretValues secrets = SecretValues::Shown);
// What a masked secret shows in place of its value.
inline const QString kMaskedValue = QStringLiteral("（已隐藏）");

// The values the launcher reads and then replaces with its default (待办刷新间隔, 语句时限, 加密连接), each as the
// administrator is told of it; with the settings text, each names the line it stands on ("第 6 行：…").
QStringList replacedSettingsValues(const Settings& settings, const QString& text = QString());

enum class SettingsFailure { None, Missing, Unreadable, TooFewFields, Undecodable, Malformed };

struct SettingsLoad {
    std::optional<Settings> settings;
    QString text; // the decoded settings text, once decoding has succeeded
    SettingsFailure failure = SettingsFailure::None;
    QString detail; // what went wrong, for the message
};

// Reads, decodes and parses the settings file at path.
SettingsLoad loadSettingsFile(const QString& path);

// The file content for a settings text: three fields, the third the protected payload. The text must hold
// only characters of code page 936; otherwise nothing is returned.
std::optional<QByteArray> encodeSettingsFile(const QString& settingsText);

} // namespace startup
