#pragma once

#include <QString>
#include <QStringList>

namespace login {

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

} // namespace login
