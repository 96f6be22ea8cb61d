#pragma once

#include <QString>

// The texts of the personal panel and its password prompt, in one place.
namespace personal::text {

// The password change.
inline const QString kWrongOldPassword = QStringLiteral("原密码有误");
inline const QString kSurroundingBlanks =
    QStringLiteral("新密码的开头和结尾不能是空格（登录时首尾的空格会被去掉），请重新输入");
inline const QString kTooWeak = QStringLiteral("新密码不符合密码强度要求，请再设置更高强度的密码");
inline const QString kMismatch = QStringLiteral("二次密码输入不一致,请重新输入！");
// The driver gives no number of its own; this is the one the connection layer reports for its errors.
inline const QString kPasswordSaveError = QStringLiteral("错误号：-2147467259\r\n错误描述：");
inline const QString kPasswordSaveErrorTitle = QStringLiteral("提示");
inline const QString kPasswordSaved = QStringLiteral("登录密码设置成功!");

// The nickname.
inline const QString kNicknameTaken = QStringLiteral("已经有人使用这个昵称");
inline const QString kNoNickname = QStringLiteral("您没有设置过昵称");

// The bank cards.
inline const QString kCardGone = QStringLiteral("这张银行卡已经不在了，可能已被删除。请重新选择银行卡用途");
inline const QString kCardNumberRequired = QStringLiteral("卡号必须输入");
inline const QString kPurposeRequired = QStringLiteral("必须选择卡用途");

// What could not be done, in a database error message (platform::databaseErrorMessage).
inline const QString kSavingPassword = QStringLiteral("保存登录密码");
inline const QString kCheckingNickname = QStringLiteral("检查昵称");
inline const QString kSavingNickname = QStringLiteral("保存昵称");
inline const QString kRecoveringNickname = QStringLiteral("找回昵称");
inline const QString kReadingBankCard = QStringLiteral("读取银行卡");
inline const QString kSavingBankCard = QStringLiteral("保存银行卡");
inline const QString kDeletingBankCard = QStringLiteral("删除银行卡");

} // namespace personal::text
