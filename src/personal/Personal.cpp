/*
 * Database work behind the personal panel: the password change, the nickname check, save and
 * lookup, and the bank card lookup, insert, update and delete by purpose. Each function takes the
 * database and the employee's 工号, and returns an enum or optional result with error text through a
 * pointer that may be null. Reads tell "no row" apart from failure by checking rows.ok() once
 * next() has returned false. Card updates and deletes also match on 员工编号, and the number of
 * affected rows is turned into a CardWrite, so 0 rows means the card is missing rather than that
 * the write failed.
 */
#include "Personal.h"

#include "codec/PasswordRules.h"
#include "platform/Database.h"
#include "platform/Secrets.h"

using namespace Qt::StringLiterals;

namespace personal {

namespace {

// An empty box is written as NULL.
QVariant optionalText(const QString& text)
{
    // A QVariant holding a QString type but no value is a typed null, so the column receives NULL
    // rather than an empty string.
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

} // namespace

PasswordChangeResult changePassword(platform::Database& db, const QString& 工号, const QString& rememberedStored,
                                    const QString& oldTyped, const QString& newTyped, const QString& confirmTyped,
                                    bool passwordEncryptionOn)
{
    PasswordChangeResult result;
    // The old password is compared in its stored form, encrypted or not per passwordEncryptionOn,
    // and that copy is wiped straight after the comparison whatever the outcome.
    QString oldStored = codec::storedPassword(oldTyped, passwordEncryptionOn);
    const bool oldRight = oldStored == rememberedStored;
    platform::wipe(oldStored);
    if (!oldRight) {
        result.result = PasswordChange::WrongOldPassword;
        return result;
    }
    // A leading or trailing blank makes the trimmed view shorter: " Abc12345" has 9 characters but
    // trims to 8, giving SurroundingBlanks.
    if (QStringView(newTyped).trimmed().size() != newTyped.size()) {
        result.result = PasswordChange::SurroundingBlanks;
        return result;
    }
    // The length floor of 6 is checked here alongside codec::需修改.
    if (codec::需修改(newTyped) || newTyped.size() < 6) {
        result.result = PasswordChange::TooWeak;
        return result;
    }
    // The confirmation is checked last, so a new password that is too weak is reported as weak
    // even when the confirmation differs too.
    if (confirmTyped != newTyped) {
        result.result = PasswordChange::Mismatch;
        return result;
    }
    QString stored = codec::storedPassword(newTyped, passwordEncryptionOn);
    if (!db.execute(u"Update 员工档案 Set 帐号密码 = ? Where 工号 = ?"_s, {stored, 工号}, &result.error)) {
        // On failure the stored form is wiped here; on success it is moved into the result, whose
        // keeper wipes it.
        platform::wipe(stored);
        result.result = PasswordChange::DatabaseError;
        return result;
    }
    result.result = PasswordChange::Changed;
    result.newStoredPassword = std::move(stored);
    return result;
}

std::optional<bool> nicknameTakenByOther(const platform::Database& db, const QString& 工号, const QString& typed,
                                         QString* error)
{
    // Own rows are excluded, so keeping one's current nickname never counts as taken; the typed
    // text is trimmed for the comparison.
    platform::DbReader rows =
        db.read(u"Select 昵称 from 员工档案 Where 昵称 = ? And 工号 <> ?"_s, {typed.trimmed(), 工号});
    // Any row at all means taken; ok() is consulted only when there is no row.
    if (rows.next())
        return true;
    if (!rows.ok()) {
        if (error)
            *error = rows.error();
        return std::nullopt;
    }
    return false;
}

NicknameSave saveNickname(platform::Database& db, const QString& 工号, const QString& typed, QString* error)
{
    // Own rows are included here, and only the first row returned decides: it is Taken only when
    // that row belongs to someone else.
    platform::DbReader rows = db.read(u"Select 昵称, 工号 from 员工档案 Where 昵称 = ?"_s, {typed.trimmed()});
    if (rows.next()) {
        if (rows.text(u"工号"_s) != 工号)
            return NicknameSave::Taken;
    } else if (!rows.ok()) {
        if (error)
            *error = rows.error();
        return NicknameSave::DatabaseError;
    }
    // The nickname is written as typed, blanks kept, although the lookups above compare it
    // trimmed.
    if (!db.execute(u"Update 员工档案 Set 昵称 = ? Where 工号 = ?"_s, {typed, 工号}, error))
        return NicknameSave::DatabaseError;
    return NicknameSave::Saved;
}

std::optional<QString> loadNickname(const platform::Database& db, const QString& 工号, QString* error)
{
    platform::DbReader rows = db.read(u"Select 昵称, 工号 from 员工档案 Where 工号 = ?"_s, {工号});
    if (rows.next())
        return rows.text(u"昵称"_s);
    if (!rows.ok()) {
        if (error)
            *error = rows.error();
        return std::nullopt;
    }
    // No row and no error: the employee's nickname is reported as an empty text.
    return QString();
}

std::optional<std::optional<BankCard>> loadBankCard(const platform::Database& db, const QString& 工号,
                                                    const QString& purpose, QString* error)
{
    // 不区分用途 is stored as NULL, and "= ?" never matches NULL in SQL, so that purpose needs its own
    // IS NULL statement.
    platform::DbReader rows =
        purpose == kPurposeNone
            ? db.read(u"SELECT * FROM 银行卡设置 WHERE (员工编号 = ?) And 用途 Is Null"_s, {工号})
            : db.read(u"SELECT * FROM 银行卡设置 WHERE (员工编号 = ?) And 用途 = ?"_s, {工号, purpose});
    if (rows.next()) {
        // A missing or non-integer ID falls back to 0.
        return std::optional<BankCard>(BankCard{rows.integer(u"ID"_s).value_or(0), rows.text(u"银行"_s),
                                                rows.text(u"卡名"_s), rows.text(u"卡号"_s)});
    }
    if (!rows.ok()) {
        if (error)
            *error = rows.error();
        return std::nullopt;
    }
    // An engaged outer optional with an empty inner one means there is no such card; an empty
    // outer optional, returned above, means failure.
    return std::optional<BankCard>();
}

bool reconnect(platform::Database& db, const QString& connectionString, const QString& programDir, QString* error)
{
    // Closed first, so that open starts a fresh connection from the connection string.
    db.close();
    return db.open(connectionString, programDir, error);
}

namespace {

CardWrite cardWrite(bool executed, int rowsAffected)
{
    if (!executed)
        return CardWrite::Failed;
    // Since the WHERE clause also demands 员工编号, 0 rows covers both a card deleted meanwhile and
    // another employee's ID.
    return rowsAffected == 0 ? CardWrite::Missing : CardWrite::Written;
}

} // namespace

CardWrite updateBankCard(platform::Database& db, const QString& 工号, qint64 id, const QString& 银行,
                         const QString& 卡名, const QString& 卡号, QString* error)
{
    int rows = 0;
    const bool executed =
        db.execute(u"Update 银行卡设置 Set 银行 = ?, 卡名 = ?, 卡号 = ? Where ID = ? And 员工编号 = ?"_s,
                   {optionalText(银行), optionalText(卡名), optionalText(卡号), id, 工号}, error, &rows);
    return cardWrite(executed, rows);
}

bool insertBankCard(platform::Database& db, const QString& 工号, const QString& 银行, const QString& 卡名,
                    const QString& 卡号, const QString& purpose, QString* error)
{
    // Both 不区分用途 and an empty purpose end up as NULL, matching the IS NULL lookup in loadBankCard.
    const QVariant storedPurpose = purpose == kPurposeNone ? optionalText(QString()) : optionalText(purpose);
    return db.execute(u"Insert Into 银行卡设置(银行, 卡名, 卡号, 用途, 员工编号) Values (?, ?, ?, ?, ?)"_s,
                      {optionalText(银行), optionalText(卡名), optionalText(卡号), storedPurpose, 工号}, error);
}

CardWrite deleteBankCard(platform::Database& db, const QString& 工号, qint64 id, QString* error)
{
    int rows = 0;
    // Matching on 员工编号 as well keeps a stale or foreign ID from deleting anyone else's card.
    const bool executed =
        db.execute(u"Delete From 银行卡设置 Where ID = ? And 员工编号 = ?"_s, {id, 工号}, error, &rows);
    return cardWrite(executed, rows);
}

} // namespace personal
