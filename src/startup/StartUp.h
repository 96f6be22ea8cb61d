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
struct SettingsLoad;

// What the start-up needs from outside; the window passes its own, tests and the support report their own.
struct StartUpContext {
    Connection& connection;
    platform::MessageBox& messages;
    platform::Processes& processes;
    QString programDir;
    std::function<void()> 权限初始设置;
    std::function<void(int exitCode)> endProgram;
    // Told of the settings file as the start-up read it, before anything is taken from it (the support report shows
    // it); the window needs nothing of it.
    std::function<void(const SettingsLoad&)> settingsRead = {};
};

// Reads the settings, opens the database and prepares the launcher, the first time the window becomes active.
class StartUp {
public:
    explicit StartUp(StartUpContext context);

    // Runs the start-up sequence once; later calls (the window becoming active again) change nothing.
    void onWindowActivated();
    bool LogInText();

    bool finished() const { return m_finished; }
    // The steps of the start-up, in their order: where it got to, and stopped unless it finished. The support report
    // tells by it which of the checks failed.
    enum class Step { Settings, Database, VersionCheck, Done };
    Step step() const { return m_step; }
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
    Step m_step = Step::Settings;
    bool m_running = false;
    bool m_ended = false;
    bool m_passwordEncryptionOn = false;
    QString m_launcherUpdateArgs;
    QByteArray m_superUserPasswordHash;
};

} // namespace startup
