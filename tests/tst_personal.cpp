/*
 * Tests of the personal panel, reached through the password prompt: password changes, the nickname
 * check and save, one bank card per purpose, and what a log-out, a reopening or a write whose
 * answer was lost leaves behind. PersonalFixture builds the window on the test database, shows it,
 * logs A003 in and passes the prompt, so every test starts with the panel open. Its helpers drive
 * the panel's controls as a user would and read 员工档案 and 银行卡设置 back through the window's own
 * connection. Each test then compares the last message shown, the boxes' text and the rows stored,
 * and the data-driven ones take the expected message or result from their rows.
 */
#include "WindowFixture.h"
#include "codec/PasswordRules.h"
#include "kit/Widgets.h"
#include "personal/Personal.h"
#include "personal/widgets/PasswordPrompt.h"
#include "personal/widgets/PersonalPanel.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A003 王五 (Wangwu88) logged in and through the password prompt, the personal panel open.
struct PersonalFixture : testing::WindowFixture {
    // With protectedPasswords the extra script turns 口令加密 on and stores A003's password in the
    // form codec::个人登录密码 gives, so that the stored form and the setting agree before the login;
    // without it no extra script runs.
    explicit PersonalFixture(bool protectedPasswords = false)
        : testing::WindowFixture(nullptr, nullptr,
                                 protectedPasswords
                                     ? u"INSERT INTO SystemSetup (Code, Value) VALUES ('口令加密', '1');"
                                       "UPDATE 员工档案 SET 帐号密码 = '"_s +
                                           codec::个人登录密码(u"Wangwu88"_s) + u"' WHERE 工号 = 'A003';"_s
                                     : QString())
    {
        // The window is shown before anything else: a child of a hidden top-level never reports
        // isVisible, and the tests rely on those checks.
        window->show();
        logIn(u"A003"_s, u"Wangwu88"_s);
        // The same password as the login, so the prompt lets the panel open.
        openPanel(u"Wangwu88"_s);
    }

    // The click brings up the password prompt; the password is then typed and confirmed, and the
    // panel opens only when it matches, as prompt() shows for a wrong one.
    void openPanel(const QString& password)
    {
        QTest::mouseClick(ui().menuEntries[3], Qt::LeftButton);
        prompt().passwordBox->setText(password);
        QTest::mouseClick(prompt().confirmButton, Qt::LeftButton);
    }

    // The window's own connection, by reference: what the tests write is what the panel reads, and
    // a transaction hook set here applies to the panel's writes too.
    platform::Database& db() { return window->connection().DbConnection; }
    personal::PersonalPanel& panel() { return window->personalPanel(); }
    const personal::PersonalPanel::Controls& controls() { return panel().controls(); }
    const personal::PasswordPrompt::Controls& prompt() { return window->passwordPrompt().controls(); }

    QString storedPasswordInDatabase()
    {
        platform::DbReader rows = db().read(u"Select 帐号密码 From 员工档案 Where 工号 = 'A003'"_s);
        return rows.next() ? rows.text(u"帐号密码"_s) : u"<none>"_s;
    }

    // Fills all three boxes and clicks save, so the panel's checks run as on a real click and
    // their message lands in messages.
    void changePassword(const QString& old, const QString& next, const QString& confirm)
    {
        controls().oldPasswordBox->setText(old);
        controls().newPasswordBox->setText(next);
        controls().confirmPasswordBox->setText(confirm);
        QTest::mouseClick(controls().savePasswordButton, Qt::LeftButton);
    }

    // The box gets the focus as a user would give it, and the check is then called directly rather
    // than waiting for the box to lose the focus; it sets nicknameTakenNote and the save button.
    void setNickname(const QString& typed)
    {
        controls().nicknameBox->setFocus();
        controls().nicknameBox->setText(typed);
        panel().checkNickname();
    }

    // The button opens the list, the item is found by its exact text and then clicked at its
    // centre; that click takes the choice, hides the list, fills the purpose box and loads the
    // card of that purpose, as bankCardInsertThenUpdate checks.
    void choosePurpose(const QString& purpose)
    {
        QTest::mouseClick(controls().purposeListButton, Qt::LeftButton);
        QListWidgetItem* item = controls().cardPurposeList->findItems(purpose, Qt::MatchExactly).value(0);
        controls().cardPurposeList->setCurrentItem(item);
        QTest::mouseClick(controls().cardPurposeList->viewport(), Qt::LeftButton, {},
                          controls().cardPurposeList->visualItemRect(item).center());
    }

    // Only sets the boxes; nothing is saved until a save is clicked or called.
    void typeCard(const QString& bank, const QString& name, const QString& number)
    {
        controls().bankBox->setText(bank);
        controls().cardNameBox->setText(name);
        controls().cardNumberBox->setText(number);
    }

    // Every card of A003, as "银行|卡名|卡号|用途" with NULL spelled out.
    QStringList cards()
    {
        QStringList rows;
        // Ordered by ID so that the rows come in the order they were inserted and list comparisons
        // stay stable.
        platform::DbReader read =
            db().read(u"Select 银行, 卡名, 卡号, 用途 From 银行卡设置 Where 员工编号 = 'A003' Order By ID"_s);
        while (read.next()) {
            QStringList values;
            for (const QString& column : {u"银行"_s, u"卡名"_s, u"卡号"_s, u"用途"_s})
                values << (read.isNull(column) ? u"NULL"_s : read.text(column));
            rows << values.join(u'|');
        }
        return rows;
    }
};

} // namespace

class TestPersonal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void prompt();
    void passwordChange_data();
    void passwordChange();
    void secondChangeNeedsTheNewPassword();
    void reopeningEmptiesTheBoxes();
    void logOutWipesThePanel();
    void nickname_data();
    void nickname();
    void nicknameTakenMeanwhile();
    void noNicknameYet();
    void closingWithTheNicknameBoxFocused();
    void bankCardInsertThenUpdate();
    void bankCardWithoutPurpose();
    void bankCardDeleteThenSave();
    void bankCardChecks();
    void bankCardDatabaseError();
    void unconfirmedChangeShowsWhatTheServerHolds();
    void bankCardBelongsToOneLogin();
    void cardWritesTouchOnlyTheOwnersCard_data();
    void cardWritesTouchOnlyTheOwnersCard();
};

// The panel built on first opening, then a wrong password and a cancel at the prompt.
void TestPersonal::prompt()
{
    PersonalFixture f;
    QVERIFY(f.window->personalPanel().isVisible());
    // Built when first opened: its controls show with it, the purpose list and the nickname notice do not.
    for (const QWidget* shown :
         QList<const QWidget*>{f.controls().工号Box, f.controls().nicknameBox, f.controls().cardPurposeBox,
                               f.controls().savePasswordButton, f.controls().deleteCardButton,
                               f.controls().purposeListButton, f.controls().recoverNicknameLink})
        QVERIFY2(shown->isVisible(), qPrintable(shown->objectName()));
    QVERIFY(f.controls().cardPurposeList->isHidden());
    QVERIFY(f.controls().nicknameTakenNote->isHidden());
    QCOMPARE(f.controls().工号Box->text(), u"A003"_s);
    QCOMPARE(f.controls().姓名Box->text(), u"王五"_s);
    QVERIFY(f.controls().工号Box->isReadOnly());
    QCOMPARE(f.controls().oldPasswordBox->echoMode(), QLineEdit::Password);
    QVERIFY(!f.controls().saveNicknameButton->isEnabled());

    QTest::mouseClick(f.window->personalPanel().closeMark(), Qt::LeftButton); // the panel's "X"
    QVERIFY(f.window->personalPanel().isHidden());
    // The trailing space makes the password wrong, since it is compared as typed; the prompt stays
    // up and keeps the text.
    f.openPanel(u"Wangwu88 "_s); // the prompt does not trim
    QCOMPARE(f.lastMessage(), u"密码错误！"_s);
    QVERIFY(f.window->passwordPrompt().isVisible());
    QVERIFY(f.window->personalPanel().isHidden());
    QCOMPARE(f.prompt().passwordBox->text(), u"Wangwu88 "_s);

    QTest::mouseClick(f.prompt().cancelButton, Qt::LeftButton); // 取消
    QVERIFY(f.window->passwordPrompt().isHidden());
    // Cancelling leaves the first page showing.
    QVERIFY(f.pageControls().pages[0]->isVisible());
}

void TestPersonal::passwordChange_data()
{
    // With protectedPasswords the stored form of the new password is the protected one, checked
    // through codec::storedPassword.
    QTest::addColumn<bool>("protectedPasswords");
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");

    const QString done = u"登录密码设置成功!"_s;
    const QString weak = u"新密码不符合密码强度要求，请再设置更高强度的密码"_s;
    // Six characters with upper, lower and digit pass; five do not, nor any length without a
    // digit.
    QTest::newRow("6 characters, all classes") << false << u"Wangwu88"_s << u"Ab1cde"_s << u"Ab1cde"_s << done;
    QTest::newRow("5 characters refused") << false << u"Wangwu88"_s << u"Ab1cd"_s << u"Ab1cd"_s << weak;
    QTest::newRow("long without a digit") << false << u"Wangwu88"_s << u"Abcdefghijk"_s << u"Abcdefghijk"_s << weak;
    // The new password may equal the old one.
    QTest::newRow("same as the old") << false << u"Wangwu88"_s << u"Wangwu88"_s << u"Wangwu88"_s << done;
    QTest::newRow("wrong old") << false << u"wangwu88"_s << u"Ab1cde"_s << u"Ab1cde"_s << u"原密码有误"_s;
    // A wrong old password and a weak new one give the old password's message, so the old password
    // is checked first.
    QTest::newRow("old checked before strength") << false << u"x"_s << u"weak"_s << u"weak"_s << u"原密码有误"_s;
    QTest::newRow("confirmation differs")
        << false << u"Wangwu88"_s << u"Ab1cde"_s << u"Ab1cdE"_s << u"二次密码输入不一致,请重新输入！"_s;
    QTest::newRow("a quote in it") << false << u"Wangwu88"_s << u"It's9abc"_s << u"It's9abc"_s << done;
    QTest::newRow("protected") << true << u"Wangwu88"_s << u"Ab1cde"_s << u"Ab1cde"_s << done;
    QTest::newRow("protected, wrong old") << true << u"Wangwu8"_s << u"Ab1cde"_s << u"Ab1cde"_s << u"原密码有误"_s;
    // The login trims what is typed: such a password could never be typed again.
    const QString blanks = u"新密码的开头和结尾不能是空格（登录时首尾的空格会被去掉），请重新输入"_s;
    QTest::newRow("leading blank") << false << u"Wangwu88"_s << u" Abc1234"_s << u" Abc1234"_s << blanks;
    QTest::newRow("trailing blank") << false << u"Wangwu88"_s << u"Abc1234 "_s << u"Abc1234 "_s << blanks;
    QTest::newRow("trailing tab") << true << u"Wangwu88"_s << u"Abc1234\t"_s << u"Abc1234\t"_s << blanks;
    QTest::newRow("blank inside") << false << u"Wangwu88"_s << u"Abc 1234"_s << u"Abc 1234"_s << done;
}

void TestPersonal::passwordChange()
{
    QFETCH(bool, protectedPasswords);
    QFETCH(QString, old);
    QFETCH(QString, next);
    QFETCH(QString, confirm);
    QFETCH(QString, message);

    PersonalFixture f(protectedPasswords);
    // Taken first so that a refused change can be shown to leave the stored value as it was.
    const QString before = f.storedPasswordInDatabase();
    // The notice is shown before the change so that its hiding after a success, and its staying
    // after a refusal, can both be seen.
    f.ui().weakPasswordNotice->show();
    f.changePassword(old, next, confirm);
    QCOMPARE(f.lastMessage(), message);
    QCOMPARE(f.messages.shown.size(), 1);

    // Success is known from the message alone, so only the rows with that exact message expect the
    // new password stored.
    const bool changed = message == u"登录密码设置成功!";
    const QString expected = changed ? codec::storedPassword(next, protectedPasswords) : before;
    QCOMPARE(f.storedPasswordInDatabase(), expected);
    // The session's remembered password follows the database: new on success, unchanged on
    // refusal.
    QCOMPARE(f.window->session().storedPassword(), expected);
    QCOMPARE(f.ui().weakPasswordNotice->isVisible(), !changed);
    // A refusal keeps what was typed; a change empties the boxes.
    QCOMPARE(f.controls().oldPasswordBox->text(), changed ? QString() : old);
    QCOMPARE(f.controls().newPasswordBox->text(), changed ? QString() : next);
}

// After a change the session remembers the new password, so a second change must give it as the
// old one.
void TestPersonal::secondChangeNeedsTheNewPassword()
{
    PersonalFixture f;
    f.changePassword(u"Wangwu88"_s, u"First1x"_s, u"First1x"_s);
    f.changePassword(u"Wangwu88"_s, u"Second2y"_s, u"Second2y"_s);
    QCOMPARE(f.lastMessage(), u"原密码有误"_s);
    f.changePassword(u"First1x"_s, u"Second2y"_s, u"Second2y"_s);
    QCOMPARE(f.lastMessage(), u"登录密码设置成功!"_s);
    // Stored as typed, since this fixture leaves passwords unprotected.
    QCOMPARE(f.storedPasswordInDatabase(), u"Second2y"_s);
}

// Opening the panel again, even while it is open, passes the prompt and empties every box typed
// in, the bank box too.
void TestPersonal::reopeningEmptiesTheBoxes()
{
    PersonalFixture f;
    const personal::PersonalPanel::Controls& c = f.controls();
    const QList<QLineEdit*> typedIn{c.oldPasswordBox, c.newPasswordBox, c.confirmPasswordBox, c.nicknameBox};
    for (QLineEdit* box : typedIn)
        box->setText(u"x"_s);
    f.controls().bankBox->setText(u"工商银行"_s);
    f.openPanel(u"Wangwu88"_s);
    for (const QLineEdit* box : typedIn)
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    QVERIFY(f.controls().bankBox->text().isEmpty());
    QCOMPARE(f.window->session().storedPassword(), u"Wangwu88"_s); // the remembered password is kept
}

void TestPersonal::logOutWipesThePanel()
{
    PersonalFixture f;
    const personal::PersonalPanel::Controls& c = f.controls();
    // Typed, as a user does: the boxes then hold text of their own, not a literal's.
    const QList<QLineEdit*> passwords{c.oldPasswordBox, c.newPasswordBox, c.confirmPasswordBox};
    // keyClicks builds each box's text out of keystrokes, so the copies below share the boxes' own
    // buffers.
    for (QLineEdit* box : passwords)
        QTest::keyClicks(box, u"Secret99"_s);
    f.setNickname(u"空闲的昵称"_s);
    f.choosePurpose(u"工资"_s);
    // Copies sharing the memory of the passwords the boxes hold.
    QStringList typed;
    for (const QLineEdit* box : passwords)
        typed << box->text();

    QTest::mouseClick(f.ui().loginButton, Qt::LeftButton); // 注销
    QVERIFY(!f.window->loggedIn());
    // Each copy now holds eight zero characters, the length of Secret99: the log-out overwrote the
    // shared memory in place rather than only emptying the boxes.
    for (const QString& copy : std::as_const(typed))
        QCOMPARE(copy, QString(8, QChar(0)));
    for (const QLineEdit* box : {c.工号Box, c.姓名Box, c.oldPasswordBox, c.newPasswordBox, c.confirmPasswordBox,
                                 c.nicknameBox, c.cardPurposeBox})
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    // After the wipe nothing can be saved and no purpose is chosen, the row -1.
    QVERIFY(!c.saveNicknameButton->isEnabled());
    QVERIFY(!c.saveCardButton->isEnabled());
    QCOMPARE(c.cardPurposeList->currentRow(), -1);
}

void TestPersonal::nickname_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("saved"); // "-": nothing saved
    // A004 is A003's own nickname already, so it is not reported as taken and saving it changes
    // nothing.
    QTest::newRow("his own") << u"A004"_s << false << u"A004"_s;
    QTest::newRow("another's") << u"zs"_s << true << u"-"_s;
    // The check trims, so " zs " is found as another's; the save keeps the spaces.
    QTest::newRow("spaces trimmed for the check, kept when saved") << u" 老王 "_s << false << u" 老王 "_s;
    QTest::newRow("another's with spaces") << u" zs "_s << true << u"-"_s;
    // An empty nickname is saved as an empty string, not NULL, as the isNull check below requires.
    QTest::newRow("empty") << u""_s << false << u""_s;
    QTest::newRow("a quote") << u"O'Wang"_s << false << u"O'Wang"_s;
}

void TestPersonal::nickname()
{
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    QFETCH(QString, saved);

    PersonalFixture f;
    f.setNickname(typed);
    QCOMPARE(f.controls().nicknameTakenNote->isVisible(), taken);
    QCOMPARE(f.controls().saveNicknameButton->isEnabled(), !taken);

    // Called directly, so it runs even with the button disabled; for a taken nickname it saves
    // nothing and shows no message.
    f.panel().saveNickname();
    platform::DbReader row = f.db().read(u"Select 昵称 From 员工档案 Where 工号 = 'A003'"_s);
    QVERIFY(row.next());
    if (saved == u"-") {
        // Rows marked "-" leave A003's nickname as it was.
        QCOMPARE(row.text(u"昵称"_s), u"A004"_s);
    } else {
        QVERIFY(!row.isNull(u"昵称"_s));
        QCOMPARE(row.text(u"昵称"_s), saved);
    }
    QVERIFY(f.messages.shown.isEmpty());

    // The warning stays until a later check finds a free nickname.
    f.setNickname(u"空闲的昵称"_s);
    QVERIFY(f.controls().nicknameTakenNote->isHidden());
    QVERIFY(f.controls().saveNicknameButton->isEnabled());
}

// The check passed, then A001 takes the same name before the save: the save checks again, warns,
// shows the note and writes nothing.
void TestPersonal::nicknameTakenMeanwhile()
{
    PersonalFixture f;
    f.setNickname(u"新名字"_s);
    QVERIFY(f.controls().saveNicknameButton->isEnabled());
    QVERIFY(f.db().execute(u"Update 员工档案 Set 昵称 = '新名字' Where 工号 = 'A001'"_s));
    f.panel().saveNickname();
    QCOMPARE(f.lastMessage(), u"已经有人使用这个昵称"_s);
    QVERIFY(f.controls().nicknameTakenNote->isVisible());
    platform::DbReader row = f.db().read(u"Select 昵称 From 员工档案 Where 工号 = 'A003'"_s);
    QVERIFY(row.next());
    QCOMPARE(row.text(u"昵称"_s), u"A004"_s);
}

// The link loads the stored nickname into the box; with NULL stored the box is emptied and a
// message says none was set.
void TestPersonal::noNicknameYet()
{
    PersonalFixture f;
    QTest::mouseClick(f.controls().recoverNicknameLink, Qt::LeftButton);
    QCOMPARE(f.controls().nicknameBox->text(), u"A004"_s);
    QVERIFY(!f.controls().saveNicknameButton->isEnabled()); // loading neither checks nor enables saving
    QVERIFY(f.db().execute(u"Update 员工档案 Set 昵称 = NULL Where 工号 = 'A003'"_s));
    QTest::mouseClick(f.controls().recoverNicknameLink, Qt::LeftButton);
    QVERIFY(f.controls().nicknameBox->text().isEmpty());
    QCOMPARE(f.lastMessage(), u"您没有设置过昵称"_s);
}

// Destroying the window while the nickname box has the focus must show no message.
void TestPersonal::closingWithTheNicknameBoxFocused()
{
    PersonalFixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.controls().nicknameBox->setFocus();
    QCOMPARE(QApplication::focusWidget(), f.controls().nicknameBox);
    // The box loses the focus while the window goes: the check has nothing left to ask, and says nothing.
    f.window.reset();
    QVERIFY(f.messages.shown.isEmpty());
}

void TestPersonal::bankCardInsertThenUpdate()
{
    PersonalFixture f;
    f.choosePurpose(u"工资"_s);
    QCOMPARE(f.controls().cardPurposeBox->text(), u"工资"_s);
    QVERIFY(f.controls().cardPurposeList->isHidden());
    QVERIFY(f.controls().saveCardButton->isEnabled());
    QVERIFY(!f.controls().deleteCardButton->isEnabled());

    f.typeCard(u"工商银行"_s, u"王五's card"_s, u"6222 0001"_s);
    QTest::mouseClick(f.controls().saveCardButton, Qt::LeftButton);
    QCOMPARE(f.cards(), QStringList{u"工商银行|王五's card|6222 0001|工资"_s});
    // After the insert the panel holds the new card's ID, and 删除 becomes available.
    const std::optional<qint64> id = f.panel().bankCardId();
    QVERIFY(id.has_value());
    QVERIFY(f.controls().deleteCardButton->isEnabled());

    // Saving again changes the loaded card; its purpose stays.
    f.typeCard(QString(), QString(), u"6222 0002"_s);
    QTest::mouseClick(f.controls().saveCardButton, Qt::LeftButton);
    QCOMPARE(f.cards(), QStringList{u"NULL|NULL|6222 0002|工资"_s});
    QCOMPARE(f.panel().bankCardId(), id);

    // Another purpose unloads the card and empties the boxes; choosing 工资 again loads the saved
    // card back.
    f.choosePurpose(u"报销"_s);
    QVERIFY(f.controls().cardNumberBox->text().isEmpty());
    QVERIFY(!f.panel().bankCardId());
    f.choosePurpose(u"工资"_s);
    QCOMPARE(f.controls().cardNumberBox->text(), u"6222 0002"_s);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestPersonal::bankCardWithoutPurpose()
{
    PersonalFixture f;
    // 不区分用途 stores a NULL purpose, and that card is kept apart from the 工资 one.
    f.choosePurpose(u"不区分用途"_s);
    f.typeCard(u"建设银行"_s, QString(), u"4367"_s);
    QTest::mouseClick(f.controls().saveCardButton, Qt::LeftButton);
    QCOMPARE(f.cards(), QStringList{u"建设银行|NULL|4367|NULL"_s});
    QVERIFY(f.panel().bankCardId().has_value());

    f.choosePurpose(u"工资"_s);
    QVERIFY(f.controls().cardNumberBox->text().isEmpty());
    f.choosePurpose(u"不区分用途"_s);
    QCOMPARE(f.controls().cardNumberBox->text(), u"4367"_s);
}

void TestPersonal::bankCardDeleteThenSave()
{
    PersonalFixture f;
    f.choosePurpose(u"报销"_s);
    f.typeCard(u"农业银行"_s, u"报销卡"_s, u"1111"_s);
    QTest::mouseClick(f.controls().saveCardButton, Qt::LeftButton);
    const qint64 first = f.panel().bankCardId().value();

    // After a delete the purpose stays chosen and save stays enabled, so a new card can be entered
    // at once; it gets a new ID.
    QTest::mouseClick(f.controls().deleteCardButton, Qt::LeftButton);
    QCOMPARE(f.cards(), QStringList());
    QVERIFY(f.controls().cardNumberBox->text().isEmpty());
    QCOMPARE(f.controls().cardPurposeBox->text(), u"报销"_s);
    QVERIFY(!f.controls().deleteCardButton->isEnabled());
    QVERIFY(f.controls().saveCardButton->isEnabled());

    f.typeCard(u"农业银行"_s, u"报销卡"_s, u"2222"_s);
    QTest::mouseClick(f.controls().saveCardButton, Qt::LeftButton);
    QCOMPARE(f.cards(), QStringList{u"农业银行|报销卡|2222|报销"_s});
    QVERIFY(f.panel().bankCardId().value() != first);

    // With nothing loaded, "删除" sends nothing.
    f.choosePurpose(u"工资"_s);
    // Called directly with no card loaded for 工资; the remaining 报销 card stays.
    f.panel().deleteBankCard();
    QCOMPARE(f.cards().size(), 1);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestPersonal::bankCardChecks()
{
    PersonalFixture f;
    // The card number is checked before the purpose; on either refusal nothing is written and the
    // typed text stays.
    f.typeCard(u"工商银行"_s, QString(), QString());
    f.panel().saveBankCard();
    QCOMPARE(f.lastMessage(), u"卡号必须输入"_s);
    f.typeCard(u"工商银行"_s, QString(), u"6222"_s);
    f.panel().saveBankCard();
    QCOMPARE(f.lastMessage(), u"必须选择卡用途"_s);
    QCOMPARE(f.cards(), QStringList());
    QCOMPARE(f.controls().bankBox->text(), u"工商银行"_s);
}

void TestPersonal::bankCardDatabaseError()
{
    PersonalFixture f;
    f.choosePurpose(u"工资"_s);
    // With the table renamed the insert fails and the message names the table; the typed number
    // stays so the user can save again.
    QVERIFY(f.db().execute(u"Alter Table 银行卡设置 Rename To 旧银行卡"_s));
    f.typeCard(u"工商银行"_s, QString(), u"6222"_s);
    QTest::mouseClick(f.controls().saveCardButton, Qt::LeftButton);
    QVERIFY(f.lastMessage().contains(u"银行卡设置"_s));
    QCOMPARE(f.controls().cardNumberBox->text(), u"6222"_s);

    // The panel stays usable.
    QVERIFY(f.db().execute(u"Alter Table 旧银行卡 Rename To 银行卡设置"_s));
    // The same click after the rename back saves, so the failure left the chosen purpose in place.
    QTest::mouseClick(f.controls().saveCardButton, Qt::LeftButton);
    QCOMPARE(f.cards(), QStringList{u"工商银行|NULL|6222|工资"_s});
}

// A change sent when the link broke, its answer lost: the user is told only that it could not be confirmed (nothing
// that says it failed or asks him to try again), and the boxes show what the server holds, not what he typed.
void TestPersonal::unconfirmedChangeShowsWhatTheServerHolds()
{
    // Every write from now on ends as one whose answer never came.
    struct AnswerLost : platform::TransactionHook {
        // Fails every write with an error that begins with kUnconfirmedWrite, the form the panel
        // treats as a write whose answer never came.
        bool beforeWrite(platform::Database&, QString* error) override
        {
            *error = platform::kUnconfirmedWrite + u"\nserver closed the connection unexpectedly"_s;
            return false;
        }
    };
    // The message must begin with the unconfirmed text and carry none of the phrases that say the
    // write failed or ask to retry.
    const auto expectOnlyUnconfirmed = [](const QString& message) {
        QVERIFY2(message.startsWith(platform::kUnconfirmedWrite), qPrintable(message));
        QVERIFY2(!message.contains(u"无法保存"_s) && !message.contains(u"无法删除"_s) &&
                     !message.contains(u"请稍后再试"_s),
                 qPrintable(message));
    };
    PersonalFixture f;
    f.choosePurpose(u"工资"_s);
    f.typeCard(u"工商银行"_s, u"工资卡"_s, u"6222 0001"_s);
    QTest::mouseClick(f.controls().saveCardButton, Qt::LeftButton);
    const std::optional<qint64> id = f.panel().bankCardId();
    QVERIFY(id);
    f.setNickname(u"小王"_s);
    QTest::mouseClick(f.controls().saveNicknameButton, Qt::LeftButton);
    QVERIFY(f.messages.shown.isEmpty());

    // Set only after the first card and nickname were saved, so the server holds known values for
    // the boxes to return to.
    f.db().setTransactionHook(std::make_shared<AnswerLost>());
    f.typeCard(u"建设银行"_s, u"新卡"_s, u"6227 9999"_s);
    QTest::mouseClick(f.controls().saveCardButton, Qt::LeftButton);
    expectOnlyUnconfirmed(f.lastMessage());
    // The boxes show the card as reloaded from the database, not the new values typed, and the
    // loaded ID is unchanged.
    QCOMPARE(f.controls().bankBox->text(), u"工商银行"_s);
    QCOMPARE(f.controls().cardNumberBox->text(), u"6222 0001"_s);
    QCOMPARE(f.panel().bankCardId(), id);

    // An unconfirmed delete also reloads, so the card still shows.
    QTest::mouseClick(f.controls().deleteCardButton, Qt::LeftButton);
    expectOnlyUnconfirmed(f.lastMessage());
    QCOMPARE(f.controls().cardNumberBox->text(), u"6222 0001"_s);

    f.setNickname(u"大王"_s);
    QTest::mouseClick(f.controls().saveNicknameButton, Qt::LeftButton);
    expectOnlyUnconfirmed(f.lastMessage());
    QCOMPARE(f.controls().nicknameBox->text(), u"小王"_s);
    f.db().setTransactionHook(nullptr);
}

void TestPersonal::bankCardBelongsToOneLogin()
{
    PersonalFixture f;
    f.choosePurpose(u"工资"_s);
    f.typeCard(u"工商银行"_s, u"工资卡"_s, u"6222"_s);
    QTest::mouseClick(f.controls().saveCardButton, Qt::LeftButton);
    QVERIFY(f.panel().bankCardId());
    QVERIFY(f.controls().deleteCardButton->isEnabled());

    // Log out, then a second user logs in and passes the prompt with his own password.
    QTest::mouseClick(f.ui().loginButton, Qt::LeftButton); // 注销
    f.logIn(u"A004"_s, u"Zhaoliu88"_s);
    QCOMPARE(f.window->session().values().工号, u"A004"_s);
    f.openPanel(u"Zhaoliu88"_s);
    QVERIFY(f.window->personalPanel().isVisible());
    // None of A003's card carries over: no ID loaded, both buttons disabled and every card box
    // empty.
    QVERIFY(!f.panel().bankCardId());
    QVERIFY(!f.controls().deleteCardButton->isEnabled());
    QVERIFY(!f.controls().saveCardButton->isEnabled());
    const personal::PersonalPanel::Controls& c = f.controls();
    for (const QLineEdit* box : {c.bankBox, c.cardNameBox, c.cardNumberBox, c.cardPurposeBox})
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));

    // Even a click that reaches 删除 deletes nothing of the first user's.
    f.panel().deleteBankCard();
    QCOMPARE(f.cards(), QStringList{u"工商银行|工资卡|6222|工资"_s});
    QVERIFY(f.messages.shown.isEmpty());
}

void TestPersonal::cardWritesTouchOnlyTheOwnersCard_data()
{
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("工号");
    // Missing marks a write that found no card of that 工号 with that ID; an empty 工号 counts as
    // another's.
    QTest::addColumn<personal::CardWrite>("result");
    QTest::addColumn<QStringList>("cardsAfter");

    const QStringList untouched{u"工商银行|工资卡|6222|工资"_s};
    QTest::newRow("update by the owner") << false << u"A003"_s << personal::CardWrite::Written
                                         << QStringList{u"建设银行|NULL|7777|工资"_s};
    QTest::newRow("update by another") << false << u"A004"_s << personal::CardWrite::Missing << untouched;
    QTest::newRow("delete by the owner") << true << u"A003"_s << personal::CardWrite::Written << QStringList();
    QTest::newRow("delete by another") << true << u"A004"_s << personal::CardWrite::Missing << untouched;
    QTest::newRow("delete by nobody") << true << QString() << personal::CardWrite::Missing << untouched;
}

void TestPersonal::cardWritesTouchOnlyTheOwnersCard()
{
    QFETCH(bool, remove);
    QFETCH(QString, 工号);
    QFETCH(personal::CardWrite, result);
    QFETCH(QStringList, cardsAfter);

    PersonalFixture f;
    // The card is inserted through the free function, and its ID is read back from the row.
    QVERIFY(personal::insertBankCard(f.db(), u"A003"_s, u"工商银行"_s, u"工资卡"_s, u"6222"_s, u"工资"_s));
    platform::DbReader row = f.db().read(u"Select ID From 银行卡设置 Where 员工编号 = 'A003'"_s);
    QVERIFY(row.next());
    const qint64 id = row.integer(u"ID"_s).value();

    QString error;
    const personal::CardWrite written =
        remove ? personal::deleteBankCard(f.db(), 工号, id, &error)
               : personal::updateBankCard(f.db(), 工号, id, u"建设银行"_s, QString(), u"7777"_s, &error);
    QCOMPARE(written, result);
    // A Missing result is no error: the error text stays empty in every row.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(f.cards(), cardsAfter);
}

QTEST_MAIN(TestPersonal)
#include "tst_personal.moc"
