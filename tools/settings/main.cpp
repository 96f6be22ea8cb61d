// clmis-settings: writes and reads the launcher's protected settings file, for administrators.
#include "codec/PasswordRules.h"
#include "shell/SettingsFile.h"

#include <QCoreApplication>
#include <QFile>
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
               "  clmis-settings protect-password 密码\n",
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
    if (command == u"protect-password" && args.size() == 3) {
        print(codec::个人登录密码(args.at(2)) + u'\n');
        return 0;
    }
    return usage();
}
