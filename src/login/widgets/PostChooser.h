#pragma once

#include "login/Login.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class QTableWidget;

namespace login {

// The list of his posts that a user who holds more than one picks from after his login, in the login column: one row
// per post ("财务部 财务部经理(主要)"), a click or Enter on a row chooses it. Its list is built the first time posts
// are offered: the window waiting for a login does not show it.
class PostChooser : public QFrame {
    Q_OBJECT

public:
    // previousInTabOrder: the control its list follows in the window's keyboard order.
    PostChooser(QWidget* window, QWidget* previousInTabOrder);

    // Shows the posts, the first one current and the list holding the keyboard focus.
    void offer(const QList<PostRecord>& posts);
    // Hides the chooser and empties its list: what one login offered is not there for the next.
    void withdraw();
    // Nothing before the first offer.
    QTableWidget* list() const { return m_list; }

Q_SIGNALS:
    // The row of the offered posts the user chose.
    void postChosen(int row);

private:
    void build();

    QPointer<QWidget> m_previousInTabOrder;
    QTableWidget* m_list = nullptr;
};

} // namespace login
