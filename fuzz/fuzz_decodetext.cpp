// Fuzz target: codec::解码, Base64 text back to the settings text with every line ended by CR LF.
//
// Properties: a failure says why (error 5); a result consists of lines each ended by CR LF
// (no CR elsewhere) and holds no more characters than the decoded bytes allow; encoding a code page 936 text and
// decoding it gives the text back, its line ends made CR LF.
#include "FuzzSupport.h"

#include "codec/TextCodec.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Every CR is followed by LF, and a non-empty text ends with CR LF.
bool hasOnlyCrLfLineEnds(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\r' && (i + 1 >= text.size() || text.at(i + 1) != u'\n'))
            return false;
    }
    return text.isEmpty() || text.endsWith(u"\r\n"_s);
}

void checkDecode(const QString& text)
{
    codec::DecodeError error;
    const std::optional<QString> decoded = codec::解码(text, &error);
    if (!decoded) {
        FUZZ_CHECK(error.number == 5, "a failure names its error");
        FUZZ_CHECK(error.message().startsWith(u"解码错误"_s), "the message starts with 解码错误");
        return;
    }
    FUZZ_CHECK(hasOnlyCrLfLineEnds(*decoded), "every line ends with CR LF");
    // One character per decoded byte at most, each CR made CR LF, and CR LF after the last line.
    const qsizetype bytes = codec::Base64Decode(text).size();
    FUZZ_CHECK(decoded->size() <= 2 * bytes + 2, "no more text than the decoded bytes allow");
}

void checkRoundTrip(const QString& input)
{
    bool valid = false;
    const QString text = codec::fromAnsi(codec::toAnsi(input), &valid);
    if (!valid)
        return;
    const std::optional<QString> decoded = codec::解码(codec::Base64Encode(text));
    FUZZ_CHECK(decoded.has_value(), "the encoding of a code page 936 text decodes");
    FUZZ_CHECK(*decoded == fuzz::withCrLfLines(text), "decoding gives the text back with CR LF line ends");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    checkDecode(text);
    checkRoundTrip(text);
    return 0;
}
