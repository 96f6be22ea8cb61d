#pragma once

#include <QString>

// The pending-work panel's own texts, in one place.
namespace pending::text {

inline const QString kTitle = QStringLiteral("待处理事务");
// The two modules where most of the pending work is done, and the links that start them.
inline const QString kOfficeModule = QStringLiteral("行政办公");
inline const QString kStaffModule = QStringLiteral("人力资源");
inline const QString kOfficeLink = QStringLiteral("去行政办公模块处理");
inline const QString kStaffLink = QStringLiteral("去人力资源模块处理");
// What could not be done when a statement of the recount fails ("无法统计待处理事务。").
inline const QString kCountAction = QStringLiteral("统计待处理事务");
// Why the count refuses a list of posts longer than one statement can take; the number of posts, and the most.
inline const QString kTooManyPosts = QStringLiteral("岗位太多（%1 个），待处理事务最多按 %2 个岗位统计");
// What assistive technology says of the badge on 我的事务, and of the entry itself while the badge shows.
inline const QString kBadgeName = QStringLiteral("待处理事务 %1 份");

} // namespace pending::text
