// Fuzz target: the settings-file reader (startup::readFields, startup::loadSettingsFile, startup::parseSettingsText)
// and its writer startup::encodeSettingsFile.
//
// The input is taken twice: as the bytes of a settings file (three comma/quote fields, the protected payload,
// any line ends), and as a settings text to write into a file and read back.
// Properties: the reader returns exactly the fields asked for, none longer than the content; loading the file
// agrees step by step with the pieces it is made of (fields, 解密, 解码, parseSettingsText); a file written by
// encodeSettingsFile reads back as the text it was made from, its line ends made CR LF.
#include "FuzzSupport.h"
#include "codec/TextCodec.h"
#include "startup/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

QString settingsPath()
{
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid(), "a temporary folder for the settings file");
    return dir.filePath(startup::kSettingsFileName);
}

startup::SettingsLoad loadFrom(const QByteArray& content)
{
    const QString path = settingsPath();
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the settings file can be written");
    FUZZ_CHECK(file.write(content) == content.size(), "the settings file is written whole");
    file.close();
    return startup::loadSettingsFile(path);
}

bool sameSettings(const startup::Settings& a, const startup::Settings& b)
{
    return a.服务器 == b.服务器 && a.登录名 == b.登录名 && a.密码 == b.密码 && a.数据库 == b.数据库 &&
           a.HTTP == b.HTTP && a.单位名称 == b.单位名称 && a.超级用户口令 == b.超级用户口令 && a.更新公钥 == b.更新公钥;
}

void checkFields(const QByteArray& content)
{
    for (int count = 1; count <= 4; ++count) {
        const std::optional<QStringList> fields = startup::readFields(content, count);
        if (!fields)
            continue;
        FUZZ_CHECK(fields->size() == count, "exactly the fields asked for");
        for (const QString& field : *fields)
            FUZZ_CHECK(field.size() <= content.size(), "no field longer than the content");
    }
}

void checkLoad(const QByteArray& content)
{
    const startup::SettingsLoad load = loadFrom(content);
    const std::optional<QStringList> fields = startup::readFields(content, 3);
    if (!fields) {
        FUZZ_CHECK(load.failure == startup::SettingsFailure::TooFewFields, "too few fields are reported as such");
        FUZZ_CHECK(!load.settings && load.text.isEmpty(), "no settings from too few fields");
        return;
    }
    const std::optional<QString> text = codec::解码(codec::解密(fields->at(2)));
    if (!text) {
        FUZZ_CHECK(load.failure == startup::SettingsFailure::Undecodable, "an undecodable payload is reported");
        FUZZ_CHECK(!load.settings && load.text.isEmpty(), "no settings from an undecodable payload");
        FUZZ_CHECK(load.detail.startsWith(u"解码错误"_s), "the message of an undecodable payload");
        return;
    }
    FUZZ_CHECK(load.text == *text, "the loaded text is the decoded payload");
    QString error;
    const std::optional<startup::Settings> settings = startup::parseSettingsText(*text, &error);
    if (!settings) {
        FUZZ_CHECK(load.failure == startup::SettingsFailure::Malformed && !load.settings,
                   "a malformed text is reported");
        FUZZ_CHECK(load.detail == error, "the message of a malformed text");
        return;
    }
    FUZZ_CHECK(load.failure == startup::SettingsFailure::None && load.settings, "a good file loads");
    FUZZ_CHECK(sameSettings(*load.settings, *settings), "the loaded settings are the parsed text");
}

void checkRoundTrip(const QString& settingsText)
{
    const std::optional<QByteArray> content = startup::encodeSettingsFile(settingsText);
    if (!content)
        return; // characters outside code page 936
    const std::optional<QStringList> fields = startup::readFields(*content, 3);
    FUZZ_CHECK(fields.has_value(), "a written file has three fields");
    FUZZ_CHECK(fields->at(0) == u"澄岚MIS"_s && fields->at(1) == u"注册信息"_s, "the first two fields as written");

    const startup::SettingsLoad load = loadFrom(*content);
    const QString expected = fuzz::withCrLfLines(settingsText);
    FUZZ_CHECK(load.failure == startup::SettingsFailure::None || load.failure == startup::SettingsFailure::Malformed,
               "a written file reads and decodes");
    FUZZ_CHECK(load.text == expected, "a written file reads back as its text, line ends made CR LF");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content = fuzz::bytesOf(data, size);
    checkFields(content);
    checkLoad(content);
    checkRoundTrip(fuzz::textOf(data, size));
    return 0;
}
