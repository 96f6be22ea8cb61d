/*
 * The prompt that asks the logged-in user for the password again before the personal panel opens.
 * The box and the two buttons are created by buildContents on the first open(), and open() wipes
 * the box before showing it. confirm hands the untrimmed text to the context's checkPassword,
 * which reports a wrong password itself; only a right one wipes the box, hides the prompt and
 * emits accepted. cancel only emits cancelled, and forget wipes the box at log-out if it was ever
 * built.
 */
#include "PasswordPrompt.h"

#include "kit/PanelParts.h"
#include "kit/Widgets.h"
#include "platform/widgets/WipeBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using kit::kPanelText;
using kit::setTextColor;

namespace personal {

PasswordPrompt::PasswordPrompt(QWidget* window, Context context)
    : kit::Panel(window, {.name = u"Picture8"_s,
                          .place = kit::twips(3660 + (9735 - 5400) / 2, 1140 + 1500, 5400, 2700),
                          .titleNumber = 48,
                          .title = u"我的个人信息设置"_s,
                          .closeMarkNumber = 5})
    , m_context(std::move(context))
{
}

void PasswordPrompt::buildContents()
{
    auto* caption = new QLabel(u"密码"_s, this);
    caption->setObjectName(u"Label3_50"_s);
    caption->setGeometry(kit::twips(600, 1020, 700, 300));
    setTextColor(caption, kPanelText);
    QLineEdit* box = new QLineEdit(this);
    box->setObjectName(u"Text5"_s);
    box->setGeometry(kit::twips(1300, 960, 3300, 375));
    box->setEchoMode(QLineEdit::Password);
    kit::maskPassword(box);
    box->setAccessibleName(u"密码"_s);
    // The caption is the box's buddy, so focusing through the caption lands in the box.
    caption->setBuddy(box);
    m_controls.passwordBox = box;
    const QStringList captions{u"确定"_s, u"取消"_s};
    QPushButton* buttons[2] = {};
    for (int i = 0; i < 2; ++i) {
        buttons[i] = new QPushButton(captions.at(i), this);
        buttons[i]->setObjectName(u"Command9_"_s + QString::number(i));
        buttons[i]->setGeometry(kit::twips(i == 0 ? 1300 : 3000, 1800, 1500, 420));
    }
    m_controls.confirmButton = buttons[0];
    m_controls.cancelButton = buttons[1];
    connect(m_controls.confirmButton, &QPushButton::clicked, this, &PasswordPrompt::confirm);
    connect(m_controls.cancelButton, &QPushButton::clicked, this, &PasswordPrompt::cancel);
    // Enter in the box does the same as 确定.
    connect(m_controls.passwordBox, &QLineEdit::returnPressed, this, &PasswordPrompt::confirm);
}

void PasswordPrompt::open()
{
    build();
    // Wiped before showing, so a password typed at an earlier opening is never shown again.
    platform::wipe(m_controls.passwordBox);
    show();
    raise();
    m_controls.passwordBox->setFocus();
}

void PasswordPrompt::confirm()
{
    // On a wrong password the prompt stays open with the text still in the box; checkPassword has
    // already said why.
    if (!m_context.checkPassword(m_controls.passwordBox->text()))
        return;
    // Checked, the password has done its work here.
    platform::wipe(m_controls.passwordBox);
    hide();
    Q_EMIT accepted();
}

void PasswordPrompt::cancel()
{
    // Neither hides the prompt nor wipes the box; the window handles closing it.
    Q_EMIT cancelled();
}

void PasswordPrompt::forget()
{
    // Before the first open() there is no box to wipe; passwordBox is still null.
    if (!built())
        return;
    platform::wipe(m_controls.passwordBox);
}

} // namespace personal
