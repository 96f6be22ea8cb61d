// A download module as a build from before the current interface version leaves it behind: it has the entry point,
// but serves only the version it was built for, which the launcher no longer asks for.
#include "platform/HttpBackend.h"

extern "C" Q_DECL_EXPORT platform::HttpBackend* clmis_http_backend(int /*interfaceVersion*/)
{
    return nullptr;
}
