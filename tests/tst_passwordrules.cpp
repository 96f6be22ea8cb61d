/*
 * Tests the password rules, one function per slot pair. codec::个人登录密码 maps a password to a fixed
 * protected form, and storedPassword picks that form or the text itself by a flag. codec::需修改
 * flags passwords lacking an ASCII digit, a lower-case or an upper-case letter. login::是否启动加密口令
 * reads the '口令加密' setting, and login::口令核对 accepts a typed password only against the stored form
 * for the given setting, showing one message on each refusal or database error. Each database case
 * builds its own program directory and database, so no case sees another's rows.
 */
#include "Fakes.h"
#include "TestSupport.h"
#include "codec/PasswordRules.h"
#include "login/PasswordCheck.h"
#include "platform/MessageBox.h"

#include <QTest>

using namespace Qt::StringLiterals;
using platform::FakeMessageBox;

class TestPasswordRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void protectedForm_data();
    void protectedForm();
    void weak_data();
    void weak();
    void encryptionSetting_data();
    void encryptionSetting();
    void encryptionSettingReportsDatabaseError();
    void passwordCheck_data();
    void passwordCheck();
    void passwordCheckReportsDatabaseError();
};

void TestPasswordRules::protectedForm_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("protectedForm");
    // An empty password keeps an empty protected form, so an unset password stays unset in either
    // storage mode.
    QTest::newRow("empty stays empty") << QString() << QString();
    QTest::newRow("ascii") << u"Abc12345"_s << u"QHsjmgIZNDU="_s;
    QTest::newRow("chinese") << u"密码Pw1"_s << u"w9ZCb1B3mQ=="_s;
}

void TestPasswordRules::protectedForm()
{
    QFETCH(QString, password);
    QFETCH(QString, protectedForm);
    QCOMPARE(codec::个人登录密码(password), protectedForm);
    // The flag picks the form: true gives the protected form, false the text as typed.
    QCOMPARE(codec::storedPassword(password, true), protectedForm);
    QCOMPARE(codec::storedPassword(password, false), password);
}

void TestPasswordRules::weak_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("weak");
    // Only the presence of each class decides: three characters pass, so length is not checked.
    QTest::newRow("all three classes, short") << u"aB3"_s << false;
    QTest::newRow("all three and chinese") << u"密码aB3"_s << false;
    QTest::newRow("no digit") << u"abcdEFGH"_s << true;
    QTest::newRow("no lower case") << u"ABCD1234"_s << true;
    QTest::newRow("no upper case") << u"abcd1234"_s << true;
    QTest::newRow("digits only") << u"12345678"_s << true;
    QTest::newRow("chinese and punctuation") << u"密码！，。"_s << true;
    QTest::newRow("empty") << QString() << true;
    // Each character lies one place outside A-Z, a-z or 0-9: '@' and '[' around the upper case,
    // '`' and '{' around the lower case, '/' and ':' around the digits. A range bound one off
    // would count them as letters or digits.
    QTest::newRow("range edges are not letters") << u"@[`{/:"_s << true;
}

void TestPasswordRules::weak()
{
    QFETCH(QString, password);
    QFETCH(bool, weak);
    QCOMPARE(codec::需修改(password), weak);
}

void TestPasswordRules::encryptionSetting_data()
{
    QTest::addColumn<QString>("value"); // empty: no row
    QTest::addColumn<bool>("on");
    QTest::newRow("no row") << QString() << false;
    QTest::newRow("0") << u"0"_s << false;
    QTest::newRow("1") << u"1"_s << true;
    // Only the exact value 1 turns protection on: 2 and a non-number read as off, not as errors,
    // since the error stays empty.
    QTest::newRow("2") << u"2"_s << false;
    QTest::newRow("not a number") << u"是"_s << false;
}

void TestPasswordRules::encryptionSetting()
{
    QFETCH(QString, value);
    QFETCH(bool, on);
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    if (!value.isEmpty())
        QVERIFY(db->execute(u"Insert Into SystemSetup (Code, Value) Values ('口令加密', ?)"_s, {value}));
    // An unrelated row in the table, so the lookup must pick the '口令加密' row by its code.
    QVERIFY(db->execute(u"Insert Into SystemSetup (Code, Value) Values ('其他设置', '1')"_s));
    QString error;
    QCOMPARE(login::是否启动加密口令(*db, &error), std::optional<bool>(on));
    QVERIFY(error.isEmpty());
}

void TestPasswordRules::encryptionSettingReportsDatabaseError()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    QVERIFY(db->execute(u"Drop Table SystemSetup"_s));
    QString error;
    // A failing query gives no value at all and fills the error, unlike a missing row, which reads
    // as off.
    QCOMPARE(login::是否启动加密口令(*db, &error), std::nullopt);
    QVERIFY(!error.isEmpty());
}

void TestPasswordRules::passwordCheck_data()
{
    QTest::addColumn<bool>("encryptionOn");
    QTest::addColumn<QString>("storedForm");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    const QString good = u"Pass1234"_s;
    const QString protectedGood = codec::个人登录密码(good);
    QTest::newRow("plain, right") << false << good << good << true;
    QTest::newRow("plain, wrong") << false << good << u"Pass12345"_s << false;
    QTest::newRow("plain, trailing blank is not trimmed") << false << good << good + u' ' << false;
    QTest::newRow("protected, right") << true << protectedGood << good << true;
    // The stored form must match the setting: the typed password is compared as the setting
    // prescribes, so a mismatch in either direction refuses.
    QTest::newRow("protected on, stored plain") << true << good << good << false;
    QTest::newRow("protected off, stored protected") << false << protectedGood << good << false;
    // Quotes in the typed text are taken as data: the injection is refused, and a password holding
    // a quote is still accepted.
    QTest::newRow("quote injection") << false << good << u"' OR '1'='1"_s << false;
    QTest::newRow("password with a quote") << false << u"it's"_s << u"it's"_s << true;
}

void TestPasswordRules::passwordCheck()
{
    QFETCH(bool, encryptionOn);
    QFETCH(QString, storedForm);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);

    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    QVERIFY(db->execute(u"Insert Into 员工档案 (工号, 姓名, 帐号密码) Values ('A001', '张三', ?)"_s, {storedForm}));
    // A002 stores the typed text itself, so a check that looked beyond A001's row would accept a
    // wrong password.
    QVERIFY(db->execute(u"Insert Into 员工档案 (工号, 姓名, 帐号密码) Values ('A002', '李四', ?)"_s, {typed}));

    FakeMessageBox messages;
    QCOMPARE(login::口令核对(*db, messages, u"A001"_s, typed, encryptionOn), accepted);
    if (accepted) {
        QVERIFY(messages.shown.isEmpty());
    } else {
        // Every refusal shows exactly one message, the same for any wrong password.
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown.at(0).text, u"密码错误！"_s);
    }
}

void TestPasswordRules::passwordCheckReportsDatabaseError()
{
    testing::ProgramDir dir;
    dir.createDatabase();
    auto db = testing::openDatabase(dir);
    QVERIFY(db->execute(u"Drop Table 员工档案"_s));
    FakeMessageBox messages;
    // A database error refuses the login, and its one message names the table that failed.
    QVERIFY(!login::口令核对(*db, messages, u"A001"_s, u"x"_s, false));
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY(messages.shown.at(0).text.contains(u"员工档案"_s));
}

QTEST_GUILESS_MAIN(TestPasswordRules)
#include "tst_passwordrules.moc"
