#include "ReleaseSignature.h"

#include <QFile>
#include <sodium.h>

using namespace Qt::StringLiterals;

static_assert(update::kReleaseSignatureBytes == crypto_sign_BYTES);
static_assert(update::kReleasePublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(update::kReleaseSecretKeyBytes == crypto_sign_SECRETKEYBYTES);

namespace update {

namespace {

constexpr qint64 kReadPiece = 1024 * 1024;

bool sodiumReady()
{
    // Safe to call again and from any thread; -1 only when the library cannot work at all.
    return ::sodium_init() >= 0;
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

struct ReleaseVerifier::State {
    crypto_sign_state sign;
};

ReleaseVerifier::ReleaseVerifier()
    : m_state(std::make_unique<State>())
{
    restart();
}

ReleaseVerifier::~ReleaseVerifier() = default;

void ReleaseVerifier::restart()
{
    sodiumReady();
    ::crypto_sign_init(&m_state->sign);
}

void ReleaseVerifier::add(QByteArrayView piece)
{
    ::crypto_sign_update(&m_state->sign, reinterpret_cast<const unsigned char*>(piece.data()),
                         static_cast<unsigned long long>(piece.size()));
}

bool ReleaseVerifier::verify(const QByteArray& signature, const QByteArray& publicKey)
{
    if (signature.size() != kReleaseSignatureBytes || publicKey.size() != kReleasePublicKeyBytes || !sodiumReady())
        return false;
    return ::crypto_sign_final_verify(&m_state->sign, bytes(signature), bytes(publicKey)) == 0;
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
    crypto_sign_state state;
    ::crypto_sign_init(&state);
    QByteArray piece(kReadPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(piece.data(), piece.size());
        if (n < 0) {
            *error = u"无法读取 %1：%2"_s.arg(path, file.errorString());
            return std::nullopt;
        }
        if (n == 0)
            break;
        ::crypto_sign_update(&state, bytes(piece), static_cast<unsigned long long>(n));
    }
    QByteArray signature(kReleaseSignatureBytes, Qt::Uninitialized);
    ::crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(secretKey));
    return signature;
}

bool verifyReleaseFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ReleaseVerifier verifier;
    QByteArray piece(kReadPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(piece.data(), piece.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        verifier.add(QByteArrayView(piece.constData(), n));
    }
    return verifier.verify(signature, publicKey);
}

} // namespace update
