#pragma once

#include "login/Login.h"
#include "login/LoginValues.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace login {

// Who is logged in, in which post, and the password his login compared: from the login attempt that found him to the
// log-out. It has no widget: the window shows it, the panels and the module command line read it.
//
// A login that finds an employee offers his posts; he then acts in the one he chooses. The super-user acts in none
// from the start. The kept password is the one the login statement compared (the protected form where passwords are
// stored protected), in a block of its own, wiped when the session ends or the password changes.
class Session {
public:
    enum class Stage {
        LoggedOut,
        ChoosingPost, // posts offered, none chosen yet
        Acting,       // in a post, or the super-user in none
    };

    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A login attempt that found the employee and his posts (LoginResult::Posts): takes its posts, their codes and
    // the compared password. Whatever the session held before is forgotten first.
    void offerPosts(LoginAttempt&& attempt);
    // The super-user's login: no post, no password kept, acting at once.
    void startSuperUser();
    // The user acts in the post of this row of the offered posts. False, and nothing changes, when no posts are
    // offered or the row is not one of them.
    bool choosePost(int row);
    // The log-out, or a new login attempt: everything forgotten, the kept password wiped.
    void end();
    // A password change: the new password as the statements compare it replaces the kept one, which is wiped.
    void replaceStoredPassword(QString newStoredPassword);

    Stage stage() const { return m_stage; }
    bool acting() const { return m_stage == Stage::Acting; }
    bool superUser() const { return m_superUser; }
    // The posts offered at the login, main posts first; empty for the super-user.
    const QList<PostRecord>& posts() const { return m_posts; }
    // Their codes in the same order, which the pending work binds; empty for the super-user.
    const QStringList& postCodes() const { return m_postCodes; }
    // The user in the post he acts in; every value empty before he chose one, and for the super-user.
    const LoginValues& values() const { return m_values; }
    // Empty for the super-user and when logged out.
    const QString& storedPassword() const { return m_storedPassword; }

private:
    Stage m_stage = Stage::LoggedOut;
    bool m_superUser = false;
    QList<PostRecord> m_posts;
    QStringList m_postCodes;
    LoginValues m_values;
    QString m_storedPassword;
};

} // namespace login
