/*
 * Reads the password-protection switch from SystemSetup and checks a typed password against 员工档案,
 * both with the typed texts bound as parameters. 口令核对 expects the flag that 是否启动加密口令 yields: it
 * turns the typed text into its stored form with codec::storedPassword and treats any matching row
 * as a right password.
 */
#include "PasswordCheck.h"

#include "codec/PasswordRules.h"
#include "platform/Database.h"
#include "platform/MessageBox.h"
#include "platform/Secrets.h"

using namespace Qt::StringLiterals;

namespace login {

std::optional<bool> 是否启动加密口令(const platform::Database& db, QString* error)
{
    platform::DbReader rows = db.read(u"Select Value from SystemSetup Where Code = ?"_s, {u"口令加密"_s});
    if (rows.next()) {
        bool numeric = false;
        // Trimmed and read as a number, so "1", " 1 " and "1.0" all turn protection on; "yes" or
        // an empty value counts as off.
        const double value = rows.text(u"Value"_s).trimmed().toDouble(&numeric);
        return numeric && value == 1;
    }
    // When next() finds no row, ok() tells a missing setting (off) apart from a failed query
    // (nothing).
    if (!rows.ok()) {
        if (error)
            *error = rows.error();
        return std::nullopt;
    }
    return false;
}

bool 口令核对(const platform::Database& db, platform::MessageBox& messages, const QString& 工号,
              const QString& typedPassword, bool passwordEncryptionOn)
{
    QString password = codec::storedPassword(typedPassword, passwordEncryptionOn);
    platform::DbReader rows = db.read(u"Select 工号 From 员工档案 Where 工号 = ? And 帐号密码 = ?"_s, {工号, password});
    const bool right = rows.next();
    // The stored form is wiped as soon as the statement has run, right or wrong, before any
    // message is shown.
    platform::wipe(password);
    if (right)
        return true;
    if (!rows.ok())
        messages.show(platform::databaseErrorMessage(u"核对密码"_s, rows.error()), platform::MessageBox::OkOnly,
                      platform::MessageBox::Information);
    else
        messages.show(u"密码错误！"_s);
    return false;
}

} // namespace login
