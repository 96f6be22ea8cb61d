/*
 * Tests the launcher's reading of its settings file, one step at a time. The steps are splitting
 * the raw file into comma-separated fields, parsing the decoded key=value text into a
 * startup::Settings record, and reviewing the lines the launcher would ignore or cut. They also
 * cover turning the optional whole-number values into minutes or seconds, and building the
 * connection string from a Settings record. Each slot takes its rows from the matching _data slot
 * through QFETCH. The connection-string tests feed the built string back through
 * platform::parseConnectionString or resolveConnectionString, so the values must survive the round
 * trip. load runs the whole chain on bytes written into a temporary program folder and checks
 * which SettingsFailure each kind of damage gives.
 */
#include "TestSupport.h"
#include "codec/TextCodec.h"
#include "platform/ConnectionString.h"
#include "startup/SettingsFile.h"

#include <QHash>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSettingsFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fields_data();
    void fields();
    void settingsText_data();
    void settingsText();
    void linesNotTakenAsWritten_data();
    void linesNotTakenAsWritten();
    void releaseKey_data();
    void releaseKey();
    void wholeNumberSettings_data();
    void wholeNumberSettings();
    void connectionStringForm_data();
    void connectionStringForm();
    void encryptedConnection_data();
    void encryptedConnection();
    void load_data();
    void load();
};

void TestSettingsFile::fields_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("fields"); // empty: too few fields
    QTest::newRow("three plain") << QByteArray("a,b,c") << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("quoted with commas") << QByteArray("\"a,1\",\"b\",\"c,d\"\r\n")
                                        << QStringList{u"a,1"_s, u"b"_s, u"c,d"_s};
    QTest::newRow("leading blanks skipped") << QByteArray("  a,\tb,   \"c\"") << QStringList{u"a"_s, u"b"_s, u"c"_s};
    // Both CR LF and a bare LF end a field here, so three values on three lines still count as
    // three fields.
    QTest::newRow("fields over lines") << QByteArray("a\r\nb\nc\r\n") << QStringList{u"a"_s, u"b"_s, u"c"_s};
    // readFields is asked for three fields below, so a fourth is dropped rather than making the
    // read fail.
    QTest::newRow("extra fields ignored") << QByteArray("a,b,c,d") << QStringList{u"a"_s, u"b"_s, u"c"_s};
    // These are code page 936 bytes, and the row expects them to come back as the Chinese text in
    // the list.
    QTest::newRow("code page 936") << QByteArray("\"\xB3\xCE\xE1\xB0\",b,c") << QStringList{u"澄岚"_s, u"b"_s, u"c"_s};
    // Two fields are fewer than the three asked for, so no value may come back at all, not a short
    // list.
    QTest::newRow("two fields") << QByteArray("a,b\r\n") << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestSettingsFile::fields()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, fields);
    // The 3 is the number of fields wanted; fewer found must give an empty optional.
    const std::optional<QStringList> read = startup::readFields(content, 3);
    // An empty expected list marks the rows where readFields must refuse, so only the absence of a
    // value is checked there.
    if (fields.isEmpty()) {
        QVERIFY(!read.has_value());
        return;
    }
    QVERIFY(read.has_value());
    QCOMPARE(*read, fields);
}

void TestSettingsFile::settingsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("http");
    QTest::addColumn<QString>("unit"); // "-" when not set

    QTest::newRow("all keys")
        << u"服务器=db1\r\n登录名=sa\r\n密码=pw\r\n数据库=mis\r\nHTTP=http://u\r\n单位名称=澄岚\r\n"_s << true
        << u"db1"_s << u"pw"_s << u"http://u"_s << u"澄岚"_s;
    // Only CR LF ends a line, so this text is one line. 服务器's value runs up to the next "=",
    // giving "db1\nHTTP", and HTTP is never set, yet parsing still succeeds.
    QTest::newRow("LF only is one line") << u"服务器=db1\nHTTP=http://u\n"_s << true << u"db1\nHTTP"_s << QString()
                                         << QString() << u"-"_s;
    // The value stops at the second "=": "ab=cd" gives "ab", and nothing is reported as an error.
    QTest::newRow("value cut at the second =")
        << u"密码=ab=cd\r\nHTTP=h\r\n"_s << true << QString() << u"ab"_s << u"h"_s << u"-"_s;
    QTest::newRow("lower-case key ignored") << u"http=h\r\n"_s << true << QString() << QString() << QString() << u"-"_s;
    // A line holding only a key name is the case that makes parseSettingsText fail and fill the
    // error; the next row shows that an unknown word without "=" is passed over.
    QTest::newRow("key without = fails") << u"HTTP=h\r\n数据库\r\n"_s << false << QString() << QString() << QString()
                                         << u"-"_s;
    QTest::newRow("unknown line without = ignored")
        << u"随便写写\r\nHTTP=h\r\n"_s << true << QString() << QString() << u"h"_s << u"-"_s;
    // An empty 密码 value is taken as the empty string and does not stop the parse.
    QTest::newRow("empty value") << u"密码=\r\nHTTP=h"_s << true << QString() << QString() << u"h"_s << u"-"_s;
    QTest::newRow("blank lines skipped") << u"\r\n\r\n服务器=s\r\n\r\nHTTP=h\r\n\r\n"_s << true << u"s"_s << QString()
                                         << u"h"_s << u"-"_s;
    // With HTTP given twice, the later line's value is kept.
    QTest::newRow("later line wins") << u"HTTP=a\r\nHTTP=b\r\n"_s << true << QString() << QString() << u"b"_s << u"-"_s;
    // The key is matched as written, so "HTTP " with its blank is not HTTP, and HTTP stays empty.
    QTest::newRow("blanks are part of the key")
        << u"HTTP =a\r\n"_s << true << QString() << QString() << QString() << u"-"_s;
    // A 单位名称 line with nothing after "=" gives a set but empty value, so value_or yields the empty
    // string, not "-".
    QTest::newRow("empty unit name") << u"单位名称=\r\n"_s << true << QString() << QString() << QString() << QString();
}

void TestSettingsFile::settingsText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, http);
    QFETCH(QString, unit);

    QString error;
    const std::optional<startup::Settings> settings = startup::parseSettingsText(text, &error);
    QCOMPARE(settings.has_value(), ok);
    // Failure rows only require that some message was written into error; the fields are not
    // looked at.
    if (!ok) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(settings->服务器, server);
    QCOMPARE(settings->密码, password);
    QCOMPARE(settings->HTTP, http);
    // 单位名称 is optional, and "-" stands for unset so that a set but empty value can be told apart
    // from a missing one.
    QCOMPARE(settings->单位名称.value_or(u"-"_s), unit);
}

// The optional 更新公钥: a Base64 key, whose padding "=" the value rule cuts off (the key reads the same without it).
// Each line the launcher ignores or cuts, as "line kind key" (kinds: unknown, blanks, blank-value, cut, no-equals,
// repeated); the administrator's tool refuses them and the launcher logs them.
void TestSettingsFile::linesNotTakenAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("likely"); // the key the first line was probably meant for

    // Every key the launcher knows, each with a usable value, so the review must find nothing.
    const QString clean =
        u"服务器=db1\r\n登录名=sa\r\n密码=pw\r\n数据库=mis\r\nHTTP=http://u\r\n单位名称=澄岚\r\n"
        u"超级用户口令=JGFyZ29uMmlk\r\n更新公钥=q80rAQ\r\n待办刷新间隔=5\r\n语句时限=30\r\n加密连接=是\r\n"_s;
    QTest::newRow("all the keys, nothing to say") << clean << QStringList{} << QString();
    // The blank makes "更新公钥 " an unknown key as written, but the review fills likely with the key
    // it was probably meant to be.
    QTest::newRow("blank before =") << u"更新公钥 =q80rAQ"_s << QStringList{u"1 blanks 更新公钥 "_s} << u"更新公钥"_s;
    QTest::newRow("blank before the key") << u" HTTP=h"_s << QStringList{u"1 blanks  HTTP"_s} << u"HTTP"_s;
    QTest::newRow("blanks on both sides")
        << u"HTTP = h"_s << QStringList{u"1 blanks HTTP "_s} << u"HTTP"_s; // ignored whole: the value's blank is moot
    // Here the key itself is right, so likely stays empty; only the value's leading blank is
    // reported.
    QTest::newRow("blank after =") << u"HTTP= http://u"_s << QStringList{u"1 blank-value HTTP"_s} << QString();
    // Keys are case-sensitive: "http" is unknown, and likely points to "HTTP".
    QTest::newRow("another case") << u"http=h"_s << QStringList{u"1 unknown http"_s} << u"HTTP"_s;
    QTest::newRow("unknown key") << u"HTTP=h\r\n\r\n备注=x"_s << QStringList{u"3 unknown 备注"_s} << QString();
    QTest::newRow("empty key") << u"=x"_s << QStringList{u"1 unknown "_s} << QString();
    QTest::newRow("second = in a value") << u"密码=ab=cd"_s << QStringList{u"1 cut 密码"_s} << QString();
    // An "=" at the very end of a Base64 value is padding and not reported as a cut; the next row
    // shows that an "=" with text after it is.
    QTest::newRow("Base64 padding is no cut")
        << u"更新公钥=q80rAQ==\r\n超级用户口令=JGFy="_s << QStringList{} << QString();
    QTest::newRow("Base64 key with more after =")
        << u"更新公钥=q80=rAQ"_s << QStringList{u"1 cut 更新公钥"_s} << QString();
    QTest::newRow("LF line ends: one line, cut")
        << u"服务器=db1\nHTTP=http://u\n"_s << QStringList{u"1 cut 服务器"_s, u"1 line-break 服务器"_s} << QString();
    QTest::newRow("a line break in the password")
        << u"HTTP=h\r\n密码=ab\rcd\r\n单位名称=x\ry"_s << QStringList{u"2 line-break 密码"_s} << QString();
    // A line without "=" has no key to name, so the key column is empty and no likely key is
    // given.
    QTest::newRow("unknown line without =") << u"HTTP=h\r\n随便写写"_s << QStringList{u"2 no-equals "_s} << QString();
    QTest::newRow("待办刷新间隔 without =")
        << u"待办刷新间隔\r\nHTTP=h"_s << QStringList{u"1 no-equals 待办刷新间隔"_s} << QString();
    QTest::newRow("the later line wins") << u"HTTP=a\r\n密码=x\r\nHTTP=b\r\nHTTP=c"_s
                                         << QStringList{u"1 repeated HTTP"_s, u"3 repeated HTTP"_s} << QString();
}

void TestSettingsFile::linesNotTakenAsWritten()
{
    QFETCH(QString, text);
    QFETCH(QStringList, problems);
    QFETCH(QString, likely);
    // Maps each problem kind to the short word the data rows use, so the expected lists read as
    // "line kind key".
    const QHash<startup::SettingsLineProblem::Kind, QString> names{
        {startup::SettingsLineProblem::Kind::UnknownKey, u"unknown"_s},
        {startup::SettingsLineProblem::Kind::BlankAroundKey, u"blanks"_s},
        {startup::SettingsLineProblem::Kind::BlankAfterEquals, u"blank-value"_s},
        {startup::SettingsLineProblem::Kind::SecondEquals, u"cut"_s},
        {startup::SettingsLineProblem::Kind::LineBreak, u"line-break"_s},
        {startup::SettingsLineProblem::Kind::NoEquals, u"no-equals"_s},
        {startup::SettingsLineProblem::Kind::Repeated, u"repeated"_s},
    };
    const QList<startup::SettingsLineProblem> found = startup::reviewSettingsText(text);
    QStringList actual;
    for (const startup::SettingsLineProblem& problem : found) {
        // An unmapped kind would print as an empty word and so fail the comparison below.
        actual << u"%1 %2 %3"_s.arg(problem.line).arg(names.value(problem.kind), problem.key);
        // What the administrator is told names the line and never shows a value.
        const QString description = startup::describeProblem(problem);
        // The description must begin with the 第 N 行 prefix for the problem's own line number.
        QVERIFY2(description.startsWith(u"第 %1 行："_s.arg(problem.line)), qPrintable(description));
        // These are values from the rows above; a message may name a key but must never carry any
        // of them.
        for (const QString& value : {u"q80rAQ"_s, u"http://u"_s, u"ab=cd"_s, u"随便写写"_s})
            QVERIFY2(!description.contains(value), qPrintable(description));
    }
    QCOMPARE(actual, problems);
    // likely is checked only on the first problem found; rows with no problems skip it.
    if (!found.isEmpty())
        QCOMPARE(found.first().likely, likely);
}

void TestSettingsFile::releaseKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key"); // "-" when not set

    QTest::newRow("not there") << u"HTTP=h\r\n"_s << u"-"_s;
    // The value stops at the first padding "=", so "q80rAQ==" is kept as "q80rAQ".
    QTest::newRow("Base64 with its padding") << u"HTTP=h\r\n更新公钥=q80rAQ==\r\n"_s << u"q80rAQ"_s;
    // A key with an empty value is set to the empty string, which is different from the "-" of the
    // row without the key.
    QTest::newRow("empty") << u"更新公钥=\r\nHTTP=h\r\n"_s << QString();
}

void TestSettingsFile::releaseKey()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    const std::optional<startup::Settings> settings = startup::parseSettingsText(text);
    QVERIFY(settings);
    QCOMPARE(settings->更新公钥.value_or(u"-"_s), key);
    // HTTP must still be read, showing that the 更新公钥 line does not disturb the lines around it.
    QCOMPARE(settings->HTTP, u"h"_s);
}

// The optional 待办刷新间隔, in minutes: what the line holds, and what the launcher makes of it. A value it cannot use
// never stops the start-up; the default is kept instead.
void TestSettingsFile::wholeNumberSettings_data()
{
    QTest::addColumn<QString>("key"); // 待办刷新间隔 (minutes, 0 to a day) or 语句时限 (seconds, 1 to an hour)
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value"); // as written; "-" when not set
    QTest::addColumn<int>("minutes");   // the number taken; -1: not usable, the default is kept

    QTest::newRow("missing") << u"待办刷新间隔"_s << u"HTTP=h\r\n"_s << u"-"_s << -1;
    QTest::newRow("valid") << u"待办刷新间隔"_s << u"待办刷新间隔=10\r\nHTTP=h\r\n"_s << u"10"_s << 10;
    QTest::newRow("zero turns the badge off") << u"待办刷新间隔"_s << u"待办刷新间隔=0\r\n"_s << u"0"_s << 0;
    // The written value keeps its blanks (" 3 "), but the conversion allows them and gives 3.
    QTest::newRow("blanks around the number") << u"待办刷新间隔"_s << u"待办刷新间隔= 3 \r\n"_s << u" 3 "_s << 3;
    QTest::newRow("a day") << u"待办刷新间隔"_s << u"待办刷新间隔=1440\r\n"_s << u"1440"_s << 1440;
    // 1440 is still accepted, and one more is refused, so the upper bound is inclusive.
    QTest::newRow("more than a day") << u"待办刷新间隔"_s << u"待办刷新间隔=1441\r\n"_s << u"1441"_s << -1;
    // A number too large for an int is refused as unusable rather than wrapped around.
    QTest::newRow("beyond an int") << u"待办刷新间隔"_s << u"待办刷新间隔=99999999999\r\n"_s << u"99999999999"_s << -1;
    QTest::newRow("negative") << u"待办刷新间隔"_s << u"待办刷新间隔=-5\r\n"_s << u"-5"_s << -1;
    // A sign is refused even though blanks around the number are allowed.
    QTest::newRow("with a sign") << u"待办刷新间隔"_s << u"待办刷新间隔=+5\r\n"_s << u"+5"_s << -1;
    QTest::newRow("fraction") << u"待办刷新间隔"_s << u"待办刷新间隔=2.5\r\n"_s << u"2.5"_s << -1;
    QTest::newRow("text") << u"待办刷新间隔"_s << u"待办刷新间隔=五分钟\r\n"_s << u"五分钟"_s << -1;
    QTest::newRow("with a unit") << u"待办刷新间隔"_s << u"待办刷新间隔=5分\r\n"_s << u"5分"_s << -1;
    QTest::newRow("empty") << u"待办刷新间隔"_s << u"待办刷新间隔=\r\n"_s << QString() << -1;
    // A line holding only this optional key gives an empty value, which is unusable. Unlike the
    // 数据库 row in settingsText, it does not stop the parse, so HTTP after it is still read.
    QTest::newRow("without =, the rest still read")
        << u"待办刷新间隔"_s << u"待办刷新间隔\r\nHTTP=h\r\n"_s << QString() << -1;

    QTest::newRow("time limit: missing") << u"语句时限"_s << u"HTTP=h\r\n"_s << u"-"_s << -1;
    QTest::newRow("time limit: valid") << u"语句时限"_s << u"语句时限=10\r\nHTTP=h\r\n"_s << u"10"_s << 10;
    // 语句时限 starts at 1, so 0 is refused here, while 0 is valid for 待办刷新间隔.
    QTest::newRow("time limit: zero would wait for ever") << u"语句时限"_s << u"语句时限=0\r\n"_s << u"0"_s << -1;
    QTest::newRow("time limit: an hour") << u"语句时限"_s << u"语句时限=3600\r\n"_s << u"3600"_s << 3600;
    QTest::newRow("time limit: more than an hour") << u"语句时限"_s << u"语句时限=3601\r\n"_s << u"3601"_s << -1;
    QTest::newRow("time limit: with a unit") << u"语句时限"_s << u"语句时限=30秒\r\n"_s << u"30秒"_s << -1;
    QTest::newRow("time limit: without =, the rest still read")
        << u"语句时限"_s << u"语句时限\r\nHTTP=h\r\n"_s << QString() << -1;
}

void TestSettingsFile::wholeNumberSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, value);
    QFETCH(int, minutes);

    QString error;
    const std::optional<startup::Settings> settings = startup::parseSettingsText(text, &error);
    QVERIFY2(settings.has_value(), qPrintable(error));
    // The key column picks both the field and the converter; for 语句时限 the "minutes" column holds
    // seconds.
    const bool interval = key == u"待办刷新间隔"_s;
    const std::optional<QString>& written = interval ? settings->待办刷新间隔 : settings->语句时限;
    QCOMPARE(written.value_or(u"-"_s), value);
    if (text.contains(u"HTTP=h"_s))
        QCOMPARE(settings->HTTP, u"h"_s);
    // The conversion is checked only when a value was written; the "missing" rows stop at the "-"
    // comparison.
    if (written) {
        const std::optional<int> taken =
            interval ? startup::pendingCountMinutes(*written) : startup::statementTimeLimitSeconds(*written);
        QCOMPARE(taken.value_or(-1), minutes);
    }
}

void TestSettingsFile::connectionStringForm_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("expected");
    // What needs no quoting gives the string module programs have always been given.
    QTest::newRow("as ever") << u"sa"_s << u"p=w 1"_s << u"澄岚MIS"_s << u"srv\\MIS"_s
                             << u"Provider=SQLOLEDB.1;Password=p=w 1;Persist Security Info=False;User ID=sa;"
                                "Initial Catalog='澄岚MIS';Data Source='srv\\MIS'"_s;
    // A semicolon would end the value early, so the password is wrapped in braces.
    QTest::newRow("a semicolon") << u"sa"_s << u"SemiAlpha;PwBravo8"_s << u"mis"_s << u"srv"_s
                                 << u"Provider=SQLOLEDB.1;Password={SemiAlpha;PwBravo8};Persist Security Info=False;"
                                    "User ID=sa;Initial Catalog='mis';Data Source='srv'"_s;
    // Inside braces a closing brace is doubled ("'pw}" gives "{'pw}}}"). A leading double quote is
    // braced too, and a database name holding a single quote is braced instead of single-quoted.
    QTest::newRow("quotes and braces") << u"\"who"_s << u"'pw}"_s << u"O'Brien"_s << u"srv"_s
                                       << u"Provider=SQLOLEDB.1;Password={'pw}}};Persist Security Info=False;"
                                          "User ID={\"who};Initial Catalog={O'Brien};Data Source='srv'"_s;
    // Blanks at either end make the password and the login braced, while the database keeps its
    // blanks inside single quotes.
    QTest::newRow("blanks at the ends") << u" sa"_s << u"pw "_s << u" mis "_s << u"srv"_s
                                        << u"Provider=SQLOLEDB.1;Password={pw };Persist Security Info=False;"
                                           "User ID={ sa};Initial Catalog=' mis ';Data Source='srv'"_s;
    // A leading "{" forces braces, and the "}" inside is doubled: "{pw}" gives "{{pw}}}".
    QTest::newRow("a brace first") << u"sa"_s << u"{pw}"_s << u"mis"_s << u"srv"_s
                                   << u"Provider=SQLOLEDB.1;Password={{pw}}};Persist Security Info=False;"
                                      "User ID=sa;Initial Catalog='mis';Data Source='srv'"_s;
}

// Every login, password and database name reaches the launcher's own connection exactly as written in the settings.
void TestSettingsFile::connectionStringForm()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, server);
    QFETCH(QString, expected);
    startup::Settings settings;
    settings.服务器 = server;
    settings.登录名 = login;
    settings.密码 = password;
    settings.数据库 = database;
    const QString text = startup::connectionString(settings);
    QCOMPARE(text, expected);
    // Looked up with lower-case names, each value must come back exactly as it was put in,
    // whatever quoting was used.
    const QHash<QString, QString> keys = platform::parseConnectionString(text);
    QCOMPARE(keys.value(u"password"_s), password);
    QCOMPARE(keys.value(u"user id"_s), login);
    QCOMPARE(keys.value(u"initial catalog"_s), database);
    QCOMPARE(keys.value(u"data source"_s), server);
    settings.服务器 = u"postgresql://db.example"_s;
    const platform::ConnectionTarget postgres =
        platform::resolveConnectionString(startup::connectionString(settings), QString());
    QCOMPARE(postgres.password, password);
    QCOMPARE(postgres.user, login);
    QCOMPARE(postgres.database, database);
}

void TestSettingsFile::encryptedConnection_data()
{
    QTest::addColumn<QString>("value"); // null: no 加密连接 line
    QTest::addColumn<QString>("added"); // to the connection string
    QTest::addColumn<bool>("understood");
    const QString verified = u";Use Encryption for Data=True"_s;
    const QString unverified = u";Use Encryption for Data=True;Trust Server Certificate=True"_s;
    QTest::newRow("no key: as ever") << QString() << QString() << true;
    QTest::newRow("否") << u"否"_s << QString() << true;
    // Blanks and case do not matter here: " No " is read as no.
    QTest::newRow("no") << u" No "_s << QString() << true;
    QTest::newRow("是") << u"是"_s << verified << true;
    QTest::newRow("yes") << u"yes"_s << verified << true;
    QTest::newRow("不验证证书") << u"不验证证书"_s << unverified << true;
    // A value nobody can read must not quietly mean "in the clear".
    QTest::newRow("misspelt: the strictest") << u"加密"_s << verified << false;
    // An empty value is not understood either, and it gets the verified form like a misspelling.
    QTest::newRow("empty: the strictest") << u""_s << verified << false;
}

void TestSettingsFile::encryptedConnection()
{
    QFETCH(QString, value);
    QFETCH(QString, added);
    QFETCH(bool, understood);
    startup::Settings settings;
    settings.服务器 = u"srv"_s;
    settings.登录名 = u"sa"_s;
    settings.密码 = u"pw"_s;
    settings.数据库 = u"mis"_s;
    // A null value means no 加密连接 line, so the field stays unset, which is different from the
    // empty-string row.
    if (!value.isNull())
        settings.加密连接 = value;
    QCOMPARE(startup::connectionString(settings),
             u"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=False;User ID=sa;Initial Catalog='mis';"
             "Data Source='srv'"_s +
                 added);
    if (!value.isNull())
        QCOMPARE(startup::connectionEncryption(value).has_value(), understood);
    // What the launcher makes of the string: the same encryption on its own connection.
    const platform::ConnectionTarget target =
        platform::resolveConnectionString(startup::connectionString(settings), QString());
    // Encryption must be on whenever anything was added, and trusting the certificate only for the
    // 不验证证书 form.
    QCOMPARE(target.encrypt, !added.isEmpty());
    QCOMPARE(target.trustServerCertificate, added.contains(u"Trust"_s));
}

void TestSettingsFile::load_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<int>("failure");

    // The good file is made by encodeSettingsFile from the helper's text; the optional is
    // dereferenced as if encoding always succeeds on that text.
    const QString good = testing::ProgramDir::settingsText();
    const QByteArray goodFile = *startup::encodeSettingsFile(good);
    QTest::newRow("good") << goodFile << int(startup::SettingsFailure::None);
    QTest::newRow("missing") << QByteArray() << int(startup::SettingsFailure::Missing);
    QTest::newRow("two fields") << QByteArray("\"a\",\"b\"\r\n") << int(startup::SettingsFailure::TooFewFields);
    // The scrambled form of "gSA=", whose bytes 0x81 0x20 are no GBK character.
    QTest::newRow("damaged payload") << QByteArray("a,b,TSA=") << int(startup::SettingsFailure::Undecodable);
    // The text is Base64-encoded and then passed through codec::加密, so decoding succeeds and only
    // the parse fails on the 密码 line without "=". The "a,b," prefix supplies the two leading
    // fields.
    const QString noEquals = codec::加密(codec::Base64Encode(u"HTTP=h\r\n密码\r\n"_s));
    QTest::newRow("key without =") << QByteArray("a,b,") + noEquals.toLatin1()
                                   << int(startup::SettingsFailure::Malformed);
}

void TestSettingsFile::load()
{
    QFETCH(QByteArray, content);
    QFETCH(int, failure);
    testing::ProgramDir dir;
    // An empty content writes nothing, so the settings file is missing.
    if (!content.isEmpty())
        dir.writeSettingsBytes(content);
    const QString path = dir.file(startup::kSettingsFileName);
    const startup::SettingsLoad load = startup::loadSettingsFile(path);
    QCOMPARE(int(load.failure), failure);
    // settings must be present exactly when the failure is None.
    QCOMPARE(load.settings.has_value(), failure == int(startup::SettingsFailure::None));
    if (load.settings) {
        QCOMPARE(load.settings->服务器, u"test.db"_s);
        QCOMPARE(load.settings->单位名称.value_or(QString()), u"澄岚测试单位"_s);
        // load.text carries the decoded settings text, which must equal what the helper wrote.
        QCOMPARE(load.text, testing::ProgramDir::settingsText());
    } else if (failure == int(startup::SettingsFailure::Missing)) {
        // For a missing file, the detail must name the path that was looked for.
        QVERIFY(load.detail.contains(path));
    }
}

// QTEST_GUILESS_MAIN runs every slot without a GUI application; the moc include supplies the
// Q_OBJECT code for a class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
