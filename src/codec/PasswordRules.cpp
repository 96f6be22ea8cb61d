#include "PasswordRules.h"

#include "TextCodec.h"

#include <cstring>

namespace codec {

QString 个人登录密码(const QString& password)
{
    QString encoded = Base64Encode(password);
    QString protectedForm = 加密(encoded);
    protectedForm.detach(); // 加密 hands back its input itself when no character of it is swapped
    // Base64 gives the password back to anybody who reads it: wiped before its memory goes back.
    explicit_bzero(encoded.data(), size_t(encoded.capacity()) * sizeof(QChar));
    return protectedForm;
}

QString storedPassword(const QString& password, bool passwordEncryptionOn)
{
    return passwordEncryptionOn ? 个人登录密码(password) : QString(password.constData(), password.size());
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
