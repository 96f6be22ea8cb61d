#include "Download.h"

#include "modules/Catalogue.h"
#include "platform/BusyCursor.h"
#include "platform/Http.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace update {

ModuleDownloader::ModuleDownloader(platform::HttpClient& http, QString programDir, QString updateServerAddress)
    : m_http(http)
    , m_programDir(std::move(programDir))
    , m_updateServerAddress(std::move(updateServerAddress))
{
}

QString ModuleDownloader::downloadAddress(const QString& serverFileName) const
{
    return m_updateServerAddress + u'/' + serverFileName.trimmed();
}

DownloadOutcome ModuleDownloader::DownloadModule(const DownloadRequest& request, QString* error,
                                                 const std::function<void(qint64, qint64)>& progress)
{
    const auto fail = [error](const QString& text, DownloadOutcome outcome = DownloadOutcome::TransferError) {
        if (error)
            *error = text;
        return outcome;
    };
    if (!modules::isPlainFileName(request.localFileName))
        return fail(u"模块程序名不能用作文件名：“%1”"_s.arg(request.localFileName), DownloadOutcome::Refused);
    if (!modules::isPlainFileName(request.serverFileName))
        return fail(u"升级服务器上的文件名无效：“%1”"_s.arg(request.serverFileName), DownloadOutcome::Refused);

    platform::BusyCursor busy;
    const QString temporaryDir = m_programDir + u"/Temp"_s;
    if (!QDir().mkpath(temporaryDir))
        return fail(u"无法建立临时目录 "_s + temporaryDir);
    if (progress)
        progress(0, request.expectedSize);

    const QUrl address(downloadAddress(request.serverFileName));
    const QString temporary = temporaryDir + u'/' + request.localFileName;
    QFile::remove(temporary);

    for (int attempt = 0; attempt < kDownloadAttempts; ++attempt) {
        const platform::HttpFetch fetch = m_http.fetchToFile(address, temporary, progress);
        if (fetch.outcome == platform::HttpFetch::Unreachable) {
            QFile::remove(temporary);
            return fail(fetch.error);
        }
        if (fetch.outcome == platform::HttpFetch::Complete && QFileInfo(temporary).size() == request.expectedSize) {
            QString installError;
            if (!install(temporary, m_programDir + u'/' + request.localFileName, &installError))
                return fail(installError);
            if (progress)
                progress(request.expectedSize, request.expectedSize);
            return DownloadOutcome::Done;
        }
    }
    QFile::remove(temporary);
    return DownloadOutcome::Failed;
}

bool ModuleDownloader::install(const QString& temporary, const QString& target, QString* error) const
{
    // The new file gets a second name next to the target first, so that the last step is one rename within the
    // program directory: the old program stays whole until the new one is complete. A hard link costs nothing and
    // keeps the copy in Temp, as after every download; a Temp on another file system gets a real copy.
    const QString staged = m_programDir + u"/."_s + QFileInfo(target).fileName() + u".new"_s;
    QFile::remove(staged);
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    const QByteArray stagedPath = QFile::encodeName(staged);
    if (::link(temporaryPath.constData(), stagedPath.constData()) != 0 && !QFile::copy(temporary, staged)) {
        *error = u"无法写入 "_s + staged;
        return false;
    }
    QFile stagedFile(staged);
    stagedFile.setPermissions(stagedFile.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                              QFileDevice::ExeOther | QFileDevice::WriteOwner);
    // On disk before it takes the program's name, so that a power cut cannot leave an empty program behind.
    if (stagedFile.open(QIODevice::ReadOnly)) {
        ::fdatasync(stagedFile.handle());
        stagedFile.close();
    }
    if (std::rename(stagedPath.constData(), QFile::encodeName(target).constData()) != 0) {
        *error = u"无法替换 "_s + target + u"："_s + QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(staged);
        return false;
    }
    return true;
}

} // namespace update
