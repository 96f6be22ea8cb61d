#pragma once

#include <QString>

namespace platform {
class Database;
}

namespace shell {

// The embedded database's tables, as kept in db/schema.sql.
QString schemaScript();
// The demo rows, as kept in db/demo-data.sql.
QString demoDataScript();

// Writes a new embedded database at path with the demo rows. With protectedPasswords, every password is stored in
// its protected form and the 口令加密 setting is on. An existing file is replaced only when the new one is complete.
bool createDemoDatabase(const QString& path, bool protectedPasswords, QString* error = nullptr);

// Rewrites every stored password into its protected form and turns the 口令加密 setting on.
bool protectPasswords(platform::Database& db, QString* error = nullptr);

} // namespace shell
