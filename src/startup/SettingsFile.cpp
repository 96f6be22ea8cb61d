#include "SettingsFile.h"

#include "codec/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace startup {

namespace {

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Moves past one field delimiter: a comma, or a line end (CR LF counts once).
qsizetype skipDelimiter(const QByteArray& s, qsizetype i)
{
    if (i >= s.size())
        return i;
    if (s.at(i) == ',')
        return i + 1;
    if (s.at(i) == '\r' && i + 1 < s.size() && s.at(i + 1) == '\n')
        return i + 2;
    return i + 1;
}

} // namespace

std::optional<QStringList> readFields(const QByteArray& content, int count)
{
    QStringList fields;
    qsizetype i = 0;
    while (fields.size() < count) {
        while (i < content.size() && (content.at(i) == ' ' || content.at(i) == '\t'))
            ++i;
        if (i >= content.size())
            return std::nullopt; // reading past the end
        QByteArray field;
        if (content.at(i) == '"') {
            const qsizetype close = content.indexOf('"', i + 1);
            const qsizetype end = close < 0 ? content.size() : close;
            field = content.mid(i + 1, end - i - 1);
            i = close < 0 ? content.size() : close + 1;
            while (i < content.size() && content.at(i) != ',' && !isLineEnd(content.at(i)))
                ++i;
        } else {
            const qsizetype start = i;
            while (i < content.size() && content.at(i) != ',' && !isLineEnd(content.at(i)))
                ++i;
            field = content.mid(start, i - start);
            while (field.endsWith(' ') || field.endsWith('\t'))
                field.chop(1);
        }
        i = skipDelimiter(content, i);
        fields << codec::fromAnsi(field);
    }
    return fields;
}

std::optional<Settings> parseSettingsText(const QString& text, QString* error)
{
    Settings settings;
    const QStringList lines = text.split(u"\r\n"_s);
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(u'=');
        const QString& key = parts.at(0);
        QString* target = nullptr;
        std::optional<QString>* optionalTarget = nullptr;
        if (key == u"服务器")
            target = &settings.服务器;
        else if (key == u"登录名")
            target = &settings.登录名;
        else if (key == u"密码")
            target = &settings.密码;
        else if (key == u"数据库")
            target = &settings.数据库;
        else if (key == u"HTTP")
            target = &settings.HTTP;
        else if (key == u"单位名称")
            optionalTarget = &settings.单位名称;
        else if (key == u"超级用户口令")
            optionalTarget = &settings.超级用户口令;
        else if (key == u"更新公钥")
            optionalTarget = &settings.更新公钥;
        else if (key == u"待办刷新间隔")
            optionalTarget = &settings.待办刷新间隔;
        else
            continue;
        // The badge's interval is a convenience: a line without "=" leaves it unusable (the default is kept), it
        // does not keep the launcher from starting.
        if (parts.size() < 2 && optionalTarget == &settings.待办刷新间隔) {
            *optionalTarget = QString();
            continue;
        }
        if (parts.size() < 2) {
            if (error)
                *error = u"设置项“%1”没有“=”"_s.arg(key);
            return std::nullopt;
        }
        if (target)
            *target = parts.at(1);
        else
            *optionalTarget = parts.at(1);
    }
    return settings;
}

std::optional<int> pendingCountMinutes(const QString& value)
{
    const QString trimmed = value.trimmed();
    // Digits only: toInt would take a sign, and "+5" or "-0" is no plain number of minutes.
    if (trimmed.isEmpty() || trimmed.size() > 9 ||
        !std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int minutes = trimmed.toInt();
    if (minutes > kMaxPendingCountMinutes)
        return std::nullopt;
    return minutes;
}

QString connectionString(const Settings& settings)
{
    return u"Provider=SQLOLEDB.1;Password="_s + settings.密码 + u";Persist Security Info=False;User ID="_s +
           settings.登录名 + u";Initial Catalog='"_s + settings.数据库 + u"';Data Source='"_s + settings.服务器 +
           u"'"_s;
}

SettingsLoad loadSettingsFile(const QString& path)
{
    SettingsLoad load;
    if (!QFileInfo::exists(path)) {
        load.failure = SettingsFailure::Missing;
        load.detail = u"找不到设置文件："_s + path;
        return load;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        load.failure = SettingsFailure::Unreadable;
        load.detail = u"无法读取设置文件："_s + path + u"（"_s + file.errorString() + u"）"_s;
        return load;
    }
    const std::optional<QStringList> fields = readFields(file.readAll(), 3);
    if (!fields) {
        load.failure = SettingsFailure::TooFewFields;
        load.detail = u"设置文件内容不完整："_s + path;
        return load;
    }
    codec::DecodeError decodeError;
    const std::optional<QString> text = codec::解码(codec::解密(fields->at(2)), &decodeError);
    if (!text) {
        load.failure = SettingsFailure::Undecodable;
        load.detail = decodeError.message();
        return load;
    }
    load.text = *text;
    QString error;
    load.settings = parseSettingsText(*text, &error);
    if (!load.settings) {
        load.failure = SettingsFailure::Malformed;
        load.detail = error;
    }
    return load;
}

std::optional<QByteArray> encodeSettingsFile(const QString& settingsText)
{
    const QByteArray bytes = codec::toAnsi(settingsText);
    bool ok = false;
    if (codec::fromAnsi(bytes, &ok) != settingsText || !ok)
        return std::nullopt;
    const QString payload = codec::加密(codec::Base64Encode(settingsText));
    return codec::toAnsi(u"\"澄岚MIS\",\"注册信息\",\""_s + payload + u"\"\r\n"_s);
}

} // namespace startup
