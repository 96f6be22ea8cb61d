#include "SystemLog.h"

#include "Log.h"

#include <syslog.h>

namespace platform {

void writeSystemLog(const QString& message)
{
    // openlog keeps the name it is given: it must live as long as the program.
    static const bool opened = [] {
        ::openlog("clmis", LOG_PID, LOG_AUTH);
        return true;
    }();
    Q_UNUSED(opened);
    ::syslog(LOG_NOTICE, "%s", oneLineForLog(message).toUtf8().constData());
}

} // namespace platform
