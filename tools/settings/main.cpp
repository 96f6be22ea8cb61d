// clmis-settings: writes and reads the launcher's protected settings file, for administrators.
#include "codec/PasswordRules.h"
#include "shell/SettingsFile.h"
#include "update/ReleaseSignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int usage()
{
    std::fputs("用法：\n"
               "  clmis-settings encode < 设置文本 > 注册信息.Ini\n"
               "  clmis-settings decode 文件\n"
               "  clmis-settings connection-string 文件\n"
               "  clmis-settings protect-password 密码\n"
               "  clmis-settings generate-release-key 密钥文件 >> 设置文本\n"
               "  clmis-settings sign-release 密钥文件 程序文件\n",
               stderr);
    return 2;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "clmis-settings: %s\n", message.toUtf8().constData());
    return 1;
}

void print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

const QString kBadPublicKey =
    u"更新公钥无效：它应当是 generate-release-key 给出的 Base64 文本（32 字节的 Ed25519 公钥）"_s;

int encode()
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
    const std::optional<shell::Settings> settings = shell::parseSettingsText(text, &error);
    if (!settings)
        return fail(error);
    if (settings->更新公钥 && !update::decodeReleaseKey(*settings->更新公钥))
        return fail(kBadPublicKey);
    if (settings->HTTP.isEmpty() || settings->HTTP == u"无")
        std::fputs("clmis-settings: 警告：没有设置 HTTP（升级服务器地址），启动程序将拒绝启动\n", stderr);

    const std::optional<QByteArray> content = shell::encodeSettingsFile(text);
    if (!content)
        return fail(u"设置文本含有 GBK（代码页 936）以外的字符"_s);
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly) || output.write(*content) != content->size())
        return fail(u"无法写入标准输出"_s);
    return 0;
}

int decode(const QString& path, bool connectionStringOnly)
{
    const shell::SettingsLoad load = shell::loadSettingsFile(path);
    if (load.failure == shell::SettingsFailure::Malformed && !connectionStringOnly) {
        print(QString(load.text).replace(u"\r\n"_s, u"\n"_s));
        return fail(load.detail);
    }
    if (!load.settings)
        return fail(load.detail);
    if (connectionStringOnly)
        print(shell::connectionString(*load.settings) + u'\n');
    else
        print(QString(load.text).replace(u"\r\n"_s, u"\n"_s));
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
    std::fprintf(stderr, "clmis-settings: 签名密钥已写入 %s；请妥善保管，不要放在升级服务器或程序目录中。"
                         "上面一行是设置文本中的更新公钥。\n",
                 keyPath.toUtf8().constData());
    return 0;
}

int signRelease(const QString& keyPath, const QString& programPath)
{
    QFile key(keyPath);
    if (!key.open(QIODevice::ReadOnly))
        return fail(u"无法读取密钥文件 %1：%2"_s.arg(keyPath, key.errorString()));
    const auto secret = QByteArray::fromBase64Encoding(key.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!secret || secret.decoded.size() != update::kReleaseSecretKeyBytes)
        return fail(u"%1 不是 generate-release-key 写出的密钥文件"_s.arg(keyPath));

    QString error;
    const std::optional<QByteArray> signature = update::signReleaseFile(programPath, secret.decoded, &error);
    if (!signature)
        return fail(error);
    const QString signaturePath = programPath + update::kSignatureSuffix;
    QSaveFile output(signaturePath);
    if (!output.open(QIODevice::WriteOnly) || output.write(*signature) != signature->size() || !output.commit())
        return fail(u"无法写入 %1：%2"_s.arg(signaturePath, output.errorString()));
    std::fprintf(stderr, "clmis-settings: 已写入 %s\n", signaturePath.toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    if (command == u"encode" && args.size() == 2)
        return encode();
    if (command == u"decode" && args.size() == 3)
        return decode(args.at(2), false);
    if (command == u"connection-string" && args.size() == 3)
        return decode(args.at(2), true);
    if (command == u"generate-release-key" && args.size() == 3)
        return generateReleaseKey(args.at(2));
    if (command == u"sign-release" && args.size() == 4)
        return signRelease(args.at(2), args.at(3));
    if (command == u"protect-password" && args.size() == 3) {
        print(codec::个人登录密码(args.at(2)) + u'\n');
        return 0;
    }
    return usage();
}
