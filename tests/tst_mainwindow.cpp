/*
 * Exercises the shell's main window end to end: each test builds its own WindowFixture, which owns
 * the window, a program directory with its database, a record of message boxes, the system log,
 * exit codes, started processes and a settable clock, so no state carries from one test to the
 * next. Tests drive the window as a user would, through clicks, keys, raw mouse events sent by
 * sendMouse or spelled out for play, and accessibility actions, then read the result back through
 * the fixture's ui(), pageControls() and session(). Data-driven tests pair a _data slot that names
 * columns and rows with a test slot that reads each row by QFETCH.
 */
#include "LoginFixture.h"
#include "WindowFixture.h"
#include "delegation/widgets/DelegationPanel.h"
#include "kit/Panel.h"
#include "kit/Widgets.h"
#include "kit/WindowDrag.h"
#include "login/widgets/PostChooser.h"
#include "modules/widgets/ModuleTile.h"
#include "personal/widgets/PasswordPrompt.h"
#include "personal/widgets/PersonalPanel.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "platform/WindowFinder.h"
#include "shell/MainWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using shell::MainWindow;

using Fixture = testing::WindowFixture;
using testing::sendMouse;

namespace {

// Shorthand for the personal panel's control set; the reference is only valid while the fixture's
// window lives.
const personal::PersonalPanel::Controls& personalControls(const Fixture& f)
{
    return f.window->personalPanel().controls();
}

// Shorthand for the password prompt's controls, valid for as long as the fixture's window lives.
const personal::PasswordPrompt::Controls& promptControls(const Fixture& f)
{
    return f.window->passwordPrompt().controls();
}

} // namespace

// Qt Test runs every private slot in declaration order; a slot named X_data supplies the rows for
// slot X, which then runs once per row.
class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout();
    void logins_data();
    void logins();
    void chooseSecondOfThreePosts();
    void doubleClickOnAPostChoosesOnce();
    void superUserDetails();
    void loginTime_data();
    void loginTime();
    void weakPasswordNotice_data();
    void weakPasswordNotice();
    void databaseErrorLeavesWindowUsable();
    void logOut();
    void enterKeys();
    void menuBar();
    void closeSystemAndExit_data();
    void closeSystemAndExit();
    void swipe_data();
    void swipe();
    void dragWithAnyButton_data();
    void dragWithAnyButton();
    void dragKeepsTheGrabbedPoint_data();
    void dragKeepsTheGrabbedPoint();
    void keyboardReachesEveryControl();
    void clickableActsOncePerClick_data();
    void clickableActsOncePerClick();
    void doubleClickOnLogIn();
    void failedLoginForgetsTheOpenChooser_data();
    void failedLoginForgetsTheOpenChooser();
    void focusStaysOutOfTheLoginColumn_data();
    void focusStaysOutOfTheLoginColumn();
    void keyboardWalksEveryPanel_data();
    void keyboardWalksEveryPanel();
    void clickableLabelsAreButtons();
    void databaseErrorsAreExplained_data();
    void databaseErrorsAreExplained();
};

// Checks the fixed shell: a frameless window of 911 by 568 px, named children at set places, and
// the logged-out state of the menu and the password box.
void TestMainWindow::layout()
{
    Fixture f;
    MainWindow& w = *f.window;
    QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(w.size(), QSize(911, 568));
    QCOMPARE(w.windowTitle(), u"澄岚MIS"_s);

    // Places are kept in twips divided by 15, so a control at 3450 twips from the left is expected
    // at x 230.
    const struct {
        const char* name;
        QRect place; // twips / 15
    } places[] = {
        {"Label9", QRect(230, 0, 400, 25)},       {"Text2_0", QRect(86, 66, 139, 25)},
        {"Text2_1", QRect(86, 98, 139, 25)},      {"Label4_0", QRect(42, 152, 73, 23)},
        {"Label4_1", QRect(136, 152, 73, 23)},    {"Picture3", QRect(18, 182, 211, 149)},
        {"Picture2_0", QRect(244, 76, 649, 459)}, {"Label1_0", QRect(287, 54, 68, 17)},
        {"Label1_5", QRect(826, 54, 68, 17)},     {"Label3_0", QRect(18, 70, 68, 17)},
        {"Label3_6", QRect(92, 510, 137, 17)},
    };
    // Children are looked up by object name; QVERIFY2 reports the missing name instead of
    // dereferencing a null pointer on the next line.
    for (const auto& place : places) {
        auto* widget = w.findChild<QWidget*>(QString::fromLatin1(place.name));
        QVERIFY2(widget, place.name);
        QCOMPARE(widget->geometry(), place.place);
    }
    QCOMPARE(f.ui().organisationLabel->text(), u"澄岚测试单位"_s);
    QVERIFY(f.ui().weakPasswordNotice->isHidden());
    // The six characters line up with the six menu entries; logged out, only the last two read 1.
    QCOMPARE(f.menuState(), u"000011"_s);
    QCOMPARE(f.ui().passwordBox->echoMode(), QLineEdit::Password);
}

void TestMainWindow::logins_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("chooserRows"); // -1: chooser hidden
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("number工号"); // the login value after the attempt

    // An empty number is caught before any lookup, so no login value is set and the menu stays in
    // its logged-out state.
    QTest::newRow("empty number") << u""_s << u"x"_s << u"请输入用户名或登录编号!"_s << false << -1 << u"000011"_s
                                  << QString();
    // A password of one blank counts as empty, so the password is trimmed before the emptiness
    // check.
    QTest::newRow("empty password") << u"A003"_s << u" "_s << u"请输入登录密码!"_s << false << -1 << u"000011"_s
                                    << QString();
    // This password differs from the right one only in its first letter's case, so the comparison
    // must be case-sensitive.
    QTest::newRow("wrong password") << u"A003"_s << u"wangwu88"_s << u"用户名或密码不正确,请重新输入!"_s << false << -1
                                    << u"000011"_s << QString();
    QTest::newRow("one post") << u"A003"_s << u"Wangwu88"_s << QString() << true << -1 << u"111111"_s << u"A003"_s;
    // A nickname holding three posts logs nobody in yet: the chooser opens with three rows while
    // the menu already reads as logged in.
    QTest::newRow("nickname, three posts")
        << u"zs"_s << u"Abc12345"_s << QString() << false << 3 << u"111111"_s << QString();
    // The typed value is one employee's number and another's nickname; the password decides, and
    // the login lands on A003.
    QTest::newRow("number of one, nickname of another")
        << u"A004"_s << u"Wangwu88"_s << QString() << true << -1 << u"111111"_s << u"A003"_s;
    // The super-user gets a menu of 100011 and no 工号; logins checks that this is the one row that
    // writes to the system log.
    QTest::newRow("super-user") << u"qm"_s << testing::kSuperUserPassword << QString() << true << -1 << u"100011"_s
                                << QString();
    // The super-user name is matched without trimming, so a trailing blank makes it an unknown
    // user.
    QTest::newRow("super-user with a trailing blank")
        << u"qm "_s << testing::kSuperUserPassword << u"用户名或密码不正确,请重新输入!"_s << false << -1 << u"000011"_s
        << QString();
    // Only kSuperUserPassword opens the super-user account; any other password gets the ordinary
    // wrong-password message.
    QTest::newRow("super-user, the password once built in")
        << u"qm"_s << u"qardemofplux8461"_s << u"用户名或密码不正确,请重新输入!"_s << false << -1 << u"000011"_s
        << QString();
    // An employee who has left and one without a post are both refused with the same no-post
    // message.
    QTest::newRow("has left") << u"A005"_s << u"Qianqi88"_s << u"对不起，您没有岗位，请选择系统管理员"_s << false << -1
                              << u"000011"_s << QString();
    QTest::newRow("no post") << u"A006"_s << u"Sunba888"_s << u"对不起，您没有岗位，请选择系统管理员"_s << false << -1
                             << u"000011"_s << QString();
    // A quote inside the number must neither break the lookup nor stop the login.
    QTest::newRow("number with a quote") << u"O'B1"_s << u"Oubu1234"_s << QString() << true << -1 << u"111111"_s
                                         << u"O'B1"_s;
    // Number and password made of quotes and SQL words must be refused as an ordinary wrong
    // password.
    QTest::newRow("injection") << u"' OR '1'='1"_s << u"' OR '1'='1"_s << u"用户名或密码不正确,请重新输入!"_s << false
                               << -1 << u"000011"_s << QString();
}

// Each row logs in once through the fixture and then checks every visible consequence: message,
// button text, tile page, chooser, menu, login value and system log.
void TestMainWindow::logins()
{
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(bool, loggedIn);
    QFETCH(int, chooserRows);
    QFETCH(QString, menu);
    QFETCH(QString, number工号);

    Fixture f;
    f.window->show();
    f.logIn(number, password);
    QCOMPARE(f.lastMessage(), message);
    // Exactly one message box when a message is expected, none otherwise.
    QCOMPARE(f.messages.shown.size(), message.isEmpty() ? 0 : 1);
    QCOMPARE(f.window->loggedIn(), loggedIn);
    QCOMPARE(f.ui().loginButton->text(), loggedIn ? u"注销"_s : u"登录"_s);
    // The first tile page shows only for a completed login.
    QCOMPARE(f.pageControls().pages[0]->isVisible(), loggedIn);
    // A row of -1 expects the chooser hidden; a positive count expects it visible with that many
    // rows.
    QCOMPARE(f.window->postChooser().isVisible(), chooserRows > 0);
    if (chooserRows > 0)
        QCOMPARE(f.window->postChooser().list()->rowCount(), chooserRows);
    QCOMPARE(f.menuState(), menu);
    QCOMPARE(f.window->session().values().工号, number工号);
    // Only a super-user login writes to the system log.
    QCOMPARE(f.systemLog.size(), f.window->session().superUser() ? 1 : 0);
}

// A nickname with three posts opens the chooser; clicking its second row must complete the login
// with that post.
void TestMainWindow::chooseSecondOfThreePosts()
{
    Fixture f;
    f.window->show();
    f.logIn(u"zs"_s, u"Abc12345"_s);
    QTableWidget* grid = f.window->postChooser().list();
    QCOMPARE(grid->item(0, 0)->text(), u"财务部 财务部经理(主要)"_s);
    QCOMPARE(f.window->session().postCodes().size(), 3);
    // Until a post is chosen the session holds no 工号, so the user is not yet logged in.
    QVERIFY(f.window->session().values().工号.isEmpty());

    const QString clickedRow = grid->item(1, 0)->text();
    // Item rectangles are in viewport coordinates, so the click goes to the grid's viewport at the
    // row's centre.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(1, 0)).center());
    // The grid rows follow the order of session().posts(), so row 1 is posts().at(1).
    const login::PostRecord& second = f.window->session().posts().at(1);
    QCOMPARE(f.window->session().values().岗位代号, second.values.岗位代号);
    QVERIFY(clickedRow.contains(second.values.岗位名称));
    QCOMPARE(grid->rowCount(), 0); // the chooser keeps no posts once one is chosen
    QCOMPARE(f.window->session().values().姓名, u"张三"_s);
    QVERIFY(f.window->loggedIn());
    QVERIFY(f.window->postChooser().isHidden());
    QCOMPARE(f.ui().postValue->text(), second.values.岗位名称);
    // An ordinary user's password is kept after the login, unlike the super-user's in
    // superUserDetails.
    QCOMPARE(f.window->session().storedPassword(), u"Abc12345"_s);
}

void TestMainWindow::doubleClickOnAPostChoosesOnce()
{
    Fixture f;
    f.window->show();
    f.logIn(u"zs"_s, u"Abc12345"_s);
    QTableWidget* list = f.window->postChooser().list();
    // Counts how often a module catalogue is built; one build means the post was chosen once.
    QSignalSpy catalogues(&f.window->tilePages(), &modules::TilePages::catalogueBuilt);

    // The second press of a double-click, and the activation it brings, find the post chosen already.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1, 0)).center());
    // Return would activate the current row again; with the chooser emptied by the first choice,
    // it must do nothing.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(catalogues.size(), 1);
    QCOMPARE(f.window->session().values().岗位代号, f.window->session().posts().at(1).values.岗位代号);
    QVERIFY(f.window->loggedIn());
}

void TestMainWindow::superUserDetails()
{
    Fixture f;
    f.window->show();
    // The notice is shown first so the test can see that the super-user login neither hides nor
    // shows it.
    f.ui().weakPasswordNotice->show();
    f.logIn(u"qm"_s, testing::kSuperUserPassword);
    QVERIFY(f.window->session().superUser());
    // The fixture's default clock reads 14:07:31, shown without seconds.
    QCOMPARE(f.ui().loginTimeValue->text(), u"14:07"_s);
    QCOMPARE(f.ui().departmentValue->text(), u"超级用户"_s);
    QCOMPARE(f.ui().postValue->text(), u"无"_s);
    QCOMPARE(f.ui().nameValue->text(), u"无"_s);
    QVERIFY(f.ui().weakPasswordNotice->isVisible()); // the super-user leaves the notice alone
    QVERIFY(f.window->session().storedPassword().isEmpty());
    // QStringList(10) is ten empty strings: the super-user fills none of the login values.
    QCOMPARE(f.window->session().values().inOrder(), QStringList(10));
    // Each super-user login goes to the system log, with the time and the program directory.
    QCOMPARE(f.systemLog.size(), 1);
    // The log line carries the login moment in ISO form.
    QVERIFY2(f.systemLog.at(0).contains(u"2026-12-12T14:07:31"_s), qPrintable(f.systemLog.at(0)));
    QVERIFY2(f.systemLog.at(0).contains(f.dir.path()), qPrintable(f.systemLog.at(0)));
    // Logged in, the same call presses the button that now reads 注销, so the next call is a fresh
    // login and a second log entry.
    f.logIn(u"qm"_s, testing::kSuperUserPassword); // the button now logs out
    f.logIn(u"qm"_s, testing::kSuperUserPassword);
    QCOMPARE(f.systemLog.size(), 2);
}

void TestMainWindow::loginTime_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("shown");
    // Seconds are dropped, not rounded: 14:07:59 still shows 14:07.
    QTest::newRow("afternoon") << QTime(14, 7, 59) << u"14:07"_s;
    // Hours and minutes are zero-padded to two digits.
    QTest::newRow("morning") << QTime(9, 5) << u"09:05"_s;
    QTest::newRow("midnight") << QTime(0, 0) << u"00:00"_s;
}

void TestMainWindow::loginTime()
{
    QFETCH(QTime, time);
    QFETCH(QString, shown);
    Fixture f;
    // Only the time of day matters here; the date is fixed.
    f.now = QDateTime(QDate(2026, 1, 2), time);
    // A007's record is stored with padding blanks, which the labels must not show.
    f.logIn(u"A007"_s, u"Zhoujiu8"_s);
    QCOMPARE(f.ui().loginTimeValue->text(), shown);
    // Values are used without the blanks they are stored with.
    QCOMPARE(f.ui().nameValue->text(), u"周九"_s);
    QCOMPARE(f.ui().postValue->text(), u"档案员"_s);
    QCOMPARE(f.ui().departmentValue->text(), u"行政办公室"_s);
}

void TestMainWindow::weakPasswordNotice_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("shown");
    // Seven characters of every class are still weak, so the rule needs at least eight.
    QTest::newRow("7 characters, all classes") << u"Ab12345"_s << true;
    // Eight characters of one class are weak, so length alone is not enough.
    QTest::newRow("8 digits") << u"12345678"_s << true;
    QTest::newRow("8, all classes") << u"Abcd1234"_s << false;
    // The stored password is the trimmed 7 characters, yet the typed 9 characters pass the rule,
    // so the rule counts the untrimmed text.
    QTest::newRow("blanks trimmed for the lookup, counted for the rule") << u" Abcd123 "_s << false;
    QTest::newRow("short once trimmed is weak") << u"Abcd12"_s << true;
}

// Each row stores the password under test for A003, logs in with the typed text and checks the
// notice.
void TestMainWindow::weakPasswordNotice()
{
    QFETCH(QString, typed);
    QFETCH(bool, shown);
    Fixture f;
    f.window->show();
    {
        // The braces end the database handle's life before the window logs in.
        auto db = testing::openDatabase(f.dir);
        // The stored value is trimmed, because the login lookup trims what is typed.
        QVERIFY(db->execute(u"Update 员工档案 Set 帐号密码 = ? Where 工号 = 'A003'"_s, {typed.trimmed()}));
    }
    f.ui().weakPasswordNotice->setVisible(!shown); // the next normal login decides again
    f.logIn(u"A003"_s, typed);
    QVERIFY(f.window->loggedIn());
    QCOMPARE(f.ui().weakPasswordNotice->isVisible(), shown);
}

// Dropping a table the normal login reads makes it fail with a message naming the table, and the
// window must stay usable afterwards.
void TestMainWindow::databaseErrorLeavesWindowUsable()
{
    Fixture f;
    f.window->show();
    QVERIFY(f.window->connection().DbConnection.execute(u"Drop Table 岗位类别"_s));
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    QCOMPARE(f.messages.shown.size(), 1);
    QVERIFY(f.lastMessage().contains(u"岗位类别"_s));
    QVERIFY(!f.window->loggedIn());
    QCOMPARE(f.menuState(), u"000011"_s);

    // The super-user login does not need the dropped table, so it still succeeds.
    f.logIn(u"qm"_s, testing::kSuperUserPassword);
    QVERIFY(f.window->loggedIn());
}

void TestMainWindow::logOut()
{
    Fixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    // The failed attempt leaves A003 in the number box, so only the password needs typing below.
    f.logIn(u"A003"_s, u"Ab1"_s);
    // Typed, as a user does: the boxes then hold text of their own, not a literal's.
    f.ui().passwordBox->clear();
    QTest::keyClicks(f.ui().passwordBox, u"Wangwu88"_s);
    const QString typedLogin = f.ui().passwordBox->text(); // sharing the box's memory
    QTest::mouseClick(f.ui().loginButton, Qt::LeftButton);
    QVERIFY(f.window->loggedIn());
    // Logged in, the window keeps the password only as the login statement compared it: the box is wiped.
    QVERIFY(f.ui().passwordBox->text().isEmpty());
    // The copy shared the box's memory, so eight NULs prove the window overwrote the typed
    // characters in place rather than only dropping its reference.
    QCOMPARE(typedLogin, QString(8, QChar(0)));
    f.ui().weakPasswordNotice->show();
    QTest::mouseClick(f.ui().menuEntries[3], Qt::LeftButton);
    QTest::keyClicks(promptControls(f).passwordBox, u"Wangwu8"_s); // typed in the password prompt, never confirmed
    // Switching to 我的事务 hides the prompt but leaves its seven typed characters in the box.
    QTest::mouseClick(f.ui().menuEntries[1], Qt::LeftButton);
    QVERIFY(f.window->pendingPanel().isVisible());
    // Copies sharing the memory of the passwords the window holds.
    const QString typedPrompt = promptControls(f).passwordBox->text();
    const QString stored = f.window->session().storedPassword();
    QCOMPARE(stored, u"Wangwu88"_s);

    // Pressing 注销 must log out and wipe every password the window holds.
    QTest::mouseClick(f.ui().loginButton, Qt::LeftButton);
    QCOMPARE(f.ui().loginButton->text(), u"登录"_s);
    QCOMPARE(f.menuState(), u"000011"_s);
    // Every page and panel the user opened, or could have, is hidden.
    for (QWidget* hidden :
         QList<QWidget*>{f.pageControls().pages[0], f.pageControls().pages[1], &f.window->pendingPanel(),
                         &f.window->delegationPanel(), &f.window->personalPanel(), &f.window->passwordPrompt()})
        QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
    // Every login detail label is cleared.
    for (const QLabel* value : f.ui().loginDetails())
        QVERIFY(value->text().isEmpty());
    QVERIFY(f.ui().numberBox->text().isEmpty());
    QVERIFY(f.ui().passwordBox->text().isEmpty());
    QVERIFY(promptControls(f).passwordBox->text().isEmpty());
    QVERIFY(f.window->session().storedPassword().isEmpty());
    // Wiped where they lay, not only let go.
    QCOMPARE(typedPrompt, QString(7, QChar(0)));
    QCOMPARE(stored, QString(8, QChar(0)));
    // Focus goes back to the number box, ready for the next user.
    QCOMPARE(QApplication::focusWidget(), f.ui().numberBox);
    // What the log-out leaves: the weak-password notice; no login value of the user who left.
    QCOMPARE(f.window->session().values().inOrder(), QStringList(10));
    QVERIFY(f.ui().weakPasswordNotice->isVisible());

    // After a log-out the empty-number check runs as before, so the form works again.
    f.logIn(QString(), QString());
    QCOMPARE(f.lastMessage(), u"请输入用户名或登录编号!"_s);
}

// Return in the number box only moves on to the password; Enter in the password box presses the
// login button, whatever it reads.
void TestMainWindow::enterKeys()
{
    Fixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QLineEdit* number = f.ui().numberBox;
    QLineEdit* password = f.ui().passwordBox;
    number->setText(u"A003"_s);
    password->setText(u"Wangwu88"_s);

    number->setFocus();
    QTest::keyClick(number, Qt::Key_Return);
    // The password box gets the focus with its text selected, so typing replaces it.
    QCOMPARE(QApplication::focusWidget(), password);
    QCOMPARE(password->selectedText(), u"Wangwu88"_s);
    QVERIFY(!f.window->loggedIn());

    QTest::keyClick(password, Qt::Key_Enter);
    QVERIFY(f.window->loggedIn());

    // Logged in, the same key logs out, because the button then reads "注销".
    password->setText(u"Wangwu88"_s);
    QTest::keyClick(password, Qt::Key_Return);
    QVERIFY(!f.window->loggedIn());
    // The log-out by key asks nothing and shows no message.
    QVERIFY(f.messages.shown.isEmpty());
}

// Walks the menu entries: each moves the highlight under itself and opens its panel, while closing
// a panel sends the highlight back to entry 0.
void TestMainWindow::menuBar()
{
    Fixture f;
    f.window->show();
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    const shell::MainWindowUi& ui = f.ui();
    // Centres the highlight under an entry: a label at x 287, 68 px wide, with a 40 px highlight
    // gives 287 + 14 = 301; the division truncates odd remainders.
    const auto centredUnder = [&](int entry) {
        const QWidget* label = ui.menuEntries[entry];
        return label->x() + (label->width() - ui.menuHighlight->width()) / 2;
    };

    QTest::mouseClick(ui.menuEntries[1], Qt::LeftButton);
    QCOMPARE(ui.menuHighlight->x(), centredUnder(1));
    QVERIFY(f.window->pendingPanel().isVisible());
    // 我的事务 sits exactly where the first tile page was.
    QCOMPARE(f.window->pendingPanel().pos(), f.pageControls().pages[0]->pos());

    QTest::mouseClick(ui.menuEntries[2], Qt::LeftButton);
    QCOMPARE(ui.menuHighlight->x(), centredUnder(2));
    QVERIFY(f.window->delegationPanel().isVisible());
    // The delegation panel shows the logged-in user as the delegator.
    QCOMPARE(f.window->delegationPanel().controls().delegatorNumberLabel->text(), u"委托人工号 A003"_s);
    QCOMPARE(f.window->delegationPanel().controls().delegatorNameLabel->text(), u"委托人姓名 王五"_s);

    QTest::mouseClick(f.window->delegationPanel().closeMark(), Qt::LeftButton); // the delegation panel's "X"
    QVERIFY(f.window->delegationPanel().isHidden());
    // Closing the panel sends the highlight back to the first entry.
    QCOMPARE(ui.menuHighlight->x(), centredUnder(0));

    QTest::mouseClick(ui.menuEntries[3], Qt::LeftButton);
    QVERIFY(f.window->passwordPrompt().isVisible());
    QVERIFY(promptControls(f).passwordBox->isVisible());
    promptControls(f).passwordBox->setText(u"old"_s);
    QTest::mouseClick(f.window->passwordPrompt().closeMark(), Qt::LeftButton); // the prompt's mark does nothing
    QVERIFY(f.window->passwordPrompt().isVisible());
    // Only 取消 closes the prompt.
    QTest::mouseClick(promptControls(f).cancelButton, Qt::LeftButton);
    QVERIFY(f.window->passwordPrompt().isHidden());
    QTest::mouseClick(ui.menuEntries[3], Qt::LeftButton); // opened again: the box is empty
    QVERIFY(promptControls(f).passwordBox->text().isEmpty());
    QTest::mouseClick(promptControls(f).cancelButton, Qt::LeftButton);

    QTest::mouseClick(ui.menuEntries[5], Qt::LeftButton);
    QCOMPARE(ui.menuHighlight->x(), centredUnder(0)); // "隐藏" does not move the highlight
    QVERIFY(f.window->windowState().testFlag(Qt::WindowMinimized));
}

// Both controls must end the program with code 0.
void TestMainWindow::closeSystemAndExit_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("关闭系统") << u"Label1_4"_s;
    QTest::newRow("退出") << u"Label4_1"_s;
}

void TestMainWindow::closeSystemAndExit()
{
    QFETCH(QString, control);
    Fixture f;
    f.window->show();
    // The control is looked up by object name, the one given in the row.
    QTest::mouseClick(f.window->findChild<QWidget*>(control), Qt::LeftButton);
    QCOMPARE(f.exits, QList<int>{0});
    QVERIFY(f.processes.terminated.isEmpty()); // no module was started
}

// The threshold lies past 140 twips: 140 / 15 = 9.33 px keeps the page, 141 / 15 = 9.4 px turns
// it.
void TestMainWindow::swipe_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("distance"); // twips, in the page's direction
    QTest::addColumn<bool>("secondPageShown");
    QTest::newRow("page 1, 140 twips") << 0 << 140 << false;
    QTest::newRow("page 1, 141 twips") << 0 << 141 << true;
    QTest::newRow("page 1, leftwards") << 0 << -300 << false;
    QTest::newRow("page 2, 140 twips back") << 1 << 140 << true;
    QTest::newRow("page 2, 141 twips back") << 1 << 141 << false;
}

void TestMainWindow::swipe()
{
    QFETCH(int, page);
    QFETCH(int, distance);
    QFETCH(bool, secondPageShown);

    Fixture f;
    f.window->show();
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    if (page == 1)
        QTest::mouseClick(f.pageControls().pageMarks[0].next.arrow, Qt::LeftButton);
    // The download panel is opened so the test can see any drag over a page close it.
    f.downloadPanel().show();

    QWidget* surface = f.pageControls().pages[page];
    const QPointF start(300, 200);
    // Twips become pixels by dividing by 15; page 1 turns forward on a rightward drag, page 2
    // turns back on a leftward one, so the sign flips for page 2.
    const qreal dx = (page == 0 ? distance : -distance) / 15.0;
    sendMouse(surface, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(surface, QEvent::MouseMove, start + QPointF(dx, 0), Qt::LeftButton);
    sendMouse(surface, QEvent::MouseButtonRelease, start + QPointF(dx, 0), Qt::LeftButton);
    QCOMPARE(f.pageControls().pages[1]->isVisible(), secondPageShown);
    QVERIFY(f.downloadPanel().isHidden()); // any movement over a page closes the download panel
}

void TestMainWindow::dragWithAnyButton_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
}

// The fixture window follows a drag with either button by the pointer's movement, and stops
// following once the button is released.
void TestMainWindow::dragWithAnyButton()
{
    QFETCH(Qt::MouseButton, button);
    Fixture f;
    f.window->move(100, 100);
    f.window->show();
    const QPoint before = f.window->pos();
    sendMouse(f.window.get(), QEvent::MouseButtonPress, QPointF(600, 20), button);
    sendMouse(f.window.get(), QEvent::MouseMove, QPointF(630, 45), button);
    // Pressed at (600, 20) and moved to (630, 45), the window moves by (30, 25).
    QCOMPARE(f.window->pos(), before + QPoint(30, 25));
    sendMouse(f.window.get(), QEvent::MouseButtonRelease, QPointF(630, 45), button);
    sendMouse(f.window.get(), QEvent::MouseMove, QPointF(700, 90), button);
    // A move after the release leaves the window where the drag left it.
    QCOMPARE(f.window->pos(), before + QPoint(30, 25));
}

// The window catches up with the pointer before the window system takes the move over (it moves the window on from
// where the pointer is then), so the point grabbed stays under the pointer; another button's drag is the window's own.
void TestMainWindow::dragKeepsTheGrabbedPoint_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("handedOver");
    // handedOver says whether the hand-over callback must run during the drag.
    QTest::newRow("left button, to the window system") << Qt::LeftButton << true;
    QTest::newRow("right button, by the window") << Qt::RightButton << false;
}

void TestMainWindow::dragKeepsTheGrabbedPoint()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, handedOver);
    QWidget window;
    window.move(100, 100);
    std::optional<QPoint> whereHandedOver;
    // The callback records where the window stood when the move was handed over and returns true,
    // meaning the window system took it.
    kit::WindowDrag drag(window, [&whereHandedOver](QWidget& w) {
        whereHandedOver = w.pos();
        return true;
    });
    // The pointer where the screen has it; the event gives it in the window's coordinates, as they are at the time.
    const auto mouse = [button, &window](QEvent::Type type, QPoint onScreen) {
        // Window coordinates come from the window's current position, so one screen point maps to
        // a different local point once the window has moved.
        const QPointF at(onScreen - window.pos());
        return QMouseEvent(type, at, QPointF(onScreen), button,
                           type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    };
    drag.press(mouse(QEvent::MouseButtonPress, QPoint(700, 120)));
    QCOMPARE(window.pos(), QPoint(100, 100));
    // The first move is 8 and 6 px from the press, so the window moves from (100, 100) to (108,
    // 106).
    drag.move(mouse(QEvent::MouseMove, QPoint(708, 126))); // the first movement, 8 and 6 px from the press
    QCOMPARE(window.pos(), QPoint(108, 106));
    // With the left button the hand-over comes after that catch-up, at (108, 106); with the right
    // button it never comes.
    QCOMPARE(whereHandedOver, handedOver ? std::optional<QPoint>(QPoint(108, 106)) : std::nullopt);
    // Under the window system's move the window's own events move nothing; its own drag goes on.
    drag.move(mouse(QEvent::MouseMove, QPoint(710, 130)));
    // The second move is (10, 10) from the press: the window's own drag goes to (110, 110), while
    // after a hand-over it stays at (108, 106).
    QCOMPARE(window.pos(), handedOver ? QPoint(108, 106) : QPoint(110, 110));
    drag.release();
}

// With the chooser open, Tab must visit the login column, the chooser and the six menu entries in
// that order, each with an accessible name.
void TestMainWindow::keyboardReachesEveryControl()
{
    Fixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.logIn(u"zs"_s, u"Abc12345"_s); // the chooser is open

    const QList<QWidget*> expected{f.ui().numberBox,
                                   f.ui().passwordBox,
                                   f.ui().loginButton,
                                   f.ui().exitButton,
                                   f.window->postChooser().list(),
                                   f.ui().menuEntries[0],
                                   f.ui().menuEntries[1],
                                   f.ui().menuEntries[2],
                                   f.ui().menuEntries[3],
                                   f.ui().menuEntries[4],
                                   f.ui().menuEntries[5]};
    f.ui().numberBox->setFocus();
    QList<QWidget*> reached;
    // The walk stops on the first widget reached twice; 40 steps bound it if focus never cycles.
    for (int i = 0; i < 40 && !reached.contains(QApplication::focusWidget()); ++i) {
        QWidget* focused = QApplication::focusWidget();
        reached << focused;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
        QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(), qPrintable(focused->objectName()));
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // The order is checked exactly, not only the set.
    QCOMPARE(reached, expected);

    // The chooser answers to the keyboard too.
    f.window->postChooser().list()->setFocus();
    // The current row starts at 0, so Down then Return picks the second post.
    QTest::keyClick(f.window->postChooser().list(), Qt::Key_Down);
    QTest::keyClick(f.window->postChooser().list(), Qt::Key_Return);
    QVERIFY(f.window->loggedIn());
    QCOMPARE(f.window->session().values().岗位代号, f.window->session().posts().at(1).values.岗位代号);
}

namespace {

// Mouse and key events by letter: p press, r release, d double-click (its second press), o release outside,
// P and R the right button, k Space, K an auto-repeated Enter.
void play(QWidget* widget, const QString& events)
{
    // (5, 5) lies inside any control used here.
    const QPointF inside(5, 5);
    for (const QChar event : events) {
        switch (event.unicode()) {
        case u'p':
            sendMouse(widget, QEvent::MouseButtonPress, inside, Qt::LeftButton);
            break;
        case u'r':
            sendMouse(widget, QEvent::MouseButtonRelease, inside, Qt::LeftButton);
            break;
        case u'd':
            sendMouse(widget, QEvent::MouseButtonDblClick, inside, Qt::LeftButton);
            break;
        case u'o':
            // A release at (-20, -20) lands outside the widget.
            sendMouse(widget, QEvent::MouseButtonRelease, QPointF(-20, -20), Qt::LeftButton);
            break;
        case u'P':
            sendMouse(widget, QEvent::MouseButtonPress, inside, Qt::RightButton);
            break;
        case u'R':
            sendMouse(widget, QEvent::MouseButtonRelease, inside, Qt::RightButton);
            break;
        case u'k':
            QTest::keyClick(widget, Qt::Key_Space);
            break;
        case u'K': {
            // The last argument marks the key event as auto-repeated.
            QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(widget, &repeated);
            break;
        }
        default:
            // QFAIL records the failure and returns from play, so the test stops on an unknown
            // letter.
            QFAIL("unknown event letter");
        }
    }
}

// The four controls of the login column; focusStaysOutOfTheLoginColumn expects focus never to land
// on them.
bool inLoginColumn(const testing::WindowFixture& f, const QWidget* widget)
{
    return widget == f.ui().numberBox || widget == f.ui().passwordBox || widget == f.ui().loginButton ||
           widget == f.ui().exitButton;
}

// A003 王五 may use two modules, so that the tile page holds tiles.
const QString kTwoModules = u"INSERT INTO 岗位权限设置 (组代号, 岗位代号) VALUES ('G20', 'P20');"
                            "INSERT INTO ApplicationModule (Name) VALUES ('行政办公'), ('人力资源');"
                            "INSERT INTO GroupPrivilege (FormName, GroupID, Popedom) VALUES "
                            "('行政办公', 'G20', 1), ('人力资源', 'G20', 1);"_s;

} // namespace

// The same event sequences run against a module tile and a clickable label, which must count
// clicks alike.
void TestMainWindow::clickableActsOncePerClick_data()
{
    QTest::addColumn<bool>("tile");
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("clicks");
    for (const bool tile : {false, true}) {
        const char* kind = tile ? "tile" : "label";
        QTest::addRow("%s: click", kind) << tile << u"pr"_s << 1;
        // The second press arrives as a double-click event and must not count, so the whole
        // sequence is one click.
        QTest::addRow("%s: double-click", kind) << tile << u"prdr"_s << 1;
        QTest::addRow("%s: two clicks", kind) << tile << u"prpr"_s << 2;
        // A press released outside the control is not a click.
        QTest::addRow("%s: released outside", kind) << tile << u"po"_s << 0;
        QTest::addRow("%s: right button", kind) << tile << u"PR"_s << 0;
        // A release without a press before it does nothing.
        QTest::addRow("%s: release without its press", kind) << tile << u"r"_s << 0;
        QTest::addRow("%s: Space", kind) << tile << u"k"_s << 1;
        // Auto-repeated Enter presses are ignored, so holding the key acts zero times.
        QTest::addRow("%s: Enter held down", kind) << tile << u"KK"_s << 0;
    }
}

void TestMainWindow::clickableActsOncePerClick()
{
    QFETCH(bool, tile);
    QFETCH(QString, events);
    QFETCH(int, clicks);
    QWidget window;
    window.resize(300, 200);
    QWidget* control =
        tile ? static_cast<QWidget*>(new modules::ModuleTile(2, u"行政办公"_s, modules::TileState::Normal, &window))
             : new kit::ClickLabel(u"登录"_s, &window);
    control->resize(100, 40);
    // The window is shown so the events reach visible widgets.
    window.show();
    // The tile's clicked signal carries an int and the label's none, so the signal is picked by
    // name per type.
    QSignalSpy spy(control, tile ? SIGNAL(clicked(int)) : SIGNAL(clicked()));
    play(control, events);
    QCOMPARE(spy.size(), clicks);
}

// A double-click on 登录 must log in once; a second click would press 注销 and wipe the stored
// password.
void TestMainWindow::doubleClickOnLogIn()
{
    Fixture f;
    f.window->show();
    f.ui().numberBox->setText(u"A003"_s);
    f.ui().passwordBox->setText(u"Wangwu88"_s);
    play(f.ui().loginButton, u"prdr"_s);
    QVERIFY(f.window->loggedIn());
    QCOMPARE(f.window->session().storedPassword(), u"Wangwu88"_s); // no log-out wiped it
    QVERIFY(f.messages.shown.isEmpty());
}

void TestMainWindow::failedLoginForgetsTheOpenChooser_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::newRow("empty number") << QString() << u"x"_s;
    QTest::newRow("empty password") << u"A003"_s << QString();
    QTest::newRow("wrong password") << u"A003"_s << u"wrong"_s;
    QTest::newRow("no post") << u"A006"_s << u"Sunba888"_s;
}

// A failed login after a pending chooser must drop the chooser, its posts and their codes.
void TestMainWindow::failedLoginForgetsTheOpenChooser()
{
    QFETCH(QString, number);
    QFETCH(QString, password);
    Fixture f;
    f.window->show();
    f.logIn(u"zs"_s, u"Abc12345"_s); // three posts: the chooser waits
    QVERIFY(f.window->postChooser().isVisible());

    // Every row fails, each for a different reason, and must show exactly one message.
    f.logIn(number, password);
    QCOMPARE(f.messages.shown.size(), 1);
    QVERIFY(f.window->postChooser().isHidden());
    QVERIFY(f.window->session().posts().isEmpty());
    QVERIFY(f.window->session().postCodes().isEmpty());

    // What the first user's chooser offered no longer logs anybody in.
    QTableWidget* grid = f.window->postChooser().list();
    // A click where the first user's first row stood must do nothing.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    // Choosing a post directly must also fail, since the posts are gone.
    f.window->choosePost(0);
    QVERIFY(!f.window->loggedIn());
    QVERIFY(f.window->session().values().工号.isEmpty());
}

void TestMainWindow::focusStaysOutOfTheLoginColumn_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("a post picked in the chooser") << u"chooser"_s;
    QTest::newRow("我的事务 closed with its mark") << u"close pending"_s;
    QTest::newRow("权限委托 closed with its mark") << u"close delegation"_s;
    QTest::newRow("修改信息 closed with its mark") << u"close personal"_s;
    QTest::newRow("password prompt cancelled") << u"cancel prompt"_s;
    QTest::newRow("back from page 2") << u"page back"_s;
    QTest::newRow("bank-card purpose picked") << u"purpose"_s;
    QTest::newRow("bank card deleted") << u"delete card"_s;
}

// Each step hides or replaces a control that had focus; focus must then move to a visible control
// outside the login column.
void TestMainWindow::focusStaysOutOfTheLoginColumn()
{
    QFETCH(QString, step);
    Fixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    const shell::MainWindowUi& ui = f.ui();
    // Focusing the control before pressing Space means the control that hides had the focus at
    // that moment.
    const auto press = [](QWidget* control) {
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Space);
    };
    // The personal panel opens from the prompt once the right password is confirmed with Return.
    const auto openPersonalPanel = [&] {
        press(ui.menuEntries[3]);
        promptControls(f).passwordBox->setText(u"Abc12345"_s);
        QTest::keyClick(promptControls(f).passwordBox, Qt::Key_Return);
        QVERIFY(f.window->personalPanel().isVisible());
    };

    f.logIn(u"zs"_s, u"Abc12345"_s);
    if (step == u"chooser") {
        f.window->postChooser().list()->setFocus();
        QTest::keyClick(f.window->postChooser().list(), Qt::Key_Return);
    } else {
        // Steps other than the chooser pick the first post directly, skipping the keyboard.
        f.window->choosePost(0);
    }
    QVERIFY(f.window->loggedIn());

    if (step == u"close pending") {
        press(ui.menuEntries[1]);
        press(f.window->pendingPanel().closeMark());
    } else if (step == u"close delegation") {
        press(ui.menuEntries[2]);
        press(f.window->delegationPanel().closeMark());
    } else if (step == u"close personal") {
        openPersonalPanel();
        press(f.window->personalPanel().closeMark());
    } else if (step == u"cancel prompt") {
        press(ui.menuEntries[3]);
        press(promptControls(f).cancelButton);
    } else if (step == u"page back") {
        press(f.pageControls().pageMarks[0].next.arrow);
        press(f.pageControls().pageMarks[1].previous.arrow);
        QVERIFY(f.pageControls().pages[1]->isHidden());
    } else if (step == u"purpose") {
        openPersonalPanel();
        press(personalControls(f).purposeListButton);
        personalControls(f).cardPurposeList->setFocus();
        personalControls(f).cardPurposeList->setCurrentRow(0);
        QTest::keyClick(personalControls(f).cardPurposeList, Qt::Key_Return);
        QVERIFY(personalControls(f).cardPurposeList->isHidden());
    } else if (step == u"delete card") {
        openPersonalPanel();
        // Adds one card row, so after a purpose is chosen there is a card to delete.
        QVERIFY(f.window->connection().DbConnection.execute(
            u"Insert Into 银行卡设置 (银行, 卡名, 卡号, 用途, 员工编号) Values ('工商银行', NULL, '6222', '工资', 'A001')"_s));
        press(personalControls(f).purposeListButton);
        personalControls(f).cardPurposeList->setCurrentRow(0);
        // choosePurpose is called directly, with row 0 current.
        f.window->personalPanel().choosePurpose();
        press(personalControls(f).deleteCardButton);
        // After the deletion the delete button is disabled, so focus cannot stay on it.
        QVERIFY(!personalControls(f).deleteCardButton->isEnabled());
    }

    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    // Focus must stay on a visible control outside the login column, so hiding a control never
    // drops focus back to the number box.
    QVERIFY2(!inLoginColumn(f, focused), qPrintable(focused->objectName()));
    QVERIFY2(focused->isVisible(), qPrintable(focused->objectName()));
    QVERIFY(f.window->loggedIn());
}

void TestMainWindow::keyboardWalksEveryPanel_data()
{
    QTest::addColumn<int>("menuEntry"); // -1: the tile page
    QTest::newRow("模块选择") << -1;
    QTest::newRow("我的事务") << 1;
    QTest::newRow("权限委托") << 2;
    QTest::newRow("password prompt") << 3;
    QTest::newRow("修改信息") << 4; // the prompt answered
}

void TestMainWindow::keyboardWalksEveryPanel()
{
    QFETCH(int, menuEntry);
    // The extra SQL lets A003 use two modules, so the tile page holds tiles.
    Fixture f(nullptr, nullptr, kTwoModules);
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    const shell::MainWindowUi& ui = f.ui();
    // Both module programs are placed in the program directory, with the same file time, so their
    // tiles show.
    f.dir.touch(u"行政办公.EXE"_s, testing::fileTimeOfStamp(31'300'000));
    f.dir.touch(u"人力资源.EXE"_s, testing::fileTimeOfStamp(31'300'000));
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    // Both modules appear as tiles.
    QCOMPARE(f.window->tilePages().tileCount(), 2);

    QWidget* panel = f.pageControls().pages[0];
    if (menuEntry >= 1) {
        // Entry 4 has no menu click of its own: the prompt from entry 3 opens it once the password
        // is confirmed below.
        QTest::mouseClick(ui.menuEntries[std::min(menuEntry, 3)], Qt::LeftButton);
        panel = menuEntry == 1   ? static_cast<QWidget*>(&f.window->pendingPanel())
                : menuEntry == 2 ? static_cast<QWidget*>(&f.window->delegationPanel())
                                 : &f.window->passwordPrompt();
    }
    if (menuEntry == 4) {
        promptControls(f).passwordBox->setText(u"Wangwu88"_s);
        QTest::mouseClick(promptControls(f).confirmButton, Qt::LeftButton);
        panel = &f.window->personalPanel();
    }
    QVERIFY(panel->isVisible());

    // Tab from the login column round the whole window: every control reached has a name, and every control of the
    // open panel that can take the focus is reached.
    QWidget* start = ui.numberBox;
    start->setFocus();
    QList<QWidget*> reached;
    // Up to 400 Tabs, stopping as soon as focus comes back to the number box; the check after the
    // loop fails if it never does.
    for (int i = 0; i < 400; ++i) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (!reached.contains(focused)) {
            reached << focused;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
            // Each control is checked for a name the first time it is reached.
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(), qPrintable(focused->objectName()));
        }
        QTest::keyClick(focused, Qt::Key_Tab);
        if (QApplication::focusWidget() == start)
            break;
    }
    QCOMPARE(QApplication::focusWidget(), start);
    // Every visible, enabled, tab-reachable child of the open panel without a focus proxy must
    // have been reached.
    const QList<QWidget*> controls = panel->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        if (control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) &&
            !control->focusProxy())
            QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
    }
    // 我的事务 reads from its links to its close mark.
    if (menuEntry == 1) {
        // Among the reached controls, each enabled link named Label7_ must come before the panel's
        // close mark.
        const auto* pending = static_cast<const kit::Panel*>(panel);
        const qsizetype closeMark = reached.indexOf(pending->closeMark());
        QVERIFY(closeMark >= 0);
        for (const kit::ClickLabel* link : pending->findChildren<kit::ClickLabel*>(QRegularExpression(u"^Label7_"_s))) {
            if (link->isEnabled())
                QVERIFY2(reached.indexOf(link) < closeMark, qPrintable(link->objectName()));
        }
    }
}

// Every clickable label, those of lazily built panels included, must present itself to
// accessibility as a button with a name and a press action that acts like a click.
void TestMainWindow::clickableLabelsAreButtons()
{
    Fixture f;
    f.window->show();
    const shell::MainWindowUi& ui = f.ui();
    // Every clickable label of the window and its panels, the ones built on first use included.
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    // Opening 我的事务 and the personal panel builds their labels, so findChildren sees them.
    QTest::mouseClick(ui.menuEntries[1], Qt::LeftButton);
    QTest::mouseClick(ui.menuEntries[3], Qt::LeftButton);
    promptControls(f).passwordBox->setText(u"Wangwu88"_s);
    QTest::mouseClick(promptControls(f).confirmButton, Qt::LeftButton);
    const QList<kit::ClickLabel*> labels = f.window->findChildren<kit::ClickLabel*>();
    // Spot-checks labels from each area, so a panel left unbuilt fails here.
    for (const kit::ClickLabel* expected :
         {ui.menuEntries[0], ui.loginButton, f.window->passwordPrompt().closeMark(),
          f.pageControls().pageMarks[0].next.arrow, f.window->pendingPanel().moduleLinks()[0],
          personalControls(f).recoverNicknameLink})
        QVERIFY2(labels.contains(expected), qPrintable(expected->objectName()));
    for (kit::ClickLabel* label : labels) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(label->objectName()));
        QVERIFY(accessible->actionInterface());
        QVERIFY2(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()),
                 qPrintable(label->objectName()));
    }

    // The press action is a click: 注销, then 登录 with what is typed.
    QAccessibleInterface* logInOrOut = QAccessible::queryAccessibleInterface(ui.loginButton);
    QCOMPARE(logInOrOut->text(QAccessible::Name), u"注销"_s);
    // The press action on 注销 logs out, as a click would.
    logInOrOut->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!f.window->loggedIn());
    ui.numberBox->setText(u"A003"_s);
    ui.passwordBox->setText(u"Wangwu88"_s);
    // With number and password typed, the same action now logs in.
    logInOrOut->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(f.window->loggedIn());
    QCOMPARE(logInOrOut->text(QAccessible::Name), u"注销"_s);
    // A disabled entry does not act.
    QTest::mouseClick(ui.loginButton, Qt::LeftButton);
    QAccessibleInterface* pending = QAccessible::queryAccessibleInterface(ui.menuEntries[1]);
    QVERIFY(pending->state().disabled);
    // The press action on a disabled entry must not open its panel.
    pending->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(f.window->pendingPanel().isHidden());
}

void TestMainWindow::databaseErrorsAreExplained_data()
{
    QTest::addColumn<QString>("broken");  // what the statement needs, dropped
    QTest::addColumn<QString>("control"); // what the user clicks, logged in
    QTest::addColumn<QString>("message"); // the first line
    // Label4_0 rows fail during the login itself.
    QTest::newRow("login") << u"岗位类别"_s << u"Label4_0"_s << u"无法登录。"_s;
    // The module catalogue is read during the login, so this row also fails at login.
    QTest::newRow("catalogue") << u"GroupPrivilege"_s << u"Label4_0"_s << u"无法读取当前岗位可以使用的模块。"_s;
    QTest::newRow("pending work") << u"报销单审批"_s << u"Label1_1"_s << u"无法统计待处理事务。"_s;
    QTest::newRow("delegation list") << u"权限委托设置"_s << u"Label1_2"_s << u"无法读取委托列表。"_s;
}

void TestMainWindow::databaseErrorsAreExplained()
{
    QFETCH(QString, broken);
    QFETCH(QString, control);
    QFETCH(QString, message);
    Fixture f;
    f.window->show();
    QVERIFY(f.window->connection().DbConnection.execute(u"Drop Table "_s + broken));
    // For login rows the login shows the error; for the others it must succeed first and the click
    // shows it.
    if (control == u"Label4_0") {
        f.logIn(u"A003"_s, u"Wangwu88"_s);
    } else {
        f.logIn(u"A003"_s, u"Wangwu88"_s);
        QVERIFY(f.window->loggedIn());
        QTest::mouseClick(f.window->findChild<QWidget*>(control), Qt::LeftButton);
    }
    QCOMPARE(f.messages.shown.size(), 1);
    // The message has three lines: what failed, what to do, and details naming the dropped table.
    const QStringList lines = f.lastMessage().split(u'\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), message);
    QCOMPARE(lines.at(1), u"请稍后再试；如果问题仍然存在，请与系统管理员联系。"_s);
    QVERIFY2(lines.at(2).startsWith(u"详细信息："_s) && lines.at(2).contains(broken), qPrintable(lines.at(2)));
}

// QTEST_MAIN builds the application object and runs every test slot; the moc include supplies the
// Q_OBJECT code for a class declared in this file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
