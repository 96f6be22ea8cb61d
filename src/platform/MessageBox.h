#pragma once

#include <QList>
#include <QString>

namespace platform {

// Every message the launcher shows goes through here, so that tests can answer without a modal loop.
class MessageBox {
public:
    enum Icon { NoIcon, Information, Question, Warning, Critical };
    enum Buttons { OkOnly, YesNo };
    enum Answer { Ok, Yes, No };

    virtual ~MessageBox() = default;
    // An empty title shows the program's name.
    virtual Answer show(const QString& text, Buttons buttons = OkOnly, Icon icon = NoIcon,
                        const QString& title = {}) = 0;

    static QString programTitle();
};

// The messages of a run that nobody may be there to answer (the administrator's check of the start-up): each one is
// written to the log as a warning, with its title, and then shown by the box given, when there is one. Without one,
// nothing waits: OkOnly is answered Ok, and YesNo is answered No, so that the run changes nothing it was not asked
// to.
class LoggedMessageBox : public MessageBox {
public:
    explicit LoggedMessageBox(MessageBox* shownBy = nullptr)
        : m_shownBy(shownBy)
    {
    }
    Answer show(const QString& text, Buttons buttons = OkOnly, Icon icon = NoIcon, const QString& title = {}) override;

private:
    MessageBox* m_shownBy;
};

} // namespace platform
