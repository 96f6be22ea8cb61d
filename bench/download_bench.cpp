// Download benchmark, the launcher's side: one module download, as the download panel starts it, timed inside the
// process. bench/download runs it once per timed run, alternating with curl fetching the same file.
//
//   bench-download --address URL --server-file NAME --size BYTES --dir DIR --module NAME
//                  [--release-key BASE64 --release-version VERSION]
//
// Fetches NAME from the update server at URL with update::ModuleDownloader::DownloadModule and a
// platform::HttpClient into DIR (DIR/Temp, then DIR/‹module›.EXE), bounded by BYTES and within the time limit of that
// size, as the window fetches it; with a release key (the settings' 更新公钥) it also checks NAME.sig, which must
// have been signed for ‹module›.EXE and VERSION (the version row's ApplicationName and Version). Prints one line
// on standard output:
//   download_ns=<wall time of DownloadModule> hwm_before_kb=<VmHWM just before> hwm_after_kb=<VmHWM just after>
// A download that does not end as Done with a file of BYTES bytes in place ends it with exit code 1.

#include "BenchSupport.h"
#include "modules/Catalogue.h"
#include "platform/Http.h"
#include "update/Download.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using bench::fail;

namespace {

// The process's peak resident set so far, in kB, from /proc/self/status.
qint64 peakResidentKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(u"cannot read /proc/self/status: "_s + status.errorString());
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            bool ok = false;
            const qint64 kb = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
            if (ok)
                return kb;
        }
    }
    fail(u"no VmHWM line in /proc/self/status"_s);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Times one module download from an update server."_s);
    parser.addHelpOption();
    const QCommandLineOption addressOption(u"address"_s, u"The update server's address."_s, u"url"_s);
    const QCommandLineOption serverFileOption(u"server-file"_s, u"The file's name on the server."_s, u"name"_s);
    const QCommandLineOption sizeOption(u"size"_s, u"The file's size in bytes."_s, u"bytes"_s);
    const QCommandLineOption dirOption(u"dir"_s, u"The program directory."_s, u"dir"_s);
    const QCommandLineOption moduleOption(u"module"_s, u"The module's name."_s, u"name"_s);
    const QCommandLineOption keyOption(u"release-key"_s, u"The public key releases are signed with."_s, u"base64"_s);
    const QCommandLineOption versionOption(u"release-version"_s, u"The version the release was signed for."_s,
                                           u"version"_s);
    parser.addOptions({addressOption, serverFileOption, sizeOption, dirOption, moduleOption, keyOption, versionOption});
    parser.process(app);
    for (const QCommandLineOption* option :
         {&addressOption, &serverFileOption, &sizeOption, &dirOption, &moduleOption}) {
        if (parser.value(*option).isEmpty())
            fail(u"--"_s + option->names().constFirst() + u" is missing"_s);
    }
    bool sizeOk = false;
    const qint64 size = parser.value(sizeOption).toLongLong(&sizeOk);
    if (!sizeOk || size <= 0)
        fail(u"--size must be a positive number of bytes"_s);
    const QString dir = parser.value(dirOption);
    const QString module = parser.value(moduleOption);
    const QString target = modules::moduleProgramPath(dir, module);
    if (QFile::exists(target))
        fail(target + u" is there already: every run must fetch the file afresh"_s);

    platform::HttpClient http;
    update::ModuleDownloader downloader(http, dir, parser.value(addressOption));
    update::DownloadRequest request{QFileInfo(target).fileName(), parser.value(serverFileOption), size,
                                    QFileInfo(target).fileName(), std::nullopt};
    if (parser.isSet(keyOption)) {
        downloader.setReleaseKey(parser.value(keyOption));
        bool versionOk = false;
        request.version = parser.value(versionOption).toLongLong(&versionOk);
        if (!versionOk)
            fail(u"--release-version must be the version the release was signed for"_s);
    }
    // DownloadModule reports the whole size twice: when the reply has ended (through the reply's own progress) and
    // once the file is in place. The time between the two is what follows the transfer: the size check and the
    // installation.
    QElapsedTimer timer;
    qint64 received = 0;
    QList<qint64> wholeAtNs;
    const auto progress = [&](qint64 bytes, qint64) {
        received = bytes;
        if (bytes == size)
            wholeAtNs << timer.nsecsElapsed();
    };

    QString error;
    const qint64 hwmBefore = peakResidentKb();
    timer.start();
    const update::DownloadOutcome outcome = downloader.DownloadModule(request, &error, progress);
    const qint64 ns = timer.nsecsElapsed();
    const qint64 hwmAfter = peakResidentKb();

    if (outcome != update::DownloadOutcome::Done)
        fail(u"the download ended with outcome %1: %2"_s.arg(int(outcome)).arg(error));
    if (QFileInfo(target).size() != size || received != size)
        fail(u"%1 holds %2 bytes (progress said %3), expected %4"_s.arg(target)
                 .arg(QFileInfo(target).size())
                 .arg(received)
                 .arg(size));
    const qint64 transferNs = wholeAtNs.size() == 2 ? wholeAtNs.first() : -1;
    std::printf("download_ns=%lld transfer_ns=%lld hwm_before_kb=%lld hwm_after_kb=%lld\n", qlonglong(ns),
                qlonglong(transferNs), qlonglong(hwmBefore), qlonglong(hwmAfter));
    return 0;
}
