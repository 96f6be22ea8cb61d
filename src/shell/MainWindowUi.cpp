#include "MainWindowUi.h"

#include "Artwork.h"
#include "Widgets.h"
#include "modules/widgets/ModuleTile.h"
#include "pending/PendingWork.h"

#include <QFrame>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace shell {

namespace {

const QColor kCaptionColor(255, 255, 255);
const QColor kValueColor(255, 232, 168);
const QColor kTeal(0, 128, 128);
const QColor kPanelText(30, 60, 84);
const QColor kPanelBackground(245, 248, 250);
const QColor kChooserBackground(59, 129, 159);

QString indexed(const QString& name, int index)
{
    return name + u'_' + QString::number(index);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& place, const QColor& color)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    setTextColor(label, color);
    return label;
}

ClickLabel* makeClickLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                           const QColor& color)
{
    auto* label = new ClickLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignCenter);
    setTextColor(label, color);
    return label;
}

QFrame* makePanel(QWidget* parent, const QString& name, const QRect& place)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setGeometry(place);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, kPanelBackground);
    palette.setColor(QPalette::WindowText, kPanelText);
    panel->setPalette(palette);
    panel->hide();
    return panel;
}

QLabel* makeTitle(QWidget* panel, int index, const QString& caption)
{
    QLabel* title = makeLabel(panel, indexed(u"Label3"_s, index), caption, twips(300, 180, 5000, 375), kPanelText);
    QFont font = title->font();
    font.setPointSizeF(11);
    font.setBold(true);
    title->setFont(font);
    return title;
}

ClickLabel* makeCloseMark(QWidget* panel, int index)
{
    const QRect place = twips(panel->width() * 15 - 480, 120, 330, 330);
    ClickLabel* mark = makeClickLabel(panel, indexed(u"Label4"_s, index), u"X"_s, place, kPanelText);
    mark->setAccessibleName(u"关闭"_s);
    return mark;
}

} // namespace

QLabel* MainWindowUi::Label3(int index) const
{
    return m_window->findChild<QLabel*>(indexed(u"Label3"_s, index));
}

void MainWindowUi::addPages(int count)
{
    const QRect contentArea = twips(3660, 1140, 9735, 6885);
    while (Picture2.size() < count) {
        const int i = int(Picture2.size());
        auto* page = new QWidget(m_window);
        page->setObjectName(indexed(u"Picture2"_s, i));
        page->setGeometry(contentArea);
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, kPanelBackground);
        page->setPalette(palette);
        page->setMouseTracking(true);
        page->hide();
        Picture2 << page;
        if (i > 0) {
            // The previous page's ">" and this page's "<".
            addPageMark(Picture2[i - 1], 2 * i - 2, true);
            addPageMark(page, 2 * i - 1, false);
        }
    }
}

void MainWindowUi::addPageMark(QWidget* page, int index, bool next)
{
    const QRect markPlace = next ? twips(9735 - 480, 6885 - 480, 300, 300) : twips(150, 6885 - 480, 300, 300);
    const QRect arrowPlace = next ? twips(9735 - 780, 6885 - 480, 300, 300) : twips(450, 6885 - 480, 300, 300);
    ClickLabel* arrow =
        makeClickLabel(page, indexed(u"Label2"_s, index), next ? u">"_s : u"<"_s, arrowPlace, kPanelText);
    arrow->setAccessibleName(next ? u"下一页"_s : u"上一页"_s);
    auto* mark = new QLabel(page);
    mark->setObjectName(indexed(u"Image1"_s, index));
    mark->setGeometry(markPlace);
    mark->setPixmap(artwork::pageMark(next, m_window->devicePixelRatioF()));
    if (next) {
        arrow->hide();
        mark->hide();
    }
    while (Label2.size() <= index) {
        Label2 << nullptr;
        Image1 << nullptr;
    }
    Label2[index] = arrow;
    Image1[index] = mark;
}

bool MainWindowUi::setupDownloadPanel()
{
    if (Text1)
        return false;
    const int innerWidth = Picture4->width() * 15 - 2 * 240;
    makeLabel(Picture4, u"Label3_7"_s, u"升级说明"_s, twips(240, 150, innerWidth, 300), kPanelText);
    makeLabel(Picture4, u"Label3_8"_s, u"正在下载新的模块……"_s, twips(240, 3600, innerWidth - 1020, 255), kPanelText);
    ProgressBar1 = new QProgressBar(Picture4);
    ProgressBar1->setObjectName(u"ProgressBar1"_s);
    ProgressBar1->setGeometry(twips(240, 3900, innerWidth, 300));
    ProgressBar1->setTextVisible(false);
    // Shown while a download runs.
    cancelDownload = new QPushButton(u"取消"_s, Picture4);
    cancelDownload->setObjectName(u"cancelDownload"_s);
    cancelDownload->setGeometry(twips(240 + innerWidth - 960, 3540, 960, 330));
    cancelDownload->setShortcut(QKeySequence(Qt::Key_Escape));
    cancelDownload->setAccessibleName(u"取消下载"_s);
    cancelDownload->hide();
    // Made after the caption and the bar, so that it lies in front of them: enlarged while the panel is only looked
    // at, it covers them.
    Text1 = new QPlainTextEdit(Picture4);
    Text1->setObjectName(u"Text1"_s);
    Text1->setReadOnly(true);
    Text1->setAccessibleName(u"升级说明"_s);
    Text1->setGeometry(twips(240, 500, innerWidth, 2985));
    return true;
}

void MainWindowUi::setupPendingPanel()
{
    // Sixteen rows in two columns of eight; each counter sits beside its caption.
    for (int i = 0; i < 16; ++i)
        Label6 << nullptr;
    for (int row = 0; row < int(pending::kPendingRows.size()); ++row) {
        const pending::PendingRow& pendingRow = pending::kPendingRows[size_t(row)];
        const int left = row < 8 ? 600 : 5100;
        const int top = 900 + (row % 8) * 540;
        makeLabel(Picture5, indexed(u"Label3"_s, pendingRow.captionIndex), QString::fromUtf16(pendingRow.caption),
                  twips(left, top, 2700, 375), kPanelText);
        QLabel* counter = makeLabel(Picture5, indexed(u"Label6"_s, pendingRow.counterIndex), pending::counterText(0),
                                    twips(left + 2800, top, 1200, 375), QColor(20, 90, 160));
        counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Label6[pendingRow.counterIndex] = counter;
    }
}

bool MainWindowUi::setupPostChooser()
{
    if (MSFlexGrid1)
        return false;
    // Built on first use: an item view costs more to build than the rest of the login panel, and the window waiting
    // for a login does not show it.
    MSFlexGrid1 = new QTableWidget(Picture3); // its column once the headers are set (below)
    MSFlexGrid1->setObjectName(u"MSFlexGrid1"_s);
    MSFlexGrid1->setGeometry(Picture3->rect());
    MSFlexGrid1->setAccessibleName(u"岗位"_s);
    // Hidden headers highlight nothing; a highlighting header measures its texts in bold, which would load the CJK
    // font's bold face only to size a header nobody sees.
    for (QHeaderView* header : {MSFlexGrid1->horizontalHeader(), MSFlexGrid1->verticalHeader()}) {
        header->setHighlightSections(false);
        header->hide();
    }
    MSFlexGrid1->setColumnCount(1);
    MSFlexGrid1->setShowGrid(false);
    MSFlexGrid1->setTabKeyNavigation(false);
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    MSFlexGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    MSFlexGrid1->setColumnWidth(0, Picture3->width() - 300 / 15);
    QPalette chooser = MSFlexGrid1->palette();
    chooser.setColor(QPalette::Base, kChooserBackground);
    chooser.setColor(QPalette::Text, Qt::white);
    chooser.setColor(QPalette::Highlight, QColor(24, 70, 104));
    chooser.setColor(QPalette::HighlightedText, Qt::white);
    MSFlexGrid1->setPalette(chooser);
    // In the keyboard order it follows the login buttons.
    QWidget::setTabOrder(Label4[1], MSFlexGrid1);
    return true;
}

void MainWindowUi::setupUi(QWidget* window)
{
    m_window = window;
    const QRect contentArea = twips(3660, 1140, 9735, 6885);

    // Captions of the left column and the top. Shapes first, so that they lie behind the controls.
    Shape1 = new ShapeWidget(QColor(255, 255, 255, 56), QColor(255, 255, 255, 90), 12, window);
    Shape1->setObjectName(u"Shape1"_s);
    Shape1->setGeometry(twips(4305 + (1020 - 1200) / 2, 765, 1200, 345));

    makeLabel(window, u"Label3_39"_s, u"门户"_s, twips(2190, 240, 540, 240), QColor(255, 255, 255, 200));
    makeLabel(window, u"Label3_0"_s, u"编号或昵称"_s, twips(270, 1050, 1020, 255), kCaptionColor);
    makeLabel(window, u"Label3_1"_s, u"登录密码"_s, twips(270, 1530, 1020, 255), kCaptionColor);
    makeLabel(window, u"Label3_5"_s, u"您好"_s, twips(630, 4395, 630, 255), kCaptionColor);
    makeLabel(window, u"Label3_2"_s, u"登录时间"_s, twips(630, 5280, 840, 255), kCaptionColor);
    makeLabel(window, u"Label3_3"_s, u"所在部门"_s, twips(630, 5835, 840, 255), kCaptionColor);
    makeLabel(window, u"Label3_4"_s, u"岗位名称"_s, twips(630, 6465, 840, 255), kCaptionColor);
    QLabel* organisation =
        makeLabel(window, u"Label3_6"_s, u"编号或昵称"_s, twips(1380, 7650, 2055, 255), kCaptionColor);
    organisation->setMinimumWidth(60);

    Label9 =
        makeLabel(window, u"Label9"_s, u"您的登录密码强度弱，请尽快修改！"_s, twips(3450, 0, 6000, 375), kCaptionColor);
    Label9->setAlignment(Qt::AlignCenter);
    Label9->setAutoFillBackground(true);
    QPalette warning = Label9->palette();
    warning.setColor(QPalette::Window, QColor(200, 40, 40));
    Label9->setPalette(warning);
    Label9->hide();

    // The menu bar.
    const QStringList menu{u"模块选择"_s, u"我的事务"_s, u"权限委托"_s, u"修改信息"_s, u"关闭系统"_s, u"隐藏"_s};
    const int menuLefts[] = {4305, 5505, 6795, 8055, 9345, 12390};
    for (int i = 0; i < menu.size(); ++i) {
        ClickLabel* entry =
            makeClickLabel(window, indexed(u"Label1"_s, i), menu.at(i), twips(menuLefts[i], 810, 1020, 255), Qt::white);
        entry->setEnabled(i >= 4);
        Label1 << entry;
    }

    // Login fields and buttons.
    for (int i = 0; i < 2; ++i) {
        auto* box = new QLineEdit(window);
        box->setObjectName(indexed(u"Text2"_s, i));
        box->setGeometry(twips(1290, i == 0 ? 990 : 1470, 2085, 375));
        box->setAccessibleName(i == 0 ? u"编号或昵称"_s : u"登录密码"_s);
        Text2 << box;
    }
    Text2[1]->setEchoMode(QLineEdit::Password);
    maskPassword(Text2[1]);
    Label3(0)->setBuddy(Text2[0]);
    Label3(1)->setBuddy(Text2[1]);

    const QStringList buttons{u"登录"_s, u"退出"_s};
    for (int i = 0; i < 2; ++i) {
        const QRect place = twips(i == 0 ? 630 : 2040, 2280, 1095, 345);
        auto* frame = new ShapeWidget(QColor(), QColor(255, 255, 255, 160), 3, window);
        frame->setObjectName(indexed(u"Shape2"_s, i));
        frame->setGeometry(place.adjusted(-2, -2, 2, 2));
        Shape2 << frame;
        ClickLabel* button = makeClickLabel(window, indexed(u"Label4"_s, i), buttons.at(i), place, Qt::white);
        button->setAutoFillBackground(true);
        QPalette palette = button->palette();
        palette.setColor(QPalette::Window, kTeal);
        button->setPalette(palette);
        Label4 << button;
    }

    // The post chooser.
    Picture3 = new QFrame(window);
    Picture3->setObjectName(u"Picture3"_s);
    Picture3->setGeometry(twips(270, 2730, 3165, 2235));
    Picture3->hide();
    // Its grid is built at the first login that needs it (setupPostChooser).

    // The user's details.
    const int valueLefts[] = {1470, 1470, 1470, 1260};
    const int valueTops[] = {5280, 5835, 6465, 4395};
    for (int i = 0; i < 4; ++i) {
        QLabel* value = makeLabel(window, indexed(u"Label5"_s, i), QString(),
                                  twips(valueLefts[i], valueTops[i], 3435 - valueLefts[i], 255), kValueColor);
        Label5 << value;
    }

    // The content area: two tile pages (more when the catalogue needs them) and the panels that open over them.
    addPages(2);
    for (int i = 0; i < 2; ++i) {
        auto* tile = new modules::ModuleTile(
            i, QString(), i == 0 ? modules::TileState::Normal : modules::TileState::NeedsUpdate, Picture2[0]);
        tile->hide();
        Picture1 << tile;
    }
    noModulesNote = makeLabel(Picture2[0], u"noModulesNote"_s, u"当前岗位没有可以使用的模块"_s,
                              QRect(QPoint(0, 0), Picture2[0]->size()), kPanelText);
    noModulesNote->setAlignment(Qt::AlignCenter);
    noModulesNote->hide();

    // The panels' frames are here from the start; the contents of the download panel, the personal settings and
    // the password prompt are built when they are first shown (setupDownloadPanel, personal::PersonalPanel and
    // personal::PasswordPrompt).
    // Its place follows the tile that opens it (modules::downloadPanelPlace).
    Picture4 = makePanel(window, u"Picture4"_s, twips(3660 + 9735 - 3900 - 120, 1140 + 240, 3900, 4500));

    Picture5 = makePanel(window, u"Picture5"_s, contentArea);
    makeTitle(Picture5, 20, u"待处理事务"_s);
    setupPendingPanel();
    const QStringList links{u"去行政办公模块处理"_s, u"去人力资源模块处理"_s};
    for (int i = 0; i < 2; ++i) {
        ClickLabel* link = makeClickLabel(Picture5, indexed(u"Label7"_s, i), links.at(i),
                                          twips(600 + i * 3600, 6885 - 900, 3000, 375), QColor(20, 90, 160));
        link->setEnabled(false);
        Label7 << link;
    }
    Picture6 = makePanel(window, u"Picture6"_s, contentArea);
    makeTitle(Picture6, 18, u"权限委托处理"_s);
    makeLabel(Picture6, u"Label3_17"_s, u"委托人工号"_s, twips(300, 750, 3000, 300), kPanelText);
    makeLabel(Picture6, u"Label3_9"_s, u"委托人姓名"_s, twips(3600, 750, 3000, 300), kPanelText);
    personalFrame = makePanel(window, u"Picture7"_s, contentArea);
    makeTitle(personalFrame, 22, u"我的个人信息设置"_s);

    passwordPromptFrame = makePanel(window, u"Picture8"_s, twips(3660 + (9735 - 5400) / 2, 1140 + 1500, 5400, 2700));
    makeTitle(passwordPromptFrame, 48, u"我的个人信息设置"_s);

    Label4 << makeCloseMark(Picture6, 2) << makeCloseMark(Picture5, 3) << makeCloseMark(personalFrame, 4)
           << makeCloseMark(passwordPromptFrame, 5);

    // Keyboard order: the login first, then the chooser, then the menu bar.
    QWidget::setTabOrder(Text2[0], Text2[1]);
    QWidget::setTabOrder(Text2[1], Label4[0]);
    QWidget::setTabOrder(Label4[0], Label4[1]);
    QWidget* previous = Label4[1];
    for (ClickLabel* entry : std::as_const(Label1)) {
        QWidget::setTabOrder(previous, entry);
        previous = entry;
    }
}

} // namespace shell
