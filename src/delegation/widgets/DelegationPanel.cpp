#include "DelegationPanel.h"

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
#include <QTableWidget>
#include <QTreeWidget>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;
using platform::MessageBox;

namespace delegation {

namespace {

// The mark beside each department in the tree: a small folder, drawn here rather than taken from the style, whose
// icon set is a dozen pictures to decode at start-up.
QIcon departmentIcon(qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(16, 16) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 112, 30), 1));
    p.setBrush(QColor(236, 190, 84));
    p.drawRoundedRect(QRectF(1.5, 3.5, 6, 3), 1, 1);
    p.drawRoundedRect(QRectF(1.5, 5.5, 13, 8.5), 1.2, 1.2);
    return QIcon(pixmap);
}

QRect twips(int left, int top, int width, int height)
{
    return {left / 15, top / 15, width / 15, height / 15};
}

const QColor kPanelText(30, 60, 84);

// A drop-down whose text can also be set from a list row; the user picks from the list only.
QComboBox* makeCombo(QWidget* parent, const QString& name, const QRect& place, const QString& accessibleName)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setGeometry(place);
    combo->setEditable(true);
    combo->lineEdit()->setReadOnly(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setAccessibleName(accessibleName);
    return combo;
}

QDateTime dayFromList(const QString& text)
{
    return QDateTime(QDate::fromString(text, u"yyyy-MM-dd"_s), QTime(0, 0, 0));
}

// A list cell keeps its text as read beside the one line it shows.
constexpr int kStoredText = Qt::UserRole;

QString oneLine(QString text)
{
    return text.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
}

QTableWidgetItem* listCell(const QString& text)
{
    auto* cell = new QTableWidgetItem(oneLine(text));
    cell->setData(kStoredText, text);
    return cell;
}

void setCellText(QTableWidgetItem& cell, const QString& text)
{
    cell.setText(oneLine(text));
    cell.setData(kStoredText, text);
}

QString cellText(const QTableWidgetItem& cell)
{
    const QVariant stored = cell.data(kStoredText);
    return stored.isValid() ? stored.toString() : cell.text();
}

} // namespace

DTPicker::DTPicker(QWidget* parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(u"yyyy-MM-dd"_s);
    connect(this, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (m_value.date() != date)
            m_value = QDateTime(date, m_value.time());
    });
}

void DTPicker::setValue(const QDateTime& value)
{
    m_value = value;
    setDate(value.date());
}

DelegationPanel::DelegationPanel(QWidget* panel, Context context)
    : QObject(panel)
    , m_panel(panel)
    , m_context(std::move(context))
{
    platform::installBusyPointer();
}

void DelegationPanel::build()
{
    if (built())
        return;
    setupControls();
    if (!m_prepared)
        return;
    const Prepared prepared = *std::exchange(m_prepared, std::nullopt);
    Combo2->addItems(delegationTypes());
    Combo2->setCurrentIndex(-1);
    resetDates(prepared.now);
    if (prepared.departments)
        showDepartmentTree(*prepared.departments);
}

void DelegationPanel::setupControls()
{
    const auto caption = [this](int index, const QString& text, const QRect& place) {
        auto* label = new QLabel(text, m_panel);
        label->setObjectName(u"Label3_"_s + QString::number(index));
        label->setGeometry(place);
        return label;
    };
    const auto picker = [this](const QString& name, const QRect& place, const QString& accessibleName) {
        auto* date = new DTPicker(m_panel);
        date->setObjectName(name);
        date->setGeometry(place);
        date->setAccessibleName(accessibleName);
        return date;
    };
    const auto button = [this](const QString& name, const QString& text, const QRect& place) {
        auto* push = new QPushButton(text, m_panel);
        push->setObjectName(name);
        push->setGeometry(place);
        return push;
    };

    // The editor: the delegator's side and the delegate's on the left, the dates on the right.
    caption(11, u"我的部门"_s, twips(300, 1290, 1300, 300))
        ->setBuddy(Combo4 = makeCombo(m_panel, u"Combo4"_s, twips(1600, 1230, 2900, 375), u"我的部门"_s));
    caption(12, u"我的岗位"_s, twips(300, 1740, 1300, 300))
        ->setBuddy(Combo1 = makeCombo(m_panel, u"Combo1"_s, twips(1600, 1680, 2900, 375), u"我的岗位"_s));
    caption(16, u"委托类型"_s, twips(300, 2190, 1300, 300))
        ->setBuddy(Combo2 = makeCombo(m_panel, u"Combo2"_s, twips(1600, 2130, 2900, 375), u"委托类型"_s));
    Text3 = new QLineEdit(m_panel);
    Text3->setObjectName(u"Text3"_s);
    Text3->setGeometry(twips(1600, 2580, 2900 - 375, 375));
    Text3->setReadOnly(true);
    Text3->setAccessibleName(u"受委托部门"_s);
    caption(19, u"受委托部门"_s, twips(300, 2640, 1300, 300))->setBuddy(Text3);
    Command5 = button(u"Command5"_s, u"▼"_s, twips(1600 + 2900 - 375, 2580, 375, 375));
    Command5->setAccessibleName(u"选择受委托部门"_s);
    caption(21, u"受委托岗位"_s, twips(300, 3090, 1300, 300))
        ->setBuddy(Combo3 = makeCombo(m_panel, u"Combo3"_s, twips(1600, 3030, 2900, 375), u"受委托岗位"_s));

    caption(13, u"委托日期"_s, twips(4800, 1290, 1400, 300))
        ->setBuddy(DTPicker1 = picker(u"DTPicker1"_s, twips(6200, 1230, 3000, 375), u"委托日期"_s));
    caption(14, u"委托开始日期"_s, twips(4800, 1740, 1400, 300))
        ->setBuddy(DTPicker2 = picker(u"DTPicker2"_s, twips(6200, 1680, 3000, 375), u"委托开始日期"_s));
    caption(15, u"委托结束日期"_s, twips(4800, 2190, 1400, 300))
        ->setBuddy(DTPicker3 = picker(u"DTPicker3"_s, twips(6200, 2130, 3000, 375), u"委托结束日期"_s));

    Command1 = button(u"Command1"_s, u"新建"_s, twips(6200, 2820, 950, 420));
    Command3 = button(u"Command3"_s, u"确定"_s, twips(7225, 2820, 950, 420));
    Command2 = button(u"Command2"_s, u"终止"_s, twips(8250, 2820, 950, 420));

    // The delegation list.
    MSFlexGrid2 = new QTableWidget(0, kListColumns, m_panel);
    MSFlexGrid2->setObjectName(u"MSFlexGrid2"_s);
    MSFlexGrid2->setAccessibleName(u"委托列表"_s);
    MSFlexGrid2->setGeometry(twips(300, 3600, 9135, 3060));
    MSFlexGrid2->verticalHeader()->hide();
    MSFlexGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    MSFlexGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    MSFlexGrid2->setTabKeyNavigation(false);
    MSFlexGrid2->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // "^序号|<部门|<岗位|<委托日期|<委托开始日期|<委托结束日期|委托类型|<受委托部门|<受委托岗位|"
    const QStringList headers{u"序号"_s,         u"部门"_s,     u"岗位"_s,       u"委托日期"_s,   u"委托开始日期"_s,
                              u"委托结束日期"_s, u"委托类型"_s, u"受委托部门"_s, u"受委托岗位"_s, QString()};
    const QFontMetricsF metrics(MSFlexGrid2->font());
    for (int column = 0; column < kListColumns; ++column) {
        // Every header cell is centred; the cells below keep their column's alignment (writeRow).
        auto* header = new QTableWidgetItem(headers.at(column));
        header->setTextAlignment(Qt::AlignCenter);
        MSFlexGrid2->setHorizontalHeaderItem(column, header);
        MSFlexGrid2->setColumnWidth(column, int(std::lround(metrics.horizontalAdvance(headers.at(column)))) + 12);
    }
    // The record's ID links a row to its delegation; nobody needs to read it.
    MSFlexGrid2->setColumnHidden(kListColumns - 1, true);

    // The department tree drops down under the delegate department and covers what lies below while open.
    TreeView1 = new QTreeWidget(m_panel);
    TreeView1->setObjectName(u"TreeView1"_s);
    TreeView1->setAccessibleName(u"受委托部门"_s);
    TreeView1->setHeaderHidden(true);
    TreeView1->setGeometry(twips(1600, 2955, 2900, 3600));
    TreeView1->hide();

    connect(Combo4, &QComboBox::activated, this, &DelegationPanel::Combo4_Click);
    connect(Text3, &QLineEdit::textChanged, this, &DelegationPanel::Text3_Change);
    connect(Command5, &QPushButton::clicked, this, &DelegationPanel::Command5_Click);
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, &DelegationPanel::TreeView1_DblClick);
    connect(TreeView1, &QTreeWidget::itemActivated, this, &DelegationPanel::TreeView1_DblClick);
    connect(MSFlexGrid2, &QTableWidget::cellClicked, this, &DelegationPanel::MSFlexGrid2_Click);
    connect(Command1, &QPushButton::clicked, this, &DelegationPanel::Command1_Click);
    connect(Command3, &QPushButton::clicked, this, &DelegationPanel::Command3_Click);
    connect(Command2, &QPushButton::clicked, this, &DelegationPanel::Command2_Click);
}

void DelegationPanel::showError(const QString& action, const QString& error)
{
    m_context.messages.show(platform::databaseErrorMessage(action, error), MessageBox::OkOnly, MessageBox::Information);
}

void DelegationPanel::resetDates(const QDateTime& now)
{
    DTPicker1->setValue(now);
    DTPicker2->setValue(now);
    DTPicker3->setValue(now.addDays(1));
}

void DelegationPanel::forget()
{
    if (!built())
        return;
    TreeView1->hide();
    for (QComboBox* combo : {Combo4, Combo1, Combo3}) {
        combo->clear();
        combo->clearEditText();
    }
    Combo2->setCurrentIndex(-1);
    Combo2->clearEditText();
    Text3->clear();
    resetDates(m_context.now());
    MSFlexGrid2->setRowCount(0);
    Command1->setText(u"新建"_s);
}

void DelegationPanel::权限初始设置()
{
    // The embedded database answers at once; only a server's answer may keep the user waiting.
    const platform::BusyCursor busy(m_context.db.backend() == platform::SqlBackend::SqlServer);
    if (!built()) {
        // Read now, as start-up does; shown when the panel is first opened.
        QString error;
        m_prepared = Prepared{m_context.now(), loadDepartments(m_context.db, &error)};
        if (!m_prepared->departments)
            showError(u"读取部门"_s, error);
        return;
    }
    Combo2->clear();
    Combo2->addItems(delegationTypes());
    Combo2->setCurrentIndex(-1);
    resetDates(m_context.now());
    LoadDepartmentTree();
}

void DelegationPanel::LoadDepartmentTree()
{
    QString error;
    const std::optional<QList<DepartmentEntry>> departments = loadDepartments(m_context.db, &error);
    TreeView1->clear();
    if (!departments) {
        showError(u"读取部门"_s, error);
        return;
    }
    showDepartmentTree(*departments);
}

void DelegationPanel::showDepartmentTree(const QList<DepartmentEntry>& departments)
{
    fillDepartmentTree(*TreeView1, buildDepartmentTree(departments), departmentIcon(m_panel->devicePixelRatioF()));
}

void fillDepartmentTree(QTreeWidget& tree, const QList<DepartmentNode>& nodes, const QIcon& picture)
{
    QHash<QString, QTreeWidgetItem*> byKey;
    byKey.reserve(nodes.size());
    QList<QTreeWidgetItem*> topLevel;
    for (const DepartmentNode& node : nodes) {
        QTreeWidgetItem* parent = node.parentKey.isEmpty() ? nullptr : byKey.value(node.parentKey);
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem();
        item->setText(0, node.text);
        item->setData(0, Qt::UserRole, node.key);
        item->setIcon(0, picture);
        if (!parent)
            topLevel << item;
        byKey.insert(node.key, item);
    }
    tree.addTopLevelItems(topLevel);
}

void DelegationPanel::Command5_Click()
{
    TreeView1->setVisible(!TreeView1->isVisible());
    TreeView1->raise();
}

void DelegationPanel::TreeView1_DblClick()
{
    const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
    if (selected.isEmpty())
        return;
    Text3->setText(selected.first()->text(0));
    // The focus goes to the field the tree filled; left to Qt, it would pass on from the hidden tree along the
    // window's keyboard order into the login column.
    if (TreeView1->hasFocus())
        Text3->setFocus(Qt::OtherFocusReason);
    TreeView1->hide();
}

void DelegationPanel::我的岗位()
{
    QString error;
    const std::optional<QStringList> departments = myDepartments(m_context.db, m_context.工号(), &error);
    Combo4->clear();
    Combo4->clearEditText();
    if (!departments) {
        showError(u"读取我的部门"_s, error);
        return;
    }
    Combo4->addItems(*departments);
    if (Combo4->count() > 0) {
        Combo4->setCurrentIndex(0);
        Combo4_Click();
    } else {
        Combo4->setCurrentIndex(-1);
    }
}

void DelegationPanel::Combo4_Click()
{
    QString error;
    const std::optional<QStringList> posts =
        myPosts(m_context.db, m_context.工号(), codeOf(Combo4->currentText()), &error);
    if (!posts) {
        showError(u"读取我的岗位"_s, error);
        return;
    }
    Combo1->clear();
    Combo1->addItems(*posts);
    Combo1->setCurrentIndex(Combo1->count() > 0 ? 0 : -1);
}

void DelegationPanel::Text3_Change()
{
    Combo3->clear();
    Combo3->clearEditText();
    if (Text3->text().trimmed().isEmpty())
        return;
    QString error;
    const std::optional<QStringList> posts = delegatePosts(m_context.db, codeOf(Text3->text()), &error);
    if (!posts) {
        showError(u"读取受委托部门的岗位"_s, error);
        return;
    }
    Combo3->addItems(*posts);
    Combo3->setCurrentIndex(-1);
}

void DelegationPanel::fitColumns(int first, int last)
{
    // Columns only grow: to the widest text written so far, plus 90 twips, plus the room a cell keeps
    // around its text here, so that nothing is cut short. A text is measured once however often it recurs.
    const QFontMetricsF metrics(MSFlexGrid2->font());
    const int cellMargin =
        2 * (MSFlexGrid2->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, MSFlexGrid2) + 1);
    QHash<QString, double> measured;
    for (int column = 0; column < kListColumns - 1; ++column) {
        double widest = 0;
        for (int row = first; row <= last; ++row) {
            const QTableWidgetItem* cell = MSFlexGrid2->item(row, column);
            const QString text = cell ? cell->text() : QString();
            auto width = measured.constFind(text);
            if (width == measured.cend())
                width = measured.insert(text, metrics.horizontalAdvance(text));
            widest = std::max(widest, *width);
        }
        const int wanted = int(std::lround((widest * 15.0 + 90.0) / 15.0)) + cellMargin;
        if (wanted > MSFlexGrid2->columnWidth(column))
            MSFlexGrid2->setColumnWidth(column, wanted);
    }
}

void DelegationPanel::writeRow(int row, const QStringList& cells, qint64 id)
{
    MSFlexGrid2->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
    MSFlexGrid2->item(row, 0)->setTextAlignment(Qt::AlignCenter);
    // A cell shows one line, with a line break as a blank as the editor's boxes show it; the text as read stays
    // with the cell for the editor.
    for (int column = 1; column <= 8; ++column)
        MSFlexGrid2->setItem(row, column, listCell(cells.value(column - 1)));
    MSFlexGrid2->setItem(row, kListColumns - 1, new QTableWidgetItem(QString::number(id)));
}

void DelegationPanel::LoadDelegations()
{
    QString error;
    const std::optional<QList<DelegationRow>> rows = loadDelegations(m_context.db, m_context.工号(), &error);
    MSFlexGrid2->setRowCount(0);
    if (!rows) {
        showError(u"读取委托列表"_s, error);
        return;
    }
    MSFlexGrid2->setUpdatesEnabled(false);
    MSFlexGrid2->setRowCount(int(rows->size()));
    for (int row = 0; row < rows->size(); ++row)
        writeRow(row, rows->at(row).cells, rows->at(row).id);
    fitColumns(0, int(rows->size()) - 1);
    MSFlexGrid2->setUpdatesEnabled(true);
    if (!rows->isEmpty())
        MSFlexGrid2->setCurrentCell(int(rows->size()) - 1, 0, QItemSelectionModel::NoUpdate);
}

std::optional<qint64> DelegationPanel::currentId() const
{
    const int row = MSFlexGrid2->currentRow();
    const QTableWidgetItem* cell = row >= 0 ? MSFlexGrid2->item(row, kListColumns - 1) : nullptr;
    bool number = false;
    const qint64 id = cell ? cell->text().toLongLong(&number) : 0;
    return number ? std::optional<qint64>(id) : std::nullopt;
}

void DelegationPanel::MSFlexGrid2_Click()
{
    if (!currentId())
        return;
    const int row = MSFlexGrid2->currentRow();
    const auto cell = [this, row](int column) {
        const QTableWidgetItem* item = MSFlexGrid2->item(row, column);
        return item ? cellText(*item) : QString();
    };
    Combo4->setEditText(cell(1));
    Combo1->setEditText(cell(2));
    // A row without a date leaves that picker as it was.
    DTPicker* pickers[] = {DTPicker1, DTPicker2, DTPicker3};
    for (int i = 0; i < 3; ++i) {
        const QDateTime day = dayFromList(cell(3 + i));
        if (day.isValid())
            pickers[i]->setValue(day);
    }
    Combo2->setEditText(cell(6));
    Text3->setText(cell(7));
    Combo3->setEditText(cell(8));
    MSFlexGrid2->selectRow(row);
    Command1->setText(u"新建"_s);
}

void DelegationPanel::Command1_Click()
{
    resetDates(m_context.now());
    Combo2->setCurrentIndex(-1);
    Combo2->clearEditText();
    Text3->clear();
    Combo3->setCurrentIndex(-1);
    Combo3->clearEditText();
    if (Command1->text() == u"新建") {
        Command1->setText(u"取消"_s);
        return;
    }
    Command1->setText(u"新建"_s);
    if (MSFlexGrid2->rowCount() > 0) {
        MSFlexGrid2->setCurrentCell(MSFlexGrid2->rowCount() - 1, 0);
        MSFlexGrid2_Click();
    }
}

EditorFields DelegationPanel::editorFields() const
{
    return {Combo4->currentText(), Combo1->currentText(), DTPicker1->value(), DTPicker2->value(),
            DTPicker3->value(),    Combo2->currentText(), Text3->text(),      Combo3->currentText()};
}

void DelegationPanel::Command3_Click()
{
    const EditorFields fields = editorFields();
    const EditorCheck check = checkEditor(fields);
    if (!check.message.isEmpty()) {
        m_context.messages.show(check.message, MessageBox::OkOnly, MessageBox::Information);
        QWidget* focus = nullptr;
        switch (check.focus) {
        case EditorField::Combo4:
            focus = Combo4;
            break;
        case EditorField::Combo1:
            focus = Combo1;
            break;
        case EditorField::DTPicker2:
            focus = DTPicker2;
            break;
        case EditorField::Combo2:
            focus = Combo2;
            break;
        case EditorField::Combo3:
            focus = Combo3;
            break;
        case EditorField::Text3:
        case EditorField::None:
            break;
        }
        if (focus)
            focus->setFocus();
        return;
    }

    const bool isNew = Command1->text() == u"取消";
    const std::optional<qint64> id = isNew ? std::nullopt : currentId();
    if (!isNew && !id) {
        m_context.messages.show(u"请先在列表中选择要修改的委托"_s, MessageBox::OkOnly, MessageBox::Information);
        return;
    }
    SavedDelegation saved;
    QString error;
    switch (saveDelegation(m_context.db, m_context.工号(), fields, id, &saved, &error)) {
    case WriteResult::Failed:
        showError(u"保存委托"_s, error);
        return;
    case WriteResult::Missing:
        m_context.messages.show(u"这条委托已经不在了，可能已被别人删除"_s, MessageBox::OkOnly, MessageBox::Information);
        return;
    case WriteResult::Written:
        break;
    }

    // A new delegation gets its row only once it has been written.
    int row = MSFlexGrid2->currentRow();
    if (isNew) {
        row = MSFlexGrid2->rowCount();
        MSFlexGrid2->setRowCount(row + 1);
    }
    writeRow(row,
             {fields.部门, fields.岗位, listDate(saved.委托日期), listDate(saved.委托开始日期),
              listDate(saved.委托结束日期), saved.委托类型, fields.受委托部门, fields.受委托岗位},
             saved.id);
    MSFlexGrid2->setCurrentCell(row, 0);
    fitColumns(row, row);
    Command1->setText(u"新建"_s);
}

void DelegationPanel::Command2_Click()
{
    const std::optional<qint64> id = currentId();
    if (!id)
        return;
    QDateTime stored;
    QString error;
    switch (endDelegation(m_context.db, *id, m_context.now(), &stored, &error)) {
    case WriteResult::Failed:
        showError(u"终止委托"_s, error);
        return;
    case WriteResult::Missing:
        m_context.messages.show(u"这条委托已经不在了，可能已被别人删除"_s, MessageBox::OkOnly, MessageBox::Information);
        return;
    case WriteResult::Written:
        setCellText(*MSFlexGrid2->item(MSFlexGrid2->currentRow(), 5), listDate(stored));
        return;
    }
}

} // namespace delegation
