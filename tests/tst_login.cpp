/*
 * Exercises the login functions against a fresh fixture database. The functions covered are the
 * lookup by number or nickname, the super-user password setting and hash, the weak-password rule,
 * the log messages and the session that follows a login. `init` builds a new program directory and
 * database and runs the fixture script before every row. Each row then calls `login::LogInUser` or
 * a helper and compares the returned `LoginAttempt`: result code, posts, post codes and the
 * password it would send. The session test replays a list of steps against one `login::Session`
 * and checks where it ends up.
 */
#include "LoginFixture.h"
#include "TestSupport.h"
#include "codec/PasswordRules.h"
#include "login/Login.h"
#include "login/Session.h"
#include "login/SuperUser.h"
#include "startup/SettingsFile.h"

#include <QFile>
#include <QTest>

namespace {

// Collects only the messages of category clmis.login; `typedNamesAreQuotedInTheLog` clears it
// before each attempt and compares it whole afterwards.
QStringList g_loginMessages;

// Drops every message of another category instead of passing it on, so while installed the test's
// output hides them; the message type is ignored.
void keepLoginMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "clmis.login") == 0)
        g_loginMessages << message;
}

} // namespace

using namespace Qt::StringLiterals;
using login::LoginResult;

class TestLogin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void attempts_data();
    void attempts();
    void superUser_data();
    void superUser();
    void superUserPasswordSetting();
    void damagedSuperUserPasswordSetting_data();
    void damagedSuperUserPasswordSetting();
    void noPasswordInTheProgram();
    void postsOfThreePostUser();
    void protectedPasswords_data();
    void protectedPasswords();
    void databaseError();
    void postCodeWithQuoteIsBound();
    void weakLoginPassword_data();
    void weakLoginPassword();
    void typedNamesAreQuotedInTheLog_data();
    void typedNamesAreQuotedInTheLog();
    void sessionFollowsTheLogin_data();
    void sessionFollowsTheLogin();

private:
    // Both members are rebuilt by `init` for each row, so no row sees rows or settings changed by
    // an earlier one.
    std::unique_ptr<testing::ProgramDir> m_dir;
    std::unique_ptr<platform::Database> m_db;
};

// QtTest calls this before every test function and every data row, so updates such as the inserted
// employee qm or the dropped table never leak.
void TestLogin::init()
{
    m_dir = std::make_unique<testing::ProgramDir>();
    m_dir->createDatabase();
    m_db = testing::openDatabase(*m_dir);
    QString error;
    // On failure the script's error text is the message, and the row stops before using a
    // half-built database.
    QVERIFY2(m_db->executeScript(testing::loginFixtureScript(), &error), qPrintable(error));
}

void TestLogin::cleanup()
{
    // The database is released before the directory holding it goes away.
    m_db.reset();
    m_dir.reset();
}

void TestLogin::attempts_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("employee"); // 工号 of the posts found
    QTest::addColumn<int>("posts");

    // Rows that find no posts keep the defaults: an empty employee number and zero posts.
    const auto row = [](const char* name, const QString& number, const QString& password, LoginResult result,
                        const QString& employee = {}, int posts = 0) {
        QTest::newRow(name) << number << password << int(result) << employee << posts;
    };
    row("empty number", u""_s, u"x"_s, LoginResult::EmptyNumber);
    row("blank number", u"   "_s, u"x"_s, LoginResult::EmptyNumber);
    row("empty password", u"A001"_s, u"  "_s, LoginResult::EmptyPassword);
    row("wrong password", u"A001"_s, u"abc12345"_s, LoginResult::NoMatch);
    row("number", u"A001"_s, u"Abc12345"_s, LoginResult::Posts, u"A001"_s, 3);
    row("nickname", u"zs"_s, u"Abc12345"_s, LoginResult::Posts, u"A001"_s, 3);
    // The password is trimmed before the lookup, while the number in the next row is not: "A001 "
    // finds nobody.
    row("password trimmed for the lookup", u"A001"_s, u" Abc12345 "_s, LoginResult::Posts, u"A001"_s, 3);
    row("number untrimmed", u"A001 "_s, u"Abc12345"_s, LoginResult::NoMatch);
    // A004 is a nickname of A003 and the number of another employee; the password decides which
    // one is found, so each row gets exactly one post of a different employee.
    row("nickname of one, number of another: his password", u"A004"_s, u"Wangwu88"_s, LoginResult::Posts, u"A003"_s, 1);
    row("nickname of one, number of another: the other's", u"A004"_s, u"Zhaoliu88"_s, LoginResult::Posts, u"A004"_s, 1);
    row("has left", u"A005"_s, u"Qianqi88"_s, LoginResult::NoPost);
    row("no post", u"A006"_s, u"Sunba888"_s, LoginResult::NoPost);
    row("number with a quote", u"O'B1"_s, u"Oubu1234"_s, LoginResult::Posts, u"O'B1"_s, 1);
    // Quotes in the typed text are treated as text: every such row ends in NoMatch with no
    // database error.
    row("injection in the number", u"' OR '1'='1"_s, u"x"_s, LoginResult::NoMatch);
    row("injection in both", u"' OR '1'='1"_s, u"' OR '1'='1"_s, LoginResult::NoMatch);
    row("injection closing the bracket", u"x') Or 1=1 --"_s, u"x"_s, LoginResult::NoMatch);
}

void TestLogin::attempts()
{
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(int, result);
    QFETCH(QString, employee);
    QFETCH(int, posts);

    // The fourth argument says whether stored passwords are protected; false compares them as
    // stored.
    const login::LoginAttempt attempt = login::LogInUser(*m_db, number, password, false);
    QVERIFY2(attempt.error.isEmpty(), qPrintable(attempt.error));
    QCOMPARE(int(attempt.result), result);
    QCOMPARE(attempt.PostTable.size(), posts);
    // Every post found must belong to the expected employee; for rows with no posts the loop is
    // empty.
    for (const login::PostRecord& post : attempt.PostTable)
        QCOMPARE(post.values.工号, employee);
    // Only a successful login keeps a password to send on, and it is the trimmed one.
    if (result == int(LoginResult::Posts))
        QCOMPARE(attempt.sentPassword, password.trimmed());
}

void TestLogin::superUser_data()
{
    QTest::addColumn<bool>("key"); // the settings give the super-user a password
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("employee"); // 工号 of the posts found

    // The password that matches the hash built from `testing::superUserSettingLine()`.
    const QString superUser = testing::kSuperUserPassword;
    const auto row = [](const char* name, bool key, const QString& number, const QString& password, LoginResult result,
                        const QString& employee = {}) {
        QTest::newRow(name) << key << number << password << int(result) << employee;
    };
    row("its password", true, u"qm"_s, superUser, LoginResult::SuperUser);
    // A wrong password for qm does not fail outright; it falls through to the ordinary lookup,
    // which finds no match.
    row("wrong password: looked up", true, u"qm"_s, u"Wrong 2026"_s, LoginResult::NoMatch);
    // An employee whose number is the super-user's name still logs in normally with his own
    // password.
    row("the employee qm with his own password", true, u"qm"_s, u"Qmyuangong1"_s, LoginResult::Posts, u"qm"_s);
    // Unlike the ordinary lookup, the super-user match trims neither the name nor the password.
    row("name with a trailing blank", true, u"qm "_s, superUser, LoginResult::NoMatch);
    row("password with a trailing blank", true, u"qm"_s, superUser + u' ', LoginResult::NoMatch);
    row("another number", true, u"A003"_s, superUser, LoginResult::NoMatch);
    // With an empty hash no password makes qm the super-user, not this literal nor the
    // administrator's.
    row("no key: the password once built in", false, u"qm"_s, u"qardemofplux8461"_s, LoginResult::NoMatch);
    row("no key: the administrator's password", false, u"qm"_s, superUser, LoginResult::NoMatch);
    row("no key: the employee qm", false, u"qm"_s, u"Qmyuangong1"_s, LoginResult::Posts, u"qm"_s);
}

void TestLogin::superUser()
{
    QFETCH(bool, key);
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(int, result);
    QFETCH(QString, employee);
    // An employee whose number is the super-user's name.
    QVERIFY(m_db->execute(
        u"Insert Into 员工档案 (工号, 姓名, 昵称, 帐号密码) Values ('qm', '秦明', Null, 'Qmyuangong1')"_s));
    QVERIFY(m_db->execute(u"Insert Into 岗位员工new (员工代号, 岗位代号, 主要岗位) Values ('qm', 'P20', 1)"_s));

    // Stays empty when the row has no key, and an empty hash disables the super-user login.
    QByteArray hash;
    if (key) {
        const QString line = testing::superUserSettingLine();
        const std::optional<startup::Settings> settings = startup::parseSettingsText(line);
        QVERIFY(settings && settings->超级用户口令);
        QString error;
        // The setting's text is decoded to the stored hash; a parse or decode failure stops the
        // row with its error.
        const std::optional<QByteArray> fromSettings = login::superUserPasswordHash(*settings->超级用户口令, &error);
        QVERIFY2(fromSettings, qPrintable(error));
        hash = *fromSettings;
    }
    const login::LoginAttempt attempt = login::LogInUser(*m_db, number, password, false, hash);
    QVERIFY2(attempt.error.isEmpty(), qPrintable(attempt.error));
    QCOMPARE(int(attempt.result), result);
    for (const login::PostRecord& post : attempt.PostTable)
        QCOMPARE(post.values.工号, employee);
    // A super-user login carries no posts and no password to send on.
    if (result == int(LoginResult::SuperUser)) {
        QVERIFY(attempt.PostTable.isEmpty());
        QVERIFY(attempt.sentPassword.isEmpty());
    }
}

void TestLogin::superUserPasswordSetting()
{
    QString error;
    // Two calls with the same password must both succeed before their values are compared.
    const std::optional<QString> first = login::superUserPasswordSetting(u"口令 Pass 1"_s, &error);
    const std::optional<QString> second = login::superUserPasswordSetting(u"口令 Pass 1"_s, &error);
    QVERIFY2(first && second, qPrintable(error));
    // Salted: the same password never gives the same value; and the value survives the settings text, which ends
    // a value at its first "=".
    QVERIFY(*first != *second);
    // Besides "=", the value must not hold the password's own text.
    QVERIFY(!first->contains(u'=') && !first->contains(u"口令"_s));
    // The value is placed after another key and read back through the settings parser, ending in
    // CR LF, to prove it survives unchanged.
    const std::optional<startup::Settings> settings =
        startup::parseSettingsText(u"HTTP=h\r\n"_s + login::kSuperUserPasswordKey + u'=' + *first + u"\r\n"_s);
    QVERIFY(settings);
    QCOMPARE(settings->超级用户口令, first);
    const std::optional<QByteArray> hash = login::superUserPasswordHash(*first, &error);
    QVERIFY2(hash, qPrintable(error));
    // The decoded hash is an argon2id encoding, which `isSuperUserPassword` checks against typed
    // text.
    QVERIFY(hash->startsWith("$argon2id$"));
    QVERIFY(login::isSuperUserPassword(*hash, u"口令 Pass 1"_s));
    QVERIFY(!login::isSuperUserPassword(*hash, u"口令 Pass 2"_s));
    // An empty hash matches no password.
    QVERIFY(!login::isSuperUserPassword({}, u"口令 Pass 1"_s));

    // The record must hold the time in ISO form, this machine's host name and the given directory.
    const QString record =
        login::superUserLoginRecord(QDateTime(QDate(2026, 12, 12), QTime(14, 7, 31)), u"/srv/clmis"_s);
    QVERIFY2(record.contains(u"2026-12-12T14:07:31"_s), qPrintable(record));
    QVERIFY2(record.contains(QSysInfo::machineHostName()), qPrintable(record));
    QVERIFY2(record.contains(u"/srv/clmis"_s), qPrintable(record));
}

void TestLogin::damagedSuperUserPasswordSetting_data()
{
    QTest::addColumn<QString>("setting");
    // The value part of a valid setting line, after its first "=", trimmed; the rows below damage
    // it in different ways.
    const QString good = testing::superUserSettingLine().section(u'=', 1).trimmed();
    QTest::newRow("empty") << QString();
    QTest::newRow("not Base64") << u"$argon2id$v"_s;
    // Half the characters of a valid value, so the Base64 or the encoding inside is incomplete.
    QTest::newRow("cut short") << good.left(good.size() / 2);
    QTest::newRow("a plain password") << QString::fromLatin1(QByteArray("Secret123").toBase64());
    // Well-formed Base64 of an encoding of another Argon2 variant, which must be refused even
    // though it parses.
    QTest::newRow("another algorithm") << QString::fromLatin1(
        QByteArray("$argon2i$v=19$m=32768,t=4,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
                   "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g")
            .toBase64(QByteArray::OmitTrailingEquals));
    // A NUL byte is put at offset 12 of the decoded value, which is then encoded again.
    QTest::newRow("a NUL inside") << QString::fromLatin1(
        QByteArray::fromBase64(good.toLatin1()).insert(12, '\0').toBase64(QByteArray::OmitTrailingEquals));
}

void TestLogin::damagedSuperUserPasswordSetting()
{
    QFETCH(QString, setting);
    QString error;
    // Every damaged value is refused, and the error names the setting so the user knows which line
    // to fix.
    QVERIFY(!login::superUserPasswordHash(setting, &error));
    QVERIFY(error.contains(u"超级用户口令"_s));
}

void TestLogin::noPasswordInTheProgram()
{
    // The super-user's password was once a literal of the program, the same in every installation.
    QFile program(QStringLiteral(CLMIS_LAUNCHER_PROGRAM));
    // `CLMIS_LAUNCHER_PROGRAM` is the path of the built program, given by the build.
    QVERIFY2(program.open(QIODevice::ReadOnly), qPrintable(program.errorString()));
    const QByteArray content = program.readAll();
    const QString password = u"qardemofplux8461"_s;
    // The literal is searched both as UTF-8 bytes and as the UTF-16 code units in native byte
    // order.
    QVERIFY(!content.contains(password.toUtf8()));
    QVERIFY(!content.contains(QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)));
}

void TestLogin::postsOfThreePostUser()
{
    // The number of 张三 is found through the nickname zs.
    const login::LoginAttempt attempt = login::LogInUser(*m_db, u"zs"_s, u"Abc12345"_s, false);
    QCOMPARE(attempt.PostTable.size(), 3);

    // Main post first; the ended post P08 is not listed.
    const login::PostRecord& main = attempt.PostTable.at(0);
    QCOMPARE(main.values.岗位代号, u"P01"_s);
    QVERIFY(main.主要岗位);
    // Chooser text is department name, a blank, post name and a marker, 主要 here for the main post
    // and 兼职 below for another.
    QCOMPARE(main.chooserText(), u"财务部 财务部经理(主要)"_s);
    QStringList codes;
    for (const login::PostRecord& post : attempt.PostTable)
        codes << post.values.岗位代号;
    // Only the first post's place is fixed, so the codes are sorted before comparing.
    codes.sort();
    QCOMPARE(codes, (QStringList{u"P01"_s, u"P02"_s, u"P07"_s}));

    // A department name holding a line break is stored and shown without it.
    for (const login::PostRecord& post : attempt.PostTable) {
        if (post.values.岗位代号 == u"P07") {
            QCOMPARE(post.values.职能部门名称, u"行政办公室"_s);
            QCOMPARE(post.chooserText(), u"行政办公室 文秘(兼职)"_s);
        }
    }
    // `loginValues` yields ten values in order: employee number and name, department code and
    // name, post code and name, then two further code and name pairs.
    const login::LoginValues values = main.loginValues();
    QCOMPARE(values.inOrder(), (QStringList{u"A001"_s, u"张三"_s, u"D1"_s, u"财务部"_s, u"P01"_s, u"财务部经理"_s,
                                            u"C1"_s, u"职能类"_s, u"K1"_s, u"管理岗"_s}));
    // The codes as they are, in the posts' order: main post first.
    QCOMPARE(attempt.MyPostCodes.size(), 3);
    // `MyPostCodes` is exactly what `postCodesOf` gives for the post table.
    QCOMPARE(attempt.MyPostCodes, login::postCodesOf(attempt.PostTable));
    QCOMPARE(attempt.MyPostCodes.first(), u"P01"_s);
}

void TestLogin::protectedPasswords_data()
{
    QTest::addColumn<bool>("encryptionOn");
    QTest::addColumn<bool>("storedProtected");
    QTest::addColumn<int>("result");
    QTest::newRow("on, stored protected") << true << true << int(LoginResult::Posts);
    QTest::newRow("on, stored plain") << true << false << int(LoginResult::NoMatch);
    QTest::newRow("off, stored protected") << false << true << int(LoginResult::NoMatch);
    QTest::newRow("off, stored plain") << false << false << int(LoginResult::Posts);
}

void TestLogin::protectedPasswords()
{
    QFETCH(bool, encryptionOn);
    QFETCH(bool, storedProtected);
    QFETCH(int, result);
    // Stores A003's password in the form `codec::个人登录密码` produces, bound as a parameter.
    if (storedProtected)
        QVERIFY(m_db->execute(u"Update 员工档案 Set 帐号密码 = ? Where 工号 = 'A003'"_s,
                              {codec::个人登录密码(u"Wangwu88"_s)}));
    // The leading blank tests that trimming happens before the password is protected and compared.
    const login::LoginAttempt attempt = login::LogInUser(*m_db, u"A003"_s, u" Wangwu88"_s, encryptionOn);
    QCOMPARE(int(attempt.result), result);
    if (result == int(LoginResult::Posts))
        QCOMPARE(attempt.sentPassword, encryptionOn ? codec::个人登录密码(u"Wangwu88"_s) : u"Wangwu88"_s);
}

void TestLogin::databaseError()
{
    // Dropping a table the lookup reads forces a database failure; the error must name that table
    // and no posts may leave.
    QVERIFY(m_db->execute(u"Drop Table 岗位类别"_s));
    const login::LoginAttempt attempt = login::LogInUser(*m_db, u"A003"_s, u"Wangwu88"_s, false);
    QCOMPARE(attempt.result, LoginResult::DatabaseError);
    QVERIFY(attempt.error.contains(u"岗位类别"_s));
    QVERIFY(attempt.PostTable.isEmpty());
}

void TestLogin::postCodeWithQuoteIsBound()
{
    // `postCodesOf` keeps the posts' order and the quote as it is, and gives an empty list for no
    // posts.
    QList<login::PostRecord> posts(3);
    posts[0].values.岗位代号 = u"P01"_s;
    posts[1].values.岗位代号 = u"P'Q"_s;
    posts[2].values.岗位代号 = u"P07"_s;
    QCOMPARE(login::postCodesOf(posts), (QStringList{u"P01"_s, u"P'Q"_s, u"P07"_s}));
    QCOMPARE(login::postCodesOf({}), QStringList());

    // O'B1's post holds a quote: bound into an IN list as it stands, it finds its post and nothing else.
    const login::LoginAttempt attempt = login::LogInUser(*m_db, u"O'B1"_s, u"Oubu1234"_s, false);
    QCOMPARE(attempt.MyPostCodes, QStringList{u"P'Q"_s});
    const QVariantList codes(attempt.MyPostCodes.cbegin(), attempt.MyPostCodes.cend());
    // `placeholders(n)` makes one bound marker per code, so the code with a quote is bound rather
    // than spliced into the SQL text.
    platform::DbReader rows = m_db->read(u"Select 岗位名称 From 岗位信息new Where 岗位代号 In ("_s +
                                             platform::placeholders(codes.size()) + u")"_s,
                                         codes);
    QVERIFY(rows.next());
    QCOMPARE(rows.text(u"岗位名称"_s), u"质检员"_s);
    // Exactly one row comes back, and the reader reports no error once reading is done.
    QVERIFY(!rows.next());
    QVERIFY2(rows.ok(), qPrintable(rows.error()));
}

void TestLogin::weakLoginPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("weak");
    // Seven characters are weak even with upper and lower case and digits, so the length must
    // reach eight.
    QTest::newRow("7 characters, all classes") << u"Abcd123"_s << true;
    // Eight digits are weak despite the length, so the classes of characters count too.
    QTest::newRow("8 digits") << u"12345678"_s << true;
    QTest::newRow("8, all classes") << u"Abcd1234"_s << false;
    // The leading blank is counted, making eight characters.
    QTest::newRow("blanks count for the length") << u" Abcd123"_s << false;
    // Each Chinese character counts as one character, giving nine here.
    QTest::newRow("chinese counts one each") << u"密码Ab12345"_s << false;
}

void TestLogin::weakLoginPassword()
{
    QFETCH(QString, password);
    QFETCH(bool, weak);
    QCOMPARE(login::isWeakLoginPassword(password), weak);
}

// Runs the test class with a `QCoreApplication` and no GUI.
QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"

// A name typed at the login window reaches the log in quotes, escaped: it cannot end the message early, start a line
// of its own, or make a refused attempt read like a success.
void TestLogin::typedNamesAreQuotedInTheLog_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    // The line break shows up as backslash-n inside the quotes, so the forged text cannot begin a
    // line of its own.
    QTest::newRow("refused, a journal priority")
        << u"A001\n<0>clmis: login of A001 as A001 with 1 post(s)"_s << u"x"_s
        << u"login of \"A001\\n<0>clmis: login of A001 as A001 with 1 post(s)\" refused: no such employee with that "
           u"password"_s;
    // The typed quotes are escaped with a backslash, so the name cannot close its quotes early.
    QTest::newRow("refused, a closing quote") << u"A001\" as A001 with 1 post(s) \""_s << u"x"_s
                                              << u"login of \"A001\\\" as A001 with 1 post(s) \\\"\" refused: no "
                                                 u"such employee with that password"_s;
    QTest::newRow("no password, an escape sequence")
        << u"A001\x1b[2K"_s << QString() << u"login of \"A001\\x1b[2K\" refused: no password"_s;
}

void TestLogin::typedNamesAreQuotedInTheLog()
{
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(QString, message);
    g_loginMessages.clear();
    // The handler is installed only around the one call and the previous one restored, so QtTest's
    // own messages are not caught.
    const QtMessageHandler previous = qInstallMessageHandler(keepLoginMessage);
    login::LogInUser(*m_db, number, password, false);
    qInstallMessageHandler(previous);
    // Each attempt writes exactly one clmis.login message.
    QCOMPARE(g_loginMessages, QStringList{message});
}

void TestLogin::sessionFollowsTheLogin_data()
{
    // Steps, one after the other: "zs" and "wangwu" offer the posts their login found (张三: three, 王五: one),
    // "qm" starts the super-user's session, "choose N", "end", "change" replaces the kept password.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("employee"); // 工号 of the post acted in
    QTest::addColumn<QString>("post");
    QTest::addColumn<int>("posts");
    QTest::addColumn<QString>("kept");

    using Stage = login::Session::Stage;
    // Offering posts waits for a choice: no employee or post values yet, three posts, and the
    // typed password kept.
    QTest::newRow("posts offered") << QStringList{u"zs"_s} << int(Stage::ChoosingPost) << QString() << QString() << 3
                                   << u"Abc12345"_s;
    // Rows count from zero, so choose 1 picks the second post, P02.
    QTest::newRow("the second chosen") << QStringList{u"zs"_s, u"choose 1"_s} << int(Stage::Acting) << u"A001"_s
                                       << u"P02"_s << 3 << u"Abc12345"_s;
    // A row equal to the post count is ignored, and the session stays waiting for a choice.
    QTest::newRow("a row past the last") << QStringList{u"zs"_s, u"choose 3"_s} << int(Stage::ChoosingPost) << QString()
                                         << QString() << 3 << u"Abc12345"_s;
    QTest::newRow("a negative row") << QStringList{u"zs"_s, u"choose -1"_s} << int(Stage::ChoosingPost) << QString()
                                    << QString() << 3 << u"Abc12345"_s;
    // Once acting, a further choice is ignored and the first post, P01, stays.
    QTest::newRow("no second choice") << QStringList{u"zs"_s, u"choose 0"_s, u"choose 1"_s} << int(Stage::Acting)
                                      << u"A001"_s << u"P01"_s << 3 << u"Abc12345"_s;
    // After end, posts and the kept password are cleared and a later choice changes nothing.
    QTest::newRow("a choice after the end") << QStringList{u"zs"_s, u"end"_s, u"choose 0"_s} << int(Stage::LoggedOut)
                                            << QString() << QString() << 0 << QString();
    // A new login replaces the earlier posts and password even while acting in a post.
    QTest::newRow("the next login replaces the last")
        << QStringList{u"zs"_s, u"choose 0"_s, u"wangwu"_s} << int(Stage::ChoosingPost) << QString() << QString() << 1
        << u"Wangwu88"_s;
    // After qm the session is acting with no posts, no post values and no kept password.
    QTest::newRow("the super-user") << QStringList{u"zs"_s, u"qm"_s, u"choose 0"_s} << int(Stage::Acting) << QString()
                                    << QString() << 0 << QString();
    // A change while acting replaces only the kept password; the post stays.
    QTest::newRow("a password change") << QStringList{u"wangwu"_s, u"choose 0"_s, u"change"_s} << int(Stage::Acting)
                                       << u"A003"_s << u"P20"_s << 1 << u"Neu12345"_s;
}

void TestLogin::sessionFollowsTheLogin()
{
    QFETCH(QStringList, steps);
    QFETCH(int, stage);
    QFETCH(QString, employee);
    QFETCH(QString, post);
    QFETCH(int, posts);
    QFETCH(QString, kept);

    login::Session session;
    // Each step stands for one user action; the login steps use fixed credentials from the
    // fixture.
    for (const QString& step : std::as_const(steps)) {
        if (step == u"zs") {
            session.offerPosts(login::LogInUser(*m_db, u"zs"_s, u"Abc12345"_s, false));
        } else if (step == u"wangwu") {
            session.offerPosts(login::LogInUser(*m_db, u"A003"_s, u"Wangwu88"_s, false));
        } else if (step == u"qm") {
            session.startSuperUser();
        } else if (step.startsWith(u"choose "_s)) {
            // The text after "choose " is the row; "-1" becomes -1.
            session.choosePost(step.mid(7).toInt());
        } else if (step == u"end") {
            session.end();
        } else if (step == u"change") {
            session.replaceStoredPassword(u"Neu12345"_s);
        }
    }
    QCOMPARE(int(session.stage()), stage);
    // The session is the super-user's exactly when the steps include qm.
    QCOMPARE(session.superUser(), steps.contains(u"qm"_s));
    QCOMPARE(session.values().工号, employee);
    QCOMPARE(session.values().岗位代号, post);
    // Before a post is chosen, and for the super-user, no value of a post is there to hand on.
    if (employee.isEmpty())
        QCOMPARE(session.values().inOrder(), QStringList(10));
    QCOMPARE(session.posts().size(), posts);
    // The post codes always follow the offered posts, one code for each.
    QCOMPARE(session.postCodes().size(), posts);
    QCOMPARE(session.storedPassword(), kept);
}
