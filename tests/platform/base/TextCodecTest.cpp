#include "platform/base/TextCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace taluvo;

namespace {

QByteArray RandomBytes(std::mt19937& rng, int maxLen)
{
    std::uniform_int_distribution<int> len(0, maxLen);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(len(rng), '\0');
    for (auto& b : bytes)
        b = static_cast<char>(byte(rng));
    return bytes;
}

// Random bytes biased towards UTF-8 lead and continuation bytes, so that valid, truncated and
// overlong sequences all occur often.
QByteArray RandomUtf8ish(std::mt19937& rng, int maxLen)
{
    static const unsigned char pool[] = { 'a', 'Z', 0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0,
        0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x90, 0x8F };
    std::uniform_int_distribution<int> len(0, maxLen);
    std::uniform_int_distribution<size_t> pick(0, sizeof pool - 1);
    QByteArray bytes(len(rng), '\0');
    for (auto& b : bytes)
        b = static_cast<char>(pool[pick(rng)]);
    return bytes;
}

} // namespace

TEST(TextCodec, DecodesValidUtf8AndEscapesEverythingElse)
{
    struct Case {
        QByteArray bytes;
        std::u16string text;
    };
    const Case cases[] = {
        { "plain", u"plain" },
        { "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9" },
        { "\xE2\x82\xAC", u"\u20AC" },
        { "\xF0\x9F\x98\x80", u"\U0001F600" },
        { "\xFF", u"\xDCFF" }, // never a lead byte
        { "\xC0\xAF", u"\xDCC0\xDCAF" }, // overlong '/'
        { "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80" }, // encoded surrogate
        { "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80" }, // above U+10FFFF
        { "\xE2\x82", u"\xDCE2\xDC82" }, // truncated at the end
        { "\xE2(", u"\xDCE2(" }, // broken by an ASCII byte
        { QByteArray("a\0b", 3), std::u16string(u"a\0b", 3) },
    };
    for (const Case& c : cases) {
        const QString text = AnsiDecode(c.bytes);
        EXPECT_EQ(text, QString::fromStdU16String(c.text)) << c.bytes.toHex().toStdString();
        EXPECT_EQ(AnsiEncode(text), c.bytes) << c.bytes.toHex().toStdString();
    }
}

TEST(TextCodec, RandomByteStringsRoundTripExactly)
{
    std::mt19937 rng(20261210);
    for (int i = 0; i < 3000; ++i) {
        const QByteArray bytes = i % 2 ? RandomBytes(rng, 64) : RandomUtf8ish(rng, 64);
        ASSERT_EQ(AnsiEncode(AnsiDecode(bytes)), bytes) << bytes.toHex().toStdString();
    }
}

TEST(TextCodec, StreamingDecoderIgnoresWhereThePiecesWereCut)
{
    std::mt19937 rng(7);
    QByteArray input = QByteArray("Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF\xE2\x82 end");
    for (int round = 0; round < 40; ++round) {
        if (round > 0)
            input = RandomUtf8ish(rng, 24);
        const QString whole = AnsiDecode(input);
        for (qsizetype split = 0; split <= input.size(); ++split) {
            CAnsiStreamDecoder decoder;
            QString text = decoder.Feed(input.left(split));
            text += decoder.Feed(input.mid(split));
            text += decoder.Finish();
            ASSERT_EQ(text, whole) << input.toHex().toStdString() << " split " << split;
        }
        // One byte at a time as well.
        CAnsiStreamDecoder bytewise;
        QString text;
        for (char b : input)
            text += bytewise.Feed(&b, 1);
        text += bytewise.Finish();
        ASSERT_EQ(text, whole);
    }
}

// ASCII is copied many bytes at a time: a character or an escaped byte at any place in a long run,
// and any cut of the stream, must give the same text as decoding byte by byte would.
TEST(TextCodec, LongAsciiRunsAroundOtherCharacters)
{
    struct Sequence {
        QByteArray bytes;
        std::u16string text;
    };
    const Sequence sequences[] = {
        { "\xFF", u"\xDCFF" },
        { "\x80", u"\xDC80" },
        { "\xC3\xA9", u"\u00E9" },
        { "\xC4\x80", u"\u0100" }, // units whose low byte alone looks like ASCII
        { "\xE4\xB8\x80", u"\u4E00" },
        { "\xE2\x82\xAC", u"\u20AC" },
        { "\xF0\x9F\x98\x80", u"\U0001F600" },
        { "\xE2\x82", u"\xDCE2\xDC82" },
    };
    for (const Sequence& sequence : sequences) {
        for (int offset = 0; offset <= 40; ++offset) {
            const QByteArray bytes = QByteArray(offset, 'x') + sequence.bytes + QByteArray(47 - offset, 'y');
            const QString expected = QString(offset, QLatin1Char('x')) + QString::fromStdU16String(sequence.text)
                + QString(47 - offset, QLatin1Char('y'));
            const std::string trace = bytes.toHex().toStdString();
            ASSERT_EQ(AnsiDecode(bytes), expected) << trace;
            ASSERT_EQ(AnsiEncode(expected), bytes) << trace;
            QByteArray pieces;
            AnsiEncodePieces(expected, [&](const char* data, qsizetype size) {
                pieces.append(data, size);
                return true;
            });
            ASSERT_EQ(pieces, bytes) << trace;
            for (const qsizetype cut : { 1, 3, 16, 17, 33 }) {
                CAnsiStreamDecoder decoder;
                QString text = QStringLiteral("kept "); // appending keeps what the text held
                for (qsizetype at = 0; at < bytes.size(); at += cut)
                    decoder.FeedTo(text, bytes.constData() + at, std::min(cut, bytes.size() - at));
                decoder.FinishTo(text);
                ASSERT_EQ(text, QStringLiteral("kept ") + expected) << trace << " cut " << cut;
            }
        }
    }
}

// Latin text is encoded eight units at a time, each one or two bytes: texts that mix units of one,
// two and three bytes (at the edges of each size), pairs, lone halves and escapes at every place
// in a block, long enough to fill several of the encoder's pieces, give in pieces exactly the
// bytes of their whole encoding.
TEST(TextCodec, EncodingInPiecesGivesTheWholeTextsBytes)
{
    const char16_t units[]
        = { u'a', 0x7F, 0x80, 0xE9, 0x100, 0x7FF, 0x800, 0x20AC, 0xD83D, 0xDE00, 0xDC80, 0xDCFF, 0xDC05, 0xFFFD, 0 };
    std::mt19937 rng(16);
    for (int round = 0; round < 60; ++round) {
        // Mostly ASCII, as pages are, to mostly other units.
        const unsigned other = 1 + static_cast<unsigned>(round % 6);
        const qsizetype length
            = round < 50 ? static_cast<qsizetype>(rng() % 64) : 20000 + static_cast<qsizetype>(rng() % 9000);
        std::u16string text;
        for (qsizetype n = 0; n < length; ++n)
            text += rng() % 8 < other ? units[rng() % std::size(units)] : static_cast<char16_t>(u'b' + rng() % 20);
        const QString whole = QString::fromStdU16String(text);
        QByteArray pieces;
        AnsiEncodePieces(whole, [&](const char* data, qsizetype size) {
            pieces.append(data, size);
            return true;
        });
        ASSERT_EQ(pieces, AnsiEncode(whole)) << "round " << round;
    }
}

TEST(TextCodec, LoneSurrogatesEncodeDeterministically)
{
    struct Case {
        std::u16string text;
        QByteArray bytes;
    };
    const Case cases[] = {
        { u"\xD83D\xDE00", "\xF0\x9F\x98\x80" }, // a pair
        { u"\xDC80", "\x80" }, // escaped byte
        { u"\xDCFF", "\xFF" }, { u"\xDC7F", "\xEF\xBF\xBD" }, // low surrogate outside the escape range
        { u"\xD800", "\xEF\xBF\xBD" }, // lone high surrogate
        { u"\xD800x", "\xEF\xBF\xBDx" }, { u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD" }, // reversed pair
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnsiEncode(QString::fromStdU16String(c.text)), c.bytes) << c.bytes.toHex().toStdString();
}

TEST(TextCodec, NullAndEmptyStayApart)
{
    EXPECT_TRUE(AnsiDecode(nullptr).isNull());
    EXPECT_FALSE(AnsiDecode("").isNull());
    EXPECT_TRUE(AnsiDecode("").isEmpty());
    EXPECT_TRUE(AnsiEncode(QString()).isNull());
    EXPECT_FALSE(AnsiEncode(QString(QLatin1String(""))).isNull());
}

TEST(TextCodec, TruncateNeverSplitsACharacter)
{
    const QByteArray text = "ab\xE2\x82\xAC"
                            "c"; // a b EURO c
    EXPECT_EQ(AnsiTruncate(text, 2), QByteArray("ab"));
    EXPECT_EQ(AnsiTruncate(text, 3), QByteArray("ab"));
    EXPECT_EQ(AnsiTruncate(text, 4), QByteArray("ab"));
    EXPECT_EQ(AnsiTruncate(text, 5), QByteArray("ab\xE2\x82\xAC"));
    EXPECT_EQ(AnsiTruncate(text, 100), text);
    // Escaped bytes are single characters and may be cut anywhere.
    EXPECT_EQ(AnsiTruncate(QByteArray("\xFF\xFE\xFD"), 2), QByteArray("\xFF\xFE"));
}

// A named charset through the system's converter: what it refuses is escaped as the program's own
// codec escapes a byte, so the same bytes always give the same text.
TEST(CharsetDecoder, DecodesNamedCharsetsAndEscapesWhatTheyRefuse)
{
    struct Case {
        const char* charset;
        QByteArray bytes;
        std::u16string text;
    };
    const Case cases[] = {
        { "CP1252", "Caf\xE9 Z\xFCrich", u"Caf\u00E9 Z\u00FCrich" },
        { "CP1252", "\x93quoted\x94 \x80", u"\u201Cquoted\u201D \u20AC" },
        // The five bytes windows-1252 leaves unassigned.
        { "CP1252",
            "a\x81"
            "b\x8D\x8F\x90\x9D",
            u"a\xDC81"
            "b\xDC8D\xDC8F\xDC90\xDC9D" },
        { "UTF-16LE", QByteArray("h\0i\0\xAC\x20", 6), u"hi\u20AC" },
        { "UTF-16BE", QByteArray("\xD8\x3D\xDE\x00", 4), u"\U0001F600" },
        // A lone surrogate and an odd last byte.
        { "UTF-16LE", QByteArray("\x00\xD8x\0y", 5), u"\xDC00\xDCD8x\xDC79" },
        { "CP932", "\x83\x65\x83\x58\x83\x67", u"\u30C6\u30B9\u30C8" },
        { "UTF-32LE", QByteArray("\x00\xF6\x01\x00", 4), u"\U0001F600" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.bytes.toHex().toStdString());
        EXPECT_EQ(DecodeCharset(c.charset, c.bytes), QString::fromStdU16String(c.text));
    }
    EXPECT_TRUE(DecodeCharset("NO-SUCH-CHARSET", "x").isNull());
}

// UTF-16LE and UTF-16BE are read without the system's converter, and must give what it gives: the
// same units behind a byte-order mark, which the converter's "UTF-16" reads (and without a mark
// reads little-endian), decode to the same text whatever the units (a half of a pair alone, the halves
// reversed, an odd last byte) and wherever the pieces were cut (a pair split between two, a unit
// split in its middle).
TEST(CharsetDecoder, ReadsUtf16AsTheConverterDoes)
{
    // Little-endian units; the big-endian ones are the same with each unit's bytes swapped.
    std::vector<QByteArray> cases = {
        QByteArray(), QByteArray("h\0i\0\xAC\x20", 6), QByteArray("\x3D\xD8\x00\xDE", 4), // a pair
        QByteArray("a\0\x3D\xD8", 4), // a first half at the end
        QByteArray("\x3D\xD8"
                   "A\0",
            4), // a first half before a character
        QByteArray("\x00\xDE"
                   "A\0",
            4), // a second half alone
        QByteArray("\x00\xDE\x3D\xD8"
                   "A\0",
            6), // the halves reversed
        QByteArray("\x3D\xD8\x3D\xD8\x00\xDE", 6), // two first halves, then a second
        QByteArray("A\0B", 3), // an odd last byte
        QByteArray("A\0\x3D\xD8"
                   "B",
            5), // a first half and an odd last byte
        QByteArray("\xFF\xFE\xFE\xFF\x00\x00\xFF\xDB\xFF\xDF", 10), // marks inside, a zero, the last pair
    };
    std::mt19937 rng(1616);
    const char16_t pool[] = { u'a', 0x00E9, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00, 0xFEFF, 0xFFFE, 0 };
    std::uniform_int_distribution<size_t> pick(0, std::size(pool) - 1);
    for (int round = 0; round < 400; ++round) {
        QByteArray units;
        const int length = static_cast<int>(rng() % 24);
        for (int i = 0; i < length; ++i) {
            const char16_t unit = pool[pick(rng)];
            units += static_cast<char>(unit & 0xFF);
            units += static_cast<char>(unit >> 8);
        }
        if (rng() % 3 == 0)
            units += static_cast<char>(rng() % 256);
        cases.push_back(units);
    }
    const auto swapped = [](QByteArray bytes) {
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
        return bytes;
    };
    for (const QByteArray& little : cases) {
        const QByteArray big = swapped(little);
        struct Form {
            const char* charset;
            const QByteArray& units;
            QString expected;
        };
        const Form forms[] = {
            { "UTF-16LE", little, DecodeCharset("UTF-16", QByteArray("\xFF\xFE", 2) + little) },
            { "UTF-16BE", big, DecodeCharset("UTF-16", QByteArray("\xFE\xFF", 2) + big) },
        };
        // Without a mark the converter reads little-endian, as the label utf-16 is read.
        if (!little.startsWith("\xFF\xFE") && !little.startsWith("\xFE\xFF")) {
            ASSERT_EQ(DecodeCharset("UTF-16", little), forms[0].expected) << little.toHex().toStdString();
        }
        for (const Form& form : forms) {
            SCOPED_TRACE(std::string(form.charset) + " " + form.units.toHex().toStdString());
            ASSERT_FALSE(form.expected.isNull());
            EXPECT_EQ(DecodeCharset(form.charset, form.units), form.expected);
            // Two pieces cut at every place, and pieces of one byte.
            for (qsizetype cut = 0; cut <= form.units.size(); ++cut) {
                CCharsetDecoder decoder(form.charset);
                QString text;
                decoder.FeedTo(text, form.units.constData(), cut);
                decoder.FeedTo(text, form.units.constData() + cut, form.units.size() - cut);
                decoder.FinishTo(text);
                EXPECT_EQ(text, form.expected) << "cut at " << cut;
            }
            CCharsetDecoder decoder(form.charset);
            QString text;
            for (const char byte : form.units)
                decoder.FeedTo(text, &byte, 1);
            decoder.FinishTo(text);
            EXPECT_EQ(text, form.expected) << "byte by byte";
        }
    }
    // Long runs, which are read eight units at a time, with a half of a pair at every place.
    QByteArray run;
    for (int i = 0; i < 40; ++i)
        run += QByteArray("x\0", 2);
    for (qsizetype at = 0; at + 1 < run.size(); at += 2) {
        for (const char* half : { "\x3D\xD8", "\x00\xDE" }) {
            QByteArray units = run;
            units.replace(at, 2, QByteArray(half, 2));
            EXPECT_EQ(DecodeCharset("UTF-16LE", units), DecodeCharset("UTF-16", QByteArray("\xFF\xFE", 2) + units))
                << at;
            EXPECT_EQ(DecodeCharset("UTF-16BE", swapped(units)),
                DecodeCharset("UTF-16", QByteArray("\xFE\xFF", 2) + swapped(units)))
                << at;
        }
    }
}

TEST(CharsetDecoder, IgnoresWhereThePiecesWereCut)
{
    std::mt19937 rng(64);
    for (const char* charset : { "UTF-16LE", "CP932", "GB18030", "CP1252", "ISO-2022-JP", "UTF-32BE" }) {
        SCOPED_TRACE(charset);
        for (int round = 0; round < 200; ++round) {
            const QByteArray bytes = RandomBytes(rng, 64);
            const QString whole = DecodeCharset(charset, bytes);
            CCharsetDecoder decoder(charset);
            ASSERT_TRUE(decoder.IsValid());
            QString pieces;
            std::uniform_int_distribution<int> cut(0, 5);
            for (qsizetype at = 0; at < bytes.size();) {
                const qsizetype size = std::min<qsizetype>(cut(rng), bytes.size() - at);
                decoder.FeedTo(pieces, bytes.constData() + at, size);
                at += size;
            }
            decoder.FinishTo(pieces);
            ASSERT_EQ(pieces, whole) << bytes.toHex().toStdString();
        }
    }
}
