#pragma once

#include "login/LoginValues.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {
class Database;
}

namespace login {

// The built-in super-user: needs no row in the database and sees every top-level module. Its password is the
// administrator's, held as a hash in the settings (SuperUser.h).
inline const QString kSuperUserName = QStringLiteral("qm");
inline const QString kSuperUserKind = QStringLiteral("超级用户");

// One of the user's current posts, as the post statement returns it.
struct PostRecord {
    login::LoginValues values; // as stored, except that CR LF is removed from 职能部门名称
    bool 主要岗位 = false;

    // The post chooser's row: department, blank, post, and whether it is the main post.
    QString chooserText() const;
    // The login values of this post, each without leading and trailing blanks.
    login::LoginValues loginValues() const;
};

enum class LoginResult {
    EmptyNumber,   // "请输入用户名或登录编号!"
    EmptyPassword, // "请输入登录密码!"
    SuperUser,
    NoMatch,       // "用户名或密码不正确,请重新输入!"
    NoPost,        // "对不起，您没有岗位，请选择系统管理员"
    Posts,         // PostTable holds one or more posts
    DatabaseError, // error holds the database's description
};

struct LoginAttempt {
    LoginResult result = LoginResult::EmptyNumber;
    QList<PostRecord> PostTable;
    // The codes of PostTable's posts, in its order: the values the pending work binds into its IN lists.
    QStringList MyPostCodes;
    // The password as the statement compared it, protected or plain, in a block of its own: for Posts only (wiped
    // otherwise), and whoever keeps it wipes it.
    QString sentPassword;
    QString error;
};

// Finds the employee by number or nickname and password, and loads his current posts, main posts first.
// The typed texts are bound as parameters, never pasted into the statement. superUserPasswordHash is the settings'
// hash of the super-user's password; when it is empty there is no super-user, and its name is looked up like any
// employee number.
LoginAttempt LogInUser(const platform::Database& db, const QString& typedNumber, const QString& typedPassword,
                       bool passwordEncryptionOn, const QByteArray& superUserPasswordHash = {});

// The codes of the posts, in their order, as they are: bound as values, never quoted into a statement.
QStringList postCodesOf(const QList<PostRecord>& posts);

// The login's weak-password rule, on the password as typed (untrimmed): weak by the character rule or shorter
// than 8 characters.
bool isWeakLoginPassword(const QString& typedPassword);

} // namespace login
