#include "PasswordRules.h"

#include "TextCodec.h"

namespace codec {

QString 个人登录密码(const QString& password)
{
    return 加密(Base64Encode(password));
}

QString storedPassword(const QString& password, bool passwordEncryptionOn)
{
    return passwordEncryptionOn ? 个人登录密码(password) : password;
}

bool 需修改(const QString& password)
{
    bool digit = false;
    bool lower = false;
    bool upper = false;
    // Only ASCII characters have codes in these ranges; a Chinese character's code page 936 code lies outside.
    for (const QChar c : password) {
        const char16_t u = c.unicode();
        digit = digit || (u > 47 && u < 58);
        lower = lower || (u > 96 && u < 123);
        upper = upper || (u > 64 && u < 91);
    }
    return !(digit && lower && upper);
}

} // namespace codec
