#include "SuperUser.h"

#include <QSysInfo>
#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace login {

namespace {

constexpr QByteArray::Base64Options kSettingBase64 = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;
const QByteArray kArgon2idPrefix = QByteArrayLiteral(crypto_pwhash_argon2id_STRPREFIX);

bool sodiumReady()
{
    // Safe to call again and from any thread; below 0 the library found no usable random source.
    return sodium_init() >= 0;
}

} // namespace

std::optional<QString> superUserPasswordSetting(const QString& password, QString* error)
{
    if (!sodiumReady()) {
        if (error)
            *error = u"无法初始化加密库"_s;
        return std::nullopt;
    }
    QByteArray bytes = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    // The interactive limits: a login waits for one check, about a tenth of a second and 64 MiB.
    const int rc =
        crypto_pwhash_str_alg(hash, bytes.constData(), quint64(bytes.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    if (rc != 0) {
        if (error)
            *error = u"内存不足，无法计算口令的散列值"_s;
        return std::nullopt;
    }
    return QString::fromLatin1(QByteArray(hash).toBase64(kSettingBase64));
}

std::optional<QByteArray> superUserPasswordHash(const QString& setting, QString* error)
{
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        setting.trimmed().toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& hash = decoded.decoded;
    // The hash text must be whole: libsodium reads it as a C string, so it may hold no NUL of its own.
    const bool isHash = decoded && hash.startsWith(kArgon2idPrefix) && !hash.contains('\0') &&
                        hash.size() < crypto_pwhash_STRBYTES && sodiumReady() &&
                        crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) >= 0;
    if (!isHash) {
        if (error)
            *error =
                u"设置项“%1”的值不是 clmis-settings super-user-password 写出的口令散列值"_s.arg(kSuperUserPasswordKey);
        return std::nullopt;
    }
    return hash;
}

bool isSuperUserPassword(const QByteArray& hash, const QString& typed)
{
    if (hash.isEmpty() || !sodiumReady())
        return false;
    QByteArray bytes = typed.toUtf8();
    const bool matches = crypto_pwhash_str_verify(hash.constData(), bytes.constData(), quint64(bytes.size())) == 0;
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return matches;
}

QString superUserLoginRecord(const QDateTime& time, const QString& programDir)
{
    const uid_t uid = ::getuid();
    const passwd* account = ::getpwuid(uid);
    const QString accountName = account ? QString::fromLocal8Bit(account->pw_name) : QString();
    return u"super-user login at %1 on host %2 by account %3 (uid %4), program directory %5"_s.arg(
        time.toString(Qt::ISODate), QSysInfo::machineHostName(), accountName, QString::number(uid), programDir);
}

} // namespace login
