#include "MainWindowUi.h"

#include "Artwork.h"
#include "PanelParts.h"
#include "Widgets.h"
#include "pending/widgets/PendingPanel.h"

#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace shell {

QLabel* MainWindowUi::Label3(int index) const
{
    return m_window->findChild<QLabel*>(indexed(u"Label3"_s, index));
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

void MainWindowUi::setupUi(QWidget* window, const std::function<void()>& buildContentArea)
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

    // The content area: the tile pages and the download panel (modules::TilePages), and the panels that open over
    // them. The panels' frames are here from the start; the contents of the download panel, the personal settings
    // and the password prompt are built when they are first shown (setupPersonalPanel and the rest).
    buildContentArea();

    pendingPanel = new pending::PendingPanel(window, contentArea);
    Picture6 = makePanel(window, u"Picture6"_s, contentArea);
    makeTitle(Picture6, 18, u"权限委托处理"_s);
    makeLabel(Picture6, u"Label3_17"_s, u"委托人工号"_s, twips(300, 750, 3000, 300), kPanelText);
    makeLabel(Picture6, u"Label3_9"_s, u"委托人姓名"_s, twips(3600, 750, 3000, 300), kPanelText);
    personalFrame = makePanel(window, u"Picture7"_s, contentArea);
    makeTitle(personalFrame, 22, u"我的个人信息设置"_s);

    passwordPromptFrame = makePanel(window, u"Picture8"_s, twips(3660 + (9735 - 5400) / 2, 1140 + 1500, 5400, 2700));
    makeTitle(passwordPromptFrame, 48, u"我的个人信息设置"_s);

    Label4 << makeCloseMark(Picture6, 2) << makeCloseMark(pendingPanel->frame(), 3) << makeCloseMark(personalFrame, 4)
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
