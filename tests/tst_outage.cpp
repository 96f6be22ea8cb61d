// The database going away in the middle of a session: its file locked by another program, or taken away. Each
// operation of the window says so in a message box, writes nothing, and works again once the database is back.
#include "WindowFixture.h"
#include "delegation/DelegationList.h"
#include "delegation/widgets/DelegationPanel.h"
#include "kit/Widgets.h"
#include "personal/widgets/PasswordPrompt.h"
#include "personal/widgets/PersonalPanel.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

enum class Outage { Locked, Removed };

// Departments D1 and D3 and the login fixture's staff; the window started up, nobody logged in.
struct OutageFixture : testing::WindowFixture {
    OutageFixture()
        : testing::WindowFixture(nullptr, nullptr,
                                 u"UPDATE 职能部门new SET 显示协调位置 = 1 WHERE 职能部门编号 = 'D1';"
                                 "UPDATE 职能部门new SET 显示协调位置 = 3 WHERE 职能部门编号 = 'D3';"
                                 // One module for every post of A001, its program in the directory.
                                 "INSERT INTO ApplicationModule (Name) VALUES ('行政办公');"
                                 "INSERT INTO GroupPrivilege (FormName, GroupID, Popedom) VALUES ('行政办公', 'G9', 1);"
                                 "INSERT INTO 岗位权限设置 (组代号, 岗位代号) VALUES ('G9', 'P01'), ('G9', 'P02'), "
                                 "('G9', 'P07');"_s)
    {
        dir.touch(u"行政办公.EXE"_s, testing::fileTimeOfStamp(31'300'000));
        window->show();
        // A locked file is given up on soon, so that the tests do not wait for the real time-out.
        db().setBusyTimeout(100);
    }

    ~OutageFixture() { end(); }

    platform::Database& db() { return window->connection().DbConnection; }
    QString file() const { return dir.file(u"test.db"_s); }
    delegation::DelegationPanel& panel() const { return window->delegationPanel(); }
    const personal::PersonalPanel::Controls& personalControls() const { return window->personalPanel().controls(); }
    const personal::PasswordPrompt::Controls& promptControls() const { return window->passwordPrompt().controls(); }

    void begin(Outage outage)
    {
        m_outage = outage;
        if (outage == Outage::Removed) {
            QVERIFY(QFile::rename(file(), file() + u".away"_s));
            return;
        }
        // Another program holds the file: an exclusive transaction keeps every other connection out.
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other program"_s);
        other.setDatabaseName(file());
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec(u"BEGIN EXCLUSIVE"_s));
    }

    void end()
    {
        if (!m_outage)
            return;
        if (*m_outage == Outage::Removed) {
            QVERIFY(QFile::rename(file() + u".away"_s, file()));
        } else {
            {
                QSqlDatabase other = QSqlDatabase::database(u"other program"_s);
                QSqlQuery(other).exec(u"ROLLBACK"_s);
                other.close();
            }
            QSqlDatabase::removeDatabase(u"other program"_s);
        }
        m_outage.reset();
    }

    // The first value of a statement, read through a connection of its own: the window's may be closed after a
    // failed reconnect.
    QString value(const QString& statement)
    {
        const QStringList all = read(statement);
        return all.isEmpty() ? u"<none>"_s : all.first().section(u'|', 0, 0);
    }

    // Every row of a statement as "value|value|…", NULL spelled out.
    QStringList read(const QString& statement)
    {
        QStringList rows;
        {
            QSqlDatabase own = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"reader"_s);
            own.setDatabaseName(file());
            QSqlQuery query(own);
            if (!own.open() || !query.exec(statement))
                rows << u"<unreadable>"_s;
            while (query.next()) {
                QStringList values;
                for (int column = 0; column < query.record().count(); ++column)
                    values << (query.isNull(column) ? u"NULL"_s : query.value(column).toString());
                rows << values.join(u'|');
            }
        }
        QSqlDatabase::removeDatabase(u"reader"_s);
        return rows;
    }

    // Every row that an operation below could write, as text.
    QString rows()
    {
        QStringList text;
        const QString statements[] = {
            u"Select 工号, 帐号密码, 昵称 From 员工档案 Order By 工号"_s,
            u"Select 员工编号, 银行, 卡名, 卡号, 用途 From 银行卡设置 Order By ID"_s,
            u"Select ID, 委托日期, 委托开始日期, 委托结束日期, 受委托岗位 From 权限委托设置 Order By ID"_s,
        };
        for (const QString& statement : statements)
            text << read(statement);
        return text.join(u'\n');
    }

    void openPersonalPanel()
    {
        QTest::mouseClick(ui().menuEntries[3], Qt::LeftButton);
        promptControls().passwordBox->setText(u"Wangwu88"_s);
        QTest::mouseClick(promptControls().confirmButton, Qt::LeftButton);
    }

    void openDelegationPanel()
    {
        QTest::mouseClick(ui().menuEntries[2], Qt::LeftButton);
        if (panel().mode() == delegation::DelegationPanel::Mode::Existing)
            QTest::mouseClick(panel().controls().newButton, Qt::LeftButton);
        panel().controls().startDatePicker->setValue(now.addDays(1));
        panel().controls().endDatePicker->setValue(now.addDays(3));
        panel().controls().typeCombo->setCurrentIndex(1);
        panel().setDelegateDepartment({u"D3"_s, u"D3 业务部"_s});
        panel().controls().delegatePostCombo->setCurrentIndex(
            panel().controls().delegatePostCombo->findText(u"P20 业务员【王五】"_s));
    }

private:
    std::optional<Outage> m_outage;
};

// Brings the window to where the operation is one click away; everything it reads is read here.
void prepare(OutageFixture& f, const QString& operation)
{
    if (operation == u"login")
        return;
    if (operation == u"post choice") {
        f.logIn(u"A001"_s, u"Abc12345"_s); // three posts: the chooser opens
        return;
    }
    if (operation.startsWith(u"delegation")) {
        f.logIn(u"A001"_s, u"Abc12345"_s);
        f.window->choosePost(0);
        f.openDelegationPanel();
        if (operation == u"delegation end") {
            QTest::mouseClick(f.panel().controls().saveButton, Qt::LeftButton);
            QCOMPARE(f.panel().delegations().rowCount(), 1);
        }
        return;
    }
    f.logIn(u"A003"_s, u"Wangwu88"_s);
    if (operation == u"pending work")
        return;
    f.openPersonalPanel();
    if (operation == u"bank card") {
        QTest::mouseClick(f.personalControls().purposeListButton, Qt::LeftButton);
        QListWidgetItem* item = f.personalControls().cardPurposeList->findItems(u"工资"_s, Qt::MatchExactly).value(0);
        QVERIFY(item);
        f.personalControls().cardPurposeList->setCurrentItem(item);
        f.window->personalPanel().choosePurpose();
    }
}

// The click (and the typing before it).
void perform(OutageFixture& f, const QString& operation)
{
    if (operation == u"login") {
        f.logIn(u"A003"_s, u"Wangwu88"_s);
    } else if (operation == u"post choice") {
        f.window->choosePost(0);
    } else if (operation == u"pending work") {
        QTest::mouseClick(f.ui().menuEntries[1], Qt::LeftButton);
    } else if (operation == u"password") {
        f.personalControls().oldPasswordBox->setText(u"Wangwu88"_s);
        f.personalControls().newPasswordBox->setText(u"Newpass88"_s);
        f.personalControls().confirmPasswordBox->setText(u"Newpass88"_s);
        QTest::mouseClick(f.personalControls().savePasswordButton, Qt::LeftButton);
    } else if (operation == u"nickname") {
        f.personalControls().nicknameBox->setFocus();
        f.personalControls().nicknameBox->setText(u"wangwu"_s);
        f.window->personalPanel().checkNickname();
        QTest::mouseClick(f.personalControls().saveNicknameButton, Qt::LeftButton);
    } else if (operation == u"bank card") {
        f.personalControls().bankBox->setText(u"工商银行"_s);
        f.personalControls().cardNumberBox->setText(u"6222"_s);
        QTest::mouseClick(f.personalControls().saveCardButton, Qt::LeftButton);
    } else if (operation == u"delegation save") {
        QTest::mouseClick(f.panel().controls().saveButton, Qt::LeftButton);
    } else if (operation == u"delegation end") {
        QTest::mouseClick(f.panel().controls().endButton, Qt::LeftButton);
    }
}

// What the operation leaves once it has worked.
bool succeeded(OutageFixture& f, const QString& operation, QString* why)
{
    const auto value = [&f](const QString& statement) {
        return f.value(statement);
    };
    if (operation == u"login")
        *why = f.ui().loginButton->text();
    else if (operation == u"post choice")
        *why = QString::number(f.window->tilePages().tileCount()) + u" tiles"_s;
    else if (operation == u"password")
        *why = value(u"Select 帐号密码 From 员工档案 Where 工号 = 'A003'"_s);
    else if (operation == u"nickname")
        *why = value(u"Select 昵称 From 员工档案 Where 工号 = 'A003'"_s);
    else if (operation == u"bank card")
        *why = value(u"Select 卡号 From 银行卡设置 Where 员工编号 = 'A003'"_s);
    else if (operation == u"delegation save")
        *why = value(u"Select Count(*) From 权限委托设置"_s);
    else if (operation == u"delegation end")
        *why = value(u"Select 委托结束日期 From 权限委托设置"_s);

    const QHash<QString, QString> expected = {
        {u"login"_s, u"注销"_s},
        {u"post choice"_s, u"1 tiles"_s},
        {u"password"_s, u"Newpass88"_s},
        {u"nickname"_s, u"wangwu"_s},
        {u"bank card"_s, u"6222"_s},
        {u"delegation save"_s, u"1"_s},
        {u"delegation end"_s, u"2026-12-12 14:07:31"_s},
    };
    return *why == expected.value(operation);
}

} // namespace

class TestOutage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operationDuringOutage_data();
    void operationDuringOutage();
};

void TestOutage::operationDuringOutage_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Outage>("outage");
    const QString operations[] = {u"login"_s,    u"post choice"_s, u"pending work"_s,    u"password"_s,
                                  u"nickname"_s, u"bank card"_s,   u"delegation save"_s, u"delegation end"_s};
    for (const QString& operation : operations) {
        QTest::addRow("%s, file locked", qPrintable(operation)) << operation << Outage::Locked;
        QTest::addRow("%s, file removed", qPrintable(operation)) << operation << Outage::Removed;
    }
}

void TestOutage::operationDuringOutage()
{
    QFETCH(QString, operation);
    QFETCH(Outage, outage);

    OutageFixture f;
    prepare(f, operation);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.lastMessage()));
    const QString rowsBefore = f.rows();

    f.begin(outage);
    perform(f, operation);
    f.end();
    QVERIFY2(!f.messages.shown.isEmpty(), "the failure was not reported");
    for (const auto& message : std::as_const(f.messages.shown)) {
        QVERIFY(!message.text.trimmed().isEmpty());
        QVERIFY2(!message.text.contains(u"成功"_s), qPrintable(message.text));
    }
    QCOMPARE(f.rows(), rowsBefore);
    // Counters that could not be counted leave nothing to compare; the message is what tells.
    QString state;
    if (operation != u"pending work")
        QVERIFY2(!succeeded(f, operation, &state), qPrintable(state));

    // The window is still usable: the same operation works once the database is back.
    f.messages.shown.clear();
    if (operation == u"post choice") {
        QTest::mouseClick(f.ui().loginButton, Qt::LeftButton); // 注销, then the login and its chooser again
        prepare(f, operation);
    }
    perform(f, operation);
    if (operation == u"password")
        QCOMPARE(f.lastMessage(), u"登录密码设置成功!"_s);
    else
        QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.lastMessage()));
    if (operation != u"pending work")
        QVERIFY2(succeeded(f, operation, &state), qPrintable(state));
}

QTEST_MAIN(TestOutage)
#include "tst_outage.moc"
