#pragma once

#include <QString>

// The shell's own texts, in one place.
namespace startup::text {

inline const QString kCannotConnect = QStringLiteral("无法连接数据库，请联系网络管理员");
inline const QString kConnectionFailed = QStringLiteral("数据库连接失败！\r\n请联系系统管理员或等一会儿再使用系统");
inline const QString kConnectionTitle = QStringLiteral("连接提示");
inline const QString kNoUpdateServer = QStringLiteral("没有设置升级服务器地址，系统无法升级。");
inline const QString kNewerLauncher = QStringLiteral("发现有新版本的澄岚MIS");
inline const QString kUpdaterFailed = QStringLiteral("无法启动升级程序 DORezizu.exe：");
inline const QString kNoUpdateServerValue = QStringLiteral("无");

} // namespace startup::text
