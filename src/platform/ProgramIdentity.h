#pragma once

#include <QString>

namespace platform {

// The program's name and version as the servers it talks to see them: the database server's list of sessions
// (PostgreSQL's application_name, the application name of a SQL Server login) and the update server's log (the
// User-Agent of each request), so that an administrator can tell which version runs where. Set once at start-up,
// before any connection; "clmis" without a version until then.
void setProgramIdentity(const QString& name, const QString& version);
// "clmis 0.1.277", or the name alone without a version.
QString programIdentity();
// "clmis/0.1.277", or the name alone without a version.
QString userAgent();

} // namespace platform
