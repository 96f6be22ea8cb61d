#pragma once

#include <QString>

namespace platform {

// Writes one line to the system log (syslog, facility auth), where the machine's administrator finds the
// launcher's security events next to the system's own logins.
void writeSystemLog(const QString& message);

} // namespace platform
