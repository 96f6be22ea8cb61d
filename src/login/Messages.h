#pragma once

#include <QString>

// The login's own texts, in one place.
namespace login::text {

inline const QString kEmptyNumber = QStringLiteral("请输入用户名或登录编号!");
inline const QString kEmptyPassword = QStringLiteral("请输入登录密码!");
inline const QString kNoMatch = QStringLiteral("用户名或密码不正确,请重新输入!");
inline const QString kNoPost = QStringLiteral("对不起，您没有岗位，请选择系统管理员");
inline const QString kLogIn = QStringLiteral("登录");
inline const QString kLogOut = QStringLiteral("注销");
inline const QString kNone = QStringLiteral("无");
// What could not be done when the login statements fail ("无法登录。").
inline const QString kLoginAction = QStringLiteral("登录");

} // namespace login::text
