#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace login {

// The built-in super-user exists only where the administrator has given it a password of his own: the settings key
// "超级用户口令" holds a salted slow hash of it (Argon2id, in libsodium's crypto_pwhash_str form). The program holds
// no password of its own, so without the key the super-user's name is an employee number like any other.
//
// The settings value is the hash text in Base64 without padding: the hash text itself holds "=", and the settings
// text ends every value at its first "=".
inline const QString kSuperUserPasswordKey = QStringLiteral("超级用户口令");

// The settings value for a password, with a fresh salt; nothing when the hash cannot be made (error says why).
std::optional<QString> superUserPasswordSetting(const QString& password, QString* error = nullptr);

// The hash text held by a settings value; nothing when the value is no Argon2id hash (error says why).
std::optional<QByteArray> superUserPasswordHash(const QString& setting, QString* error = nullptr);

// True when typed, exactly as typed, is the password the hash was made from.
bool isSuperUserPassword(const QByteArray& hash, const QString& typed);

// The system log's line for a super-user login: when, on which machine, by which system account, in which program
// directory.
QString superUserLoginRecord(const QDateTime& time, const QString& programDir);

} // namespace login
