// clmis-settings: writes and reads the launcher's protected settings file, for administrators.
#include "codec/PasswordRules.h"
#include "login/Login.h"
#include "login/SuperUser.h"
#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/Secrets.h"
#include "startup/SettingsFile.h"
#include "update/ReleaseSignature.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

int usage()
{
    std::fputs(
        "用法：\n"
        "  clmis-settings encode [--force] -o 注册信息.Ini < 设置文本\n"
        "  clmis-settings encode [--force] < 设置文本 > 注册信息.Ini\n"
        "  clmis-settings decode 文件                  文件中的设置文本原文\n"
        "  clmis-settings decode --effective 文件      启动程序实际读到的设置\n"
        "  clmis-settings connection-string 文件\n"
        "  clmis-settings protect-password < 密码      员工登录密码的保护形式（或在终端上按提示输入）\n"
        "  clmis-settings super-user-password < 口令     (或在终端上按提示输入)\n"
        "  clmis-settings generate-release-key 密钥文件 >> 设置文本\n"
        "  clmis-settings public-key 密钥文件 > 公钥文件\n"
        "  clmis-settings sign-release 密钥文件 程序文件 模块名 [版本]\n"
        "  clmis-settings verify-release 公钥文件 程序文件 [模块名 版本]\n"
        "  clmis-settings version-stamp 程序文件 | --now\n"
        "\n"
        "管理员的工具：写入和读出启动程序的设置文件 注册信息.Ini，生成发布密钥，为发布文件签名和检查签名。\n"
        "\n"
        "encode 拒绝启动程序会忽略或截断的行（未知的设置项、“=”两边的空白、值里的第二个“=”、重复的设置项），\n"
        "--force 照样写入。\n"
        "\n"
        "模块名和版本是版本表 ApplicationUpdate配置版 中这个发布文件那一行的 ApplicationName 和 Version\n"
        "（如“行政办公.EXE”和 31300000）；sign-release 不给版本时按程序文件的修改时间取，与 version-stamp 相同。\n"
        "\n"
        "protect-password 也接受命令行上的密码，但其他用户能在进程列表中看到它。\n",
        stderr);
    return 2;
}

void warn(const QString& message)
{
    std::fprintf(stderr, "clmis-settings: %s\n", message.toUtf8().constData());
}

int fail(const QString& message)
{
    warn(message);
    return 1;
}

void print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Writes content to path in one step: a new file beside it, readable by its owner only from the moment it exists,
// renamed over the old one once it is complete. The settings file holds the database password, only scrambled.
bool writePrivateFile(const QString& path, const QByteArray& content, QString* error)
{
    const QFileInfo target(path);
    QByteArray temporary = QFile::encodeName(target.absolutePath() + u"/."_s + target.fileName() + u".XXXXXX"_s);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600, whatever the umask
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int failure = 0;
    for (qsizetype written = 0; written < content.size() && !failure;) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n > 0)
            written += n;
        else if (n == 0 || errno != EINTR)
            failure = n == 0 ? EIO : errno;
    }
    if (!failure && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        failure = errno;
    if (failure) {
        ::unlink(temporary.constData());
        *error = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    return true;
}

const QString kBadPublicKey = u"更新公钥无效：它应当是 generate-release-key 给出的 Base64 文本（32 字节的 Ed25519 "
                              "公钥），或两个这样的公钥，以逗号分隔（换用新公钥期间）"_s;

int encode(const QString& outputPath, bool force)
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return fail(u"无法读取标准输入"_s);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(input.readAll());
    if (utf8.hasError())
        return fail(u"输入不是有效的 UTF-8 文本"_s);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The launcher reads lines separated by CR LF only.
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\n', u"\r\n"_s);

    QString error;
    const std::optional<startup::Settings> settings = startup::parseSettingsText(text, &error);
    if (!settings)
        return fail(error);
    const QList<startup::SettingsLineProblem> problems = startup::reviewSettingsText(text);
    for (const startup::SettingsLineProblem& problem : problems)
        warn((force ? u"警告："_s : QString()) + startup::describeProblem(problem));
    const QStringList replaced = startup::replacedSettingsValues(*settings, text);
    for (const QString& value : replaced)
        warn((force ? u"警告："_s : QString()) + value);
    if (!problems.isEmpty() && !force)
        return fail(u"没有写入：设置文本中有启动程序会忽略或截断的行；请改正，或用 encode --force 照样写入"_s);
    if (!replaced.isEmpty() && !force)
        return fail(u"没有写入：设置文本中有启动程序不会采用的值；请改正，或用 encode --force 照样写入"_s);
    if (settings->更新公钥 && !update::decodeReleaseKeys(*settings->更新公钥))
        return fail(kBadPublicKey);
    if (settings->HTTP.isEmpty() || settings->HTTP == u"无")
        std::fputs("clmis-settings: 警告：没有设置 HTTP（升级服务器地址），启动程序将拒绝启动\n", stderr);
    // The launcher only logs a damaged hash and goes on without a super-user; the administrator hears it here.
    if (settings->超级用户口令 && !settings->超级用户口令->isEmpty() &&
        !login::superUserPasswordHash(*settings->超级用户口令, &error))
        return fail(error);

    const std::optional<QByteArray> content = startup::encodeSettingsFile(text);
    if (!content)
        return fail(u"设置文本含有 GBK（代码页 936）以外的字符"_s);
    if (!outputPath.isEmpty()) {
        if (!writePrivateFile(outputPath, *content, &error))
            return fail(u"无法写入 "_s + outputPath + u"："_s + error);
        return 0;
    }
    // Redirected into a file, that file is made the owner's alone as well, before anything is written into it.
    struct stat output {};
    if (::fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) &&
        ::fchmod(STDOUT_FILENO, S_IRUSR | S_IWUSR) != 0)
        std::fputs("clmis-settings: 警告：无法把输出文件的权限改为只有所有者可读写（0600）\n", stderr);
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(*content) != content->size())
        return fail(u"无法写入标准输出"_s);
    return 0;
}

// A new password (prompt names it): on a terminal typed twice without echo, otherwise the whole standard input with
// one line end at its end removed. Never an argument, which every local user could read from the process list.
std::optional<QString> readNewPassword(const char* prompt, QString* error)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    if (!::isatty(STDIN_FILENO)) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            *error = u"无法读取标准输入"_s;
            return std::nullopt;
        }
        QByteArray bytes = input.readAll();
        if (bytes.endsWith('\n'))
            bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
        QString password = utf8.decode(bytes);
        bytes.fill('\0');
        if (utf8.hasError()) {
            *error = u"输入不是有效的 UTF-8 文本"_s;
            return std::nullopt;
        }
        if (password.contains(u'\n') || password.contains(u'\r')) {
            *error = u"口令只能有一行"_s;
            return std::nullopt;
        }
        return password;
    }

    termios normal{};
    ::tcgetattr(STDIN_FILENO, &normal);
    termios silent = normal;
    silent.c_lflag &= ~tcflag_t(ECHO);
    const auto readLine = [&](const char* prompt) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        QByteArray line;
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
            line.append(c);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &normal);
        std::fputs("\n", stderr);
        QString text = utf8.decode(line);
        line.fill('\0');
        return text;
    };
    QString first = readLine(prompt);
    QString second = readLine("再输入一次：");
    const bool same = first == second;
    platform::wipe(second);
    if (utf8.hasError()) {
        *error = u"输入不是有效的 UTF-8 文本"_s;
        return std::nullopt;
    }
    if (!same) {
        platform::wipe(first);
        *error = u"两次输入的口令不一致"_s;
        return std::nullopt;
    }
    return first;
}

int superUserPassword()
{
    QString error;
    std::optional<QString> password = readNewPassword("超级用户口令：", &error);
    if (!password)
        return fail(error);
    if (password->trimmed().isEmpty())
        return fail(u"口令不能为空（登录时只有空白的口令会被拒绝）"_s);
    if (login::isWeakLoginPassword(*password))
        std::fputs("clmis-settings: 警告：口令强度弱（少于 8 个字符，或缺少数字、小写字母、大写字母之一）\n", stderr);
    const std::optional<QString> setting = login::superUserPasswordSetting(*password, &error);
    platform::wipe(*password);
    if (!setting)
        return fail(error);
    print(login::kSuperUserPasswordKey + u'=' + *setting + u'\n');
    return 0;
}

// The protected form of an employee's password (codec::个人登录密码), for 员工档案.帐号密码: the password read as
// super-user-password reads it, or, as before, from the command line, with a warning.
int protectPassword(const std::optional<QString>& argument)
{
    QString password;
    if (argument) {
        warn(u"警告：命令行上的密码会出现在进程列表和 shell 的历史记录中，本机的其他用户可以看到它；"
             u"请改为从标准输入提供（clmis-settings protect-password，在终端上按提示输入，或从文件重定向）"_s);
        password = *argument;
    } else {
        QString error;
        std::optional<QString> typed = readNewPassword("员工登录密码：", &error);
        if (!typed)
            return fail(error);
        if (typed->trimmed().isEmpty())
            return fail(u"密码不能为空（登录时只有空白的密码会被拒绝）"_s);
        password = std::move(*typed);
    }
    print(codec::个人登录密码(password) + u'\n');
    platform::wipe(password);
    return 0;
}

enum class DecodeOutput { RawText, Effective, ConnectionString };

int decode(const QString& path, DecodeOutput output)
{
    const startup::SettingsLoad load = startup::loadSettingsFile(path);
    if (load.failure == startup::SettingsFailure::Malformed && output == DecodeOutput::RawText) {
        print(QString(load.text).replace(u"\r\n"_s, u"\n"_s));
        return fail(load.detail);
    }
    if (!load.settings)
        return fail(load.detail);
    if (output == DecodeOutput::ConnectionString) {
        print(startup::connectionString(*load.settings) + u'\n');
        return 0;
    }
    const QList<startup::SettingsLineProblem> problems = startup::reviewSettingsText(load.text);
    for (const startup::SettingsLineProblem& problem : problems)
        warn(startup::describeProblem(problem));
    if (output == DecodeOutput::RawText) {
        print(QString(load.text).replace(u"\r\n"_s, u"\n"_s));
        warn(u"以上是文件中的设置文本原文；启动程序实际读到的设置请用 decode --effective 查看"_s);
        return 0;
    }
    print(startup::effectiveSettingsText(*load.settings));
    const startup::Settings& settings = *load.settings;
    if (settings.HTTP.isEmpty() || settings.HTTP == u"无")
        warn(u"没有设置 HTTP（升级服务器地址），启动程序将拒绝启动"_s);
    for (const QString& replaced : startup::replacedSettingsValues(settings))
        warn(replaced);
    warn(u"以上是启动程序实际读到的设置（被忽略的行不在其中）；文件中的原文请用 decode 查看"_s);
    return 0;
}

// Release signing (update/ReleaseSignature.h). The secret key stays in a file of the administrator's, readable by him
// only; the launcher's settings get the public key.

int generateReleaseKey(const QString& keyPath)
{
    std::optional<update::ReleaseKeyPair> pair = update::generateReleaseKey();
    if (!pair)
        return fail(u"无法使用 libsodium"_s);
    QFile key(keyPath);
    // Made new, never over another key: a lost key cannot be made again, and every signed release depends on it.
    if (!key.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(u"无法新建密钥文件 %1：%2（已有的密钥文件不会被覆盖）"_s.arg(keyPath, key.errorString()));
    const QByteArray text = pair->secretKey.toBase64() + '\n';
    pair->secretKey.fill('\0');
    if (key.write(text) != text.size() || !key.flush()) {
        const QString error = key.errorString();
        key.remove();
        return fail(u"无法写入密钥文件 %1：%2"_s.arg(keyPath, error));
    }
    key.close();
    print(u"更新公钥="_s + update::encodeReleaseKey(pair->publicKey) + u'\n');
    std::fprintf(stderr,
                 "clmis-settings: 签名密钥已写入 %s；请妥善保管，不要放在升级服务器或程序目录中。"
                 "上面一行是设置文本中的更新公钥。\n",
                 keyPath.toUtf8().constData());
    return 0;
}

// The secret key from a file that generate-release-key wrote.
std::optional<QByteArray> readSecretKey(const QString& keyPath, QString* error)
{
    QFile key(keyPath);
    if (!key.open(QIODevice::ReadOnly)) {
        *error = u"无法读取密钥文件 %1：%2"_s.arg(keyPath, key.errorString());
        return std::nullopt;
    }
    auto secret = QByteArray::fromBase64Encoding(key.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!secret || !update::releasePublicKeyOf(secret.decoded)) {
        secret.decoded.fill('\0');
        *error = u"%1 不是 generate-release-key 写出的密钥文件"_s.arg(keyPath);
        return std::nullopt;
    }
    return secret.decoded;
}

// The settings line of the public key that belongs to a secret key file, printed again.
int publicKey(const QString& keyPath)
{
    QString error;
    std::optional<QByteArray> secret = readSecretKey(keyPath, &error);
    if (!secret)
        return fail(error);
    const std::optional<QByteArray> key = update::releasePublicKeyOf(*secret);
    secret->fill('\0');
    print(u"更新公钥="_s + update::encodeReleaseKey(*key) + u'\n');
    return 0;
}

// The public key from a file that holds it: the line "更新公钥=…" (as generate-release-key and public-key print it)
// or the bare Base64 text, or a settings file whose settings carry it.
// The public key, or the two, of a key file: a line "更新公钥=…", the Base64 text alone, or a settings file.
std::optional<QList<QByteArray>> readPublicKeys(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"无法读取公钥文件 %1：%2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    QString text = QString::fromUtf8(file.read(4096)).trimmed();
    if (text.startsWith(u"更新公钥="_s))
        text = text.mid(5).trimmed();
    if (const std::optional<QList<QByteArray>> keys = update::decodeReleaseKeys(text))
        return keys;
    const startup::SettingsLoad load = startup::loadSettingsFile(path);
    if (load.settings && load.settings->更新公钥) {
        if (const std::optional<QList<QByteArray>> keys = update::decodeReleaseKeys(*load.settings->更新公钥))
            return keys;
    }
    *error = u"%1 中没有更新公钥（应为“更新公钥=…”一行、公钥的 Base64 文本，或带有更新公钥的设置文件）"_s.arg(path);
    return std::nullopt;
}

// The version row's Version as given on the command line: a whole number, nothing else.
std::optional<qint64> versionArgument(const QString& text, QString* error)
{
    bool ok = false;
    const qint64 version = text.toLongLong(&ok);
    if (!ok || text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); })) {
        *error = u"版本“%1”无效：应为版本表中这一行 Version 的整数值（version-stamp 给出的数）"_s.arg(text);
        return std::nullopt;
    }
    return version;
}

QString describe(const update::ReleaseSubject& subject)
{
    return u"“%1”版本 %2"_s.arg(subject.module).arg(subject.version);
}

// expected: the module and version of the version row, when given; the signature must have been made for them.
int verifyRelease(const QString& keyPath, const QString& programPath, const std::optional<QStringList>& expected)
{
    QString error;
    const std::optional<QList<QByteArray>> keys = readPublicKeys(keyPath, &error);
    if (!keys)
        return fail(error);
    std::optional<update::ReleaseSubject> row;
    if (expected) {
        const std::optional<qint64> version = versionArgument(expected->at(1), &error);
        if (!version)
            return fail(error);
        row = update::ReleaseSubject{expected->at(0), *version};
    }
    const QString signaturePath = programPath + update::kSignatureSuffix;
    QFile signatureFile(signaturePath);
    if (!signatureFile.open(QIODevice::ReadOnly))
        return fail(u"无法读取签名文件 %1：%2"_s.arg(signaturePath, signatureFile.errorString()));
    const update::ReleaseSignature signature =
        update::readReleaseSignature(signatureFile.read(update::kMaxReleaseSignatureFileBytes + 1));
    if (signature.form == update::ReleaseSignature::Form::Earlier)
        return fail(u"%1 是旧格式的签名（只有 64 字节，没有写明模块和版本），启动程序不再接受它："
                    u"请用 sign-release 给出模块名和版本重新签名"_s.arg(signaturePath));
    if (signature.form != update::ReleaseSignature::Form::Current)
        return fail(u"%1 不是签名文件"_s.arg(signaturePath));
    if (!QFileInfo(programPath).isFile())
        return fail(u"找不到程序文件 %1"_s.arg(programPath));
    if (!update::verifyReleaseFile(programPath, signature, *keys))
        return fail(u"签名不正确：%1 不是用这个公钥的密钥为%2 签名的这个文件"_s.arg(signaturePath,
                                                                                    describe(signature.subject)));
    if (row && signature.subject != *row)
        return fail(
            u"签名是为%1 签的，不是为%2 签的：启动程序会拒绝安装"_s.arg(describe(signature.subject), describe(*row)));
    print(u"签名正确：%1 是%2 的发布文件\n"_s.arg(programPath, describe(signature.subject)));
    return 0;
}

// The value for the Version column of the version table that makes a file of this modification time current.
int versionStamp(const QString& argument)
{
    qint64 fileTime = 0;
    if (argument == u"--now") {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        fileTime = platform::fileTimeFromUnix(ms / 1000, (ms % 1000) * 1000000);
    } else {
        QString error;
        const std::optional<qint64> time = platform::lastWriteFileTime(argument, &error);
        if (!time)
            return fail(u"无法读取 %1 的修改时间：%2"_s.arg(argument, error));
        fileTime = *time;
    }
    print(QString::number(platform::versionStamp(fileTime)) + u'\n');
    return 0;
}

// version: the version row's Version; without it, the version stamp of the file's modification time, as the launcher
// reads it, which the administrator then writes into the row.
int signRelease(const QString& keyPath, const QString& programPath, const QString& module,
                const std::optional<QString>& version)
{
    QString error;
    update::ReleaseSubject subject{module, 0};
    if (version) {
        const std::optional<qint64> given = versionArgument(*version, &error);
        if (!given)
            return fail(error);
        subject.version = *given;
    } else {
        const std::optional<qint64> time = platform::lastWriteFileTime(programPath, &error);
        if (!time)
            return fail(u"无法读取 %1 的修改时间：%2"_s.arg(programPath, error));
        subject.version = platform::versionStamp(*time);
    }
    // The launcher holds the signature to the version row's ApplicationName letter for letter, and those end in
    // ".EXE", in capitals.
    if (!module.endsWith(u".EXE"_s))
        warn(u"警告：模块名“%1”不以 .EXE（大写）结尾；它应当与版本表中这一行的 ApplicationName 一字不差"_s.arg(module));
    if (module != module.trimmed())
        warn(u"警告：模块名“%1”的前后有空白；它应当与版本表中这一行的 ApplicationName 一字不差"_s.arg(module));
    std::optional<QByteArray> secret = readSecretKey(keyPath, &error);
    if (!secret)
        return fail(error);
    const std::optional<QByteArray> signature = update::signReleaseFile(programPath, subject, *secret, &error);
    secret->fill('\0');
    if (!signature)
        return fail(error);
    const QString signaturePath = programPath + update::kSignatureSuffix;
    QSaveFile output(signaturePath);
    if (!output.open(QIODevice::WriteOnly) || output.write(*signature) != signature->size() || !output.commit())
        return fail(u"无法写入 %1：%2"_s.arg(signaturePath, output.errorString()));
    warn(u"已写入 %1：签名的是%2"_s.arg(signaturePath, describe(subject)));
    if (!version)
        warn(u"版本按文件的修改时间取为 %1：版本表中“%2”这一行的 Version 应为 %1"_s.arg(subject.version)
                 .arg(subject.module));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // What the launcher's libraries log of their work is not this tool's output; their warnings still are.
    QLoggingCategory::setFilterRules(u"clmis.*.info=false"_s);
    QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    // --help, and an option no command knows, anywhere: the usage, before anything is read or written. The password
    // that protect-password protects may begin with "-".
    const QStringList options{u"--force"_s, u"--effective"_s, u"--now"_s, u"-o"_s};
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == u"--help" || arg == u"-h")
            return usage();
        if (arg.startsWith(u'-') && !options.contains(arg) && !(command == u"protect-password" && i == 2))
            return usage();
    }
    if (command == u"encode") {
        const bool force = args.removeAll(u"--force"_s) > 0;
        if (args.size() == 2)
            return encode({}, force);
        if (args.size() == 4 && args.at(2) == u"-o" && !args.at(3).isEmpty())
            return encode(args.at(3), force);
        return usage();
    }
    if (command == u"super-user-password" && args.size() == 2)
        return superUserPassword();
    if (command == u"decode" && args.size() == 3 && !args.at(2).startsWith(u'-'))
        return decode(args.at(2), DecodeOutput::RawText);
    if (command == u"decode" && args.size() == 4 && args.at(2) == u"--effective")
        return decode(args.at(3), DecodeOutput::Effective);
    if (command == u"connection-string" && args.size() == 3)
        return decode(args.at(2), DecodeOutput::ConnectionString);
    if (command == u"public-key" && args.size() == 3)
        return publicKey(args.at(2));
    if (command == u"verify-release" && args.size() == 4)
        return verifyRelease(args.at(2), args.at(3), std::nullopt);
    if (command == u"verify-release" && args.size() == 6)
        return verifyRelease(args.at(2), args.at(3), args.mid(4));
    if (command == u"version-stamp" && args.size() == 3)
        return versionStamp(args.at(2));
    if (command == u"generate-release-key" && args.size() == 3)
        return generateReleaseKey(args.at(2));
    if (command == u"sign-release" && (args.size() == 5 || args.size() == 6))
        return signRelease(args.at(2), args.at(3), args.at(4),
                           args.size() == 6 ? std::optional<QString>(args.at(5)) : std::nullopt);
    if (command == u"protect-password" && args.size() == 2)
        return protectPassword(std::nullopt);
    if (command == u"protect-password" && args.size() == 3)
        return protectPassword(args.at(2));
    return usage();
}
