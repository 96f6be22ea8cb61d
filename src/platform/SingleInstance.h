#pragma once

#include <QObject>
#include <QString>
#include <chrono>

class QSocketNotifier;

namespace platform {

// One launcher per user and display. The first one holds a lock file with flock(), which the kernel releases when
// the process ends however it ends, so a killed launcher leaves no lock behind; beside it the first one listens on a
// Unix-domain socket. A later start finds the lock held, connects, asks the first one to bring its window to the
// front ("activate"), waits briefly for its answer and ends. Both files lie in $XDG_RUNTIME_DIR (else in a 0700
// directory of the user under /tmp), named by the user id and the display:
//   clmis-‹uid›-‹display›.lock    the lock, holding the process id of the launcher that holds it
//   clmis-‹uid›-‹display›.socket  where that launcher listens
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Primary,    // this process holds the lock and listens: it is the launcher of the session
        HandedOver, // another launcher holds the lock and has answered: this process is to end
        NoAnswer,   // another launcher holds the lock but did not answer in time
        Unavailable // the lock or the socket cannot be set up (see errorString()): nothing stops a second launcher
    };

    // The default directory and the current display.
    explicit SingleInstance(QObject* parent = nullptr);
    SingleInstance(const QString& directory, const QString& display, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks the launcher that holds it to come to the front. Without an answer within `patience`
    // (the first launcher may be starting at this very moment and not listen yet) the result is NoAnswer; a holder
    // that ends meanwhile leaves the lock to this process. Called once; the notifier needs a QCoreApplication.
    Role start(std::chrono::milliseconds patience = std::chrono::milliseconds(3000));
    // Stops listening and gives the lock up: a launcher that is ending lets the next start be the first one.
    void release();

    QString lockFilePath() const { return m_lockPath; }
    QString socketPath() const { return m_socketPath; }
    // The process id of the launcher that holds the lock, as it wrote it (HandedOver, NoAnswer); 0 when unknown.
    qint64 holderPid() const { return m_holderPid; }
    // Why the role is Unavailable or NoAnswer, for the log.
    QString errorString() const { return m_error; }

    // $XDG_RUNTIME_DIR when it is an absolute path, else /tmp/clmis-‹uid›.
    static QString defaultDirectory();
    // $DISPLAY, or "none" without one; characters that do not belong in a file name become '_'.
    static QString currentDisplay();

Q_SIGNALS:
    // A later start asked for the window. Emitted after the answer is sent.
    void activationRequested();

private:
    bool prepareDirectory();
    bool tryLock();
    bool listen();
    enum class Request { Answered, NotListening, Failed };
    Request askHolder(std::chrono::milliseconds timeout);
    void acceptConnections();
    void serve(int connection);

    QString m_directory;
    QString m_lockPath;
    QString m_socketPath;
    QString m_error;
    qint64 m_holderPid = 0;
    int m_lockFd = -1;
    int m_listenFd = -1;
    QSocketNotifier* m_listenNotifier = nullptr;
};

} // namespace platform
