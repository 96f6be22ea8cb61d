#pragma once

#include <QString>
#include <optional>

namespace platform {
class Database;
}

namespace personal {

// ---- Password change ----

enum class PasswordChange {
    Changed,
    WrongOldPassword,  // "原密码有误"
    SurroundingBlanks, // the login trims what is typed, so such a password could never be typed again
    TooWeak,           // "新密码不符合密码强度要求，请再设置更高强度的密码"
    Mismatch,          // "二次密码输入不一致,请重新输入！"
    DatabaseError,
};

struct PasswordChangeResult {
    PasswordChange result = PasswordChange::DatabaseError;
    // For Changed: what the login compares with from now on, in a block of its own that its keeper wipes.
    QString newStoredPassword;
    QString error;
};

// Checks the old password against the stored one the login remembered, that the new one neither starts nor ends
// with a blank, its strength (all three character classes and at least 6 characters) and its confirmation, in this
// order; then writes the stored form of the new password. None of the texts is trimmed.
PasswordChangeResult changePassword(platform::Database& db, const QString& 工号, const QString& rememberedStored,
                                    const QString& oldTyped, const QString& newTyped, const QString& confirmTyped,
                                    bool passwordEncryptionOn);

// ---- Nickname ----

// True when somebody else already uses the nickname (compared without surrounding spaces). Nothing on failure.
std::optional<bool> nicknameTakenByOther(const platform::Database& db, const QString& 工号, const QString& typed,
                                         QString* error = nullptr);

enum class NicknameSave { Saved, Taken, DatabaseError };

// Saves the nickname as typed (spaces kept) unless the first employee found with it (spaces trimmed) is another.
NicknameSave saveNickname(platform::Database& db, const QString& 工号, const QString& typed, QString* error = nullptr);

// The user's nickname; an empty text when he has none. Nothing on failure.
std::optional<QString> loadNickname(const platform::Database& db, const QString& 工号, QString* error = nullptr);

// ---- Bank cards ----

inline const QString kPurposeNone = QStringLiteral("不区分用途");

struct BankCard {
    qint64 id = 0;
    QString 银行;
    QString 卡名;
    QString 卡号;
};

// The first card of the purpose ("工资", "报销", or 不区分用途 for a card without purpose). Empty when there is
// none; nothing on failure.
std::optional<std::optional<BankCard>> loadBankCard(const platform::Database& db, const QString& 工号,
                                                    const QString& purpose, QString* error = nullptr);

// Every write goes through a connection opened afresh with the stored connection string.
bool reconnect(platform::Database& db, const QString& connectionString, const QString& programDir,
               QString* error = nullptr);

enum class CardWrite {
    Written,
    Missing, // no card of the employee's with that ID: deleted meanwhile, or never his
    Failed,
};

// Changes the loaded card's bank, name and number; its purpose stays. Empty texts are written as NULL. Only a card
// of the employee's own is ever changed.
CardWrite updateBankCard(platform::Database& db, const QString& 工号, qint64 id, const QString& 银行,
                         const QString& 卡名, const QString& 卡号, QString* error = nullptr);

// Records a new card; purpose 不区分用途 or empty is written as NULL.
bool insertBankCard(platform::Database& db, const QString& 工号, const QString& 银行, const QString& 卡名,
                    const QString& 卡号, const QString& purpose, QString* error = nullptr);

// Deletes the loaded card; only a card of the employee's own.
CardWrite deleteBankCard(platform::Database& db, const QString& 工号, qint64 id, QString* error = nullptr);

} // namespace personal
