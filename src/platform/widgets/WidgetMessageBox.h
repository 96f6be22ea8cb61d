#pragma once

#include "platform/MessageBox.h"

class QWidget;

namespace platform {

// The messages as modal QMessageBox dialogs over the window.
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

} // namespace platform
