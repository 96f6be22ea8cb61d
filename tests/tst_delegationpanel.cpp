/*
 * Drives the delegation panel of the main window through Qt Test and checks the widgets, the
 * messages the fixture records and the rows of 权限委托设置. Each test builds a PanelFixture, which logs
 * A001 in, chooses the first post and opens the panel. Tests act on the widgets reached through
 * DelegationPanel::Controls, or call panel methods directly where a widget signal would. They then
 * read results back from the list model, the editor fields and the database. The fixture's now
 * value is the clock the panel reads, so tests set it before any click that stamps a time.
 */
#include "WindowFixture.h"
#include "delegation/DelegationList.h"
#include "delegation/widgets/DelegationPanel.h"
#include "kit/Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using delegation::DelegationPanel;

namespace {

// Departments D1 财务部 and D3 业务部, with D2 (行政 CR LF 办公室) below D1.
const QString kDepartments = u"UPDATE 职能部门new SET 显示协调位置 = 1 WHERE 职能部门编号 = 'D1';"
                             "UPDATE 职能部门new SET 显示协调位置 = 2 WHERE 职能部门编号 = 'D2';"
                             "UPDATE 职能部门new SET 显示协调位置 = 3 WHERE 职能部门编号 = 'D3';"
                             "INSERT INTO 上级部门new (职能部门编号, 上级部门编号, 起始日期) "
                             "VALUES ('D2', 'D1', '2020-01-01 00:00:00');"_s;

// Walks every item of the tree in iterator order, parents before their children. It returns the
// first item whose column-0 UserRole data equals key, or nullptr when no item matches.
QTreeWidgetItem* nodeWithKey(QTreeWidget* tree, const QString& key)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == key)
            return *it;
    }
    return nullptr;
}

// The departments above; A001 张三 logged in, main post, the panel open.
struct PanelFixture : testing::WindowFixture {
    // Runs the steps a user would take, in order: show the window, log in, choose post 0, then
    // click the third menu entry, which opens the panel.
    PanelFixture()
        : testing::WindowFixture(nullptr, nullptr, kDepartments)
    {
        window->show();
        logIn(u"A001"_s, u"Abc12345"_s);
        window->choosePost(0);
        QTest::mouseClick(ui().menuEntries[2], Qt::LeftButton);
    }

    DelegationPanel& panel() const { return window->delegationPanel(); }
    const DelegationPanel::Controls& controls() const { return panel().controls(); }
    // Gives tests direct access to the database behind the panel, so they can count, read, insert
    // or delete rows without going through the widgets.
    platform::Database& db() { return window->connection().DbConnection; }

    // A complete new delegation in the editor.
    void fillNew(const QDateTime& first, const QDateTime& last)
    {
        // In New mode a click on the same button cancels the entry, so 新建 is clicked only when an
        // existing delegation is shown. Type index 1, department D3 and post P20 together make an
        // entry that passes every check.
        if (panel().mode() == DelegationPanel::Mode::Existing)
            QTest::mouseClick(controls().newButton, Qt::LeftButton);
        controls().startDatePicker->setValue(first);
        controls().endDatePicker->setValue(last);
        controls().typeCombo->setCurrentIndex(1);
        pickDepartment(u"$D3"_s);
        controls().delegatePostCombo->setCurrentIndex(controls().delegatePostCombo->findText(u"P20 业务员【王五】"_s));
    }

    // The user picks the department with this key in the tree.
    void pickDepartment(const QString& key) const
    {
        // Sets the tree's current item and then calls the pick handler, as a pick in the tree
        // would. A missing key gives a null item.
        controls().departmentTree->setCurrentItem(nodeWithKey(controls().departmentTree, key));
        panel().pickDelegateDepartment();
    }

    int records()
    {
        // Returns -1 when the count query yields no row or a null n, so a failed read is not
        // mistaken for an empty table.
        platform::DbReader rows = db().read(u"Select Count(*) As n From 权限委托设置"_s);
        return rows.next() ? int(rows.integer(u"n"_s).value_or(-1)) : -1;
    }

    // What the list shows.
    int listRows() const { return controls().delegationList->model()->rowCount(); }
    QString cell(int row, int column) const
    {
        // Reads the display text of the model cell; an index outside the model gives an empty
        // string.
        return controls().delegationList->model()->index(row, column).data().toString();
    }
    // A click on a cell of the list makes its row the current one.
    void makeCurrent(int row, int column) const
    {
        // Only moves the current index; the tests call showCurrentDelegation themselves to load
        // the row into the editor.
        controls().delegationList->setCurrentIndex(controls().delegationList->model()->index(row, column));
    }

    // A001's delegation of 合同审批 from D1 P01, starting 2026-12-05 with no end, to the department and P21; then
    // the panel is opened again, which reads the list again.
    void addDelegation(const QString& 受委托部门)
    {
        // The department is bound as a parameter. The end date is NULL, which the list shows as an
        // empty end-date cell.
        QVERIFY(db().execute(
            u"Insert Into 权限委托设置 (工号, 部门, 岗位, 委托日期, 委托开始日期, 委托结束日期, 委托类型, 受委托部门, "
            "受委托岗位) Values ('A001', 'D1', 'P01', '2026-12-01 10:00:00', '2026-12-05 00:00:00', NULL, '合同审批', "
            "?, 'P21')"_s,
            {受委托部门}));
        // Clicking the menu entry again reopens the panel, which is what makes the inserted row
        // appear in the list.
        QTest::mouseClick(ui().menuEntries[2], Qt::LeftButton);
    }
};

} // namespace

// Qt Test runs each private slot as one test function.
class TestDelegationPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void preparedAtStartUp();
    void startUpStateKeptUntilFirstOpened();
    void myDepartmentsAndPosts();
    void treeDropDown();
    void newDelegationSavedThenRewritten();
    // Qt Test pairs checks_data with checks and runs checks once for each row added here.
    void checks_data();
    void checks();
    void loadedRowAndSameDay();
    void endAFutureDelegation();
    void cancelAndClickWhileNew();
    void deletedMeanwhile();
    void unconfirmedSaveShowsWhatTheServerHolds();
    void emptyListEditState();
    void pickedDepartmentTakesTheFocus();
    void listHeadersCentredCellsKeepTheirColumn();
    void listToMouseKeyboardAndAssistiveTechnology();
    void lineBreakInAListCell();
    void logOutForgetsTheEditor();
};

void TestDelegationPanel::preparedAtStartUp()
{
    PanelFixture f;
    // The type combo holds 15 entries, and 投诉处理 is the last one, at index 14.
    QCOMPARE(f.controls().typeCombo->count(), 15);
    QCOMPARE(f.controls().typeCombo->itemText(14), u"投诉处理"_s);
    QCOMPARE(f.controls().delegationDatePicker->value(), f.now);
    // The end date defaults to exactly one day after the moment the panel was prepared.
    QCOMPARE(f.controls().endDatePicker->value(), f.now.addDays(1));
    QCOMPARE(f.controls().delegatorNumberLabel->text(), u"委托人工号 A001"_s);
    QCOMPARE(f.controls().newButton->text(), u"新建"_s);
}

// The panel's controls are built when it is first opened; what start-up read at its place (the date, the
// department tree) is what they show, and "新建" takes the moment it is clicked.
void TestDelegationPanel::startUpStateKeptUntilFirstOpened()
{
    testing::WindowFixture f(nullptr, nullptr, kDepartments);
    const QDateTime startedAt = f.now;
    f.window->show();
    // Pending events are handled so that whatever show queued has run before D9 is inserted and
    // the clock moves.
    QCoreApplication::processEvents();
    QVERIFY(f.window->connection().DbConnection.execute(
        u"INSERT INTO 职能部门new (职能部门编号, 职能部门名称, 显示协调位置) VALUES ('D9', '新部门', 9)"_s));
    f.now = startedAt.addDays(1);
    f.logIn(u"A001"_s, u"Abc12345"_s);
    f.window->choosePost(0);
    QTest::mouseClick(f.ui().menuEntries[2], Qt::LeftButton);

    DelegationPanel& panel = f.window->delegationPanel();
    QCOMPARE(panel.controls().typeCombo->count(), 15);
    // The picker keeps startedAt and not the advanced now, which shows it was filled at start-up
    // rather than on opening.
    QCOMPARE(panel.controls().delegationDatePicker->value(), startedAt);
    QCOMPARE(panel.controls().endDatePicker->value(), startedAt.addDays(1));
    // Only D1 and D3 are top-level, because D2 hangs under D1 and D9 was inserted after the tree
    // was read.
    QCOMPARE(panel.controls().departmentTree->topLevelItemCount(), 2); // D9 came after start-up
    QTest::mouseClick(panel.controls().newButton, Qt::LeftButton);
    // Only a click on 新建 reads the clock again, so the picker now shows the advanced time.
    QCOMPARE(panel.controls().delegationDatePicker->value(), f.now);
}

void TestDelegationPanel::myDepartmentsAndPosts()
{
    PanelFixture f;
    // Each item with its code as its data.
    const auto items = [](const QComboBox* combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i)
            list << combo->itemData(i).toString() + u'|' + combo->itemText(i);
        list.sort();
        return list;
    };
    // Two current posts in 财务部 list it twice; the post he left is not listed.
    QCOMPARE(items(f.controls().departmentCombo),
             (QStringList{u"D1|D1 财务部"_s, u"D1|D1 财务部"_s, u"D2|D2 行政\r\n办公室"_s}));
    // findData returns the first D1 entry. loadMyPosts is called directly to refill the post combo
    // for that department.
    f.controls().departmentCombo->setCurrentIndex(f.controls().departmentCombo->findData(u"D1"_s));
    f.panel().loadMyPosts();
    QCOMPARE(items(f.controls().postCombo), (QStringList{u"P01|P01 财务部经理"_s, u"P02|P02 预算主管"_s}));
    // After the refill the first post is preselected.
    QCOMPARE(f.controls().postCombo->currentIndex(), 0);
}

void TestDelegationPanel::treeDropDown()
{
    PanelFixture f;
    QTreeWidget* tree = f.controls().departmentTree;
    QVERIFY(tree->isHidden());
    QCOMPARE(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* finance = nodeWithKey(tree, u"$D1"_s);
    QCOMPARE(finance->text(0), u"财务部"_s.prepend(u"D1 "_s));
    QCOMPARE(finance->childCount(), 1);
    QCOMPARE(finance->child(0)->text(0), u"D2 行政\r\n办公室"_s);
    QVERIFY(!finance->isExpanded());

    QTest::mouseClick(f.controls().departmentTreeButton, Qt::LeftButton);
    QVERIFY(tree->isVisible());
    QTest::mouseClick(f.controls().departmentTreeButton, Qt::LeftButton);
    QVERIFY(tree->isHidden());

    QTest::mouseClick(f.controls().departmentTreeButton, Qt::LeftButton);
    // With no selection the pick handler has nothing to take, so the tree must stay open.
    tree->clearSelection();
    f.panel().pickDelegateDepartment();
    QVERIFY(tree->isVisible()); // nothing selected: the tree stays open

    // Selecting the item, without making it current, is enough for the pick to take it.
    nodeWithKey(tree, u"$D3"_s)->setSelected(true);
    f.panel().pickDelegateDepartment();
    QVERIFY(tree->isHidden());
    QCOMPARE(f.controls().delegateDepartmentBox->text(), u"D3 业务部"_s);
    QStringList posts;
    for (int i = 0; i < f.controls().delegatePostCombo->count(); ++i)
        posts << f.controls().delegatePostCombo->itemText(i);
    // P'Q carries a quote in its code. The three delegate posts are listed in this order.
    QCOMPARE(posts, (QStringList{u"P'Q 质检员【欧布】"_s, u"P20 业务员【王五】"_s, u"P21 业务主管【赵六】"_s}));
    // No delegate post is preselected, so the user has to choose one.
    QCOMPARE(f.controls().delegatePostCombo->currentIndex(), -1);

    // A department with an empty code and blank text clears the post list and reads nothing.
    f.panel().setDelegateDepartment({QString(), u"   "_s}); // no code: no list, no statement
    QCOMPARE(f.controls().delegatePostCombo->count(), 0);
}

void TestDelegationPanel::newDelegationSavedThenRewritten()
{
    PanelFixture f;
    QCOMPARE(f.listRows(), 0);
    // Fixing the clock at 2026-12-12 14:03:07 before 新建 gives 委托日期 exactly that moment, and list
    // column 3 shows its date part.
    f.now = QDateTime(QDate(2026, 12, 12), QTime(14, 3, 7));
    QTest::mouseClick(f.controls().newButton, Qt::LeftButton);
    QVERIFY(f.panel().mode() == DelegationPanel::Mode::New);
    QCOMPARE(f.controls().newButton->text(), u"取消"_s);
    f.fillNew(QDateTime(QDate(2026, 12, 14), QTime(9, 0)), QDateTime(QDate(2026, 12, 16), QTime(9, 0)));
    QTest::mouseClick(f.controls().saveButton, Qt::LeftButton);
    QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.lastMessage()));

    QCOMPARE(f.listRows(), 1);
    // Column 0 numbers the rows from 1.
    QCOMPARE(f.cell(0, 0), u"1"_s);
    QCOMPARE(f.cell(0, 3), u"2026-12-12"_s);
    QCOMPARE(f.cell(0, 8), u"P20 业务员【王五】"_s);
    QVERIFY(f.panel().mode() == DelegationPanel::Mode::Existing);
    QCOMPARE(f.controls().newButton->text(), u"新建"_s);
    const std::optional<qint64> id = f.panel().currentId();
    QVERIFY(id);

    platform::DbReader row = f.db().read(u"Select * From 权限委托设置 Where ID = ?"_s, {*id});
    QVERIFY(row.next());
    QCOMPARE(row.text(u"委托日期"_s), u"2026-12-12 14:03:07"_s);
    // A start at 09:00 is stored as 00:00:00 and an end at 09:00 as 23:59:59, so the delegation
    // covers whole days.
    QCOMPARE(row.text(u"委托开始日期"_s), u"2026-12-14 00:00:00"_s);
    QCOMPARE(row.text(u"委托结束日期"_s), u"2026-12-16 23:59:59"_s);
    QCOMPARE(row.text(u"受委托岗位"_s), u"P20"_s);
    QCOMPARE(row.text(u"受委托部门"_s), u"D3"_s);
    QCOMPARE(row.text(u"工号"_s), u"A001"_s);

    // A second 确定 rewrites the same record.
    f.controls().typeCombo->setCurrentIndex(3);
    QTest::mouseClick(f.controls().saveButton, Qt::LeftButton);
    QCOMPARE(f.records(), 1);
    QCOMPARE(f.listRows(), 1);
    QCOMPARE(f.cell(0, 6), u"合同审批"_s);
    QCOMPARE(f.panel().currentId(), id);
}

void TestDelegationPanel::checks_data()
{
    // The control and focus columns hold object names. checks maps each control name to the
    // Controls member it breaks.
    QTest::addColumn<QString>("control"); // the field emptied or made wrong
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("department") << u"Combo4"_s << u"请选择部门！"_s << u"Combo4"_s;
    QTest::newRow("post") << u"Combo1"_s << u"请选择岗位！"_s << u"Combo1"_s;
    QTest::newRow("last day before the first")
        << u"DTPicker3"_s << u"结束日期必须大于等于开始日期！"_s << u"DTPicker2"_s;
    QTest::newRow("type") << u"Combo2"_s << u"请选择委托类型！"_s << u"Combo2"_s;
    // For the delegate department the expected focus is a different control from the emptied box.
    QTest::newRow("delegate department") << u"Text3"_s << u"请选择受委托部门！"_s << u"Command3"_s;
    QTest::newRow("delegate post") << u"Combo3"_s << u"请选择受委托岗位！"_s << u"Combo3"_s;
}

void TestDelegationPanel::checks()
{
    QFETCH(QString, control);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    PanelFixture f;
    // The window must be active, otherwise QApplication::focusWidget has nothing to report.
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    // Start and end both at now make a valid entry; the branches below then break exactly one
    // field.
    f.fillNew(f.now, f.now);
    DelegationPanel& p = f.panel();
    // A combo without a current item, a department not picked.
    if (control == u"Combo4")
        p.controls().departmentCombo->setCurrentIndex(-1);
    else if (control == u"Combo1")
        p.controls().postCombo->setCurrentIndex(-1);
    else if (control == u"DTPicker3")
        p.controls().endDatePicker->setValue(f.now.addSecs(-1));
    else if (control == u"Combo2")
        p.controls().typeCombo->setEditText(QString());
    else if (control == u"Text3")
        p.setDelegateDepartment({});
    else
        p.controls().delegatePostCombo->setCurrentIndex(-1);
    // Focus is put on the save button first, so any later move of the focus is made by the panel's
    // check.
    p.controls().saveButton->setFocus();
    QTest::mouseClick(p.controls().saveButton, Qt::LeftButton);
    QCOMPARE(f.lastMessage(), message);
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    // A failed check stores nothing and leaves the panel in New mode.
    QCOMPARE(f.records(), 0);
    QCOMPARE(p.controls().newButton->text(), u"取消"_s);
}

void TestDelegationPanel::loadedRowAndSameDay()
{
    PanelFixture f;
    f.addDelegation(u"D3"_s); // the panel opened again: the list is read again
    QCOMPARE(f.listRows(), 1);
    // The NULL end date shows as an empty cell in column 5.
    QCOMPARE(f.cell(0, 5), QString());
    QCOMPARE(f.cell(0, 8), u"P21 业务主管【赵六】"_s);

    // A value is set in the end picker beforehand so the test can see whether showing the row
    // overwrites it.
    const QDateTime kept(QDate(2027, 1, 1), QTime(8, 0));
    f.controls().endDatePicker->setValue(kept);
    f.makeCurrent(0, 1);
    f.panel().showCurrentDelegation();
    QCOMPARE(f.controls().departmentCombo->currentText(), u"D1 财务部"_s);
    QCOMPARE(f.controls().startDatePicker->value(), QDateTime(QDate(2026, 12, 5), QTime(0, 0)));
    QCOMPARE(f.controls().endDatePicker->value(), kept); // an empty date leaves its picker alone
    QCOMPARE(f.controls().delegatePostCombo->currentText(), u"P21 业务主管【赵六】"_s);
    QCOMPARE(f.controls().delegateDepartmentBox->text(), u"D3 业务部"_s);

    // First and last day on the same date pass, stored as that whole day.
    f.controls().endDatePicker->setValue(f.controls().startDatePicker->value());
    QTest::mouseClick(f.controls().saveButton, Qt::LeftButton);
    QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.lastMessage()));
    platform::DbReader row = f.db().read(u"Select 委托开始日期, 委托结束日期 From 权限委托设置"_s);
    QVERIFY(row.next());
    QCOMPARE(row.text(u"委托开始日期"_s), u"2026-12-05 00:00:00"_s);
    QCOMPARE(row.text(u"委托结束日期"_s), u"2026-12-05 23:59:59"_s);
    QCOMPARE(f.cell(0, 5), u"2026-12-05"_s);
}

void TestDelegationPanel::endAFutureDelegation()
{
    PanelFixture f;
    // Sets up a delegation from 2027-02-01 to 2027-02-05 that lies wholly after the clock set
    // below.
    f.fillNew(QDateTime(QDate(2027, 2, 1), QTime()), QDateTime(QDate(2027, 2, 5), QTime()));
    QTest::mouseClick(f.controls().saveButton, Qt::LeftButton);
    // The end button stamps the end with now. Stored as text, 16:45:12.800 loses its milliseconds
    // and becomes 16:45:12.
    f.now = QDateTime(QDate(2026, 12, 20), QTime(16, 45, 12, 800));
    QTest::mouseClick(f.controls().endButton, Qt::LeftButton);
    QCOMPARE(f.cell(0, 5), u"2026-12-20"_s);
    platform::DbReader row = f.db().read(u"Select 委托结束日期 From 权限委托设置"_s);
    QVERIFY(row.next());
    QCOMPARE(row.text(u"委托结束日期"_s), u"2026-12-20 16:45:12"_s);
    QCOMPARE(f.controls().endDatePicker->value().date(), QDate(2027, 2, 5)); // the editor is left alone
}

void TestDelegationPanel::cancelAndClickWhileNew()
{
    PanelFixture f;
    // Cancelling with an empty list only resets the fields and the caption.
    QTest::mouseClick(f.controls().newButton, Qt::LeftButton);
    // Picking a department while in New mode fills the delegate box and post list that the cancel
    // below has to clear.
    f.pickDepartment(u"$D3"_s);
    QTest::mouseClick(f.controls().newButton, Qt::LeftButton);
    QCOMPARE(f.controls().newButton->text(), u"新建"_s);
    QVERIFY(f.controls().delegateDepartmentBox->text().isEmpty());
    QCOMPARE(f.controls().delegatePostCombo->count(), 0);

    // Saves one delegation ending two days on. The second fillNew is in Existing mode, so it
    // clicks 新建 before entering an end three days on.
    f.fillNew(f.now, f.now.addDays(2));
    QTest::mouseClick(f.controls().saveButton, Qt::LeftButton);
    f.fillNew(f.now, f.now.addDays(3));
    QCOMPARE(f.controls().newButton->text(), u"取消"_s);
    // A click on a row while a new one is entered discards the entry.
    f.makeCurrent(0, 2);
    // Showing row 0 discards the unsaved entry. The editor shows the saved end date (now plus two
    // days), and still only one record exists.
    f.panel().showCurrentDelegation();
    QVERIFY(f.panel().mode() == DelegationPanel::Mode::Existing);
    QCOMPARE(f.controls().newButton->text(), u"新建"_s);
    QCOMPARE(f.controls().endDatePicker->value().date(), f.now.date().addDays(2));
    QCOMPARE(f.records(), 1);
}

void TestDelegationPanel::deletedMeanwhile()
{
    PanelFixture f;
    f.fillNew(f.now, f.now);
    QTest::mouseClick(f.controls().saveButton, Qt::LeftButton);
    // Deletes the row behind the panel's back while the list still shows it.
    QVERIFY(f.db().execute(u"Delete From 权限委托设置"_s));

    QTest::mouseClick(f.controls().saveButton, Qt::LeftButton);
    QVERIFY(f.lastMessage().contains(u"已被别人删除"_s));
    QTest::mouseClick(f.controls().endButton, Qt::LeftButton);
    // Both the save and the end report the missing record, so exactly two messages are recorded.
    // The list is not reread and still shows the row.
    QCOMPARE(f.messages.shown.size(), 2);
    QCOMPARE(f.records(), 0);
    QCOMPARE(f.listRows(), 1);
}

// A delegation the server made while its answer was lost: the user is told only that it could not be confirmed, and
// the list shows what the server holds, so that he sees it was saved before he saves it again.
void TestDelegationPanel::unconfirmedSaveShowsWhatTheServerHolds()
{
    // The write reaches the server (here: the row it would have made) and its answer never comes back.
    struct MadeAnswerLost : platform::TransactionHook {
        // Inserts the row the server would have written, bypassing the hook's observation. It then
        // reports an error prefixed with kUnconfirmedWrite and returns false, so the panel treats
        // the write as failed.
        bool beforeWrite(platform::Database& db, QString* error) override
        {
            db.executeUnobserved(
                u"Insert Into 权限委托设置 (工号, 部门, 岗位, 委托日期, 委托开始日期, 委托结束日期, "
                "委托类型, 受委托部门, 受委托岗位) Values ('A001', 'D1', 'P01', '2026-12-01 10:00:00', "
                "'2026-12-05 00:00:00', NULL, '合同审批', 'D3', 'P20')"_s);
            *error = platform::kUnconfirmedWrite + u"\nserver closed the connection unexpectedly"_s;
            return false;
        }
    };
    PanelFixture f;
    QCOMPARE(f.listRows(), 0);
    f.fillNew(f.now, f.now);
    // The hook is installed only around the save click and removed right after, so later reads run
    // normally.
    f.db().setTransactionHook(std::make_shared<MadeAnswerLost>());
    QTest::mouseClick(f.controls().saveButton, Qt::LeftButton);
    f.db().setTransactionHook(nullptr);
    QCOMPARE(f.messages.shown.size(), 1);
    // The message must start with the unconfirmed-write text and must not ask the user to retry
    // (请稍后再试).
    QVERIFY2(f.lastMessage().startsWith(platform::kUnconfirmedWrite) && !f.lastMessage().contains(u"请稍后再试"_s),
             qPrintable(f.lastMessage()));
    // After the failure the list is read again and shows the row the hook made, with the panel in
    // Existing mode.
    QCOMPARE(f.listRows(), 1);
    QCOMPARE(f.cell(0, 6), u"合同审批"_s);
    QVERIFY(f.panel().mode() == DelegationPanel::Mode::Existing);
}

void TestDelegationPanel::emptyListEditState()
{
    PanelFixture f;
    f.fillNew(f.now, f.now);
    QTest::mouseClick(f.controls().newButton, Qt::LeftButton); // back to "新建" with nothing listed
    f.fillNew(f.now, f.now);
    QTest::mouseClick(f.controls().newButton, Qt::LeftButton);
    f.pickDepartment(u"$D3"_s);
    f.controls().typeCombo->setCurrentIndex(0);
    f.controls().delegatePostCombo->setCurrentIndex(0);
    // Only the department, type index 0 and delegate post index 0 are set after the cancels, and
    // this save fails a check with one message.
    QTest::mouseClick(f.controls().saveButton, Qt::LeftButton);
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.records(), 0);
    QCOMPARE(f.listRows(), 0);
    // With no record to end, the end button adds no message.
    QTest::mouseClick(f.controls().endButton, Qt::LeftButton); // nothing to end
    QCOMPARE(f.messages.shown.size(), 1);
}

void TestDelegationPanel::pickedDepartmentTakesTheFocus()
{
    PanelFixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QTreeWidget* tree = f.controls().departmentTree;
    QTest::mouseClick(f.controls().newButton, Qt::LeftButton); // 新建: an unsaved delegation
    QTest::mouseClick(f.controls().departmentTreeButton, Qt::LeftButton);
    QTreeWidgetItem* sales = nodeWithKey(tree, u"$D3"_s);
    const QPoint at = tree->visualItemRect(sales).center();
    // A single click and then a double click at the item's centre; the double click picks the
    // department and closes the tree.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(tree->isHidden());
    QCOMPARE(f.controls().delegateDepartmentBox->text(), u"D3 业务部"_s);
    // After the pick the focus moves to the delegate department box.
    QCOMPARE(QApplication::focusWidget(), f.controls().delegateDepartmentBox);

    // Enter, Enter where the focus is now: the user stays logged in, the new delegation stays in the editor.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(f.window->loggedIn());
    QCOMPARE(f.controls().newButton->text(), u"取消"_s);
    QCOMPARE(f.controls().delegateDepartmentBox->text(), u"D3 业务部"_s);
}

void TestDelegationPanel::listHeadersCentredCellsKeepTheirColumn()
{
    PanelFixture f;
    f.addDelegation(u"D3"_s);
    const QAbstractItemModel* list = f.controls().delegationList->model();
    QCOMPARE(list->rowCount(), 1);
    // The list has 9 columns.
    QCOMPARE(list->columnCount(), 9);
    for (int column = 0; column < list->columnCount(); ++column) {
        QCOMPARE(Qt::Alignment(list->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt()),
                 Qt::AlignCenter);
        const Qt::Alignment cell = Qt::Alignment(list->index(0, column).data(Qt::TextAlignmentRole).toInt());
        // Every header is centred. Cells are centred only in column 0; in every other column they
        // are not horizontally centred.
        QVERIFY2(column == 0 ? cell == Qt::AlignCenter : !(cell & Qt::AlignHCenter),
                 qPrintable(u"column %1"_s.arg(column)));
    }
}

// A click on any cell of a row selects the whole row and shows its delegation in the editor; the arrow keys move
// from row to row; assistive technology finds a table of the rows and columns, with the texts the cells show.
void TestDelegationPanel::listToMouseKeyboardAndAssistiveTechnology()
{
    PanelFixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.addDelegation(u"D3"_s);
    // Two rows are added, to D3 and then to D2, so row 0 is D3 and row 1 is D2.
    f.addDelegation(u"D2"_s);
    QTableView* list = f.controls().delegationList;
    QCOMPARE(f.listRows(), 2);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
    QCOMPARE(f.controls().delegateDepartmentBox->text(), u"D3 业务部"_s);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list->selectionModel()->selectedRows().first().row(), 0);
    // A click on one cell selects the whole row, so all 9 cells of the row are selected.
    QCOMPARE(list->selectionModel()->selectedIndexes().size(), 9);

    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 1);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list->selectionModel()->selectedRows().first().row(), 1);
    // The down arrow moves the current row, and the panel's current ID follows it to the second
    // delegation.
    QCOMPARE(f.panel().currentId(), f.panel().delegations().at(1).id);

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), u"委托列表"_s);
    QCOMPARE(table->tableInterface()->rowCount(), 2);
    QCOMPARE(table->tableInterface()->columnCount(), 9);
    QCOMPARE(table->tableInterface()->columnDescription(7), u"受委托部门"_s);
    // The accessible name of the cell shows the CR LF as a single space, the same as the cell's
    // displayed text.
    QCOMPARE(table->tableInterface()->cellAt(1, 7)->text(QAccessible::Name), u"D2 行政 办公室"_s);
}

void TestDelegationPanel::lineBreakInAListCell()
{
    PanelFixture f;
    // D2's name holds CR LF (the fixture's departments); A001 delegates to it.
    f.addDelegation(u"D2"_s);
    // The list cell replaces the CR LF in the name with a single space.
    QCOMPARE(f.cell(0, 7), u"D2 行政 办公室"_s);
    // The editor gets the department as it was read.
    f.makeCurrent(0, 1);
    f.panel().showCurrentDelegation();
    // The editor box keeps the name exactly as read, CR LF included.
    QCOMPARE(f.controls().delegateDepartmentBox->text(), u"D2 行政\r\n办公室"_s);
}

void TestDelegationPanel::logOutForgetsTheEditor()
{
    PanelFixture f;
    f.fillNew(QDateTime(QDate(2026, 12, 20), QTime(0, 0)), QDateTime(QDate(2026, 12, 24), QTime(0, 0)));
    // The tree is opened so that the check below can see the logout hide it.
    QTest::mouseClick(f.controls().departmentTreeButton, Qt::LeftButton);
    QTest::mouseClick(f.ui().loginButton, Qt::LeftButton); // 注销
    QVERIFY(!f.window->loggedIn());
    // Logging out returns the editor to its start state: caption 新建, empty department, type and
    // post, an empty list and the tree hidden.
    QCOMPARE(f.controls().newButton->text(), u"新建"_s);
    QVERIFY(f.controls().delegateDepartmentBox->text().isEmpty());
    QCOMPARE(f.controls().typeCombo->currentText(), QString());
    QCOMPARE(f.controls().delegatePostCombo->currentText(), QString());
    QCOMPARE(f.listRows(), 0);
    QVERIFY(f.controls().departmentTree->isHidden());
}

// QTEST_MAIN builds the application object and runs the tests. The moc include below is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDelegationPanel)
#include "tst_delegationpanel.moc"
