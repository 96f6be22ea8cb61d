#pragma once

#include "platform/Database.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace shell {

// The logged-in user in his chosen post, in the order the module command line hands them on.
struct LoginValues {
    QString 工号;
    QString 姓名;
    QString 职能部门编号;
    QString 职能部门名称;
    QString 岗位代号;
    QString 岗位名称;
    QString 部门类别代号;
    QString 部门类别名称;
    QString 岗位类别编号;
    QString 岗位类别名称;

    QStringList inOrder() const
    {
        return {工号,     姓名,         职能部门编号, 职能部门名称, 岗位代号,
                岗位名称, 部门类别代号, 部门类别名称, 岗位类别编号, 岗位类别名称};
    }
};

// The process-wide values every part of the launcher shares: the one database connection, the text it was
// opened with, the login values, the update server and the organisation's name.
struct Connection {
    platform::Database DbConnection;
    QString ConnectionString;
    LoginValues login;
    QString UpdateServerAddress;
    // The settings' 更新公钥, when they hold one: downloads must then be signed (update/ReleaseSignature.h).
    std::optional<QString> 更新公钥;
    // Shown at the bottom left and handed to every module; the label's caption until the settings name one.
    QString 单位名称 = QStringLiteral("编号或昵称");
};

} // namespace shell
