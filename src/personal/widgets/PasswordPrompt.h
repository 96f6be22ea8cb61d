#pragma once

#include <QObject>
#include <functional>

class QLineEdit;
class QPushButton;
class QWidget;

namespace personal {

// The password prompt in front of the personal panel (Picture8): the logged-in user types his password again before
// he may change his details. Built into the frame it is given, the first time the menu opens it. The frame owns the
// controls, the maker the prompt: it must let the prompt go before what the context names.
class PasswordPrompt : public QObject {
    Q_OBJECT

public:
    struct Context {
        // Whether the typed password is the logged-in user's; where it is not, it has said why.
        std::function<bool(const QString& typed)> checkPassword;
    };

    // The controls, for the window's tests; each keeps its control name as its objectName.
    struct Controls {
        QLineEdit* passwordBox = nullptr;     // Text5
        QPushButton* confirmButton = nullptr; // Command9_0 确定
        QPushButton* cancelButton = nullptr;  // Command9_1 取消
    };

    PasswordPrompt(QWidget* frame, Context context);

    const Controls& controls() const { return m_controls; }

    // Shows the prompt with an empty box, in front, the box taking the focus.
    void open();
    // 确定 (and Enter in the box): checks the password untrimmed (口令核对); when it is right, the box is wiped and the
    // prompt hides and lets the user in.
    void confirm();
    // 取消.
    void cancel();
    // Wipes the typed password at the log-out.
    void forget();

Q_SIGNALS:
    // The password was right: the personal panel may open.
    void accepted();
    // The user gave up; the window closes the prompt.
    void cancelled();

private:
    void setupControls();

    QWidget* m_frame;
    Context m_context;
    Controls m_controls;
};

} // namespace personal
