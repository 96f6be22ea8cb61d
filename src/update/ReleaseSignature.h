#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

namespace update {

// Releases are signed with Ed25519 (libsodium) over the BLAKE3 digest of the file, so that a file of any size is
// signed and checked piece by piece, never held in memory whole, and checked as fast as it arrives. The signature
// lies beside the file on the update server as ‹server file›.sig: its 64 bytes, nothing else.
inline constexpr qsizetype kReleaseSignatureBytes = 64;
inline constexpr qsizetype kReleasePublicKeyBytes = 32;
inline constexpr qsizetype kReleaseSecretKeyBytes = 64;
inline const QString kSignatureSuffix = QStringLiteral(".sig");

// The public key from its Base64 text (the settings value 更新公钥; the padding "=" may be there or not).
// Nothing unless the text is Base64 of exactly 32 bytes.
std::optional<QByteArray> decodeReleaseKey(const QString& base64);
QString encodeReleaseKey(const QByteArray& publicKey);

// Checks the bytes of a file, as they come, against a release signature.
class ReleaseVerifier {
public:
    ReleaseVerifier();
    ~ReleaseVerifier();
    ReleaseVerifier(const ReleaseVerifier&) = delete;
    ReleaseVerifier& operator=(const ReleaseVerifier&) = delete;

    // Forgets what was added: the file is fetched again from its start.
    void restart();
    // The piece is hashed on a thread of the verifier's own and kept (shared, not copied) until then; add() waits
    // while a few megabytes of pieces are still to be hashed.
    void add(const QByteArray& piece);
    // Whether the bytes added since the last restart are the file that signature signs with the key's partner.
    // Ends the check: restart before the next file.
    bool verify(const QByteArray& signature, const QByteArray& publicKey);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

struct ReleaseKeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
};

// A new key pair; nothing when the library cannot be started.
std::optional<ReleaseKeyPair> generateReleaseKey();
// The public key that belongs to a secret key (its partner, derived again from the secret key's seed); nothing
// when the bytes are no secret key of this kind.
std::optional<QByteArray> releasePublicKeyOf(const QByteArray& secretKey);
// The signature of a file's whole content, read piece by piece.
std::optional<QByteArray> signReleaseFile(const QString& path, const QByteArray& secretKey, QString* error);
// Whether the file at path carries that signature; for the administrator's check and the tests.
bool verifyReleaseFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey);

} // namespace update
