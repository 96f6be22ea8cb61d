/*
 * Builds the window's own controls as children of the given window, in an order that fixes both
 * stacking and keyboard order: shapes first so they lie behind, then captions, the weak-password
 * notice, the menu bar, the login boxes and buttons, and the user's value labels. Whatever the
 * buildContentArea callback adds comes next, so it stacks above all of these. The tab chain is set
 * last. Each control gets its object name, and the pointers stored in MainWindowUi are how other
 * code reaches these controls.
 */
#include "MainWindowUi.h"

#include "kit/PanelParts.h"
#include "kit/Widgets.h"

#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using kit::ClickLabel;
using kit::indexed;
using kit::kCaptionColor;
using kit::kTeal;
using kit::kValueColor;
using kit::makeClickLabel;
using kit::makeLabel;
using kit::maskPassword;
using kit::ShapeWidget;
using kit::twips;

namespace shell {

void MainWindowUi::setupUi(QWidget* window, const std::function<void()>& buildContentArea)
{
    // Captions of the left column and the top. Shapes first, so that they lie behind the controls.
    menuHighlight = new ShapeWidget(QColor(255, 255, 255, 56), QColor(255, 255, 255, 90), 12, window);
    menuHighlight->setObjectName(u"Shape1"_s);
    // Centred over the first menu entry: that entry starts at 4305 and is 1020 wide, the highlight
    // is 1200 wide, so its left is 4305 + (1020 - 1200) / 2 = 4215, overhanging the entry by 90 on
    // each side.
    menuHighlight->setGeometry(twips(4305 + (1020 - 1200) / 2, 765, 1200, 345));

    makeLabel(window, u"Label3_39"_s, u"门户"_s, twips(2190, 240, 540, 240), QColor(255, 255, 255, 200));
    QLabel* numberCaption =
        makeLabel(window, u"Label3_0"_s, u"编号或昵称"_s, twips(270, 1050, 1020, 255), kCaptionColor);
    QLabel* passwordCaption =
        makeLabel(window, u"Label3_1"_s, u"登录密码"_s, twips(270, 1530, 1020, 255), kCaptionColor);
    makeLabel(window, u"Label3_5"_s, u"您好"_s, twips(630, 4395, 630, 255), kCaptionColor);
    makeLabel(window, u"Label3_2"_s, u"登录时间"_s, twips(630, 5280, 840, 255), kCaptionColor);
    makeLabel(window, u"Label3_3"_s, u"所在部门"_s, twips(630, 5835, 840, 255), kCaptionColor);
    makeLabel(window, u"Label3_4"_s, u"岗位名称"_s, twips(630, 6465, 840, 255), kCaptionColor);
    organisationLabel = makeLabel(window, u"Label3_6"_s, u"编号或昵称"_s, twips(1380, 7650, 2055, 255), kCaptionColor);
    organisationLabel->setMinimumWidth(60);

    // The notice spans the top of the window. Its red comes from the palette's Window role, which
    // only autoFillBackground paints. It starts hidden.
    weakPasswordNotice =
        makeLabel(window, u"Label9"_s, u"您的登录密码强度弱，请尽快修改！"_s, twips(3450, 0, 6000, 375), kCaptionColor);
    weakPasswordNotice->setAlignment(Qt::AlignCenter);
    weakPasswordNotice->setAutoFillBackground(true);
    QPalette warning = weakPasswordNotice->palette();
    warning.setColor(QPalette::Window, QColor(200, 40, 40));
    weakPasswordNotice->setPalette(warning);
    weakPasswordNotice->hide();

    // The menu bar.
    const QStringList menu{u"模块选择"_s, u"我的事务"_s, u"权限委托"_s, u"修改信息"_s, u"关闭系统"_s, u"隐藏"_s};
    // One left edge per caption of menu, in MenuEntry order. The loop counts menu.size(), so both
    // lists must keep the same six items.
    const int menuLefts[] = {4305, 5505, 6795, 8055, 9345, 12390};
    for (int i = 0; i < menu.size(); ++i) {
        ClickLabel* entry =
            makeClickLabel(window, indexed(u"Label1"_s, i), menu.at(i), twips(menuLefts[i], 810, 1020, 255), Qt::white);
        // Only 关闭系统 and 隐藏 (indexes 4 and 5) can be clicked from the start; the other entries
        // start disabled.
        entry->setEnabled(i >= 4);
        // Appended in index order, so menuEntry(entry) finds each caption at int(entry).
        menuEntries << entry;
    }

    // Login fields and buttons.
    const auto loginBox = [window](int index, int top, const QString& accessibleName) {
        auto* box = new QLineEdit(window);
        box->setObjectName(indexed(u"Text2"_s, index));
        box->setGeometry(twips(1290, top, 2085, 375));
        box->setAccessibleName(accessibleName);
        return box;
    };
    numberBox = loginBox(0, 990, u"编号或昵称"_s);
    passwordBox = loginBox(1, 1470, u"登录密码"_s);
    passwordBox->setEchoMode(QLineEdit::Password);
    maskPassword(passwordBox);
    numberCaption->setBuddy(numberBox);
    passwordCaption->setBuddy(passwordBox);

    // Each button with its frame drawn around it; the frame first, so that it lies behind.
    const auto loginColumnButton = [window](int index, int left, const QString& caption, ShapeWidget** frame) {
        // Both buttons share top and size. The frame takes the same place grown by two pixels on
        // each side, so its border shows around the button's edge.
        const QRect place = twips(left, 2280, 1095, 345);
        *frame = new ShapeWidget(QColor(), QColor(255, 255, 255, 160), 3, window);
        (*frame)->setObjectName(indexed(u"Shape2"_s, index));
        (*frame)->setGeometry(place.adjusted(-2, -2, 2, 2));
        ClickLabel* button = makeClickLabel(window, indexed(u"Label4"_s, index), caption, place, Qt::white);
        // The teal face comes from the Window role, which only autoFillBackground paints.
        button->setAutoFillBackground(true);
        QPalette palette = button->palette();
        palette.setColor(QPalette::Window, kTeal);
        button->setPalette(palette);
        return button;
    };
    loginButton = loginColumnButton(0, 630, u"登录"_s, &loginButtonFrame);
    exitButton = loginColumnButton(1, 2040, u"退出"_s, &exitButtonFrame);

    // The post chooser.
    // The user's details.
    const int valueLefts[] = {1470, 1470, 1470, 1260};
    // Every value label ends at 3435: its width is 3435 minus its left, so the name at 1260 gets
    // 2175.
    const int valueTops[] = {5280, 5835, 6465, 4395};
    // This order gives the object names Label5_0 to Label5_3 and matches loginDetails().
    QLabel** values[] = {&loginTimeValue, &departmentValue, &postValue, &nameValue};
    for (int i = 0; i < 4; ++i) {
        *values[i] = makeLabel(window, indexed(u"Label5"_s, i), QString(),
                               twips(valueLefts[i], valueTops[i], 3435 - valueLefts[i], 255), kValueColor);
    }

    // The content area: the tile pages and the download panel (modules::TilePages), and the panels that open over
    // them, each a kit::Panel that builds its controls when it is first shown.
    buildContentArea();

    // Keyboard order: the login first, then the chooser, then the menu bar.
    QWidget::setTabOrder(numberBox, passwordBox);
    QWidget::setTabOrder(passwordBox, loginButton);
    QWidget::setTabOrder(loginButton, exitButton);
    // The chain goes on from the exit button through each menu entry, left to right, so Tab leaves
    // the login column for the menu bar.
    QWidget* previous = exitButton;
    for (ClickLabel* entry : std::as_const(menuEntries)) {
        QWidget::setTabOrder(previous, entry);
        previous = entry;
    }
}

} // namespace shell
