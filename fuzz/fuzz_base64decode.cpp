// Fuzz target: codec::Base64Decode, the lenient position-based decoding, and codec::Base64Encode against it.
//
// Properties: decoding never fails and never returns more bytes than the characters before the first "=" can
// carry (three per four); on well-formed Base64 it agrees with Qt's decoder; encoding gives only alphabet
// characters and "=" in groups of four, and decoding that gives back the text's code page 936 bytes.
#include "FuzzSupport.h"

#include "codec/TextCodec.h"

namespace {

bool isAlphabet(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+' ||
           u == u'/';
}

// Alphabet characters in groups of four, with at most two "=" at the very end.
bool isWellFormed(const QString& text)
{
    if (text.size() % 4 != 0)
        return false;
    qsizetype end = text.size();
    while (end > 0 && text.size() - end < 2 && text.at(end - 1) == u'=')
        --end;
    for (qsizetype i = 0; i < end; ++i) {
        if (!isAlphabet(text.at(i)))
            return false;
    }
    return true;
}

void checkDecode(const QString& text)
{
    const QByteArray decoded = codec::Base64Decode(text);
    const qsizetype pad = text.indexOf(u'=');
    const qsizetype before = pad < 0 ? text.size() : pad;
    FUZZ_CHECK(decoded.size() <= before * 3 / 4, "no more than three bytes for every four characters before \"=\"");

    if (isWellFormed(text)) {
        const QByteArray expected = QByteArray::fromBase64(text.toLatin1());
        FUZZ_CHECK(decoded == expected, "well-formed Base64 decodes as Qt decodes it");
    }
}

void checkRoundTrip(const QString& text)
{
    const QString encoded = codec::Base64Encode(text);
    const QByteArray bytes = codec::toAnsi(text);
    FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4, "four characters for every three bytes, padded");
    FUZZ_CHECK(isWellFormed(encoded), "encoding gives well-formed Base64");
    FUZZ_CHECK(codec::Base64Decode(encoded) == bytes, "decoding the encoding gives the code page 936 bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    checkDecode(text);
    checkRoundTrip(text);
    return 0;
}
