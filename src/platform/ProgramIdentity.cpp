/*
 * Holds the program's name and version under one mutex, so a setter on one thread and a reader on
 * another never see a half-written pair; readers join them with a space or slash.
 */
#include "ProgramIdentity.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

std::mutex g_mutex;
QString g_name = u"clmis"_s;
QString g_version;

QString joined(QChar separator)
{
    std::lock_guard lock(g_mutex);
    // Both fields are read under the same lock, so a name and version set together are always
    // returned together.
    return g_version.isEmpty() ? g_name : g_name + separator + g_version;
}

} // namespace

void setProgramIdentity(const QString& name, const QString& version)
{
    std::lock_guard lock(g_mutex);
    g_name = name;
    g_version = version;
}

QString programIdentity()
{
    return joined(u' ');
}

QString userAgent()
{
    return joined(u'/');
}

} // namespace platform
