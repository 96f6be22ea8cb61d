#pragma once

#include "kit/Panel.h"

#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace platform {
class Database;
class MessageBox;
} // namespace platform

namespace kit {
class ClickLabel;
}

namespace personal {

// The personal panel: the password change, the nickname and the bank cards of the logged-in user. Its controls are
// built the first time the password prompt lets the user in; most sessions never open it. Its maker owns it and must
// let it go before what the context names.
class PersonalPanel : public kit::Panel {
    Q_OBJECT

public:
    struct Context {
        platform::Database& db;
        platform::MessageBox& messages;
        QString programDir;
        // What the connection is opened again from before a change is written.
        std::function<QString()> connectionString;
        // The logged-in user's.
        std::function<QString()> 工号;
        std::function<QString()> 姓名;
        std::function<bool()> passwordEncryptionOn;
        // The password as the login statement compared it; the password change checks the old one against it.
        std::function<QString()> storedPassword;
    };

    // The controls, for the window's tests; each keeps its control name as its objectName.
    struct Controls {
        QLineEdit* 工号Box = nullptr;                   // Text8_0, read-only
        QLineEdit* 姓名Box = nullptr;                   // Text8_1, read-only
        QLineEdit* oldPasswordBox = nullptr;            // Text8_2
        QLineEdit* newPasswordBox = nullptr;            // Text8_3
        QLineEdit* confirmPasswordBox = nullptr;        // Text8_4
        QPushButton* savePasswordButton = nullptr;      // Command7 保存密码
        QLineEdit* nicknameBox = nullptr;               // Text8_5
        kit::ClickLabel* recoverNicknameLink = nullptr; // Label8 找回昵称
        QPushButton* saveNicknameButton = nullptr;      // Command4 保存昵称
        QLabel* nicknameTakenNote = nullptr;            // Label3_49
        QLineEdit* bankBox = nullptr;                   // Text4_0
        QLineEdit* cardNameBox = nullptr;               // Text4_1
        QLineEdit* cardNumberBox = nullptr;             // Text4_2
        QLineEdit* cardPurposeBox = nullptr;            // Text4_3, read-only
        QPushButton* purposeListButton = nullptr;       // Command8 ▼
        QListWidget* cardPurposeList = nullptr;         // List1: 工资, 报销, 不区分用途
        QPushButton* saveCardButton = nullptr;          // Command6_0 保存银行卡
        QPushButton* deleteCardButton = nullptr;        // Command6_1 删除
    };

    // Makes the panel, hidden, in the window.
    PersonalPanel(QWidget* window, Context context);

    const Controls& controls() const { return m_controls; }
    // The loaded bank card's ID, or nothing.
    std::optional<qint64> bankCardId() const { return m_bankCardId; }

    // Prepares the panel each time the password prompt lets the user in: his 工号 and 姓名, every other box empty (the
    // password boxes wiped).
    void 信息修改初始化();
    // The old password box takes the focus: the panel opens for it.
    void takeFocus();
    // Forgets what one login left in the panel: the password boxes wiped, the other boxes emptied, the loaded card,
    // the nickname check, the purpose list.
    void forget();

    void savePassword();
    // When the nickname box loses the focus: whether somebody else uses the nickname decides whether it may be saved.
    void checkNickname();
    void saveNickname();
    void recoverNickname();
    // ▼ shows the purpose list, or hides it again.
    void togglePurposeList();
    // A purpose picked in the list: the boxes show its card, when there is one.
    void choosePurpose();
    // Changes the loaded card, or records a new one of the chosen purpose.
    void saveBankCard();
    void deleteBankCard();

Q_SIGNALS:
    // The new password is saved; what the login compares with from now on, in a block of its own for the receiver to
    // keep and wipe.
    void passwordChanged(const QString& newStoredPassword);

protected:
    void buildContents() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupControls();
    void connectControls();
    bool reconnectForWrite();
    void showDatabaseError(const QString& action, const QString& error);
    // Empties the bank, name and number boxes and lets the loaded card go.
    void forgetLoadedCard();
    // Fills them with the card recorded for the purpose, and loads it.
    void showRecordedCard(const QString& purpose);
    // A card's change that failed; one that may have been made shows the recorded card afterwards.
    void showCardWriteError(const QString& action, const QString& error);

    Context m_context;
    Controls m_controls;
    std::optional<qint64> m_bankCardId;
};

} // namespace personal
