#pragma once

#include <QList>
#include <QString>

class QWidget;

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

class WidgetMessageBox : public MessageBox {
public:
    explicit WidgetMessageBox(QWidget* parent = nullptr)
        : m_parent(parent)
    {
    }
    void setParent(QWidget* parent) { m_parent = parent; }
    Answer show(const QString& text, Buttons buttons, Icon icon, const QString& title) override;

private:
    QWidget* m_parent;
};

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

} // namespace platform
