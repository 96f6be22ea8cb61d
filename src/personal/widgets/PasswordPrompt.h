#pragma once

#include "kit/Panel.h"

#include <functional>

class QLineEdit;
class QPushButton;

namespace personal {

// The password prompt in front of the personal panel: the logged-in user types his password again before he may
// change his details. Its controls are built the first time the menu opens it. Its maker owns it and must let it go
// before what the context names.
class PasswordPrompt : public kit::Panel {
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

    // Makes the prompt, hidden, in the window.
    PasswordPrompt(QWidget* window, Context context);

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

protected:
    void buildContents() override;

private:
    Context m_context;
    Controls m_controls;
};

} // namespace personal
