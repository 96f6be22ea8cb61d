#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace codec {

// Text to bytes in code page 936 (GBK); a character outside it becomes "?".
QByteArray toAnsi(const QString& text);
// Bytes in code page 936 to text; ok is false when the bytes are not valid GBK.
QString fromAnsi(const QByteArray& bytes, bool* ok = nullptr);

// COMPOUND_TEXT as X clients write window titles: ASCII and Latin-1 by default, switched by escape sequences to
// GB2312 (either half) or to UTF-8. A null string for any other character set or a broken sequence.
QString fromCompoundText(const QByteArray& text);

// Base64 of the text's code page 936 bytes, "=" padded, on one line.
QString Base64Encode(const QString& text);
// Lenient, position-based decoding: it never fails, whatever the text.
QByteArray Base64Decode(const QString& text);

// The character-swap scrambler. Both apply the same twelve swaps; each undoes the other.
QString 加密(const QString& text);
QString 解密(const QString& text);

struct DecodeError {
    int number = 0;
    QString description;
    // "解码错误" followed by the number, "|" and the description.
    QString message() const;
};

// Base64 text back to text, every line (ended by CR or CR LF) followed by CR LF.
// Works in memory: the decoded settings never touch the disk.
std::optional<QString> 解码(const QString& text, DecodeError* error = nullptr);

} // namespace codec
