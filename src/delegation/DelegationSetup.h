#pragma once

namespace platform {
class Database;
}

namespace delegation {

// Prepares the delegation panel once the database is open. It handles its own errors.
void 权限初始设置(platform::Database& db);

} // namespace delegation
