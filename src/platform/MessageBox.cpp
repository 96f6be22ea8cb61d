/*
 * Routes each launcher message box through a base that gives the program's name and a variant that
 * logs every message and, without a box to show it, answers at once.
 */
#include "MessageBox.h"

#include "Log.h"

using namespace Qt::StringLiterals;

namespace platform {

QString MessageBox::programTitle()
{
    return u"澄岚MIS"_s;
}

MessageBox::Answer LoggedMessageBox::show(const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    qCWarning(lcStartup).noquote() << u"message \u201c%1\u201d: %2"_s.arg(title.isEmpty() ? programTitle() : title,
                                                                          text.trimmed());
    if (m_shownBy)
        return m_shownBy->show(text, buttons, icon, title);
    // Without a box, nothing waits: Ok for OkOnly, and No for YesNo, so nothing is done that was
    // not asked for.
    return buttons == YesNo ? No : Ok;
}

} // namespace platform
