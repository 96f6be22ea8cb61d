/*
 * Checks a code-page text codec against ICU's GBK converter, and the Base64 layer, pair scramble
 * and settings decoder built on it. toAnsi and fromAnsi turn strings into code-page bytes and
 * back. Base64Encode encodes a string's code-page bytes, so fromAnsi(Base64Decode(...)) gives the
 * string back, while Base64Decode keeps a lenient handling of pads, lengths and stray characters
 * that the rows pin down. 加密 and 解密 swap characters within pairs, and 解码 turns a Base64 payload
 * into CRLF-ended lines or reports a DecodeError.
 */
#include "codec/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

class TestTextCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ansiBytes_data();
    void ansiBytes();
    void codePageAgreesWithIcu();
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void encodeDecodeRoundTrip();
    void scramble_data();
    void scramble();
    void scrambleRoundTrip();
    void decodeText_data();
    void decodeText();
    void decodeTextRejectsInvalidBytes();
};

void TestTextCodec::ansiBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << u"Ab1"_s << QByteArray("Ab1");
    QTest::newRow("chinese, two bytes each") << u"中文"_s << QByteArray("\xD6\xD0\xCE\xC4");
    // The emoji is a surrogate pair yet yields a single "?", so an unmappable character costs one
    // byte, not two.
    QTest::newRow("outside the code page") << u"a😀b"_s << QByteArray("a?b");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestTextCodec::ansiBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(codec::toAnsi(text), bytes);
}

// The conversion goes through the C library's converter, with ICU's for what it refuses. Every single byte, every
// pair of bytes and every character of the Basic Multilingual Plane must come out as ICU alone makes it, so that
// stored texts and protected passwords read and compare as they always have.
void TestTextCodec::codePageAgreesWithIcu()
{
    // A stateless decoder judges each sequence alone, so no partial lead byte carries over from
    // the previous one.
    const auto icuText = [](const QByteArray& bytes, bool* ok) {
        QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        *ok = !decoder.hasError();
        return text;
    };
    QList<QByteArray> sequences;
    // Every single byte, plus every pair whose lead is 0x81 or above: 256 + 127 × 256 = 32768
    // sequences.
    for (int lead = 0; lead < 256; ++lead) {
        sequences << QByteArray(1, char(lead));
        for (int trail = 0; lead >= 0x81 && trail < 256; ++trail)
            sequences << (QByteArray(1, char(lead)) + char(trail));
    }
    // Longer mixes add a lead byte at the very end, and good characters next to bad pairs.
    sequences << QByteArray("\x81")
              << QByteArray("a\xD6\xD0\xFF\xAA\xA1"
                            "b")
              << QByteArray("\xD6\xD0\x81\x20");
    for (const QByteArray& bytes : std::as_const(sequences)) {
        bool ok = false;
        bool icuOk = false;
        const QString text = codec::fromAnsi(bytes, &ok);
        const QString expected = icuText(bytes, &icuOk);
        // Validity must match ICU, but the text is compared only when valid, so replacement output
        // on bad input may differ.
        QVERIFY2(ok == icuOk && (!ok || text == expected), bytes.toHex().constData());
    }

    // Wraps to 0 after 0xFFFF and ends there: 65408 values, 63360 of them after the surrogates are
    // skipped.
    for (char16_t c = 0x80; c != 0; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString character(QChar{c});
        QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
        QByteArray expected = encoder.encode(character);
        // Where ICU fails or gives nothing, the codec must give its own replacement, "?".
        if (encoder.hasError() || expected.isEmpty())
            expected = "?";
        QVERIFY2(codec::toAnsi(character) == expected, qPrintable(QString::number(uint(c), 16)));
    }
    // A lone surrogate and a character beyond the plane are "?" alike.
    QCOMPARE(codec::toAnsi(u"a"_s + QChar(0xD800) + u"b"_s), QByteArray("a?b"));
    QCOMPARE(codec::toAnsi(u"\U00020000"_s), QByteArray("?"));
}

void TestTextCodec::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("one byte") << u"A"_s << u"QQ=="_s;
    QTest::newRow("two bytes") << u"AB"_s << u"QUI="_s;
    QTest::newRow("three bytes") << u"ABC"_s << u"QUJD"_s;
    QTest::newRow("one chinese character") << u"中"_s << u"1tA="_s;
    QTest::newRow("mixed") << u"密码Pw1"_s << u"w9zC61B3MQ=="_s;
    QTest::newRow("line breaks") << u"服务器=a\r\nHTTP=b\r\n"_s << u"t/7O8cb3PWENCkhUVFA9Yg0K"_s;
}

void TestTextCodec::encode()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(codec::Base64Encode(text), encoded);
}

void TestTextCodec::decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("one byte") << u"QQ=="_s << QByteArray("A");
    QTest::newRow("two bytes") << u"QUI="_s << QByteArray("AB");
    QTest::newRow("three bytes") << u"QUJD"_s << QByteArray("ABC");
    // Decoding stops at the first padded group, so the valid group after it is ignored.
    QTest::newRow("after the first pad only fills") << u"QQ==QUJD"_s << QByteArray("A");
    // One leftover character carries only six bits, too few for a byte, so it is dropped.
    QTest::newRow("4k+1 characters drop the last") << u"QUJDR"_s << QByteArray("ABC");
    QTest::newRow("pad first") << u"=QUJD"_s << QByteArray();
    // CR and LF count as the value 63 and shift every later group.
    QTest::newRow("line break inside") << u"QU\r\nJD"_s << QByteArray("AO\xFF$");
    QTest::newRow("blank counts as 63") << u"Q QQ"_s << QByteArray("C\xF4\x10", 3);
}

void TestTextCodec::decode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(codec::Base64Decode(text), bytes);
}

void TestTextCodec::encodeDecodeRoundTrip()
{
    // Each text lies inside the code page, so nothing turns into "?" and the round trip is exact.
    for (const QString& text : {u"x"_s, u"澄岚MIS"_s, u"a=b\r\nc=d\r\n"_s, u"密码里有=号和,逗号"_s})
        QCOMPARE(codec::fromAnsi(codec::Base64Decode(codec::Base64Encode(text))), text);
}

void TestTextCodec::scramble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("scrambled");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("every pair") << u"GtgTFPfpmM2847sJb6ZzHWqL"_s << u"tGTgPFpfMm8274Js6bzZWHLq"_s;
    // Characters outside the swap table pass through unchanged.
    QTest::newRow("outside the table") << u"+/=AaCc01"_s << u"+/=AaCc01"_s;
    // The mapping is not only pairwise: "@" is taken in as well, and comes out as "t".
    QTest::newRow("placeholder becomes the first pair's second") << u"@"_s << u"t"_s;
    QTest::newRow("protected password") << u"QWJjMTIzNDU="_s << u"QHsjmgIZNDU="_s;
}

void TestTextCodec::scramble()
{
    QFETCH(QString, text);
    QFETCH(QString, scrambled);
    // Both directions give the same output on every row, so applying either twice restores the
    // text, as scrambleRoundTrip checks.
    QCOMPARE(codec::加密(text), scrambled);
    QCOMPARE(codec::解密(text), scrambled);
}

void TestTextCodec::scrambleRoundTrip()
{
    const QString text = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="_s;
    QCOMPARE(codec::解密(codec::加密(text)), text);
    QCOMPARE(codec::加密(codec::解密(text)), text);
}

void TestTextCodec::decodeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    // Every line comes back ending in CRLF, the last one included; empty input stays empty rather
    // than becoming a lone CRLF.
    QTest::newRow("two lines") << u"a\r\nb"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("one line") << u"a"_s << u"a\r\n"_s;
    QTest::newRow("trailing line end") << u"a\r\nb\r\n"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("lone CR ends a line") << u"a\rb"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("lone LF belongs to the line") << u"a\nb"_s << u"a\nb\r\n"_s;
    QTest::newRow("empty line kept") << u"a\r\n\r\nb"_s << u"a\r\n\r\nb\r\n"_s;
    QTest::newRow("chinese") << u"单位名称=澄岚"_s << u"单位名称=澄岚\r\n"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestTextCodec::decodeText()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    // Encoding first makes the payload go through code-page bytes, as a stored settings text does.
    const std::optional<QString> result = codec::解码(codec::Base64Encode(text));
    QVERIFY(result.has_value());
    QCOMPARE(*result, decoded);
}

void TestTextCodec::decodeTextRejectsInvalidBytes()
{
    // 0x81 0x20 is no GBK character: a damaged payload is reported, not turned into a garbled settings text.
    codec::DecodeError error;
    // The payload's decoded bytes are exactly 0x81 0x20; the call must return no value and fill
    // the error.
    QVERIFY(!codec::解码(u"gSA="_s, &error));
    QVERIFY(error.message().startsWith(u"解码错误"_s));
    // The message must start with the fixed prefix and hold the "|" separator.
    QVERIFY(error.message().contains(u'|'));
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
