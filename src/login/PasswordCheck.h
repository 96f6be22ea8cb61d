#pragma once

#include <QString>
#include <optional>

namespace platform {
class Database;
class MessageBox;
} // namespace platform

namespace login {

// Whether passwords are stored protected: the SystemSetup row 口令加密 holds 1.
// Returns nothing (and the error text) when the query fails.
std::optional<bool> 是否启动加密口令(const platform::Database& db, QString* error = nullptr);

// Checks the password typed at the prompt, untrimmed, against the logged-in user's stored password.
// A wrong password shows "密码错误！"; a database error shows its description. Both return false.
bool 口令核对(const platform::Database& db, platform::MessageBox& messages, const QString& 工号,
              const QString& typedPassword, bool passwordEncryptionOn);

} // namespace login
