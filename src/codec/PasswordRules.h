#pragma once

#include <QString>

namespace codec {

// The protected form of a password, as kept in 员工档案.帐号密码 when password encryption is on.
QString 个人登录密码(const QString& password);

// The stored form: the protected form when encryption is on, the password itself when it is off. Either way in a
// block of its own, never shared with password, so that its holder can wipe it (platform::wipe) without touching
// the password, and must.
QString storedPassword(const QString& password, bool passwordEncryptionOn);

// True when the password lacks a digit, a lower-case or an upper-case letter. Length plays no part here.
bool 需修改(const QString& password);

} // namespace codec
