/*
 * Keeps one FreeTDS configuration file for the whole process and points FREETDSCONF at it.
 * publishFreeTdsSection creates the private temporary folder on first use. It rewrites the whole
 * file when a section is new or changed, and records the variable's earlier value before
 * repointing it. The other functions read that shared state under the same mutex. They treat the
 * recorded value as the administrator's only while FREETDSCONF still names the launcher's file;
 * otherwise they take the variable as it stands.
 */
#include "FreeTdsConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

// The process's null-terminated "NAME=value" array, walked directly so children can be given every
// entry but FREETDSCONF.
extern char** environ;

using namespace Qt::StringLiterals;

namespace platform {

namespace {

constexpr char kVariable[] = "FREETDSCONF";
// FreeTDS reads its configuration a line at a time into a buffer of 256 bytes.
constexpr qsizetype kLongestLine = 255;

struct LaunchersConfiguration {
    QMutex mutex;
    std::unique_ptr<QTemporaryDir> folder; // removed with what it holds when the process ends
    QString path;
    QMap<QString, QString> sections;          // by name, each written once
    bool pointed = false;                     // FREETDSCONF was set to path
    std::optional<QByteArray> administrators; // FREETDSCONF before that; nothing when it was unset
};

LaunchersConfiguration& configuration()
{
    // A function-local static, so it is built on the first call and its construction is
    // thread-safe.
    static LaunchersConfiguration state;
    return state;
}

QByteArray fileText(const QMap<QString, QString>& sections)
{
    QByteArray text =
        "; The launcher's encrypted connections to SQL Server, a section each (SERVERNAME= in its connection\n"
        "; text). Written while the launcher runs; removed when it ends.\n";
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        text += '[' + it.key().toUtf8() + "]\n" + it.value().toUtf8();
    return text;
}

} // namespace

FreeTdsSection makeFreeTdsSection(const QList<std::pair<QString, QString>>& keysAndValues)
{
    QString lines;
    for (const auto& [key, value] : keysAndValues)
        lines += u'\t' + key + u" = "_s + value + u'\n';
    // The first 16 hex digits (8 bytes) of the SHA-256. The same pairs in the same order give the
    // same name, while reordered pairs give another.
    const QByteArray digest = QCryptographicHash::hash(lines.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return {u"clmis-"_s + QString::fromLatin1(digest), lines};
}

bool freeTdsCanCarry(const QString& value)
{
    // The 32 bytes held back leave room on the 255-byte line for the key and " = ". A value of 223
    // UTF-8 bytes passes, and one of 224 is refused.
    if (value.isEmpty() || value != value.trimmed() || value.toUtf8().size() > kLongestLine - 32)
        return false;
    bool blankBefore = false;
    for (const QChar c : value) {
        if (c == u';' || c == u'#' || c.category() == QChar::Other_Control)
            return false;
        const bool blank = c.isSpace();
        // For example, "a b" passes, while "a  b" is refused because FreeTDS would read it back as
        // "a b".
        if (blank && blankBefore)
            return false;
        blankBefore = blank;
    }
    return true;
}

bool publishFreeTdsSection(const FreeTdsSection& section, QString* error)
{
    LaunchersConfiguration& state = configuration();
    const QMutexLocker lock(&state.mutex);
    if (!state.folder) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (base.isEmpty())
            base = QDir::tempPath();
        auto folder = std::make_unique<QTemporaryDir>(base + u"/clmis-freetds-XXXXXX"_s);
        if (!folder->isValid()) {
            if (error)
                *error = u"无法建立 FreeTDS 连接配置的临时文件夹（%1）：%2"_s.arg(QDir::toNativeSeparators(base),
                                                                                  folder->errorString());
            return false;
        }
        state.path = folder->filePath(u"freetds.conf"_s);
        state.folder = std::move(folder);
    }
    // A name not yet present reads as an empty string, so only a new section or one with changed
    // lines leads to a rewrite.
    if (state.sections.value(section.name) != section.lines) {
        // The write works on a copy, and state.sections is updated only after the commit succeeds,
        // so a failed write leaves the record matching the file on disk.
        QMap<QString, QString> sections = state.sections;
        sections.insert(section.name, section.lines);
        // Whole or not at all: a FreeTDS reading the file meanwhile on another thread sees the old one or the new.
        QSaveFile file(state.path);
        // This keeps QSaveFile from ever writing the target in place, which would lose the
        // whole-or-nothing replacement.
        file.setDirectWriteFallback(false);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
            file.write(fileText(sections)) < 0 || !file.commit()) {
            if (error)
                *error = u"无法写入 FreeTDS 的连接配置 %1：%2"_s.arg(QDir::toNativeSeparators(state.path),
                                                                     file.errorString());
            return false;
        }
        state.sections = sections;
    }
    const QByteArray path = QFile::encodeName(state.path);
    // The check runs on every call, so a value someone set after the launcher pointed the variable
    // is recorded, and the variable is repointed.
    if (qgetenv(kVariable) != path) {
        // As the process had it, or as someone set it since the launcher pointed it at its own file.
        state.administrators = qEnvironmentVariableIsSet(kVariable) ? std::optional(qgetenv(kVariable)) : std::nullopt;
        qputenv(kVariable, path);
        state.pointed = true;
    }
    return true;
}

QString administratorsFreeTdsConfiguration()
{
    LaunchersConfiguration& state = configuration();
    const QMutexLocker lock(&state.mutex);
    const QByteArray current = qgetenv(kVariable);
    // If FREETDSCONF was since set to something else, current differs from the path and that value
    // is returned as it is.
    if (state.pointed && current == QFile::encodeName(state.path))
        return state.administrators ? QFile::decodeName(*state.administrators) : QString();
    return QFile::decodeName(current);
}

QString launchersFreeTdsConfiguration()
{
    LaunchersConfiguration& state = configuration();
    const QMutexLocker lock(&state.mutex);
    return state.sections.isEmpty() ? QString() : state.path;
}

std::optional<QList<QByteArray>> environmentForChildren()
{
    LaunchersConfiguration& state = configuration();
    const QMutexLocker lock(&state.mutex);
    // Nothing is returned here, so the child inherits the process environment unchanged.
    if (!state.pointed || qgetenv(kVariable) != QFile::encodeName(state.path))
        return std::nullopt;
    QList<QByteArray> environment;
    const std::size_t prefix = std::strlen(kVariable);
    for (char** entry = environ; *entry; ++entry) {
        // The '=' must follow the name directly, so a variable such as FREETDSCONFX is kept.
        if (std::strncmp(*entry, kVariable, prefix) == 0 && (*entry)[prefix] == '=')
            continue;
        environment << QByteArray(*entry);
    }
    // When FREETDSCONF was unset before the launcher set it, the child gets no FREETDSCONF at all.
    if (state.administrators)
        environment << QByteArray(kVariable) + '=' + *state.administrators;
    return environment;
}

} // namespace platform
