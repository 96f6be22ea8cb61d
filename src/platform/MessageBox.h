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

} // namespace platform
