#include "Http.h"

#include "HttpBackend.h"
#include "ProgramIdentity.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// The folders in which the dynamic linker looks for the program's own libraries, in its order: LD_LIBRARY_PATH, the
// executable's RUNPATH with $ORIGIN expanded, the system's folders. Relative entries (an empty one in a RUNPATH comes
// back as ".") name folders below the current directory and are left out: the module is never taken from wherever
// the program happens to be started.
QStringList programLibraryPath()
{
    QStringList folders;
    void* program = ::dlopen(nullptr, RTLD_LAZY); // the program itself, never unloaded: no dlclose needed
    Dl_serinfo size{};
    if (!program || ::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0)
        return folders;
    // The list and its strings come in one block, of the size asked for first.
    const std::unique_ptr<Dl_serinfo, decltype(&std::free)> info(static_cast<Dl_serinfo*>(std::malloc(size.dls_size)),
                                                                 &std::free);
    if (!info)
        return folders;
    *info = size;
    if (::dlinfo(program, RTLD_DI_SERINFO, info.get()) != 0)
        return folders;
    for (unsigned int i = 0; i < info->dls_cnt; ++i) {
        const char* folder = info->dls_serpath[i].dls_name;
        if (folder[0] == '/')
            folders << QFile::decodeName(folder);
    }
    return folders;
}

// A plain dlopen(file) searches the RUNPATH of the object that calls it. That is the program itself only while
// nothing stands in between: QLibrary calls it from libQt6Core, and a sanitizer build's dlopen is called from the
// sanitizer's run-time library, neither of which has the program's RUNPATH. So the module is looked for along the
// program's own library path, as the dynamic linker looks for the program's libraries, and loaded by its full path:
// the build directory for a program in the build tree, the package's library directory for the installed launcher.
QString locateModule(const QString& file)
{
    if (file.contains(u'/'))
        return file;
    for (const QString& folder : programLibraryPath()) {
        const QString candidate = folder + u'/' + file;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return file; // not found there: dlopen tries the dynamic linker's cache, or says why not in its own words
}

} // namespace

HttpClient::HttpClient() = default;

HttpClient::~HttpClient() = default;

bool HttpClient::loadBackend(QString* error)
{
    // The module stays loaded for the rest of the process, also when it turns out to be unusable: QtNetwork, which
    // it brings in, leaves global state in QtCore (meta-types, thread-local data) that must not outlive its code.
    const QString location = locateModule(m_moduleFile);
    void* module = ::dlopen(QFile::encodeName(location).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        *error = u"无法加载下载组件 %1：%2"_s.arg(m_moduleFile, QString::fromLocal8Bit(::dlerror()));
        return false;
    }
    void* entry = ::dlsym(module, kHttpBackendEntry);
    if (!entry) {
        *error = u"无法加载下载组件 %1：%2"_s.arg(location, QString::fromLocal8Bit(::dlerror()));
        return false;
    }
    m_backend.reset(reinterpret_cast<HttpBackendEntry>(entry)(kHttpBackendInterface));
    if (!m_backend) {
        // The full path: a copy left over from another build is what to replace.
        *error = u"下载组件 %1 与本程序的版本不符，无法使用"_s.arg(location);
        return false;
    }
    return true;
}

HttpFetch HttpClient::fetch(const HttpRequest& request, QIODevice& sink)
{
    if (!m_backend) {
        HttpFetch fetch;
        if (!loadBackend(&fetch.error))
            return fetch;
    }
    // The update server's log tells which version of the launcher asked.
    HttpRequest asked = request;
    asked.userAgent = userAgent().toUtf8();
    return m_backend->fetch(asked, sink, m_idleTimeoutMs);
}

HttpFetch HttpClient::fetchToFile(const HttpRequest& request, const QString& path)
{
    if (!m_backend) {
        HttpFetch fetch;
        if (!loadBackend(&fetch.error))
            return fetch; // before the file is created
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        HttpFetch fetch;
        fetch.error = file.errorString();
        return fetch;
    }
    HttpFetch result = fetch(request, file);
    if (!file.flush() && result.outcome == HttpFetch::Complete) {
        result.outcome = HttpFetch::Unreachable;
        result.error = file.errorString();
    }
    result.written = file.size();
    return result;
}

HttpFetch HttpClient::fetchToMemory(const HttpRequest& request, QByteArray* body)
{
    QBuffer buffer(body);
    buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
    HttpFetch result = fetch(request, buffer);
    result.written = body->size();
    return result;
}

void HttpClient::cancel()
{
    if (m_backend)
        m_backend->cancel();
}

} // namespace platform
