#pragma once

namespace startup {

// The launcher's version, as the package names it.
const char* buildVersion();
// The commit it was built from (12 hex digits, "-dirty" with uncommitted changes), or "unknown".
const char* buildCommit();

} // namespace startup
