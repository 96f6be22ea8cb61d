#include "TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <cstring>
#include <iconv.h>

using namespace Qt::StringLiterals;

namespace codec {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a character in the alphabet; anything else ("=", CR, LF, blanks) counts as 63.
constexpr std::array<quint8, 256> makeDecodeTable()
{
    std::array<quint8, 256> table{};
    for (auto& v : table)
        v = 63;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = quint8(i);
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

// The swap pairs, applied in this order.
constexpr std::array<std::pair<char16_t, char16_t>, 12> kSwapPairs{{
    {u'G', u't'},
    {u'g', u'T'},
    {u'F', u'P'},
    {u'f', u'p'},
    {u'm', u'M'},
    {u'2', u'8'},
    {u'4', u'7'},
    {u's', u'J'},
    {u'b', u'6'},
    {u'Z', u'z'},
    {u'H', u'W'},
    {u'q', u'L'},
}};

QString swapCharacters(const QString& text)
{
    QString result = text;
    for (const auto& [x, y] : kSwapPairs) {
        // Three whole-text replacements through a placeholder, as the stored forms were made.
        result.replace(QChar(x), u'@');
        result.replace(QChar(y), QChar(x));
        result.replace(u'@', QChar(y));
    }
    return result;
}

// Code page 936 goes through the C library's converter first. ICU's converter gives the same answers, but it maps and
// sets up ICU's tables, which costs about a megabyte and a millisecond at every start only to read the settings
// file. The two agree on every character the C library knows; it lacks the user-defined areas (private-use
// characters) and takes no byte that is not valid. Whatever it refuses goes to ICU, so the result never depends on
// which converter gave it.
constexpr const char* kUtf16 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kCodePage = "GBK";

class Converter {
public:
    Converter(const char* to, const char* from)
        : m_cd(iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of the input into out, which must be large enough; the number of bytes written, or -1 when the
    // converter is missing or refuses any part of the input.
    qsizetype convert(const void* in, size_t inSize, void* out, size_t outSize)
    {
        if (m_cd == iconv_t(-1))
            return -1;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = static_cast<char*>(const_cast<void*>(in));
        char* dst = static_cast<char*>(out);
        const size_t room = outSize;
        if (iconv(m_cd, &src, &inSize, &dst, &outSize) == size_t(-1) || inSize != 0)
            return -1;
        return qsizetype(room - outSize);
    }

private:
    iconv_t m_cd;
};

// One character (one code point) in code page 936; "?" when it has no code there.
QByteArray encodeCharacter(Converter& converter, QStringView piece)
{
    char buffer[8];
    const qsizetype n = converter.convert(piece.utf16(), size_t(piece.size()) * 2, buffer, sizeof buffer);
    if (n > 0)
        return QByteArray(buffer, n);
    if (n == 0) // the C library drops some characters without a word (U+FEFF): ICU has no code for them either
        return QByteArrayLiteral("?");
    QStringEncoder one("GBK", QStringEncoder::Flag::Stateless);
    const QByteArray encoded = one.encode(piece);
    return one.hasError() || encoded.isEmpty() ? QByteArrayLiteral("?") : encoded;
}

} // namespace

QByteArray toAnsi(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    std::optional<Converter> converter;
    // Convert one code point at a time so that a character outside the code page becomes a single "?".
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype n = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            n = 2;
        const QStringView piece = QStringView(text).mid(i, n);
        if (piece.size() == 1 && piece.at(0).unicode() < 0x80) {
            bytes += char(piece.at(0).unicode());
        } else {
            if (!converter)
                converter.emplace(kCodePage, kUtf16);
            bytes += encodeCharacter(*converter, piece);
        }
        i += n - 1;
    }
    return bytes;
}

QString fromAnsi(const QByteArray& bytes, bool* ok)
{
    // Every byte or pair of bytes becomes one UTF-16 code unit: the text is never longer than the bytes.
    QString text(bytes.size(), Qt::Uninitialized);
    const qsizetype n = Converter(kUtf16, kCodePage)
                            .convert(bytes.constData(), size_t(bytes.size()), text.data(), size_t(text.size()) * 2);
    if (n >= 0) {
        text.truncate(n / 2);
        if (ok)
            *ok = true;
        return text;
    }
    QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    text = decoder.decode(bytes);
    if (ok)
        *ok = !decoder.hasError();
    return text;
}

QString Base64Encode(const QString& text)
{
    QByteArray bytes = toAnsi(text);
    const qsizetype length = bytes.size();
    QString result;
    result.reserve((length + 2) / 3 * 4);
    for (qsizetype i = 0; i < length; i += 3) {
        const quint8 b0 = quint8(bytes.at(i));
        const quint8 b1 = i + 1 < length ? quint8(bytes.at(i + 1)) : 0;
        const quint8 b2 = i + 2 < length ? quint8(bytes.at(i + 2)) : 0;
        result += QLatin1Char(kAlphabet[b0 >> 2]);
        result += QLatin1Char(kAlphabet[((b0 & 3) << 4) + (b1 >> 4)]);
        result += i + 1 < length ? QLatin1Char(kAlphabet[((b1 & 15) << 2) + (b2 >> 6)]) : QLatin1Char('=');
        result += i + 2 < length ? QLatin1Char(kAlphabet[b2 & 63]) : QLatin1Char('=');
    }
    // The bytes are the text itself (a password, or the settings with the database's): wiped before their memory goes
    // back. toAnsi() reserves room for them all, so no smaller block was left behind on the way.
    explicit_bzero(bytes.data(), size_t(bytes.capacity()));
    return result;
}

QByteArray Base64Decode(const QString& text)
{
    const QByteArray bytes = toAnsi(text);
    // The last character before the first "=" (counted in characters) decides the length.
    const qsizetype pad = text.indexOf(u'=');
    const qsizetype firstPad = pad < 0 ? text.size() : pad;
    const qsizetype last = firstPad - 1;
    const qsizetype length = last - last / 4;
    if (length <= 0)
        return {};

    QByteArray result(length, '\0');
    for (qsizetype i = 0; i <= last; i += 4) {
        quint32 w = 0;
        for (qsizetype k = 0; k < 4; ++k) {
            const qsizetype at = i + k;
            const quint32 x = at < bytes.size() ? kDecodeTable[quint8(bytes.at(at))] : 0;
            w = (w << 6) | x;
        }
        const qsizetype out = 3 * i / 4;
        const quint8 decoded[3] = {quint8(w >> 16), quint8((w >> 8) & 255), quint8(w & 255)};
        for (qsizetype k = 0; k < 3 && out + k < length; ++k)
            result[out + k] = char(decoded[k]);
    }
    return result;
}

QString 加密(const QString& text)
{
    return swapCharacters(text);
}

QString 解密(const QString& text)
{
    return swapCharacters(text);
}

QString DecodeError::message() const
{
    return u"解码错误"_s + QString::number(number) + u'|' + description;
}

std::optional<QString> 解码(const QString& text, DecodeError* error)
{
    bool valid = false;
    const QString decoded = fromAnsi(Base64Decode(text), &valid);
    if (!valid) {
        if (error)
            *error = DecodeError{5, u"内容不是有效的 GBK 文本"_s};
        return std::nullopt;
    }

    // A line ends at CR or at CR LF; a lone LF belongs to the line.
    QString result;
    result.reserve(decoded.size() + 16);
    qsizetype start = 0;
    while (start < decoded.size()) {
        qsizetype cr = decoded.indexOf(u'\r', start);
        if (cr < 0)
            cr = decoded.size();
        result += QStringView(decoded).mid(start, cr - start);
        result += u"\r\n"_s;
        start = cr + 1;
        if (start < decoded.size() && cr < decoded.size() && decoded.at(start) == u'\n')
            ++start;
    }
    return result;
}

// COMPOUND_TEXT as X clients write it: ASCII and Latin-1 by default, switched by escape sequences to GB2312
// (either half) or to UTF-8 (ESC % G, and the extended segment named "iso10646-1"). A null string for any other
// character set or a broken sequence: such a title is never taken for a module's name.
QString fromCompoundText(const QByteArray& text)
{
    enum class Set { Ascii, Latin1, Gb2312 };
    Set left = Set::Ascii;
    Set right = Set::Latin1;
    QString result;
    QByteArray gb; // GB2312 characters in their GBK bytes, decoded a run at a time
    const auto flushGb = [&]() {
        bool ok = true;
        if (!gb.isEmpty())
            result += fromAnsi(gb, &ok);
        gb.clear();
        return ok;
    };
    const qsizetype size = text.size();
    const auto at = [&](qsizetype i) {
        return i < size ? uchar(text.at(i)) : uchar(0);
    };
    const auto follows = [&](qsizetype i, const char* sequence) {
        return text.mid(i).startsWith(sequence);
    };

    qsizetype i = 0;
    while (i < size) {
        const uchar byte = at(i);
        if (byte == 0x1b) {
            if (!flushGb())
                return {};
            if (follows(i, "\x1b(B") || follows(i, "\x1b(J")) {
                left = Set::Ascii;
                i += 3;
            } else if (follows(i, "\x1b-A")) {
                right = Set::Latin1;
                i += 3;
            } else if (follows(i, "\x1b$(A")) {
                left = Set::Gb2312;
                i += 4;
            } else if (follows(i, "\x1b$)A")) {
                right = Set::Gb2312;
                i += 4;
            } else if (follows(i, "\x1b%G")) {
                const qsizetype end = text.indexOf("\x1b%@", i + 3);
                const qsizetype stop = end < 0 ? size : end;
                result += QString::fromUtf8(text.mid(i + 3, stop - i - 3));
                i = end < 0 ? size : end + 3;
            } else if (follows(i, "\x1b%/") && at(i + 3) >= '0' && at(i + 3) <= '4' && i + 6 <= size) {
                // Extended segment: ESC % / F M L, then (M - 128) * 128 + (L - 128) bytes: name, STX, text.
                const qsizetype length = qsizetype(at(i + 4) & 0x7f) * 128 + (at(i + 5) & 0x7f);
                const QByteArray segment = text.mid(i + 6, length);
                const qsizetype stx = segment.indexOf('\x02');
                if (segment.size() != length || stx < 0 || segment.left(stx).toLower() != "iso10646-1")
                    return {};
                result += QString::fromUtf8(segment.mid(stx + 1));
                i += 6 + length;
            } else {
                return {};
            }
            continue;
        }
        const bool high = byte >= 0x80;
        const Set set = high ? right : left;
        if (byte == ' ' || byte == '\t' || byte == '\n') {
            if (!flushGb())
                return {};
            result += QLatin1Char(char(byte));
            ++i;
        } else if ((byte & 0x7f) < 0x20 || byte == 0x7f) {
            return {}; // controls, CSI direction marks included
        } else if (set == Set::Gb2312) {
            const auto isGbByte = [high](uchar b) {
                return (b >= 0x80) == high && (b & 0x7f) > 0x20 && (b & 0x7f) < 0x7f;
            };
            const uchar second = at(i + 1);
            if (!isGbByte(byte) || !isGbByte(second))
                return {};
            gb += char(byte | 0x80);
            gb += char(second | 0x80);
            i += 2;
        } else {
            if (!flushGb())
                return {};
            result += QChar(char16_t(byte)); // ASCII on the left, Latin-1 on the right
            ++i;
        }
    }
    if (!flushGb())
        return {};
    return result;
}

} // namespace codec
