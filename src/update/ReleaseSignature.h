#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace update {

// Releases are signed with Ed25519 (libsodium) over a statement that names the module and the version the release
// is for beside the BLAKE3 digest of the file: a signed release passes neither for another module's file nor for
// another version of its own module, and a file of any size is signed and checked piece by piece, never held in
// memory whole, and checked as fast as it arrives. The statement, byte for byte:
//
//   kReleaseSignatureForm   the name of the form, a line of text
//   module name length      4 bytes, unsigned, big-endian: the length of the name in UTF-8 bytes
//   module name             ApplicationName in UTF-8, exactly as the row in ApplicationUpdate配置版 holds it
//   version                 8 bytes, signed, big-endian: the row's Version
//   digest                  32 bytes: BLAKE3 of the file's whole content
//
// The signature lies beside the file on the update server as ‹server file›.sig: the statement with the 64 bytes of
// the signature in place of the digest. It says what it was signed for, so that the launcher checks that against
// the row it acts on and can name both when they differ, and an administrator can read it. The earlier form, the 64
// bytes alone over the digest alone, is recognised and refused: such a release must be signed again.
inline constexpr qsizetype kReleaseSignatureBytes = 64;
inline constexpr qsizetype kReleasePublicKeyBytes = 32;
inline constexpr qsizetype kReleaseSecretKeyBytes = 64;
inline constexpr char kReleaseSignatureForm[] = "clmis release signature 2: module, version, BLAKE3\n";
// Far above what ApplicationName holds (100 characters on SQL Server); it bounds what a server can make us read.
inline constexpr qsizetype kMaxReleaseModuleBytes = 1024;
inline constexpr qsizetype kMaxReleaseSignatureFileBytes =
    qsizetype(sizeof kReleaseSignatureForm - 1) + 4 + kMaxReleaseModuleBytes + 8 + kReleaseSignatureBytes;
inline const QString kSignatureSuffix = QStringLiteral(".sig");

// What a release is signed for: its row in the version table.
struct ReleaseSubject {
    QString module;     // ApplicationName, exactly as the row holds it
    qint64 version = 0; // Version

    friend bool operator==(const ReleaseSubject&, const ReleaseSubject&) = default;
};

// A signature file as it was read.
struct ReleaseSignature {
    enum class Form {
        Current,    // names what it was signed for
        Earlier,    // the 64 bytes alone, over the digest alone: to be signed again
        Unreadable, // neither: cut short, too long, or not a signature at all
    };
    Form form = Form::Unreadable;
    ReleaseSubject subject; // Current only
    QByteArray signature;   // Current only: the 64 bytes
};

ReleaseSignature readReleaseSignature(QByteArrayView file);
// The signature file of those 64 signature bytes made for subject.
QByteArray releaseSignatureFile(const ReleaseSubject& subject, const QByteArray& signature);

// The public key from its Base64 text (the padding "=" may be there or not). Nothing unless the text is Base64 of
// exactly 32 bytes.
std::optional<QByteArray> decodeReleaseKey(const QString& base64);
// The keys of the settings value 更新公钥: one, or two separated by a comma (the current key and the next, while
// releases are signed anew; a release signed with either is taken). Nothing unless there are one or two and each is
// a key.
inline constexpr int kMaxReleaseKeys = 2;
std::optional<QList<QByteArray>> decodeReleaseKeys(const QString& text);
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
    // Whether the 64 signature bytes, made with the key's partner, sign the bytes added since the last restart as
    // the release for subject. Ends the check: restart before the next file.
    // True when the signature was made for subject over the bytes added, with one of the keys.
    bool verify(const QByteArray& signature, const ReleaseSubject& subject, const QList<QByteArray>& publicKeys);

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
// The signature file (its whole content) of a file's whole content, read piece by piece, as the release for subject.
// Nothing, with error set, when the file cannot be read, the key is none, or the module name is empty or too long.
std::optional<QByteArray> signReleaseFile(const QString& path, const ReleaseSubject& subject,
                                          const QByteArray& secretKey, QString* error);
// Whether the file at path is the release that signature (of the current form) was made for with the key's partner;
// for the administrator's check and the tests.
bool verifyReleaseFile(const QString& path, const ReleaseSignature& signature, const QList<QByteArray>& publicKeys);

} // namespace update
