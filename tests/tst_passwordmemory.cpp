#include "MemoryScan.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "kit/Widgets.h"
#include "personal/Messages.h"
#include "personal/widgets/PasswordPrompt.h"
#include "personal/widgets/PersonalPanel.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using testing::ProbeSecret;
using testing::SecretCopy;

// What a user types as his password leaves no copy in the launcher's memory once he has logged out. While he is
// logged in, the window keeps one on purpose: the password as the login statement compared it (storedPassword()),
// which the password change checks the old password against. Where passwords are stored protected (口令加密) that is
// the protected form, and no copy of the password itself is left; where they are stored plain it is one copy, as a
// QString (UTF-16).
//
// The test reads its own process's memory (every mapping it may read and write) for the password as UTF-16 and as
// UTF-8. Where passwords are stored plain, the embedded database holds one on its cached pages, in UTF-8, as its
// file does: there only UTF-16 copies are counted, which is how the launcher holds text.
//
// Accessibility is on throughout where the platform has an accessibility bridge (X11; the offscreen platform has
// none, and sends no events), as for a user of a screen reader: the test hears every event the window sends to
// assistive technology, and finds none that holds a character typed into a password box. Run under
// tests/support/with-screen-reader.sh, the events go on to the bridge and a listener on the session's accessibility
// bus.
class TestPasswordMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noCopyLeftAfterLogOut_data();
    void noCopyLeftAfterLogOut();
};

namespace {

// The passwords, put together at run time so that no literal holds one whole. Each case has passwords of its own:
// what an earlier case left in freed memory (the embedded database's pages of a plain password) is no copy of them.
ProbeSecret firstPassword(const QByteArray& last)
{
    return ProbeSecret({"Lq9", "vTe", "4Nw", std::string_view(last.constData(), size_t(last.size()))});
}

ProbeSecret secondPassword(const QByteArray& last)
{
    return ProbeSecret({"Hb7", "pQw", "3Kd", std::string_view(last.constData(), size_t(last.size()))});
}

// Types the password over what the box holds (selected) or after it, and waits until the box has it: with the
// accessibility bridge on, Qt hands each key to the accessibility registry first and delivers it once that answers.
void type(QLineEdit* box, const ProbeSecret& password)
{
    box->setFocus();
    const qsizetype expected = box->text().size() - box->selectedText().size() + password.size();
    for (qsizetype i = 0; i < password.size(); ++i)
        QTest::keyClick(box, password.at(i));
    QTRY_COMPARE(box->text().size(), expected);
}

// Password boxes whose text events held something other than '*': the box's name, never the text.
QStringList g_unmaskedEvents;

// Hears each accessibility event before the platform's bridge does (which then hears it as before).
void checkAndPassOn(QAccessibleEvent* event)
{
    const auto* box = qobject_cast<QLineEdit*>(event->object());
    if (box && box->echoMode() != QLineEdit::Normal) {
        QString text;
        if (event->type() == QAccessible::TextInserted)
            text = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        else if (event->type() == QAccessible::TextRemoved)
            text = static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
        else if (event->type() == QAccessible::TextUpdated)
            text = static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted() +
                   static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved();
        if (text.contains(QRegularExpression(u"[^*]"_s)))
            g_unmaskedEvents << box->objectName();
    }
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

struct Counted {
    int utf16 = 0;
    int utf8 = 0;
};

Counted count(const QList<SecretCopy>& copies)
{
    Counted counted;
    for (const SecretCopy& copy : copies)
        ++(copy.utf16 ? counted.utf16 : counted.utf8);
    return counted;
}

} // namespace

void TestPasswordMemory::initTestCase()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks aside unwiped, by design, and its shadow memory is terabytes of mappings.
    QSKIP("reads the whole memory of the process: not under AddressSanitizer");
#endif
    // Before the first window, whose handler then passes the events on to this one.
    QAccessible::installUpdateHandler(checkAndPassOn);
    QAccessible::setActive(true);
}

void TestPasswordMemory::noCopyLeftAfterLogOut_data()
{
    QTest::addColumn<QString>("typedNumber");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<bool>("changePassword");
    // The last characters of the case's passwords, and the first one's protected form (codec::个人登录密码), which
    // does not hold the password; empty where passwords are stored plain.
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QString>("protectedForm");

    // A003 has one post; A001 (nickname zs) three, so the post chooser opens.
    QTest::newRow("number, protected") << u"A003"_s << u"A003"_s << false << "Za"_ba << u"gWE5dlRlNE53HME="_s;
    QTest::newRow("nickname and post chooser, protected")
        << u"zs"_s << u"A001"_s << false << "Zb"_ba << u"gWE5dlRlNE53HMI="_s;
    QTest::newRow("number, plain") << u"A003"_s << u"A003"_s << false << "Zc"_ba << QString();
    QTest::newRow("nickname and post chooser, plain") << u"zs"_s << u"A001"_s << false << "Zd"_ba << QString();
    QTest::newRow("password changed, protected") << u"A003"_s << u"A003"_s << true << "Ze"_ba << u"gWE5dlRlNE53HMU="_s;
    QTest::newRow("password changed, plain") << u"A003"_s << u"A003"_s << true << "Zf"_ba << QString();
}

void TestPasswordMemory::noCopyLeftAfterLogOut()
{
    QFETCH(QString, typedNumber);
    QFETCH(QString, employee);
    QFETCH(bool, changePassword);
    QFETCH(QByteArray, last);
    QFETCH(QString, protectedForm);
    const bool protectedPasswords = !protectedForm.isEmpty();

    g_unmaskedEvents.clear();
    const ProbeSecret first = firstPassword(last);
    const ProbeSecret second = secondPassword(last);
    // The copies that count: with plain passwords the database's own pages hold the UTF-8 ones.
    const auto copiesOf = [protectedPasswords](const ProbeSecret& password) {
        const QList<SecretCopy> copies = password.findCopies();
        Counted counted = count(copies);
        if (!protectedPasswords)
            counted.utf8 = 0;
        return std::pair{counted, testing::describe(copies)};
    };

    const QString protectedSetting = u"INSERT INTO SystemSetup (Code, Value) VALUES ('口令加密', '1');"
                                     "UPDATE 员工档案 SET 帐号密码 = '"_s +
                                     protectedForm + u"' WHERE 工号 = '"_s + employee + u"';"_s;
    testing::WindowFixture f(nullptr, nullptr, protectedPasswords ? protectedSetting : QString());
    if (!protectedPasswords) {
        // Bound from a copy of the test's own, wiped once written.
        QString plain = first.text();
        {
            auto db = testing::openDatabase(f.dir);
            QVERIFY(db->execute(u"UPDATE 员工档案 SET 帐号密码 = ? WHERE 工号 = ?"_s, {plain, employee}));
        }
        plain.fill(QChar(0));
    }
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));

    // A first try with a wrong password, then the right one typed over it, as a user does.
    // (Each step waits for the keys to arrive: see type().)
    QTest::keyClicks(f.ui().numberBox, typedNumber);
    QTRY_COMPARE(f.ui().numberBox->text(), typedNumber);
    QTest::keyClick(f.ui().numberBox, Qt::Key_Return); // on to the password box, all of it selected
    QTRY_VERIFY(f.ui().passwordBox->hasFocus());
    QTest::keyClicks(f.ui().passwordBox, u"Wrong-Pass-1"_s);
    QTRY_COMPARE(f.ui().passwordBox->text(), u"Wrong-Pass-1"_s);
    QTest::keyClick(f.ui().passwordBox, Qt::Key_Return);
    QTRY_COMPARE(f.lastMessage(), u"用户名或密码不正确,请重新输入!"_s);
    QTest::keyClick(f.ui().passwordBox, Qt::Key_A, Qt::ControlModifier);
    QTRY_COMPARE(f.ui().passwordBox->selectedText(), f.ui().passwordBox->text());
    type(f.ui().passwordBox, first);
    {
        // The scan finds what is there: the box's text, as typed.
        const auto [typed, where] = copiesOf(first);
        QVERIFY2(typed.utf16 == 1 && typed.utf8 == 0, qPrintable(where));
    }
    QTest::keyClick(f.ui().passwordBox, Qt::Key_Return);
    QTRY_VERIFY(f.window->session().stage() != login::Session::Stage::LoggedOut);
    if (!f.window->loggedIn())
        f.window->choosePost(0); // the post chooser: the first of A001's posts
    QVERIFY(f.window->loggedIn());

    // The password prompt in front of the personal panel, and there the password change.
    QTest::mouseClick(f.ui().menuEntries[3], Qt::LeftButton);
    type(f.window->passwordPrompt().controls().passwordBox, first);
    QTest::keyClick(f.window->passwordPrompt().controls().passwordBox, Qt::Key_Return);
    QTRY_VERIFY(f.window->personalPanel().isVisible());
    const personal::PersonalPanel::Controls& panel = f.window->personalPanel().controls();
    if (changePassword) {
        type(panel.oldPasswordBox, first);
        type(panel.newPasswordBox, second);
        type(panel.confirmPasswordBox, second);
        QTest::mouseClick(panel.savePasswordButton, Qt::LeftButton);
        QCOMPARE(f.lastMessage(), personal::text::kPasswordSaved);
    }
    // Closed and opened again: the prompt's box is emptied for the next password, which is not typed this time.
    QTest::mouseClick(f.window->personalPanel().closeMark(), Qt::LeftButton);
    QTest::mouseClick(f.ui().menuEntries[3], Qt::LeftButton);
    QTest::mouseClick(f.window->passwordPrompt().controls().cancelButton, Qt::LeftButton);

    // Logged in: the copy the window keeps, and no other. Before the change it is the first password, after it the
    // second; either as a QString when stored plain, and not at all when stored protected.
    const int kept = protectedPasswords ? 0 : 1;
    {
        const auto [current, where] = copiesOf(changePassword ? second : first);
        QVERIFY2(
            current.utf16 == kept && current.utf8 == 0,
            qPrintable(u"%1 UTF-16 and %2 UTF-8 copies, %3 kept:\n"_s.arg(current.utf16).arg(current.utf8).arg(kept) +
                       where));
    }
    if (changePassword) {
        const auto [old, where] = copiesOf(first);
        QVERIFY2(old.utf16 == 0 && old.utf8 == 0, qPrintable(where));
    }

    QTest::mouseClick(f.ui().loginButton, Qt::LeftButton); // 注销
    QVERIFY(!f.window->loggedIn());
    for (const ProbeSecret* password : {&first, &second}) {
        const auto [left, where] = copiesOf(*password);
        QVERIFY2(left.utf16 == 0 && left.utf8 == 0, qPrintable(u"left after the log-out:\n"_s + where));
    }

    // Nor was a character of a password box told to assistive technology.
    g_unmaskedEvents.removeDuplicates();
    QVERIFY2(g_unmaskedEvents.isEmpty(), qPrintable(g_unmaskedEvents.join(u", "_s)));

    // Nor can a box's undo history give a character back, whatever the box shows.
    const personal::PasswordPrompt::Controls& prompt = f.window->passwordPrompt().controls();
    for (QLineEdit* box : {f.ui().passwordBox, prompt.passwordBox, panel.oldPasswordBox, panel.newPasswordBox,
                           panel.confirmPasswordBox}) {
        box->setEchoMode(QLineEdit::Normal);
        QVERIFY2(!box->isUndoAvailable() && !box->isRedoAvailable(), qPrintable(box->objectName()));
    }
}

QTEST_MAIN(TestPasswordMemory)
#include "tst_passwordmemory.moc"
