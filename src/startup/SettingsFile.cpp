#include "SettingsFile.h"

#include "codec/TextCodec.h"
#include "platform/ConnectionString.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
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
        else if (key == u"语句时限")
            optionalTarget = &settings.语句时限;
        else if (key == u"加密连接")
            optionalTarget = &settings.加密连接;
        else
            continue;
        // The badge's interval is a convenience: a line without "=" leaves it unusable (the default is kept), it
        // does not keep the launcher from starting.
        if (parts.size() < 2 && (optionalTarget == &settings.待办刷新间隔 || optionalTarget == &settings.语句时限)) {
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

const QStringList& settingsKeys()
{
    static const QStringList keys{u"服务器"_s,       u"登录名"_s,   u"密码"_s,         u"数据库"_s,
                                  u"HTTP"_s,         u"单位名称"_s, u"超级用户口令"_s, u"更新公钥"_s,
                                  u"待办刷新间隔"_s, u"语句时限"_s, u"加密连接"_s};
    return keys;
}

namespace {

// The launcher's key that a key written another way was probably meant to be: blanks around it, another case.
QString likelyKey(const QString& written)
{
    const QString trimmed = written.trimmed();
    for (const QString& key : settingsKeys()) {
        if (trimmed.compare(key, Qt::CaseInsensitive) == 0)
            return key;
    }
    return {};
}

// Values in Base64 whose padding "=" the writer leaves out; the launcher reads them with or without it.
bool isBase64Key(const QString& key)
{
    return key == u"更新公钥" || key == u"超级用户口令";
}

} // namespace

QList<SettingsLineProblem> reviewSettingsText(const QString& text)
{
    QList<SettingsLineProblem> problems;
    QHash<QString, int> lastLineOfKey;
    QList<std::pair<int, QString>> keyedLines;
    const QStringList lines = text.split(u"\r\n"_s);
    for (int index = 0; index < lines.size(); ++index) {
        const QString& line = lines.at(index);
        const int number = index + 1;
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString key = equals < 0 ? line : line.left(equals);
        const bool known = settingsKeys().contains(key);
        if (equals < 0) {
            // Only the key is shown: the text of a line without "=" may well be a value that lost its key.
            problems.append({SettingsLineProblem::Kind::NoEquals, number, known ? key : QString(),
                             known ? QString() : likelyKey(key)});
            continue;
        }
        if (!known) {
            const QString likely = likelyKey(key);
            const bool blanks = !likely.isEmpty() && key.trimmed() == likely;
            problems.append({blanks ? SettingsLineProblem::Kind::BlankAroundKey : SettingsLineProblem::Kind::UnknownKey,
                             number, key, likely});
            continue;
        }
        keyedLines.append({number, key});
        lastLineOfKey.insert(key, number);
        const QString value = line.mid(equals + 1);
        if (!value.isEmpty() && value.front().isSpace())
            problems.append({SettingsLineProblem::Kind::BlankAfterEquals, number, key, {}});
        const qsizetype second = value.indexOf(u'=');
        if (second >= 0) {
            const QString dropped = value.mid(second);
            const bool padding = isBase64Key(key) && dropped.count(u'=') == dropped.size();
            if (!padding)
                problems.append({SettingsLineProblem::Kind::SecondEquals, number, key, {}});
        }
        // The connection string carries any other character (in braces where needed), but the module programs are
        // handed it on one line.
        const QString taken = second >= 0 ? value.left(second) : value;
        const bool connectionValue = key == u"服务器" || key == u"登录名" || key == u"密码" || key == u"数据库";
        if (connectionValue && (taken.contains(u'\n') || taken.contains(u'\r')))
            problems.append({SettingsLineProblem::Kind::LineBreak, number, key, {}});
    }
    for (const auto& [number, key] : keyedLines) {
        if (lastLineOfKey.value(key) != number)
            problems.append({SettingsLineProblem::Kind::Repeated, number, key, {}});
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const SettingsLineProblem& a, const SettingsLineProblem& b) { return a.line < b.line; });
    return problems;
}

QString describeProblem(const SettingsLineProblem& problem)
{
    const QString where = u"第 %1 行："_s.arg(problem.line);
    const QString meant = problem.likely.isEmpty() ? QString() : u"（是否应为“%1”？）"_s.arg(problem.likely);
    switch (problem.kind) {
    case SettingsLineProblem::Kind::UnknownKey:
        return where + u"“%1”不是启动程序认识的设置项，这一行会被忽略"_s.arg(problem.key) + meant;
    case SettingsLineProblem::Kind::BlankAroundKey:
        return where + u"设置项“%1”的前后有空白，启动程序不认识它，这一行会被忽略"_s.arg(problem.key) + meant;
    case SettingsLineProblem::Kind::BlankAfterEquals:
        return where + u"“%1=”后面的空白会成为值的一部分"_s.arg(problem.key);
    case SettingsLineProblem::Kind::SecondEquals:
        return where + u"“%1”的值里还有一个“=”，启动程序只读到它前面的部分"_s.arg(problem.key);
    case SettingsLineProblem::Kind::LineBreak:
        return where +
               u"“%1”的值里有换行符：数据库连接字符串不能带换行符（模块程序在一行命令行里收到它），请去掉它"_s.arg(
                   problem.key);
    case SettingsLineProblem::Kind::NoEquals:
        if (!problem.key.isEmpty())
            return where + u"设置项“%1”后面没有“=”和值"_s.arg(problem.key);
        return where + u"这一行没有“=”，会被忽略"_s + meant;
    case SettingsLineProblem::Kind::Repeated:
        return where + u"设置项“%1”在后面又出现了一次，启动程序用后面那一行，这一行会被忽略"_s.arg(problem.key);
    }
    return where;
}

namespace {

// A whole number from low to high, written in digits only (a sign would make "+5" or "-0" a number).
std::optional<int> wholeNumber(const QString& value, int low, int high)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 9 ||
        !std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int number = trimmed.toInt();
    if (number < low || number > high)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<int> statementTimeLimitSeconds(const QString& value)
{
    return wholeNumber(value, 1, kMaxStatementTimeLimitSeconds);
}

std::optional<int> pendingCountMinutes(const QString& value)
{
    return wholeNumber(value, 0, kMaxPendingCountMinutes);
}

std::optional<ConnectionEncryption> connectionEncryption(const QString& value)
{
    const QString v = value.trimmed().toLower();
    if (v == u"否" || v == u"no"_s || v == u"false"_s || v == u"0"_s)
        return ConnectionEncryption::Off;
    if (v == u"是" || v == u"yes"_s || v == u"true"_s || v == u"1"_s)
        return ConnectionEncryption::Verified;
    if (v == u"不验证证书")
        return ConnectionEncryption::Unverified;
    return std::nullopt;
}

QString effectiveSettingsText(const Settings& settings, SecretValues secrets)
{
    const bool masked = secrets == SecretValues::Masked;
    // Whether it is set, and nothing of what it is.
    const auto secret = [masked](const std::optional<QString>& value) -> std::optional<QString> {
        if (!masked || !value || value->isEmpty())
            return value;
        return kMaskedValue;
    };
    QString http = settings.HTTP;
    if (masked) {
        const QUrl address(http);
        if (!address.password().isEmpty())
            http = address.toString(QUrl::RemovePassword);
    }
    const std::pair<QString, std::optional<QString>> values[] = {
        {u"服务器"_s, settings.服务器},
        {u"登录名"_s, settings.登录名},
        {u"密码"_s, secret(settings.密码)},
        {u"数据库"_s, settings.数据库},
        {u"HTTP"_s, http},
        {u"单位名称"_s, settings.单位名称},
        {u"超级用户口令"_s, secret(settings.超级用户口令)},
        {u"更新公钥"_s, secret(settings.更新公钥)},
        {u"待办刷新间隔"_s, settings.待办刷新间隔},
        {u"语句时限"_s, settings.语句时限},
        {u"加密连接"_s, settings.加密连接},
    };
    QString text;
    for (const auto& [key, value] : values) {
        if (value)
            text += key + u'=' + *value + u'\n';
    }
    return text;
}

QStringList replacedSettingsValues(const Settings& settings, const QString& text)
{
    const QStringList lines = text.split(u"\r\n"_s);
    // The last line of the key: the one the launcher takes when a key comes twice.
    const auto line = [&lines](const QString& key) {
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines.at(i).startsWith(key + u'='))
                return u"第 %1 行："_s.arg(i + 1);
        return QString();
    };
    QStringList replaced;
    if (settings.待办刷新间隔 && !pendingCountMinutes(*settings.待办刷新间隔))
        replaced << line(u"待办刷新间隔"_s) +
                        u"待办刷新间隔不是 0 到 %1 的整数，启动程序按默认的 %2 分钟计"_s.arg(kMaxPendingCountMinutes)
                            .arg(kDefaultPendingCountMinutes);
    if (settings.语句时限 && !statementTimeLimitSeconds(*settings.语句时限))
        replaced << line(u"语句时限"_s) +
                        u"语句时限不是 1 到 %1 的整数，启动程序按默认的 %2 秒计"_s.arg(kMaxStatementTimeLimitSeconds)
                            .arg(platform::kDefaultStatementTimeoutSeconds);
    if (settings.加密连接 && !connectionEncryption(*settings.加密连接))
        replaced << line(u"加密连接"_s) +
                        u"加密连接不是“是”“否”“不验证证书”之一，启动程序按“是”（加密并验证服务器证书）处理"_s;
    return replaced;
}

namespace {

// A value in braces with every "}" doubled (ODBC's rule), which platform::parseConnectionString reads back as it is.
QString braced(const QString& value)
{
    return u'{' + QString(value).replace(u'}', u"}}"_s) + u'}';
}

// A value as the connection string carries it, so that it reads back exactly as it is: as it stands where that is
// so, otherwise braced: one with a ";", one that begins with a quote or a brace, one with blanks at either end. A
// value that needs none of this gives the string it always gave.
QString connectionStringValue(const QString& value)
{
    const bool plain = !value.contains(u';') && !value.startsWith(u'{') && !value.startsWith(u'\'') &&
                       !value.startsWith(u'"') && value == value.trimmed();
    return plain ? value : braced(value);
}

// The same for a value written between single quotes ("Initial Catalog='…'"): so, unless it holds a quote itself.
QString quotedConnectionStringValue(const QString& value)
{
    return value.contains(u'\'') ? braced(value) : u'\'' + value + u'\'';
}

} // namespace

QString connectionString(const Settings& settings)
{
    // Each value reads back as written, whatever it holds.
    QString text = u"Provider=SQLOLEDB.1;Password="_s + connectionStringValue(settings.密码) +
                   u";Persist Security Info=False;User ID="_s + connectionStringValue(settings.登录名) +
                   u";Initial Catalog="_s + quotedConnectionStringValue(settings.数据库) + u";Data Source="_s +
                   quotedConnectionStringValue(settings.服务器);
    // Without the key the string stays as it always was; module programs get it as it is.
    if (settings.加密连接) {
        switch (connectionEncryption(*settings.加密连接).value_or(ConnectionEncryption::Verified)) {
        case ConnectionEncryption::Off:
            break;
        case ConnectionEncryption::Verified:
            text += u";Use Encryption for Data=True"_s;
            break;
        case ConnectionEncryption::Unverified:
            text += u";Use Encryption for Data=True;Trust Server Certificate=True"_s;
            break;
        }
    }
    return text;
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
