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

PasswordPrompt::PasswordPrompt(QWidget* frame, Context context)
    : m_frame(frame)
    , m_context(std::move(context))
{
    setupControls();
    connect(m_controls.confirmButton, &QPushButton::clicked, this, &PasswordPrompt::confirm);
    connect(m_controls.cancelButton, &QPushButton::clicked, this, &PasswordPrompt::cancel);
    connect(m_controls.passwordBox, &QLineEdit::returnPressed, this, &PasswordPrompt::confirm);
}

void PasswordPrompt::setupControls()
{
    auto* caption = new QLabel(u"密码"_s, m_frame);
    caption->setObjectName(u"Label3_50"_s);
    caption->setGeometry(kit::twips(600, 1020, 700, 300));
    setTextColor(caption, kPanelText);
    QLineEdit* box = new QLineEdit(m_frame);
    box->setObjectName(u"Text5"_s);
    box->setGeometry(kit::twips(1300, 960, 3300, 375));
    box->setEchoMode(QLineEdit::Password);
    kit::maskPassword(box);
    box->setAccessibleName(u"密码"_s);
    caption->setBuddy(box);
    m_controls.passwordBox = box;
    const QStringList captions{u"确定"_s, u"取消"_s};
    QPushButton* buttons[2] = {};
    for (int i = 0; i < 2; ++i) {
        buttons[i] = new QPushButton(captions.at(i), m_frame);
        buttons[i]->setObjectName(u"Command9_"_s + QString::number(i));
        buttons[i]->setGeometry(kit::twips(i == 0 ? 1300 : 3000, 1800, 1500, 420));
    }
    m_controls.confirmButton = buttons[0];
    m_controls.cancelButton = buttons[1];
}

void PasswordPrompt::open()
{
    platform::wipe(m_controls.passwordBox);
    m_frame->show();
    m_frame->raise();
    m_controls.passwordBox->setFocus();
}

void PasswordPrompt::confirm()
{
    if (!m_context.checkPassword(m_controls.passwordBox->text()))
        return;
    // Checked, the password has done its work here.
    platform::wipe(m_controls.passwordBox);
    m_frame->hide();
    Q_EMIT accepted();
}

void PasswordPrompt::cancel()
{
    Q_EMIT cancelled();
}

void PasswordPrompt::forget()
{
    platform::wipe(m_controls.passwordBox);
}

} // namespace personal
