#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace platform {
class MessageBox;
class Processes;
} // namespace platform

namespace startup {

struct Connection;

// What the start-up needs from outside; the window passes its own, tests pass fakes.
struct StartUpContext {
    Connection& connection;
    platform::MessageBox& messages;
    platform::Processes& processes;
    QString programDir;
    std::function<void()> 权限初始设置;
    std::function<void(int exitCode)> endProgram;
};

// Reads the settings, opens the database and prepares the launcher, the first time the window becomes active.
class StartUp {
public:
    explicit StartUp(StartUpContext context);

    // Runs the start-up sequence once; later calls (the window becoming active again) change nothing.
    void onWindowActivated();
    bool LogInText();

    bool finished() const { return m_finished; }
    bool PasswordEncryptionOn() const { return m_passwordEncryptionOn; }
    QString LauncherUpdateArgs() const { return m_launcherUpdateArgs; }
    // The hash of the super-user's password from the settings; empty when there is no super-user.
    QByteArray superUserPasswordHash() const { return m_superUserPasswordHash; }

private:
    // Shows the connection message, with reason (one line) below it when given; detail goes to the log.
    bool connectionFailed(const QString& detail, const QString& reason = {});
    void end(int exitCode);

    StartUpContext m_context;
    bool m_finished = false; // the sequence has run to its end; it never runs again
    bool m_running = false;
    bool m_ended = false;
    bool m_passwordEncryptionOn = false;
    QString m_launcherUpdateArgs;
    QByteArray m_superUserPasswordHash;
};

} // namespace startup
