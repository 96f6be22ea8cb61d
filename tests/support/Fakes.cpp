/*
 * Gives the fake message box and fake process starter their behaviour; each call is recorded in a
 * public list so tests can inspect it afterwards.
 */
#include "Fakes.h"

namespace platform {

MessageBox::Answer FakeMessageBox::show(const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    shown << Shown{text, buttons, icon, title};
    // Queued answers are used first in, first out; each one serves a single call.
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    return buttons == YesNo ? No : Ok;
}

ProcessHandle FakeProcesses::startDetached(const QString& program, const QString& argument,
                                           const QString& workingDirectory, QString* error)
{
    // A failed start records nothing and returns handle 0; successful starts get 100, 101, 102 and
    // so on.
    if (!failWith.isEmpty()) {
        if (error)
            *error = failWith;
        return 0;
    }
    started << Start{program, argument, workingDirectory};
    return m_next++;
}

} // namespace platform
