#include "ReleaseSignature.h"

#include "platform/Log.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <blake3.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sodium.h>
#include <system_error>
#include <thread>

using namespace Qt::StringLiterals;

static_assert(update::kReleaseSignatureBytes == crypto_sign_BYTES);
static_assert(update::kReleasePublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(update::kReleaseSecretKeyBytes == crypto_sign_SECRETKEYBYTES);

namespace update {

namespace {

constexpr qint64 kReadPiece = 1024 * 1024;

constexpr qsizetype kFormBytes = sizeof kReleaseSignatureForm - 1;

// The statement up to the digest, which is also the signature file up to the signature: the form, the module's name
// with its length before it, the version.
QByteArray subjectPart(const ReleaseSubject& subject)
{
    const QByteArray name = subject.module.toUtf8();
    QByteArray part;
    part.reserve(kFormBytes + 4 + name.size() + 8 + std::max<qsizetype>(BLAKE3_OUT_LEN, kReleaseSignatureBytes));
    part.append(kReleaseSignatureForm, kFormBytes);
    char length[4];
    qToBigEndian(quint32(name.size()), length);
    part.append(length, sizeof length);
    part.append(name);
    char version[8];
    qToBigEndian(subject.version, version);
    part.append(version, sizeof version);
    return part;
}

// What a release signature signs: the subject, then the BLAKE3 digest of the file's whole content. The form's name
// at its start keeps a signature of anything else made with the same key from passing for a release's, and the
// lengths keep one module's name and version from being read as another's.
QByteArray statement(const ReleaseSubject& subject, blake3_hasher* hasher)
{
    QByteArray message = subjectPart(subject);
    const qsizetype digestAt = message.size();
    message.resize(digestAt + BLAKE3_OUT_LEN);
    ::blake3_hasher_finalize(hasher, reinterpret_cast<uint8_t*>(message.data() + digestAt), BLAKE3_OUT_LEN);
    return message;
}

bool sodiumReady()
{
    // Safe to call again and from any thread; -1 only when the library cannot work at all.
    return ::sodium_init() >= 0;
}

// What a piece kept in the queue holds on to: its whole block, however much of it the bytes fill.
qsizetype memoryOf(const QByteArray& piece)
{
    return std::max(piece.size(), piece.capacity());
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

ReleaseSignature readReleaseSignature(QByteArrayView file)
{
    ReleaseSignature read;
    if (!file.startsWith(QByteArrayView(kReleaseSignatureForm, kFormBytes))) {
        if (file.size() == kReleaseSignatureBytes)
            read.form = ReleaseSignature::Form::Earlier;
        return read;
    }
    qsizetype at = kFormBytes;
    if (file.size() < at + 4)
        return read;
    const quint32 nameBytes = qFromBigEndian<quint32>(file.data() + at);
    at += 4;
    if (nameBytes == 0 || nameBytes > quint32(kMaxReleaseModuleBytes) ||
        file.size() != at + qsizetype(nameBytes) + 8 + kReleaseSignatureBytes)
        return read;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString module = utf8.decode(file.sliced(at, nameBytes));
    if (utf8.hasError())
        return read;
    at += nameBytes;
    read.subject = {std::move(module), qFromBigEndian<qint64>(file.data() + at)};
    at += 8;
    read.signature = file.sliced(at).toByteArray();
    read.form = ReleaseSignature::Form::Current;
    return read;
}

QByteArray releaseSignatureFile(const ReleaseSubject& subject, const QByteArray& signature)
{
    return subjectPart(subject) + signature;
}

std::optional<QByteArray> decodeReleaseKey(const QString& base64)
{
    const QString text = base64.trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                             QByteArray::AbortOnBase64DecodingErrors);
    if (text.isEmpty() || !decoded || decoded.decoded.size() != kReleasePublicKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QList<QByteArray>> decodeReleaseKeys(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() > kMaxReleaseKeys)
        return std::nullopt;
    QList<QByteArray> keys;
    for (const QString& part : parts) {
        const std::optional<QByteArray> key = decodeReleaseKey(part);
        if (!key)
            return std::nullopt;
        keys << *key;
    }
    return keys;
}

QString encodeReleaseKey(const QByteArray& publicKey)
{
    // Without the padding: the settings value ends at a second "=".
    return QString::fromLatin1(publicKey.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

// The bytes are hashed on a thread of the verifier's own, beside the transfer, from the first piece on. The pieces
// wait in a queue that holds at most kMaxQueuedBytes of memory: add() waits when the hashing falls that far behind.
struct ReleaseVerifier::State {
    static constexpr qsizetype kMaxQueuedBytes = 4 * 1024 * 1024;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> queue;
    qsizetype queuedBytes = 0; // the memory of the pieces in the queue, whatever part of it their bytes fill
    bool hashing = false;      // the thread is hashing a piece it took from the queue
    bool ending = false;
    bool hashHere = false; // no thread could be started: add() hashes the pieces itself
    blake3_hasher hasher;  // the thread's while it runs; between pieces, guarded by the mutex
    std::thread thread;

    void run()
    {
        ::pthread_setname_np(::pthread_self(), "clmis-verify");
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return ending || !queue.empty(); });
            if (ending)
                return;
            const QByteArray piece = std::move(queue.front());
            queue.pop_front();
            hashing = true;
            lock.unlock();
            ::blake3_hasher_update(&hasher, piece.constData(), static_cast<size_t>(piece.size()));
            lock.lock();
            hashing = false;
            queuedBytes -= memoryOf(piece);
            changed.notify_all();
        }
    }

    // Waits until every piece added so far is in the digest.
    void drain()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return queue.empty() && !hashing; });
    }
};

ReleaseVerifier::ReleaseVerifier()
    : m_state(std::make_unique<State>())
{
    ::blake3_hasher_init(&m_state->hasher);
}

ReleaseVerifier::~ReleaseVerifier()
{
    if (!m_state->thread.joinable())
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
    }
    m_state->changed.notify_all();
    m_state->thread.join();
}

void ReleaseVerifier::restart()
{
    m_state->drain();
    ::blake3_hasher_init(&m_state->hasher);
}

void ReleaseVerifier::add(const QByteArray& piece)
{
    if (piece.isEmpty())
        return;
    if (!m_state->thread.joinable() && !m_state->hashHere) {
        try {
            m_state->thread = std::thread([state = m_state.get()] { state->run(); });
        } catch (const std::system_error& error) {
            qCWarning(lcUpdate) << "no thread for the signature check, the download hashes itself:" << error.what();
            m_state->hashHere = true;
        }
    }
    if (m_state->hashHere) {
        ::blake3_hasher_update(&m_state->hasher, piece.constData(), static_cast<size_t>(piece.size()));
        return;
    }
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->queuedBytes < State::kMaxQueuedBytes; });
    m_state->queuedBytes += memoryOf(piece);
    m_state->queue.push_back(piece);
    m_state->changed.notify_all();
}

bool ReleaseVerifier::verify(const QByteArray& signature, const ReleaseSubject& subject,
                             const QList<QByteArray>& publicKeys)
{
    if (signature.size() != kReleaseSignatureBytes || !sodiumReady())
        return false;
    m_state->drain();
    const QByteArray message = statement(subject, &m_state->hasher);
    return std::any_of(publicKeys.cbegin(), publicKeys.cend(), [&](const QByteArray& publicKey) {
        return publicKey.size() == kReleasePublicKeyBytes &&
               ::crypto_sign_verify_detached(bytes(signature), bytes(message), size_t(message.size()),
                                             bytes(publicKey)) == 0;
    });
}

std::optional<ReleaseKeyPair> generateReleaseKey()
{
    if (!sodiumReady())
        return std::nullopt;
    ReleaseKeyPair pair{QByteArray(kReleasePublicKeyBytes, Qt::Uninitialized),
                        QByteArray(kReleaseSecretKeyBytes, Qt::Uninitialized)};
    ::crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                          reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

std::optional<QByteArray> releasePublicKeyOf(const QByteArray& secretKey)
{
    if (secretKey.size() != kReleaseSecretKeyBytes || !sodiumReady())
        return std::nullopt;
    // The secret key is the seed followed by the public key: the pair made again from the seed must match it.
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    QByteArray publicKey(kReleasePublicKeyBytes, Qt::Uninitialized);
    ::crypto_sign_ed25519_sk_to_seed(seed, bytes(secretKey));
    ::crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(publicKey.data()), secret, seed);
    const bool same = ::sodium_memcmp(secret, bytes(secretKey), sizeof secret) == 0;
    ::sodium_memzero(seed, sizeof seed);
    ::sodium_memzero(secret, sizeof secret);
    if (!same)
        return std::nullopt;
    return publicKey;
}

std::optional<QByteArray> signReleaseFile(const QString& path, const ReleaseSubject& subject,
                                          const QByteArray& secretKey, QString* error)
{
    if (secretKey.size() != kReleaseSecretKeyBytes || !sodiumReady()) {
        *error = u"签名密钥无效"_s;
        return std::nullopt;
    }
    if (subject.module.isEmpty()) {
        *error = u"模块名不能为空"_s;
        return std::nullopt;
    }
    if (subject.module.toUtf8().size() > kMaxReleaseModuleBytes) {
        *error = u"模块名太长（UTF-8 编码超过 %1 字节）"_s.arg(kMaxReleaseModuleBytes);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"无法读取 %1：%2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    blake3_hasher hasher;
    ::blake3_hasher_init(&hasher);
    QByteArray piece(kReadPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(piece.data(), piece.size());
        if (n < 0) {
            *error = u"无法读取 %1：%2"_s.arg(path, file.errorString());
            return std::nullopt;
        }
        if (n == 0)
            break;
        ::blake3_hasher_update(&hasher, piece.constData(), static_cast<size_t>(n));
    }
    const QByteArray message = statement(subject, &hasher);
    QByteArray signature(kReleaseSignatureBytes, Qt::Uninitialized);
    ::crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(message),
                           size_t(message.size()), bytes(secretKey));
    return releaseSignatureFile(subject, signature);
}

bool verifyReleaseFile(const QString& path, const ReleaseSignature& signature, const QList<QByteArray>& publicKeys)
{
    if (signature.form != ReleaseSignature::Form::Current)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ReleaseVerifier verifier;
    for (;;) {
        const QByteArray piece = file.read(kReadPiece);
        if (file.error() != QFileDevice::NoError)
            return false;
        if (piece.isEmpty())
            break;
        verifier.add(piece);
    }
    return verifier.verify(signature.signature, signature.subject, publicKeys);
}

} // namespace update
