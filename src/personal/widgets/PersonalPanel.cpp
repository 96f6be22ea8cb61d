/*
 * The personal settings panel: password change, nickname, and one bank card per purpose.
 * buildContents creates the controls and then connects them; every action calls the personal::
 * functions with the context's database and 工号 and reports through the context's message box.
 * m_bankCardId holds the ID of the card shown for the chosen purpose: showRecordedCard sets it and
 * forgetLoadedCard clears it. saveBankCard updates that card when an ID is held and inserts a new
 * one when none is; deleteBankCard removes it, and both reconnect before writing. 信息修改初始化 fills
 * the boxes when the panel opens, forget clears everything at log-out, and each password box is
 * emptied with platform::wipe.
 */
#include "PersonalPanel.h"

#include "kit/PanelParts.h"
#include "kit/Widgets.h"
#include "personal/Messages.h"
#include "personal/Personal.h"
#include "platform/Database.h"
#include "platform/Log.h"
#include "platform/MessageBox.h"
#include "platform/widgets/WipeBox.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace Qt::StringLiterals;
using kit::kPanelText;
using kit::setTextColor;
using kit::twips;
using platform::MessageBox;

namespace personal {

PersonalPanel::PersonalPanel(QWidget* window, Context context)
    : kit::Panel(window, {.name = u"Picture7"_s,
                          .place = kit::kContentArea,
                          .titleNumber = 22,
                          .title = u"我的个人信息设置"_s,
                          .closeMarkNumber = 4})
    , m_context(std::move(context))
{
}

void PersonalPanel::buildContents()
{
    setupControls();
    // Must follow setupControls: the connections need the widgets it creates.
    connectControls();
}

void PersonalPanel::setupControls()
{
    QWidget* frame = this;
    // The helpers capture the panel as parent, so every control is a child of this panel.
    const auto box = [frame](const QString& name, const QRect& place, const QString& accessibleName) {
        auto* edit = new QLineEdit(frame);
        edit->setObjectName(name);
        edit->setGeometry(place);
        edit->setAccessibleName(accessibleName);
        return edit;
    };
    const auto caption = [frame](int index, const QString& text, const QRect& place) {
        auto* label = new QLabel(text, frame);
        label->setObjectName(u"Label3_"_s + QString::number(index));
        label->setGeometry(place);
        setTextColor(label, kPanelText);
        return label;
    };
    const auto button = [frame](const QString& name, const QString& text, const QRect& place) {
        auto* push = new QPushButton(text, frame);
        push->setObjectName(name);
        push->setGeometry(place);
        return push;
    };
    // A column of captioned boxes named name_0, name_1, …, one every 600 twips from the top, each caption the
    // buddy and the accessible name of its box.
    const auto boxColumn = [&](const QString& name, const QList<std::pair<int, QString>>& captions, int left,
                               int boxWidth) {
        QList<QLineEdit*> boxes;
        for (int i = 0; i < captions.size(); ++i) {
            // Row i sits 600 lower than the one before, and its caption 60 lower than its box:
            // 新密码确认 (i = 4) has its box at 3300 and its caption at 3360.
            const int top = 900 + i * 600;
            QLabel* label = caption(captions[i].first, captions[i].second, twips(left, top + 60, 1200, 300));
            QLineEdit* edit =
                box(name + u'_' + QString::number(i), twips(left + 1200, top, boxWidth, 375), captions[i].second);
            label->setBuddy(edit);
            boxes << edit;
        }
        return boxes;
    };
    Controls& c = m_controls;

    // The password, on the left.
    const QList<QLineEdit*> passwordColumn = boxColumn(
        u"Text8"_s,
        {{23, u"员工工号"_s}, {24, u"员工姓名"_s}, {25, u"原设置密码"_s}, {27, u"输入新密码"_s}, {28, u"新密码确认"_s}},
        300, 2700);
    c.工号Box = passwordColumn[0];
    c.姓名Box = passwordColumn[1];
    c.oldPasswordBox = passwordColumn[2];
    c.newPasswordBox = passwordColumn[3];
    c.confirmPasswordBox = passwordColumn[4];
    for (QLineEdit* readOnly : {c.工号Box, c.姓名Box}) {
        readOnly->setReadOnly(true);
        // 工号 and 姓名 are shown for reference only: read-only, with a grey base.
        QPalette grey = readOnly->palette();
        grey.setColor(QPalette::Base, QColor(212, 208, 200));
        readOnly->setPalette(grey);
    }
    for (QLineEdit* password : {c.oldPasswordBox, c.newPasswordBox, c.confirmPasswordBox}) {
        password->setEchoMode(QLineEdit::Password);
        kit::maskPassword(password);
    }
    QLabel* hint = caption(52, u"提示：密码长度>8字符，要包含字母大小写和数字"_s, twips(300, 3900, 4400, 300));
    setTextColor(hint, QColor(0, 0, 255));
    c.savePasswordButton = button(u"Command7"_s, u"保存密码"_s, twips(1500, 4350, 1500, 420));

    // The nickname, below it.
    QLabel* nicknameCaption = caption(29, u"昵称设置"_s, twips(300, 5160, 1200, 300));
    // Named Text8_5, after the five Text8 boxes of the password column.
    c.nicknameBox = box(u"Text8_5"_s, twips(1500, 5100, 2700, 375), u"昵称设置"_s);
    nicknameCaption->setBuddy(c.nicknameBox);
    c.recoverNicknameLink = new kit::ClickLabel(u"找回昵称"_s, frame);
    c.recoverNicknameLink->setObjectName(u"Label8"_s);
    c.recoverNicknameLink->setGeometry(twips(1500, 5580, 1100, 375));
    c.recoverNicknameLink->setAlignment(Qt::AlignCenter);
    setTextColor(c.recoverNicknameLink, kit::kLinkColor);
    c.saveNicknameButton = button(u"Command4"_s, u"保存昵称"_s, twips(2700, 5580, 1500, 420));
    // Stays disabled until checkNickname finds the nickname free.
    c.saveNicknameButton->setEnabled(false);
    // Hidden until a check or a save finds the nickname taken; saveNickname refuses to save while
    // it shows.
    c.nicknameTakenNote = caption(49, text::kNicknameTaken, twips(1500, 6060, 3000, 300));
    setTextColor(c.nicknameTakenNote, QColor(255, 0, 0));
    c.nicknameTakenNote->hide();

    // The bank cards, on the right.
    const QList<QLineEdit*> cardColumn = boxColumn(
        u"Text4"_s, {{30, u"发卡银行"_s}, {31, u"银行卡名"_s}, {32, u"银行卡号"_s}, {10, u"银行卡用途"_s}}, 4900, 2900);
    c.bankBox = cardColumn[0];
    c.cardNameBox = cardColumn[1];
    c.cardNumberBox = cardColumn[2];
    c.cardPurposeBox = cardColumn[3];
    c.cardPurposeBox->setReadOnly(true);
    // The ▼ button takes the right end of this box's 2900-wide place, so the box is shortened.
    c.cardPurposeBox->resize(c.cardPurposeBox->width() - 375 / 15, c.cardPurposeBox->height());
    // Left 6100 + 2900 − 375 = 8625, at row 3's top 900 + 3 × 600 = 2700, on the purpose box's
    // line.
    c.purposeListButton = button(u"Command8"_s, u"▼"_s, twips(6100 + 2900 - 375, 900 + 3 * 600, 375, 375));
    c.purposeListButton->setAccessibleName(u"选择银行卡用途"_s);
    c.cardPurposeList = new QListWidget(frame);
    c.cardPurposeList->setObjectName(u"List1"_s);
    c.cardPurposeList->setAccessibleName(u"银行卡用途"_s);
    c.cardPurposeList->addItems({u"工资"_s, u"报销"_s, kPurposeNone});
    // Drops just under the purpose box, from 2700 + 375 = 3075 down to 4075, over the save and
    // delete buttons at 3900.
    c.cardPurposeList->setGeometry(twips(6100, 900 + 3 * 600 + 375, 2900, 1000));
    c.cardPurposeList->hide();
    c.saveCardButton = button(u"Command6_0"_s, u"保存银行卡"_s, twips(6100, 3900, 1350, 420));
    c.deleteCardButton = button(u"Command6_1"_s, u"删除"_s, twips(7650, 3900, 1350, 420));
    c.saveCardButton->setEnabled(false);
    c.deleteCardButton->setEnabled(false);
    // Raised last so the open list draws above the card buttons it overlaps.
    c.cardPurposeList->raise();
}

void PersonalPanel::connectControls()
{
    const Controls& c = m_controls;
    connect(c.savePasswordButton, &QPushButton::clicked, this, &PersonalPanel::savePassword);
    connect(c.saveNicknameButton, &QPushButton::clicked, this, &PersonalPanel::saveNickname);
    connect(c.recoverNicknameLink, &kit::ClickLabel::clicked, this, &PersonalPanel::recoverNickname);
    connect(c.purposeListButton, &QPushButton::clicked, this, &PersonalPanel::togglePurposeList);
    connect(c.cardPurposeList, &QListWidget::itemClicked, this, &PersonalPanel::choosePurpose);
    // Clicking and activation (Enter or a double-click) both choose a purpose.
    connect(c.cardPurposeList, &QListWidget::itemActivated, this, &PersonalPanel::choosePurpose);
    connect(c.saveCardButton, &QPushButton::clicked, this, &PersonalPanel::saveBankCard);
    connect(c.deleteCardButton, &QPushButton::clicked, this, &PersonalPanel::deleteBankCard);
    // The filter lets eventFilter run the nickname check whenever the box loses the focus.
    c.nicknameBox->installEventFilter(this);
}

bool PersonalPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_controls.nicknameBox && event->type() == QEvent::FocusOut)
        checkNickname();
    // The base result is returned, so the box still gets its own focus-out handling.
    return QObject::eventFilter(watched, event);
}

void PersonalPanel::信息修改初始化()
{
    const Controls& c = m_controls;
    c.工号Box->setText(m_context.工号());
    c.姓名Box->setText(m_context.姓名());
    for (QLineEdit* password : {c.oldPasswordBox, c.newPasswordBox, c.confirmPasswordBox})
        platform::wipe(password);
    for (QLineEdit* box : {c.nicknameBox, c.bankBox, c.cardNameBox, c.cardNumberBox, c.cardPurposeBox})
        box->clear();
    // A new opening needs a new check before the nickname can be saved.
    c.saveNicknameButton->setEnabled(false);
}

void PersonalPanel::takeFocus()
{
    m_controls.oldPasswordBox->setFocus(Qt::OtherFocusReason);
}

void PersonalPanel::forget()
{
    if (!built())
        return;
    const Controls& c = m_controls;
    // The passwords are wiped from memory, not only from sight.
    for (QLineEdit* password : {c.oldPasswordBox, c.newPasswordBox, c.confirmPasswordBox})
        platform::wipe(password);
    // Without an ID, save inserts and delete does nothing, so no card of the previous user can be
    // written.
    m_bankCardId.reset();
    for (QLineEdit* box :
         {c.工号Box, c.姓名Box, c.nicknameBox, c.bankBox, c.cardNameBox, c.cardNumberBox, c.cardPurposeBox})
        box->clear();
    c.saveNicknameButton->setEnabled(false);
    c.nicknameTakenNote->hide();
    c.saveCardButton->setEnabled(false);
    c.deleteCardButton->setEnabled(false);
    // No row stays selected, so the next login starts with no purpose chosen.
    c.cardPurposeList->setCurrentRow(-1);
    c.cardPurposeList->hide();
}

void PersonalPanel::showDatabaseError(const QString& action, const QString& error)
{
    m_context.messages.show(platform::databaseErrorMessage(action, error), MessageBox::OkOnly, MessageBox::Information);
}

void PersonalPanel::savePassword()
{
    const Controls& c = m_controls;
    // All three boxes are passed untrimmed; the stored password comes from the context, so it
    // always reflects the last change.
    const PasswordChangeResult change =
        changePassword(m_context.db, m_context.工号(), m_context.storedPassword(), c.oldPasswordBox->text(),
                       c.newPasswordBox->text(), c.confirmPasswordBox->text(), m_context.passwordEncryptionOn());
    switch (change.result) {
    case PasswordChange::WrongOldPassword:
        m_context.messages.show(text::kWrongOldPassword);
        // Each failure puts the focus on the box that needs retyping: the old password here, the
        // new one below.
        c.oldPasswordBox->setFocus();
        return;
    case PasswordChange::SurroundingBlanks:
        m_context.messages.show(text::kSurroundingBlanks, MessageBox::OkOnly, MessageBox::Information);
        c.newPasswordBox->setFocus();
        return;
    case PasswordChange::TooWeak:
        m_context.messages.show(text::kTooWeak, MessageBox::OkOnly, MessageBox::Information);
        c.newPasswordBox->setFocus();
        return;
    case PasswordChange::Mismatch:
        m_context.messages.show(text::kMismatch, MessageBox::OkOnly, MessageBox::Information);
        c.newPasswordBox->setFocus();
        return;
    case PasswordChange::DatabaseError:
        // Prefixed with the fixed error-number text and shown under its own title.
        m_context.messages.show(text::kPasswordSaveError +
                                    platform::databaseErrorMessage(text::kSavingPassword, change.error),
                                MessageBox::OkOnly, MessageBox::Information, text::kPasswordSaveErrorTitle);
        return;
    case PasswordChange::Changed:
        break;
    }
    qCInfo(lcPersonal).noquote() << m_context.工号() << "changed his password";
    // The stored form has a block of its own: the boxes are wiped, not only emptied.
    Q_EMIT passwordChanged(change.newStoredPassword);
    for (QLineEdit* password : {c.oldPasswordBox, c.newPasswordBox, c.confirmPasswordBox})
        platform::wipe(password);
    m_context.messages.show(text::kPasswordSaved);
}

void PersonalPanel::checkNickname()
{
    const Controls& c = m_controls;
    QString error;
    const std::optional<bool> taken =
        nicknameTakenByOther(m_context.db, m_context.工号(), c.nicknameBox->text(), &error);
    if (!taken) {
        // On a failed check the save stays off and the taken note keeps its previous state.
        c.saveNicknameButton->setEnabled(false);
        showDatabaseError(text::kCheckingNickname, error);
        return;
    }
    // Save is enabled only for a free nickname; the note shows only for a taken one.
    c.saveNicknameButton->setEnabled(!*taken);
    c.nicknameTakenNote->setVisible(*taken);
}

void PersonalPanel::saveNickname()
{
    const Controls& c = m_controls;
    // A visible note means the last check found the nickname taken.
    if (c.nicknameTakenNote->isVisible())
        return;
    QString error;
    switch (personal::saveNickname(m_context.db, m_context.工号(), c.nicknameBox->text(), &error)) {
    case NicknameSave::Saved:
        qCInfo(lcPersonal).noquote() << m_context.工号() << "saved his nickname";
        // A successful save shows nothing to the user; it is only logged.
        return;
    case NicknameSave::Taken:
        // Taken since the box was checked: say so, as the check at the box does.
        c.nicknameTakenNote->show();
        c.saveNicknameButton->setEnabled(false);
        m_context.messages.show(text::kNicknameTaken);
        return;
    case NicknameSave::DatabaseError:
        showDatabaseError(text::kSavingNickname, error);
        // Whether it was saved is not known: the box shows the nickname the server holds.
        if (platform::isUnconfirmedWrite(error)) {
            QString readError;
            if (const std::optional<QString> recorded = loadNickname(m_context.db, m_context.工号(), &readError))
                c.nicknameBox->setText(*recorded);
            else
                showDatabaseError(text::kRecoveringNickname, readError);
        }
        return;
    }
}

void PersonalPanel::recoverNickname()
{
    QString error;
    const std::optional<QString> nickname = loadNickname(m_context.db, m_context.工号(), &error);
    if (!nickname) {
        showDatabaseError(text::kRecoveringNickname, error);
        return;
    }
    m_controls.nicknameBox->setText(*nickname);
    // An empty result is a success with no nickname: the box is emptied and the user told so.
    if (nickname->isEmpty())
        m_context.messages.show(text::kNoNickname);
}

void PersonalPanel::togglePurposeList()
{
    QListWidget* list = m_controls.cardPurposeList;
    // Toggles the list; when shown, it is raised over the card buttons it overlaps.
    list->setVisible(!list->isVisible());
    if (list->isVisible())
        list->raise();
}

void PersonalPanel::forgetLoadedCard()
{
    const Controls& c = m_controls;
    // The purpose box is left alone; only the card's own boxes, its ID and delete are cleared.
    c.bankBox->clear();
    c.cardNameBox->clear();
    c.cardNumberBox->clear();
    m_bankCardId.reset();
    c.deleteCardButton->setEnabled(false);
}

void PersonalPanel::choosePurpose()
{
    const Controls& c = m_controls;
    // Cleared first, so the boxes and ID never belong to a different purpose from the one shown.
    forgetLoadedCard();
    const QListWidgetItem* item = c.cardPurposeList->currentItem();
    // A current item can be unselected, for example after setCurrentRow(−1) in forget; nothing is
    // chosen then.
    if (!item || !item->isSelected())
        return;
    c.cardPurposeBox->setText(item->text());
    // Save works for any chosen purpose: it inserts when no card is found and updates when one is.
    c.saveCardButton->setEnabled(true);

    showRecordedCard(item->text());
    // The focus moves to the purpose box only if the list held it, since hiding a focused list
    // would otherwise leave it nowhere.
    if (kit::containsFocus(c.cardPurposeList))
        c.cardPurposeBox->setFocus(Qt::OtherFocusReason);
    c.cardPurposeList->hide();
}

void PersonalPanel::showRecordedCard(const QString& purpose)
{
    const Controls& c = m_controls;
    // Cleared again so that a failed read leaves empty boxes and no ID rather than an earlier
    // card.
    forgetLoadedCard();
    QString error;
    const auto card = loadBankCard(m_context.db, m_context.工号(), purpose, &error);
    // Three outcomes: the read failed, the purpose has a card (shown and remembered), or it has
    // none (boxes stay empty, so save will insert).
    if (!card) {
        showDatabaseError(text::kReadingBankCard, error);
    } else if (*card) {
        const BankCard& loaded = **card;
        c.bankBox->setText(loaded.银行);
        c.cardNameBox->setText(loaded.卡名);
        c.cardNumberBox->setText(loaded.卡号);
        m_bankCardId = loaded.id;
        // Delete is enabled only while a card is loaded.
        c.deleteCardButton->setEnabled(true);
    }
}

void PersonalPanel::showCardWriteError(const QString& action, const QString& error)
{
    showDatabaseError(action, error);
    // Whether the change was made is not known: the boxes show what the server holds, for the user to see before he
    // decides to do it again.
    if (platform::isUnconfirmedWrite(error))
        showRecordedCard(m_controls.cardPurposeBox->text());
}

bool PersonalPanel::reconnectForWrite()
{
    QString error;
    // Every card write opens a fresh connection first; if that fails, nothing is written.
    if (reconnect(m_context.db, m_context.connectionString(), m_context.programDir, &error))
        return true;
    // The connection's own message says in Chinese what failed.
    m_context.messages.show(error, MessageBox::OkOnly, MessageBox::Information);
    return false;
}

void PersonalPanel::deleteBankCard()
{
    // Nothing loaded, nothing to delete.
    if (!m_bankCardId)
        return;
    // Reconnection comes after the ID check, so an empty delete opens no connection.
    if (!reconnectForWrite())
        return;
    QString error;
    switch (personal::deleteBankCard(m_context.db, m_context.工号(), *m_bankCardId, &error)) {
    case CardWrite::Failed:
        showCardWriteError(text::kDeletingBankCard, error);
        return;
    case CardWrite::Missing:
        // The card is gone either way, so the code falls through to forget it like a successful
        // delete.
        m_context.messages.show(text::kCardGone, MessageBox::OkOnly, MessageBox::Information);
        break;
    case CardWrite::Written:
        qCInfo(lcPersonal).noquote() << m_context.工号() << "deleted bank card" << *m_bankCardId;
        break;
    }
    // Reached only for Written and Missing; a failure returned above with the boxes kept or
    // reread.
    forgetLoadedCard();
}

void PersonalPanel::saveBankCard()
{
    const Controls& c = m_controls;
    // Only the number and the purpose are required; an empty bank or card name is stored as NULL.
    if (c.cardNumberBox->text().isEmpty()) {
        m_context.messages.show(text::kCardNumberRequired);
        return;
    }
    if (c.cardPurposeBox->text().isEmpty()) {
        m_context.messages.show(text::kPurposeRequired);
        return;
    }
    if (!reconnectForWrite())
        return;
    platform::Database& db = m_context.db;
    const QString 工号 = m_context.工号();
    QString error;
    // A loaded card is updated in place, its purpose unchanged; with none loaded, a new card is
    // inserted.
    if (m_bankCardId) {
        switch (updateBankCard(db, 工号, *m_bankCardId, c.bankBox->text(), c.cardNameBox->text(),
                               c.cardNumberBox->text(), &error)) {
        case CardWrite::Failed:
            showCardWriteError(text::kSavingBankCard, error);
            return;
        case CardWrite::Missing:
            // Nothing was written: the boxes stay as typed, and the card is no longer remembered, so that the next
            // save records it anew.
            m_bankCardId.reset();
            c.deleteCardButton->setEnabled(false);
            m_context.messages.show(text::kCardGone, MessageBox::OkOnly, MessageBox::Information);
            return;
        case CardWrite::Written:
            // After an update the boxes already show what was written, so nothing is reloaded.
            qCInfo(lcPersonal).noquote() << 工号 << "changed bank card" << *m_bankCardId;
            return;
        }
        return;
    }
    // The purpose comes from the read-only purpose box, so it is a list entry; 不区分用途 is stored as
    // NULL.
    if (!insertBankCard(db, 工号, c.bankBox->text(), c.cardNameBox->text(), c.cardNumberBox->text(),
                        c.cardPurposeBox->text(), &error)) {
        showCardWriteError(text::kSavingBankCard, error);
        return;
    }
    // choosePurpose then rereads the list's current item and loads the card for that purpose; with
    // several cards for a purpose, the loaded one is whichever the lookup returns first.
    qCInfo(lcPersonal).noquote() << 工号 << "added a bank card for" << platform::quotedForLog(c.cardPurposeBox->text());
    // The boxes show the card as recorded, and it is the loaded one from now on.
    choosePurpose();
}

} // namespace personal
