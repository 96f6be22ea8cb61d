#pragma once

#include <QString>

// The delegation panel's own texts, in one place.
namespace delegation::text {

// The checks before a save, in the order they are made.
inline const QString kNoDepartment = QStringLiteral("请选择部门！");
inline const QString kNoPost = QStringLiteral("请选择岗位！");
inline const QString kEndBeforeStart = QStringLiteral("结束日期必须大于等于开始日期！");
inline const QString kNoType = QStringLiteral("请选择委托类型！");
inline const QString kNoDelegateDepartment = QStringLiteral("请选择受委托部门！");
inline const QString kNoDelegatePost = QStringLiteral("请选择受委托岗位！");

inline const QString kNothingSelected = QStringLiteral("请先在列表中选择要修改的委托");
inline const QString kDelegationGone = QStringLiteral("这条委托已经不在了，可能已被别人删除");

// What could not be done, in a failed statement's message.
inline const QString kReadDepartments = QStringLiteral("读取部门");
inline const QString kReadMyDepartments = QStringLiteral("读取我的部门");
inline const QString kReadMyPosts = QStringLiteral("读取我的岗位");
inline const QString kReadDelegatePosts = QStringLiteral("读取受委托部门的岗位");
inline const QString kReadDelegations = QStringLiteral("读取委托列表");
inline const QString kSaveDelegation = QStringLiteral("保存委托");
inline const QString kEndDelegation = QStringLiteral("终止委托");

// The first button's caption: "新建" while the editor holds the list's current delegation, "取消" while it holds a
// new one.
inline const QString kNew = QStringLiteral("新建");
inline const QString kCancelNew = QStringLiteral("取消");

// Followed by the logged-in user's 工号 and 姓名.
inline const QString kDelegatorNumber = QStringLiteral("委托人工号 ");
inline const QString kDelegatorName = QStringLiteral("委托人姓名 ");

} // namespace delegation::text
