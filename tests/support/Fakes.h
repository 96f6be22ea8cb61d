#pragma once

#include "platform/MessageBox.h"
#include "platform/Processes.h"
#include "platform/WindowFinder.h"

#include <QList>
#include <QString>
#include <QStringList>

// Stand-ins for what lies outside the launcher, for the tests and the benchmarks.
namespace platform {

// Records what was shown and answers from a queue; with nothing queued it answers Ok, or No to a question.
class FakeMessageBox : public MessageBox {
public:
    struct Shown {
        QString text;
        Buttons buttons;
        Icon icon;
        QString title;
    };

    void queueAnswer(Answer answer) { m_answers << answer; }
    Answer show(const QString& text, Buttons buttons, Icon icon, const QString& title) override;

    QList<Shown> shown;

private:
    QList<Answer> m_answers;
};

class FakeProcesses : public Processes {
public:
    struct Start {
        QString program;
        QString argument;
        QString workingDirectory;
    };

    ProcessHandle startDetached(const QString& program, const QString& argument, const QString& workingDirectory,
                                QString* error = nullptr) override;
    void endAll(const QList<ProcessHandle>& handles) override { terminated << handles; }

    QList<Start> started;
    QList<ProcessHandle> terminated;
    QString failWith; // when set, every start fails with this text

private:
    ProcessHandle m_next = 100;
};

// Windows that tests declare open; records what was activated.
class FakeWindowFinder : public WindowFinder {
public:
    bool activate(const QString& title) override
    {
        if (!open.contains(title))
            return false;
        activated << title;
        return true;
    }

    QStringList open;
    QStringList activated;
};

} // namespace platform
