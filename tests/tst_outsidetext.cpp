// Text from outside the program (the database, the settings, what the user types, the update server's answers) is
// shown as it is: a label or a message that would read "<b>" or "<img>" in it as markup shows the user something
// else than what is there, and can be made to show a picture from any file the user may read.
#include "LoginFixture.h"
#include "WindowFixture.h"
#include "platform/widgets/WidgetMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// What a label does with its text: shown as written, or read as markup.
bool shownAsWritten(const QLabel* label)
{
    return label->textFormat() == Qt::PlainText ||
           (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

// The labels of the window that hold text which would be read as markup, and read it so.
QStringList labelsReadingMarkup(const QWidget& window)
{
    QStringList found;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && !shownAsWritten(label))
            found << label->objectName() + u": "_s + label->text();
    }
    return found;
}

} // namespace

class TestOutsideText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowShowsValuesAsWritten();
    void messagesShowTextAsWritten();
};

void TestOutsideText::windowShowsValuesAsWritten()
{
    // The name, the post and the department of the user as the database holds them.
    testing::WindowFixture f(
        nullptr, nullptr,
        u"UPDATE 员工档案 SET 姓名 = '<b>王五</b>' WHERE 工号 = 'A003';"
        "UPDATE 岗位信息new SET 岗位名称 = '<i>业务员</i>' WHERE 岗位代号 = 'P20';"
        "UPDATE 职能部门new SET 职能部门名称 = '<img src=\"/etc/hostname\">' WHERE 职能部门编号 = 'D3';"_s);
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    QVERIFY(f.window->loggedIn());
    QCOMPARE(f.ui().nameValue->text(), u"<b>王五</b>"_s);

    const QStringList markup = labelsReadingMarkup(*f.window);
    QVERIFY2(markup.isEmpty(), qPrintable(markup.join(u'\n')));
}

void TestOutsideText::messagesShowTextAsWritten()
{
    QWidget parent;
    platform::WidgetMessageBox messages;
    messages.setParent(&parent);
    QString shown;
    bool asWritten = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (const auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s)) {
            shown = label->text();
            asWritten = shownAsWritten(label);
        }
        box->accept();
    });
    const QString text = u"<b>财务管理.EXE</b> 新版本的签名不正确"_s;
    messages.show(text, platform::MessageBox::OkOnly, platform::MessageBox::Warning, {});
    QCOMPARE(shown, text);
    QVERIFY(asWritten);
}

QTEST_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
