#include "DelegationSetup.h"

#include "platform/Database.h"

namespace delegation {

void 权限初始设置(platform::Database& db)
{
    // The delegation panel has nothing to prepare until it exists.
    Q_UNUSED(db);
}

} // namespace delegation
