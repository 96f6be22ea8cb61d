// Shared by the fuzz targets: a property check that stops the fuzzer with a message, and the ways the input bytes
// become the text the functions under test take.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// An exception that leaves LLVMFuzzerTestOneInput ends in std::terminate, which libFuzzer reports as a crash with the
// input saved: "no exception" needs no check of its own.

// A property that does not hold is a finding like a crash: print what was expected and abort, so that libFuzzer
// saves the input.
#define FUZZ_CHECK(condition, what)                                                                                \
    do {                                                                                                           \
        if (!(condition)) {                                                                                        \
            std::fprintf(stderr, "property failed: %s\n  (%s, %s:%d)\n", what, #condition, __FILE__, __LINE__);  \
            std::abort();                                                                                          \
        }                                                                                                          \
    } while (false)

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input read as UTF-8 (invalid sequences become U+FFFD): keeps the seeds readable.
inline QString utf8Text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input read as UTF-16 code units, little-endian, an odd last byte dropped: reaches every code unit, lone
// surrogates included.
inline QString utf16Text(const uint8_t* data, size_t size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return text;
}

// An input that starts with the byte 0xFF (never part of UTF-8) is read as UTF-16 after it, any other as UTF-8.
inline QString textOf(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0xFF)
        return utf16Text(data + 1, size - 1);
    return utf8Text(data, size);
}

// The line rule of 解码, written out plainly: a line ends at CR or at CR LF; a lone LF belongs to the line. Each line
// comes back ended by CR LF.
inline QString withCrLfLines(const QString& text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    if (lines.isEmpty())
        return {};
    QStringList parts = lines.split(u'\r');
    if (lines.endsWith(u'\r'))
        parts.removeLast();
    QString result;
    for (const QString& part : parts)
        result += part + QStringLiteral("\r\n");
    return result;
}

} // namespace fuzz
