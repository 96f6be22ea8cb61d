/*
 * Builds and drives the delegation panel: an editor for one delegation above a table of the user's
 * delegations, with a department tree that drops down beside the delegate department.
 * buildContents and setupControls create the widgets. Departments that 权限初始设置 reads before that
 * are kept in m_prepared and shown then. m_chosen holds the code and text of each coded field. The
 * combos' signals, fillCombo and showInCombo keep it in step, and editorFields hands it to
 * checkEditor and saveDelegation. m_mode decides whether a save inserts a record or rewrites the
 * list's current one; after a write the model row is updated in place rather than reread.
 */
#include "DelegationPanel.h"

#include "delegation/DelegationList.h"
#include "delegation/Messages.h"
#include "kit/PanelParts.h"
#include "kit/Widgets.h"
#include "platform/BusyCursor.h"
#include "platform/Database.h"
#include "platform/MessageBox.h"
#include "platform/widgets/BusyPointer.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;
using kit::kPanelText;
using kit::twips;
using platform::MessageBox;

namespace delegation {

namespace {

// The mark beside each department in the tree: a small folder, drawn here rather than taken from the style, whose
// icon set is a dozen pictures to decode at start-up.
QIcon departmentIcon(qreal devicePixelRatio)
{
    // The pixmap carries the screen's device pixel ratio, so the 16-unit folder is drawn at full
    // resolution.
    QPixmap pixmap(QSize(16, 16) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 112, 30), 1));
    p.setBrush(QColor(236, 190, 84));
    // The tab on top, then the larger body overlapping it below.
    p.drawRoundedRect(QRectF(1.5, 3.5, 6, 3), 1, 1);
    p.drawRoundedRect(QRectF(1.5, 5.5, 13, 8.5), 1.2, 1.2);
    return QIcon(pixmap);
}

// A drop-down whose text can also be set from a list row; the user picks from the list only.
QComboBox* makeCombo(QWidget* parent, const QString& name, const QRect& place, const QString& accessibleName)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setGeometry(place);
    // Editable with a read-only line edit, so showInCombo can show a text that matches no item
    // while the user can only pick from the list.
    combo->setEditable(true);
    combo->lineEdit()->setReadOnly(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setAccessibleName(accessibleName);
    return combo;
}

// A combo's item as a coded value: its data and its text; nothing for no item.
CodedItem itemAt(const QComboBox& combo, int index)
{
    // Index -1, no current item, gives an empty code and text.
    if (index < 0)
        return {};
    return {combo.itemData(index).toString(), combo.itemText(index)};
}

} // namespace

DatePicker::DatePicker(QWidget* parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(u"yyyy-MM-dd"_s);
    connect(this, &QDateEdit::dateChanged, this, [this](QDate date) {
        // Only a date the user picks is taken, and m_value keeps its time. setValue's own setDate
        // sends the same date, so m_value stays as set, time included.
        if (m_value.date() != date)
            m_value = QDateTime(date, m_value.time());
    });
}

void DatePicker::setValue(const QDateTime& value)
{
    m_value = value;
    setDate(value.date());
}

DelegationPanel::DelegationPanel(QWidget* window, Context context)
    : kit::Panel(window, {.name = u"Picture6"_s,
                          .place = kit::kContentArea,
                          .titleNumber = 18,
                          .title = u"权限委托处理"_s,
                          .closeMarkNumber = 2})
    , m_context(std::move(context))
{
    platform::installBusyPointer();
}

void DelegationPanel::buildContents()
{
    // The two captions above the editor that name the delegator (loadFor).
    m_ui.delegatorNumberLabel =
        kit::makeLabel(this, u"Label3_17"_s, u"委托人工号"_s, twips(300, 750, 3000, 300), kPanelText);
    m_ui.delegatorNameLabel =
        kit::makeLabel(this, u"Label3_9"_s, u"委托人姓名"_s, twips(3600, 750, 3000, 300), kPanelText);
    setupControls();
    // m_prepared is set only when 权限初始设置 ran before the panel was built.
    if (!m_prepared)
        return;
    // Taken and cleared in one step, so the prepared state is used once.
    const Prepared prepared = *std::exchange(m_prepared, std::nullopt);
    m_ui.typeCombo->addItems(delegationTypes());
    // No type is chosen until the user picks one.
    m_ui.typeCombo->setCurrentIndex(-1);
    resetDates(prepared.now);
    // A failed read left departments empty and was reported then; the tree stays empty.
    if (prepared.departments)
        showDepartmentTree(*prepared.departments);
}

void DelegationPanel::setupControls()
{
    const auto caption = [this](int index, const QString& text, const QRect& place) {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(u"Label3_"_s + QString::number(index));
        label->setGeometry(place);
        return label;
    };
    const auto picker = [this](const QString& name, const QRect& place, const QString& accessibleName) {
        auto* date = new DatePicker(this);
        date->setObjectName(name);
        date->setGeometry(place);
        date->setAccessibleName(accessibleName);
        return date;
    };
    const auto button = [this](const QString& name, const QString& text, const QRect& place) {
        auto* push = new QPushButton(text, this);
        push->setObjectName(name);
        push->setGeometry(place);
        return push;
    };

    // The editor: the delegator's side and the delegate's on the left, the dates on the right.
    caption(11, u"我的部门"_s, twips(300, 1290, 1300, 300))
        ->setBuddy(m_ui.departmentCombo = makeCombo(this, u"Combo4"_s, twips(1600, 1230, 2900, 375), u"我的部门"_s));
    caption(12, u"我的岗位"_s, twips(300, 1740, 1300, 300))
        ->setBuddy(m_ui.postCombo = makeCombo(this, u"Combo1"_s, twips(1600, 1680, 2900, 375), u"我的岗位"_s));
    caption(16, u"委托类型"_s, twips(300, 2190, 1300, 300))
        ->setBuddy(m_ui.typeCombo = makeCombo(this, u"Combo2"_s, twips(1600, 2130, 2900, 375), u"委托类型"_s));
    m_ui.delegateDepartmentBox = new QLineEdit(this);
    m_ui.delegateDepartmentBox->setObjectName(u"Text3"_s);
    // Narrowed by one button width, so the tree button at 1600 + 2900 - 375 fills the rest of the
    // row.
    m_ui.delegateDepartmentBox->setGeometry(twips(1600, 2580, 2900 - 375, 375));
    m_ui.delegateDepartmentBox->setReadOnly(true);
    m_ui.delegateDepartmentBox->setAccessibleName(u"受委托部门"_s);
    caption(19, u"受委托部门"_s, twips(300, 2640, 1300, 300))->setBuddy(m_ui.delegateDepartmentBox);
    m_ui.departmentTreeButton = button(u"Command5"_s, u"▼"_s, twips(1600 + 2900 - 375, 2580, 375, 375));
    m_ui.departmentTreeButton->setAccessibleName(u"选择受委托部门"_s);
    caption(21, u"受委托岗位"_s, twips(300, 3090, 1300, 300))
        ->setBuddy(m_ui.delegatePostCombo =
                       makeCombo(this, u"Combo3"_s, twips(1600, 3030, 2900, 375), u"受委托岗位"_s));

    caption(13, u"委托日期"_s, twips(4800, 1290, 1400, 300))
        ->setBuddy(m_ui.delegationDatePicker = picker(u"DTPicker1"_s, twips(6200, 1230, 3000, 375), u"委托日期"_s));
    caption(14, u"委托开始日期"_s, twips(4800, 1740, 1400, 300))
        ->setBuddy(m_ui.startDatePicker = picker(u"DTPicker2"_s, twips(6200, 1680, 3000, 375), u"委托开始日期"_s));
    caption(15, u"委托结束日期"_s, twips(4800, 2190, 1400, 300))
        ->setBuddy(m_ui.endDatePicker = picker(u"DTPicker3"_s, twips(6200, 2130, 3000, 375), u"委托结束日期"_s));

    m_ui.newButton = button(u"Command1"_s, text::kNew, twips(6200, 2820, 950, 420));
    m_ui.saveButton = button(u"Command3"_s, u"确定"_s, twips(7225, 2820, 950, 420));
    m_ui.endButton = button(u"Command2"_s, u"终止"_s, twips(8250, 2820, 950, 420));

    // The delegation list: a view of the delegations, a row at a time.
    m_list = new DelegationList(this);
    m_ui.delegationList = new QTableView(this);
    m_ui.delegationList->setModel(m_list);
    m_ui.delegationList->setObjectName(u"MSFlexGrid2"_s);
    m_ui.delegationList->setAccessibleName(u"委托列表"_s);
    m_ui.delegationList->setGeometry(twips(300, 3600, 9135, 3060));
    m_ui.delegationList->verticalHeader()->hide();
    m_ui.delegationList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui.delegationList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ui.delegationList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ui.delegationList->setTabKeyNavigation(false);
    // Columns change width only by setColumnWidth, here and in fitColumns.
    m_ui.delegationList->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each column as wide as its caption to begin with; the rows widen it (fitColumns).
    const QFontMetricsF metrics(m_ui.delegationList->font());
    for (int column = 0; column < DelegationList::ColumnCount; ++column) {
        const QString caption = m_list->headerData(column, Qt::Horizontal).toString();
        // 12 pixels beyond the caption's rounded width.
        m_ui.delegationList->setColumnWidth(column, int(std::lround(metrics.horizontalAdvance(caption))) + 12);
    }

    // The department tree drops down under the delegate department and covers what lies below while open.
    m_ui.departmentTree = new QTreeWidget(this);
    m_ui.departmentTree->setObjectName(u"TreeView1"_s);
    m_ui.departmentTree->setAccessibleName(u"受委托部门"_s);
    m_ui.departmentTree->setHeaderHidden(true);
    // Its top, 2955, is the box's bottom, 2580 + 375.
    m_ui.departmentTree->setGeometry(twips(1600, 2955, 2900, 3600));
    m_ui.departmentTree->hide();

    // A coded field follows its combo's current item, whoever changes it.
    const std::pair<QComboBox*, CodedItem Chosen::*> coded[] = {{m_ui.departmentCombo, &Chosen::department},
                                                                {m_ui.postCombo, &Chosen::post},
                                                                {m_ui.delegatePostCombo, &Chosen::delegatePost}};
    // Each combo feeds its own Chosen member. This runs for every change of index, by the user or
    // by code, so m_chosen follows what the combo shows.
    for (const auto& [combo, field] : coded) {
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, combo, field](int index) { m_chosen.*field = itemAt(*combo, index); });
    }
    // activated comes only from the user's pick, so fillCombo and showInCombo setting the index do
    // not reload the posts.
    connect(m_ui.departmentCombo, &QComboBox::activated, this, &DelegationPanel::loadMyPosts);
    connect(m_ui.departmentTreeButton, &QPushButton::clicked, this, &DelegationPanel::toggleDepartmentTree);
    // A double click or Enter on an item picks it.
    connect(m_ui.departmentTree, &QTreeWidget::itemDoubleClicked, this, &DelegationPanel::pickDelegateDepartment);
    connect(m_ui.departmentTree, &QTreeWidget::itemActivated, this, &DelegationPanel::pickDelegateDepartment);
    // Only a click on a row fills the editor from it.
    connect(m_ui.delegationList, &QTableView::clicked, this, &DelegationPanel::showCurrentDelegation);
    connect(m_ui.newButton, &QPushButton::clicked, this, &DelegationPanel::startOrCancelNewDelegation);
    connect(m_ui.saveButton, &QPushButton::clicked, this, &DelegationPanel::saveDelegation);
    connect(m_ui.endButton, &QPushButton::clicked, this, &DelegationPanel::endDelegation);
}

void DelegationPanel::showError(const QString& action, const QString& error)
{
    // Every database failure is shown the same way, named by the action.
    m_context.messages.show(platform::databaseErrorMessage(action, error), MessageBox::OkOnly, MessageBox::Information);
}

void DelegationPanel::showRecordedDelegationsAfter(const QString& error)
{
    // Whether the change was made is not known: the list shows what the server holds, for the user to see before he
    // decides to do it again.
    if (!platform::isUnconfirmedWrite(error))
        return;
    setMode(Mode::Existing);
    LoadDelegations();
}

void DelegationPanel::resetDates(const QDateTime& now)
{
    m_ui.delegationDatePicker->setValue(now);
    m_ui.startDatePicker->setValue(now);
    // The end defaults to one day after, at the same time.
    m_ui.endDatePicker->setValue(now.addDays(1));
}

void DelegationPanel::forget()
{
    // Before the panel is built there are no widgets to clear.
    if (!built())
        return;
    m_ui.departmentTree->hide();
    // clear empties the items; clearEditText also removes text an editable combo may show without
    // an item.
    for (QComboBox* combo : {m_ui.departmentCombo, m_ui.postCombo, m_ui.delegatePostCombo}) {
        combo->clear();
        combo->clearEditText();
    }
    m_ui.typeCombo->setCurrentIndex(-1);
    m_ui.typeCombo->clearEditText();
    m_ui.delegateDepartmentBox->clear();
    m_chosen = {};
    resetDates(m_context.now());
    m_list->clear();
    setMode(Mode::Existing);
}

void DelegationPanel::fillCombo(QComboBox* combo, CodedItem Chosen::*field, const QList<CodedItem>& items, int index)
{
    combo->clear();
    combo->clearEditText();
    for (const CodedItem& item : items)
        combo->addItem(item.text, item.code);
    combo->setCurrentIndex(index);
    // Set here as well: a combo that had no current item before and has none now tells nobody.
    m_chosen.*field = itemAt(*combo, combo->currentIndex());
}

void DelegationPanel::showInCombo(QComboBox* combo, CodedItem Chosen::*field, const CodedItem& value)
{
    // An empty code, or a code no item holds, shows the text alone and keeps the row's own value
    // in m_chosen; with an empty code, checkEditor then rejects the save.
    const int index = value.code.isEmpty() ? -1 : combo->findData(value.code);
    combo->setCurrentIndex(index);
    if (index < 0)
        combo->setEditText(value.text);
    m_chosen.*field = index < 0 ? value : itemAt(*combo, index);
}

void DelegationPanel::setMode(Mode mode)
{
    m_mode = mode;
    // The first button's caption tells which mode the editor is in.
    m_ui.newButton->setText(mode == Mode::New ? text::kCancelNew : text::kNew);
}

void DelegationPanel::loadFor(const QString& 工号, const QString& 姓名)
{
    // The widgets must exist before the labels are set.
    build();
    m_ui.delegatorNumberLabel->setText(text::kDelegatorNumber + 工号);
    m_ui.delegatorNameLabel->setText(text::kDelegatorName + 姓名);
    loadMyDepartments();
    LoadDelegations();
}

void DelegationPanel::权限初始设置()
{
    // The embedded database answers at once; only a server's answer may keep the user waiting.
    const platform::BusyCursor busy(platform::isServer(m_context.db.backend()));
    if (!built()) {
        // Read now, as start-up does; shown when the panel is first opened.
        QString error;
        m_prepared = Prepared{m_context.now(), loadDepartments(m_context.db, &error)};
        // Only a read failure is shown now; buildContents shows the tree later when the read
        // succeeded.
        if (!m_prepared->departments)
            showError(text::kReadDepartments, error);
        return;
    }
    // Cleared first so that a repeated setup does not list the types twice.
    m_ui.typeCombo->clear();
    m_ui.typeCombo->addItems(delegationTypes());
    m_ui.typeCombo->setCurrentIndex(-1);
    resetDates(m_context.now());
    LoadDepartmentTree();
}

void DelegationPanel::LoadDepartmentTree()
{
    QString error;
    const std::optional<QList<DepartmentEntry>> departments = loadDepartments(m_context.db, &error);
    // Cleared before the check, so after a failed read the tree shows no stale departments.
    m_ui.departmentTree->clear();
    if (!departments) {
        showError(text::kReadDepartments, error);
        return;
    }
    showDepartmentTree(*departments);
}

void DelegationPanel::showDepartmentTree(const QList<DepartmentEntry>& departments)
{
    // The icon is drawn for the panel's current pixel ratio.
    fillDepartmentTree(*m_ui.departmentTree, buildDepartmentTree(departments), departmentIcon(devicePixelRatioF()));
}

void fillDepartmentTree(QTreeWidget& tree, const QList<DepartmentNode>& nodes, const QIcon& picture)
{
    QHash<QString, QTreeWidgetItem*> byKey;
    byKey.reserve(nodes.size());
    QList<QTreeWidgetItem*> topLevel;
    for (const DepartmentNode& node : nodes) {
        // Nodes come depth first, so a parent is added before its children. A key not in byKey
        // gives nullptr and makes the item top-level.
        QTreeWidgetItem* parent = node.parentKey.isEmpty() ? nullptr : byKey.value(node.parentKey);
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem();
        item->setText(0, node.text);
        // UserRole keeps the key; kDepartmentCodeRole keeps the code that pickDelegateDepartment
        // reads.
        item->setData(0, Qt::UserRole, node.key);
        item->setData(0, kDepartmentCodeRole, node.code);
        item->setIcon(0, picture);
        if (!parent)
            topLevel << item;
        byKey.insert(node.key, item);
    }
    // The top-level items go in with one call, their subtrees already attached.
    tree.addTopLevelItems(topLevel);
}

void DelegationPanel::toggleDepartmentTree()
{
    m_ui.departmentTree->setVisible(!m_ui.departmentTree->isVisible());
    // Raised so it draws over the fields it covers.
    m_ui.departmentTree->raise();
}

void DelegationPanel::pickDelegateDepartment()
{
    const QList<QTreeWidgetItem*> selected = m_ui.departmentTree->selectedItems();
    if (selected.isEmpty())
        return;
    // The item's text, code, blank and name, is what the box then shows.
    setDelegateDepartment({selected.first()->data(0, kDepartmentCodeRole).toString(), selected.first()->text(0)});
    // The focus goes to the field the tree filled; left to Qt, it would pass on from the hidden tree along the
    // window's keyboard order into the login column.
    if (m_ui.departmentTree->hasFocus())
        m_ui.delegateDepartmentBox->setFocus(Qt::OtherFocusReason);
    m_ui.departmentTree->hide();
}

void DelegationPanel::loadMyDepartments()
{
    QString error;
    const std::optional<QList<CodedItem>> departments = myDepartments(m_context.db, m_context.工号(), &error);
    if (!departments) {
        // On failure the combo is emptied, so no department stays chosen.
        fillCombo(m_ui.departmentCombo, &Chosen::department, {}, -1);
        showError(text::kReadMyDepartments, error);
        return;
    }
    // The first department is chosen when there is one, and its posts are then read.
    fillCombo(m_ui.departmentCombo, &Chosen::department, *departments, departments->isEmpty() ? -1 : 0);
    if (!departments->isEmpty())
        loadMyPosts();
}

void DelegationPanel::loadMyPosts()
{
    QString error;
    // fillCombo has already set m_chosen.department to the combo's current item.
    const std::optional<QList<CodedItem>> posts =
        myPosts(m_context.db, m_context.工号(), m_chosen.department.code, &error);
    if (!posts) {
        showError(text::kReadMyPosts, error);
        return;
    }
    fillCombo(m_ui.postCombo, &Chosen::post, *posts, posts->isEmpty() ? -1 : 0);
}

void DelegationPanel::setDelegateDepartment(const CodedItem& department)
{
    m_chosen.delegateDepartment = department;
    m_ui.delegateDepartmentBox->setText(department.text);
    loadDelegatePosts();
}

void DelegationPanel::loadDelegatePosts()
{
    // Emptied first, so with no delegate department, or after a failed read, no post stays chosen.
    fillCombo(m_ui.delegatePostCombo, &Chosen::delegatePost, {}, -1);
    if (m_chosen.delegateDepartment.code.isEmpty())
        return;
    QString error;
    const std::optional<QList<CodedItem>> posts = delegatePosts(m_context.db, m_chosen.delegateDepartment.code, &error);
    if (!posts) {
        showError(text::kReadDelegatePosts, error);
        return;
    }
    // Index -1: the user must pick the delegate post.
    fillCombo(m_ui.delegatePostCombo, &Chosen::delegatePost, *posts, -1);
}

void DelegationPanel::fitColumns(int first, int last)
{
    // Columns only grow: to the widest text written so far, plus 90 twips, plus the room a cell keeps
    // around its text here, so that nothing is cut short. A text is measured once however often it recurs.
    const QFontMetricsF metrics(m_ui.delegationList->font());
    // Twice the focus-frame margin plus one pixel, taken as the room on both sides of a cell's
    // text.
    const int cellMargin =
        2 * (m_ui.delegationList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_ui.delegationList) + 1);
    QHash<QString, double> measured;
    for (int column = 0; column < DelegationList::ColumnCount; ++column) {
        double widest = 0;
        for (int row = first; row <= last; ++row) {
            const QString text = m_list->cellText(row, column);
            auto width = measured.constFind(text);
            // measured is shared by all columns, so a text is measured only once.
            if (width == measured.cend())
                width = measured.insert(text, metrics.horizontalAdvance(text));
            widest = std::max(widest, *width);
        }
        // Scaled by 15, 90 added and scaled back is widest plus 6: widest 100.4 gives 106.4,
        // rounded to 106, plus cellMargin.
        const int wanted = int(std::lround((widest * 15.0 + 90.0) / 15.0)) + cellMargin;
        if (wanted > m_ui.delegationList->columnWidth(column))
            m_ui.delegationList->setColumnWidth(column, wanted);
    }
}

void DelegationPanel::LoadDelegations()
{
    QString error;
    std::optional<QList<DelegationRow>> rows = loadDelegations(m_context.db, m_context.工号(), &error);
    if (!rows) {
        m_list->clear();
        showError(text::kReadDelegations, error);
        return;
    }
    m_list->setRows(std::move(*rows));
    const int last = m_list->rowCount() - 1;
    // With no rows, last is -1 and widest stays 0 in every column.
    fitColumns(0, last);
    // The last row becomes current without being selected, so currentId, and with it a save or an
    // end, acts on that row.
    if (last >= 0)
        m_ui.delegationList->selectionModel()->setCurrentIndex(m_list->index(last, 0), QItemSelectionModel::NoUpdate);
}

std::optional<qint64> DelegationPanel::currentId() const
{
    const QModelIndex current = m_ui.delegationList->currentIndex();
    // The current row's record ID, or nothing without a current row.
    return current.isValid() ? std::optional<qint64>(m_list->at(current.row()).id) : std::nullopt;
}

void DelegationPanel::showCurrentDelegation()
{
    const QModelIndex current = m_ui.delegationList->currentIndex();
    if (!current.isValid())
        return;
    const int row = current.row();
    const DelegationRow& delegation = m_list->at(row);
    showInCombo(m_ui.departmentCombo, &Chosen::department, delegation.部门);
    showInCombo(m_ui.postCombo, &Chosen::post, delegation.岗位);
    // A row without a date leaves that picker as it was.
    DatePicker* pickers[] = {m_ui.delegationDatePicker, m_ui.startDatePicker, m_ui.endDatePicker};
    const QDate days[] = {delegation.委托日期, delegation.委托开始日期, delegation.委托结束日期};
    for (int i = 0; i < 3; ++i) {
        // Shown from midnight, since the row holds days only.
        if (days[i].isValid())
            pickers[i]->setValue(QDateTime(days[i], QTime(0, 0, 0)));
    }
    // Only the text is set, since a save reads the type back as the combo's current text.
    m_ui.typeCombo->setEditText(delegation.委托类型);
    // Reloads the delegate posts; this must come before the delegate post is looked up among them.
    setDelegateDepartment(delegation.受委托部门);
    showInCombo(m_ui.delegatePostCombo, &Chosen::delegatePost, delegation.受委托岗位);
    m_ui.delegationList->selectRow(row);
    setMode(Mode::Existing);
}

void DelegationPanel::startOrCancelNewDelegation()
{
    // Both directions clear the dates, type and delegate side; my department and post stay.
    resetDates(m_context.now());
    m_ui.typeCombo->setCurrentIndex(-1);
    m_ui.typeCombo->clearEditText();
    setDelegateDepartment({});
    // From an existing delegation to a new one: the editor stays cleared.
    if (m_mode == Mode::Existing) {
        setMode(Mode::New);
        return;
    }
    setMode(Mode::Existing);
    // Cancelling shows the list's last row, if there is one, in the editor.
    if (m_list->rowCount() > 0) {
        m_ui.delegationList->setCurrentIndex(m_list->index(m_list->rowCount() - 1, 0));
        showCurrentDelegation();
    }
}

EditorFields DelegationPanel::editorFields() const
{
    // The coded fields come from m_chosen, the type from the combo's text.
    return {m_chosen.department,
            m_chosen.post,
            m_ui.delegationDatePicker->value(),
            m_ui.startDatePicker->value(),
            m_ui.endDatePicker->value(),
            m_ui.typeCombo->currentText(),
            m_chosen.delegateDepartment,
            m_chosen.delegatePost};
}

void DelegationPanel::saveDelegation()
{
    const EditorFields fields = editorFields();
    const EditorCheck check = checkEditor(fields);
    if (!check.message.isEmpty()) {
        m_context.messages.show(check.message, MessageBox::OkOnly, MessageBox::Information);
        QWidget* focus = nullptr;
        // The focus goes to the field the failed check names.
        switch (check.focus) {
        case EditorField::Department:
            focus = m_ui.departmentCombo;
            break;
        case EditorField::Post:
            focus = m_ui.postCombo;
            break;
        case EditorField::StartDate:
            focus = m_ui.startDatePicker;
            break;
        case EditorField::Type:
            focus = m_ui.typeCombo;
            break;
        case EditorField::DelegatePost:
            focus = m_ui.delegatePostCombo;
            break;
        case EditorField::DelegateDepartment:
        // checkEditor gives None for the delegate department, so the focus stays where it was.
        case EditorField::None:
            break;
        }
        if (focus)
            focus->setFocus();
        return;
    }

    const bool isNew = m_mode == Mode::New;
    const std::optional<qint64> id = isNew ? std::nullopt : currentId();
    // An update needs a current row, whose ID is the record rewritten.
    if (!isNew && !id) {
        m_context.messages.show(text::kNothingSelected, MessageBox::OkOnly, MessageBox::Information);
        return;
    }
    SavedDelegation saved;
    QString error;
    switch (delegation::saveDelegation(m_context.db, m_context.工号(), fields, id, &saved, &error)) {
    case WriteResult::Failed:
        showError(text::kSaveDelegation, error);
        // The list is reread only when the write may have gone through.
        showRecordedDelegationsAfter(error);
        return;
    case WriteResult::Missing:
        m_context.messages.show(text::kDelegationGone, MessageBox::OkOnly, MessageBox::Information);
        // Missing leaves the list as it is.
        return;
    case WriteResult::Written:
        break;
    }

    // A new delegation gets its row only once it has been written.
    const DelegationRow written{fields.部门,
                                fields.岗位,
                                saved.委托日期.date(),
                                saved.委托开始日期.date(),
                                saved.委托结束日期.date(),
                                saved.委托类型,
                                fields.受委托部门,
                                fields.受委托岗位,
                                saved.id};
    // For an update, the current row is the one whose ID was written; for a new record, the
    // appended row takes its place.
    int row = m_ui.delegationList->currentIndex().row();
    if (isNew)
        row = m_list->append(written);
    else
        m_list->replace(row, written);
    m_ui.delegationList->setCurrentIndex(m_list->index(row, 0));
    // Only the written row is measured; columns only grow.
    fitColumns(row, row);
    setMode(Mode::Existing);
}

void DelegationPanel::endDelegation()
{
    const std::optional<qint64> id = currentId();
    // Without a current row nothing happens and no message is shown.
    if (!id)
        return;
    QDateTime stored;
    QString error;
    switch (delegation::endDelegation(m_context.db, *id, m_context.now(), &stored, &error)) {
    case WriteResult::Failed:
        showError(text::kEndDelegation, error);
        showRecordedDelegationsAfter(error);
        return;
    case WriteResult::Missing:
        m_context.messages.show(text::kDelegationGone, MessageBox::OkOnly, MessageBox::Information);
        return;
    case WriteResult::Written:
        // The current row is the one whose ID was ended; only its end date changes.
        m_list->setEndDate(m_ui.delegationList->currentIndex().row(), stored.date());
        return;
    }
}

} // namespace delegation
