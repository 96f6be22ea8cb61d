/*
 * Checks a typed employee number or nickname and a password against the database, and gathers that
 * employee's current posts. LogInUser runs attemptLogin, then clears the sent password unless
 * posts were found, and logs the outcome. The checks go in order: empty number, empty password,
 * super user, employee match, then posts. PostRecord turns a post row into the values a session
 * uses, and the text shown in the post chooser.
 */
#include "Login.h"

#include "SuperUser.h"
#include "codec/PasswordRules.h"
#include "platform/Database.h"
#include "platform/Log.h"
#include "platform/Secrets.h"

using namespace Qt::StringLiterals;

namespace login {

namespace {

// Only the number comes back: the stored password stays on the server (in a plain installation it is the password).
const QString kFindEmployee = u"Select 工号 From 员工档案 Where (工号 = ? Or 昵称 = ?) and 帐号密码 = ?"_s;

// Keeps only employees with no leaving date and posts with no leaving date. The rows come main
// post first (主要岗位 descending).
const QString kPostsOfEmployee =
    u"Select 员工档案.姓名,职能部门类别.部门类别代号,职能部门类别.部门类别名称,岗位类别.岗位类别编号,岗位类别名称,"
    " 职能部门new.职能部门编号 , 职能部门new.职能部门名称, 岗位信息new.岗位代号, 岗位信息new.岗位名称,员工档案.工号, "
    "昵称, "
    " 岗位员工new.主要岗位 From 岗位员工new"
    " Inner joIn 岗位信息new on 岗位员工new.岗位代号 = 岗位信息new.岗位代号"
    " Inner joIn 职能部门new on 岗位信息new.职能部门代号 = 职能部门new.职能部门编号"
    " Inner joIn 岗位类别 on 岗位信息new.岗位类别代号 = 岗位类别.岗位类别编号"
    " Inner joIn 职能部门类别 on 职能部门new.职能部门类别代号 = 职能部门类别.部门类别代号"
    " Inner joIn 员工档案 on 岗位员工new.员工代号 = 员工档案.工号"
    " Where 岗位员工new.员工代号 = ?"
    " and 员工档案.离职日期 is null AND (岗位员工new.离岗日期 IS NULL)"
    " Order By 主要岗位 Desc"_s;

QString withoutLineBreaks(QString text)
{
    // Removes only "\r\n" pairs: "A\r\nB" becomes "AB", while a lone "\r" or "\n" stays.
    return text.remove(u"\r\n"_s);
}

PostRecord postFromRow(const platform::DbReader& row)
{
    PostRecord post;
    login::LoginValues& v = post.values;
    v.工号 = row.text(u"工号"_s);
    v.姓名 = row.text(u"姓名"_s);
    v.职能部门编号 = row.text(u"职能部门编号"_s);
    v.职能部门名称 = withoutLineBreaks(row.text(u"职能部门名称"_s));
    v.岗位代号 = row.text(u"岗位代号"_s);
    v.岗位名称 = row.text(u"岗位名称"_s);
    v.部门类别代号 = row.text(u"部门类别代号"_s);
    v.部门类别名称 = row.text(u"部门类别名称"_s);
    v.岗位类别编号 = row.text(u"岗位类别编号"_s);
    v.岗位类别名称 = row.text(u"岗位类别名称"_s);
    // A null or unreadable 主要岗位 counts as 0, so the post reads as 兼职; any non-zero value is the
    // main post.
    post.主要岗位 = row.integer(u"主要岗位"_s).value_or(0) != 0;
    return post;
}

} // namespace

QString PostRecord::chooserText() const
{
    // For example, department 财务部 and post 出纳 as the main post give "财务部 出纳(主要)".
    return values.职能部门名称 + u' ' + values.岗位名称 + u'(' + (主要岗位 ? u"主要"_s : u"兼职"_s) + u')';
}

login::LoginValues PostRecord::loginValues() const
{
    const login::LoginValues& v = values;
    // The stored values keep their blanks, which are dropped only here, in the copy handed to the
    // session.
    return {v.工号.trimmed(),         v.姓名.trimmed(),        v.职能部门编号.trimmed(), v.职能部门名称.trimmed(),
            v.岗位代号.trimmed(),     v.岗位名称.trimmed(),    v.部门类别代号.trimmed(), v.部门类别名称.trimmed(),
            v.岗位类别编号.trimmed(), v.岗位类别名称.trimmed()};
}

QStringList postCodesOf(const QList<PostRecord>& posts)
{
    QStringList codes;
    codes.reserve(posts.size());
    for (const PostRecord& post : posts)
        codes << post.values.岗位代号;
    return codes;
}

bool isWeakLoginPassword(const QString& typedPassword)
{
    // Uses the typed text untrimmed; size() counts UTF-16 units, so 7 units is weak even when
    // codec::需修改 passes it.
    return codec::需修改(typedPassword) || typedPassword.size() < 8;
}

namespace {

LoginAttempt attemptLogin(const platform::Database& db, const QString& typedNumber, const QString& typedPassword,
                          bool passwordEncryptionOn, const QByteArray& superUserPasswordHash)
{
    LoginAttempt attempt;
    if (typedNumber.trimmed().isEmpty()) {
        attempt.result = LoginResult::EmptyNumber;
        return attempt;
    }
    if (typedPassword.trimmed().isEmpty()) {
        attempt.result = LoginResult::EmptyPassword;
        return attempt;
    }
    // The typed number is compared exactly, without trimming, and before any query, so the super
    // user needs no database.
    if (typedNumber == kSuperUserName && isSuperUserPassword(superUserPasswordHash, typedPassword)) {
        attempt.result = LoginResult::SuperUser;
        return attempt;
    }

    QString password = typedPassword.trimmed();
    attempt.sentPassword = codec::storedPassword(password, passwordEncryptionOn);
    // When trimming removed nothing, password shares its data with the caller's typedPassword;
    // only a copy of its own is wiped.
    if (!password.isSharedWith(typedPassword)) // blanks around it: trimmed() made a copy of its own
        platform::wipe(password);
    // The typed text is bound twice, to match either 工号 or 昵称. The server compares the stored form
    // of the password.
    platform::DbReader employee = db.read(kFindEmployee, {typedNumber, typedNumber, attempt.sentPassword});
    if (!employee.next()) {
        // No row on a reader that is still ok means a wrong number or password; a failed reader
        // means a database error.
        attempt.result = employee.ok() ? LoginResult::NoMatch : LoginResult::DatabaseError;
        attempt.error = employee.error();
        return attempt;
    }
    // The posts belong to the employee the database found, not to the typed text (it may be a nickname).
    const QString number = employee.text(u"工号"_s);

    platform::DbReader posts = db.read(kPostsOfEmployee, {number});
    while (posts.next())
        attempt.PostTable << postFromRow(posts);
    // Rows are gathered before the error check, so on failure the partial list is cleared and the
    // caller never sees only some posts.
    if (!posts.ok()) {
        attempt.result = LoginResult::DatabaseError;
        attempt.error = posts.error();
        attempt.PostTable.clear();
        return attempt;
    }
    // MyPostCodes is set only after a clean read; for NoPost it is empty.
    attempt.result = attempt.PostTable.isEmpty() ? LoginResult::NoPost : LoginResult::Posts;
    attempt.MyPostCodes = postCodesOf(attempt.PostTable);
    return attempt;
}

} // namespace

LoginAttempt LogInUser(const platform::Database& db, const QString& typedNumber, const QString& typedPassword,
                       bool passwordEncryptionOn, const QByteArray& superUserPasswordHash)
{
    LoginAttempt attempt = attemptLogin(db, typedNumber, typedPassword, passwordEncryptionOn, superUserPasswordHash);
    // Only a login that found posts hands the stored form on, to be kept.
    if (attempt.result != LoginResult::Posts)
        platform::wipe(attempt.sentPassword);
    // The number or nickname as typed, quoted so that nothing typed reads as the rest of the message; the password
    // never, in any form.
    const QString who = platform::quotedForLog(typedNumber.trimmed());
    // Each result logs one line. The no-number case has no name to quote, and the super-user line
    // names no one.
    switch (attempt.result) {
    case LoginResult::EmptyNumber:
        qCInfo(lcLogin) << "login refused: no employee number";
        break;
    case LoginResult::EmptyPassword:
        qCInfo(lcLogin).noquote() << "login of" << who << "refused: no password";
        break;
    case LoginResult::SuperUser:
        qCWarning(lcLogin).noquote() << "super-user login";
        break;
    case LoginResult::NoMatch:
        qCInfo(lcLogin).noquote() << "login of" << who << "refused: no such employee with that password";
        break;
    case LoginResult::NoPost:
        qCInfo(lcLogin).noquote() << "login of" << who << "refused: no current post";
        break;
    case LoginResult::Posts:
        // Posts means the table is not empty, so constFirst() has a row to read; its 工号 is the
        // number the database found.
        qCInfo(lcLogin).noquote() << "login of" << who << "as" << attempt.PostTable.constFirst().values.工号 << "with"
                                  << attempt.PostTable.size() << "post(s)";
        break;
    case LoginResult::DatabaseError:
        qCWarning(lcLogin).noquote() << "login of" << who << "failed:" << attempt.error;
        break;
    }
    return attempt;
}

} // namespace login
