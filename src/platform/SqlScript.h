#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Splits a script into statements at ";" outside quotes and comments.
QStringList splitSqlScript(const QString& script);

} // namespace platform
