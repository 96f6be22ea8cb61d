#pragma once

#include "Http.h"

namespace platform {

// The transfer behind HttpClient, over QtNetwork. It lives in a module of its own, libclmis-http.so, which
// HttpClient loads when the first download starts: QtNetwork and the libraries it pulls in (Kerberos, libproxy)
// would otherwise be mapped at every start of the launcher, although most sessions download nothing.
class HttpBackend {
public:
    virtual ~HttpBackend() = default;
    // Writes the body of a successful answer to sink, and nothing of any other answer.
    virtual HttpFetch fetch(const HttpRequest& request, QIODevice& sink, int idleTimeoutMs) = 0;
    // Ends the running fetch as Cancelled; nothing when none runs.
    virtual void cancel() = 0;
};

// The module and the launcher are built together, but a module left over from another build may lie where the
// launcher looks. Raise this number whenever HttpBackend or HttpFetch change, so that such a module refuses to
// serve instead of being called with a layout it does not know.
inline constexpr int kHttpBackendInterface = 3;

// The module's one exported function: extern "C" HttpBackend* clmis_http_backend(int interfaceVersion). It returns
// a new backend, owned by the caller, when interfaceVersion is the one the module was built with, and nullptr
// otherwise.
inline constexpr char kHttpBackendEntry[] = "clmis_http_backend";
using HttpBackendEntry = HttpBackend* (*)(int interfaceVersion);

} // namespace platform
