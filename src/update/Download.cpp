/*
 * Fetches a module's new program file from the update server and either puts it in place of the
 * old one (DownloadModule) or checks it and throws it away again (checkRelease). Both go through
 * run, which only logs, into fetchAndCheck. fetchAndCheck refuses bad requests before touching
 * disk or network, then spends up to kDownloadAttempts attempts, first on the signature when a
 * release key is set, then on the file. A file of the recorded size with a valid signature goes to
 * install, which stages it next to the target and renames it over the old one. m_cancelled is
 * shared with cancel() and is reset at the start of each fetch.
 */
#include "Download.h"

#include "Messages.h"
#include "ReleaseSignature.h"
#include "platform/BusyCursor.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace update {

bool isServerPath(const QString& serverFileName)
{
    // Blanks around the name are ignored here just as downloadAddress ignores them, so "
    // mods/A.EXE " passes and is fetched as "mods/A.EXE".
    const QString path = serverFileName.trimmed();
    // An empty name, one starting or ending with "/", or one holding a backslash is refused before
    // its segments are looked at.
    if (path.isEmpty() || path.startsWith(u'/') || path.endsWith(u'/') || path.contains(u'\\'))
        return false;
    for (const QChar c : path) {
        // Control characters below 0x20 and DEL are refused anywhere in the path.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    // Only whole segments are compared: "a/../b" is refused, while "a..b/c" passes because ".." is
    // only part of a segment there.
    const QStringList segments = path.split(u'/');
    // A colon in the first segment would make the name a scheme of its own ("http:", "file:") or a drive ("C:").
    return !segments.contains(u".."_s) && !segments.constFirst().contains(u':');
}

ModuleDownloader::ModuleDownloader(platform::HttpClient& http, QString programDir, QString updateServerAddress)
    : m_http(http)
    , m_programDir(std::move(programDir))
    , m_updateServerAddress(std::move(updateServerAddress))
{
}

QUrl ModuleDownloader::downloadAddress(const QString& serverFileName) const
{
    // The server address gives the scheme, host and leading path; only the path is extended.
    QUrl address(m_updateServerAddress);
    address.setPath(address.path(QUrl::FullyDecoded) + u'/' + serverFileName.trimmed(), QUrl::DecodedMode);
    return address;
}

void ModuleDownloader::cancel()
{
    // The flag stops the attempt loop before its next attempt; m_http.cancel() is what reaches a
    // fetch that is already running.
    m_cancelled = true;
    m_http.cancel();
}

namespace {

// Log wording for outcomes other than Failed; run prints failedBecause for Failed instead.
const char* outcomeName(DownloadOutcome outcome)
{
    switch (outcome) {
    case DownloadOutcome::Done:
        return "done";
    case DownloadOutcome::Failed:
        return "failed";
    case DownloadOutcome::TransferError:
        return "failed";
    case DownloadOutcome::Refused:
        return "refused";
    case DownloadOutcome::Cancelled:
        return "cancelled";
    }
    // Reached only for a value that matches no enumerator.
    return "ended";
}

// Log wording for each fetch outcome, used for both the signature's and the file's attempts.
const char* fetchName(platform::HttpFetch::Outcome outcome)
{
    switch (outcome) {
    case platform::HttpFetch::Complete:
        return "complete";
    case platform::HttpFetch::Incomplete:
        return "incomplete";
    case platform::HttpFetch::TooLarge:
        return "larger than the recorded size";
    case platform::HttpFetch::TimedOut:
        return "over the time limit";
    case platform::HttpFetch::RedirectRefused:
        return "redirect refused";
    case platform::HttpFetch::Untrusted:
        return "certificate refused";
    case platform::HttpFetch::Cancelled:
        return "cancelled";
    case platform::HttpFetch::Unreachable:
        return "no answer";
    }
    return "ended";
}

} // namespace

DownloadOutcome ModuleDownloader::DownloadModule(const DownloadRequest& request, QString* error,
                                                 const std::function<void(qint64, qint64)>& progress)
{
    // The file is fetched into the program directory's Temp and installed from there.
    return run(request, m_programDir + u"/Temp"_s, Then::Install, error, progress);
}

DownloadOutcome ModuleDownloader::checkRelease(const DownloadRequest& request, const QString& folder, QString* error)
{
    // No progress callback, and Then::Remove makes the scope guard in fetchAndCheck delete the
    // checked file.
    return run(request, folder, Then::Remove, error, {});
}

DownloadOutcome ModuleDownloader::run(const DownloadRequest& request, const QString& folder, Then then, QString* error,
                                      const std::function<void(qint64, qint64)>& progress)
{
    const char* what = then == Then::Install ? "download" : "check of the release";
    qCInfo(lcUpdate).noquote() << what << downloadAddress(request.serverFileName).toDisplayString() << "as"
                               << request.localFileName << "expected" << request.expectedSize << "bytes"
                               << (m_releaseKey ? "signed" : "unsigned");
    QElapsedTimer clock;
    clock.start();
    QString reason;
    QString failedBecause;
    // reason receives the user's text through fetchAndCheck's error pointer; failedBecause is set
    // only for Failed and goes to the log alone.
    const DownloadOutcome outcome = fetchAndCheck(request, folder, then, &reason, &failedBecause, progress);
    if (outcome == DownloadOutcome::Done)
        qCInfo(lcUpdate).noquote() << what << "of" << request.localFileName << "done in" << clock.elapsed() << "ms";
    else
        qCWarning(lcUpdate).noquote() << what << "of" << request.localFileName
                                      << (outcome == DownloadOutcome::Failed
                                              ? u"failed: "_s + failedBecause
                                              : QString::fromLatin1(outcomeName(outcome)))
                                      << "after" << clock.elapsed() << "ms"
                                      << (reason.isEmpty() ? QString() : u"- "_s + reason);
    // On Done no text was written, so the caller receives an empty string.
    if (error)
        *error = reason;
    return outcome;
}

DownloadOutcome ModuleDownloader::fetchAndCheck(const DownloadRequest& request, const QString& folder, Then then,
                                                QString* error, QString* failedBecause,
                                                const std::function<void(qint64, qint64)>& progress)
{
    // Every early return goes through fail or refuse, so the caller's error text and the returned
    // outcome are set together.
    const auto fail = [error](DownloadOutcome outcome, const QString& text) {
        if (error)
            *error = text;
        return outcome;
    };
    const auto refuse = [&fail](const QString& text) {
        return fail(DownloadOutcome::Refused, text);
    };
    // These checks come before mkpath and before any request, so a refused row creates nothing and
    // fetches nothing.
    if (!platform::isPlainFileName(request.localFileName))
        return refuse(text::kBadLocalName.arg(request.localFileName));
    if (!isServerPath(request.serverFileName))
        return refuse(text::kBadServerName.arg(request.localFileName, request.serverFileName));
    // A release recorded without a size could only ever match an empty answer, and an empty file is no program.
    if (request.expectedSize <= 0)
        return refuse(text::kMissingSize.arg(request.localFileName));
    std::optional<QList<QByteArray>> releaseKey;
    if (m_releaseKey) {
        // The key setting is decoded again on each run; a value that does not decode, or holds
        // more keys than allowed, refuses every download.
        releaseKey = decodeReleaseKeys(*m_releaseKey);
        if (!releaseKey)
            return refuse(text::kBadReleaseKey);
        // A signature says which version it was made for; a row without one could take any.
        if (!request.version)
            return refuse(text::kMissingVersion.arg(request.localFileName));
    }

    // Cleared here so that a cancel of an earlier run does not end this one.
    m_cancelled = false;
    platform::BusyCursor busy;
    if (!QDir().mkpath(folder))
        return fail(DownloadOutcome::TransferError, text::kNoTemporaryDir.arg(folder));
    if (progress)
        progress(0, request.expectedSize);

    const QString temporary = folder + u'/' + request.localFileName;
    // Any earlier file of that name is removed before the first attempt, so that only bytes
    // fetched in this run can reach the size check.
    QFile::remove(temporary);
    bool installed = false;
    // Runs on every return after this point: unless install succeeded, the fetched file is
    // deleted, which is also how checkRelease leaves nothing behind.
    const auto leaveNothing = qScopeGuard([&] {
        if (!installed)
            QFile::remove(temporary);
    });

    // With the default limit a 1 MiB file gets 60 s plus 1048576 × 1000 / 16384 ms = 64 s, so 124
    // s in all.
    const std::chrono::milliseconds timeLimit = m_timeLimit.forSize(request.expectedSize);
    // One deadline covers the signature, every file attempt and the retries between them.
    const QDeadlineTimer deadline(timeLimit);
    // What ends the download at once, whichever file was being fetched.
    const auto stopped = [&](const platform::HttpFetch& fetch) {
        switch (fetch.outcome) {
        case platform::HttpFetch::Cancelled:
            return DownloadOutcome::Cancelled;
        case platform::HttpFetch::TimedOut:
            return refuse(text::kTimeLimit.arg(std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count()));
        case platform::HttpFetch::RedirectRefused:
            return refuse(text::kRedirectRefused.arg(fetch.redirectTarget.toDisplayString()));
        case platform::HttpFetch::Untrusted:
            return refuse(text::kUntrustedServer.arg(fetch.error));
        default:
            return fail(DownloadOutcome::TransferError, fetch.error);
        }
    };

    // The name is trimmed before the suffix is added, so the suffix follows the name and not
    // trailing blanks.
    const QUrl signatureAddress = downloadAddress(request.serverFileName.trimmed() + kSignatureSuffix);
    // Version 0 is used only without a release key; with a key a missing version was refused
    // above, and the subject is only checked when there is a key.
    const ReleaseSubject subject{request.applicationName, request.version.value_or(0)};
    QByteArray signature;
    platform::HttpFetch signatureFetch; // the last answer to the signature's request
    ReleaseVerifier verifier;
    platform::HttpRequest fileRequest{
        downloadAddress(request.serverFileName), request.expectedSize, deadline, progress, {}, {}};
    if (releaseKey)
        fileRequest.received = [&verifier](const QByteArray& piece) {
            verifier.add(piece);
        };

    // The attempts are shared: one spent on a broken signature answer is one fewer for the file.
    for (int attempt = 0; attempt < kDownloadAttempts && !m_cancelled; ++attempt) {
        // Once a signature is accepted, later attempts go straight to the file.
        if (releaseKey && signature.isEmpty()) {
            QByteArray body;
            // One byte more than a signature file holds, so that a longer answer shows as one.
            signatureFetch = m_http.fetchToMemory(
                {signatureAddress, kMaxReleaseSignatureFileBytes + 1, deadline, {}, {}, {}}, &body);
            qCInfo(lcUpdate).noquote() << "signature attempt" << attempt + 1 << fetchName(signatureFetch.outcome)
                                       << "status" << signatureFetch.status << body.size() << "bytes"
                                       << (signatureFetch.error.isEmpty() ? QString() : u"- "_s + signatureFetch.error);
            switch (signatureFetch.outcome) {
            case platform::HttpFetch::Complete:
            case platform::HttpFetch::TooLarge: {
                // A signature answer longer than the limit cannot be a signature file, so it is
                // refused rather than retried.
                if (signatureFetch.outcome == platform::HttpFetch::TooLarge)
                    return refuse(text::kBadSignature.arg(request.localFileName));
                // What the signature was made for is checked against the row before the file is asked for: a
                // release of another module or another version is refused without fetching it.
                const ReleaseSignature read = readReleaseSignature(body);
                if (read.form == ReleaseSignature::Form::Earlier)
                    return refuse(text::kEarlierSignature.arg(request.localFileName));
                if (read.form != ReleaseSignature::Form::Current)
                    return refuse(text::kBadSignature.arg(request.localFileName));
                qCInfo(lcUpdate).noquote()
                    << "signature made for" << read.subject.module << "version" << read.subject.version
                    << "- the row:" << subject.module << "version" << subject.version;
                // The signer's module and version must match the row exactly before the file is
                // requested.
                if (read.subject.module != subject.module)
                    return refuse(text::kSignedForOtherModule.arg(request.localFileName, read.subject.module,
                                                                  QString::number(read.subject.version),
                                                                  subject.module));
                if (read.subject.version != subject.version)
                    return refuse(text::kSignedForOtherVersion.arg(request.localFileName,
                                                                   QString::number(read.subject.version),
                                                                   QString::number(subject.version)));
                signature = read.signature;
                break;
            }
            case platform::HttpFetch::Incomplete:
                // The server has no signature for it; an answer that broke off is asked for again.
                if (signatureFetch.status >= 400 && signatureFetch.status < 500)
                    return refuse(
                        text::kMissingSignature.arg(request.localFileName, signatureAddress.toDisplayString()));
                continue;
            default:
                return stopped(signatureFetch);
            }
        }

        // Drains the hashing and starts a new digest, so pieces from a broken earlier attempt do
        // not enter this attempt's digest.
        verifier.restart();
        QElapsedTimer attemptClock;
        attemptClock.start();
        const platform::HttpFetch fetch = m_http.fetchToFile(fileRequest, temporary);
        qCInfo(lcUpdate).noquote() << "attempt" << attempt + 1 << fetchName(fetch.outcome) << "status" << fetch.status
                                   << fetch.written << "bytes in" << attemptClock.elapsed() << "ms"
                                   << (fetch.error.isEmpty() ? QString() : u"- "_s + fetch.error);
        // A transfer that broke off, or that ran past the expected size, is tried again while
        // attempts remain.
        if (fetch.outcome == platform::HttpFetch::Incomplete || fetch.outcome == platform::HttpFetch::TooLarge)
            continue;
        if (fetch.outcome != platform::HttpFetch::Complete)
            return stopped(fetch);
        // The size on disk is checked as well as the fetch's outcome; a short file also costs an
        // attempt.
        if (QFileInfo(temporary).size() != request.expectedSize)
            continue;
        if (releaseKey) {
            // The signature is checked only after the file has its full size, against the digest
            // of exactly the bytes that were received.
            const bool valid = verifier.verify(signature, subject, *releaseKey);
            qCInfo(lcUpdate).noquote() << "signature of" << request.localFileName << (valid ? "valid" : "NOT valid");
            if (!valid)
                return refuse(text::kBadSignature.arg(request.localFileName));
        }

        if (then == Then::Remove)
            return DownloadOutcome::Done; // the file goes with the guard above

        QString installError;
        if (!install(temporary, m_programDir + u'/' + request.localFileName, &installError))
            return fail(DownloadOutcome::TransferError, installError);
        // Setting this keeps the scope guard from deleting the copy in Temp.
        installed = true; // the copy stays in Temp
        if (progress)
            progress(request.expectedSize, request.expectedSize);
        return DownloadOutcome::Done;
    }
    // Ending the loop because of cancel() is reported as Cancelled rather than as Failed.
    if (m_cancelled)
        return DownloadOutcome::Cancelled;
    // A signature that was never accepted means the file was never requested; the last signature
    // answer is given as the reason.
    if (releaseKey && signature.isEmpty()) {
        // Every attempt went to the signature: no byte of the file was asked for.
        const QString answer =
            signatureFetch.error.isEmpty() ? u"HTTP %1"_s.arg(signatureFetch.status) : signatureFetch.error;
        *failedBecause = u"the signature could not be fetched in %1 attempts, the last answer: status %2, %3"_s
                             .arg(kDownloadAttempts)
                             .arg(signatureFetch.status)
                             .arg(answer);
        return fail(DownloadOutcome::Failed,
                    text::kSignatureUnavailable.arg(request.localFileName, answer).arg(kDownloadAttempts));
    }
    *failedBecause = u"no file of the expected size"_s;
    return DownloadOutcome::Failed;
}

bool ModuleDownloader::install(const QString& temporary, const QString& target, QString* error) const
{
    // The new file gets a second name next to the target first, so that the last step is one rename within the
    // program directory: the old program stays whole until the new one is complete. A hard link costs nothing and
    // keeps the copy in Temp, as after every download; a Temp on another file system gets a real copy.
    const QString staged = m_programDir + u"/."_s + QFileInfo(target).fileName() + u".new"_s;
    // A staged file left over from an earlier run is removed first, since link() fails when the
    // name already exists.
    QFile::remove(staged);
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    const QByteArray stagedPath = QFile::encodeName(staged);
    // The copy is used only when the link fails, for example across file systems; the error is
    // reported only when both fail.
    if (::link(temporaryPath.constData(), stagedPath.constData()) != 0 && !QFile::copy(temporary, staged)) {
        *error = text::kCannotWrite.arg(staged);
        return false;
    }
    QFile stagedFile(staged);
    // Execute is added for owner, group and others, plus write for the owner, while the existing
    // bits are kept.
    stagedFile.setPermissions(stagedFile.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                              QFileDevice::ExeOther | QFileDevice::WriteOwner);
    // On disk before it takes the program's name, so that a power cut cannot leave an empty program behind.
    if (stagedFile.open(QIODevice::ReadOnly)) {
        ::fdatasync(stagedFile.handle());
        stagedFile.close();
    }
    // rename() replaces the target in one step; if it fails, the staged file is removed and the
    // old program is left as it was.
    if (std::rename(stagedPath.constData(), QFile::encodeName(target).constData()) != 0) {
        *error = text::kCannotReplace.arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(staged);
        return false;
    }
    return true;
}

} // namespace update
