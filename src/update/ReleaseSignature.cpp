#include "ReleaseSignature.h"

#include "platform/Log.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <blake3.h>
#include <condition_variable>
#include <cstring>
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

// What a release signature signs: this text, then the BLAKE3 digest of the file's whole content. The text keeps a
// signature of anything else made with the same key from passing for a release's.
constexpr char kSignedPrefix[] = "clmis release file, BLAKE3:";
constexpr qsizetype kSignedPrefixBytes = sizeof kSignedPrefix - 1;
constexpr qsizetype kSignedBytes = kSignedPrefixBytes + BLAKE3_OUT_LEN;

using SignedMessage = std::array<unsigned char, kSignedBytes>;

SignedMessage signedMessage(blake3_hasher* hasher)
{
    SignedMessage message;
    std::memcpy(message.data(), kSignedPrefix, kSignedPrefixBytes);
    ::blake3_hasher_finalize(hasher, message.data() + kSignedPrefixBytes, BLAKE3_OUT_LEN);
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

std::optional<QByteArray> decodeReleaseKey(const QString& base64)
{
    const QString text = base64.trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                             QByteArray::AbortOnBase64DecodingErrors);
    if (text.isEmpty() || !decoded || decoded.decoded.size() != kReleasePublicKeyBytes)
        return std::nullopt;
    return decoded.decoded;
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

bool ReleaseVerifier::verify(const QByteArray& signature, const QByteArray& publicKey)
{
    if (signature.size() != kReleaseSignatureBytes || publicKey.size() != kReleasePublicKeyBytes || !sodiumReady())
        return false;
    m_state->drain();
    const SignedMessage message = signedMessage(&m_state->hasher);
    return ::crypto_sign_verify_detached(bytes(signature), message.data(), message.size(), bytes(publicKey)) == 0;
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

std::optional<QByteArray> signReleaseFile(const QString& path, const QByteArray& secretKey, QString* error)
{
    if (secretKey.size() != kReleaseSecretKeyBytes || !sodiumReady()) {
        *error = u"签名密钥无效"_s;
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
    const SignedMessage message = signedMessage(&hasher);
    QByteArray signature(kReleaseSignatureBytes, Qt::Uninitialized);
    ::crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, message.data(), message.size(),
                           bytes(secretKey));
    return signature;
}

bool verifyReleaseFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey)
{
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
    return verifier.verify(signature, publicKey);
}

} // namespace update
