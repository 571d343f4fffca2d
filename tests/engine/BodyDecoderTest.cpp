#include "engine/BodyDecoder.h"

#include "core/Crc32.h"
#include "engine/PageCtx.h"
#include "engine/WatchedPart.h"
#include "platform/base/TextCodec.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace {

// A page's body as the fetch reads it: the charset chosen from its head, then its bytes in pieces
// that end at the given offsets (and at its end).
struct SRead {
    QString text; // what the decoder built
    CWholePageChecksum checksum;
    QByteArray charset;
};

void ReadBody(const QByteArray& contentType, bool textWanted, const QByteArray& body,
    const std::vector<qsizetype>& ends, SRead& read)
{
    CBodyDecoder decoder(contentType, textWanted, true);
    decoder.Choose(body.constData(), std::min<qsizetype>(body.size(), 1024));
    read.checksum.Reset();
    qsizetype at = 0;
    for (qsizetype end : ends) {
        if (end > at)
            decoder.TakePiece(read.text, read.checksum, body.constData() + at, end - at);
        at = end;
    }
    if (at < body.size())
        decoder.TakePiece(read.text, read.checksum, body.constData() + at, body.size() - at);
    decoder.FinishTo(read.text, read.checksum);
    read.charset = decoder.Charset();
}

// A page's outcome as a check leaves it, from its context.
struct SChecksums {
    DWORD checksum;
    bool taken;
    std::optional<DWORD> oldCut;
    int status;
};

constexpr DWORD kStored = 0x5555u;

SChecksums Checked(const QString& text, const QByteArray& charset, const CWholePageChecksum* read)
{
    SPageCtx ctx;
    ctx.m_strHtml = text;
    ctx.m_bodyCharset = charset;
    ctx.m_dwCheckSum = kStored;
    ctx.m_iStatus = statusOrdinary;
    ctx.UpdateCRC32(read);
    return { ctx.m_dwCheckSum, ctx.m_bCheckSumTaken, ctx.m_oldCutCheckSum, ctx.m_iStatus };
}

// A checksum by its definition: the CRC-32 of the text's ANSI bytes up to their first zero byte;
// none when there are none.
std::optional<DWORD> DefinedChecksum(QStringView text)
{
    QByteArray bytes = taluvo::AnsiEncode(text);
    bytes.truncate(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    if (bytes.isEmpty())
        return std::nullopt;
    return CCrc32::Of(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The checksums a page watched whole has by definition: of its whole text, and in the old cut of
// the text without its last two units.
SChecksums Defined(const QString& text)
{
    const std::optional<DWORD> whole = DefinedChecksum(text);
    SChecksums sums { whole.value_or(kStored), whole.has_value(), std::nullopt, whole ? statusNew : statusOrdinary };
    if (whole && text.size() > 2)
        sums.oldCut = DefinedChecksum(QStringView(text).first(text.size() - 2));
    return sums;
}

void ExpectEqual(const SChecksums& taken, const SChecksums& expected)
{
    EXPECT_EQ(taken.checksum, expected.checksum);
    EXPECT_EQ(taken.taken, expected.taken);
    EXPECT_EQ(taken.oldCut, expected.oldCut);
    EXPECT_EQ(taken.status, expected.status);
}

QByteArray Utf16(const std::u16string& units, bool big)
{
    QByteArray bytes;
    for (const char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += big ? high : low;
        bytes += big ? low : high;
    }
    return bytes;
}

} // namespace

// A page in UTF-16 watched whole takes its checksums over the text of each piece as it comes and
// keeps none of the text: they are those its whole text gives, the old cut's included, with a
// byte-order mark or a charset named by the header, an odd last byte, lone and reversed halves of
// pairs, a zero character, and wherever the pieces end (inside a unit, between a pair's halves).
TEST(BodyDecoder, AWholeUtf16PageTakesTheChecksumsOfItsWholeText)
{
    struct Case {
        const char* name;
        std::u16string units;
        bool oddByte; // one byte more than the units
    };
    const Case cases[] = {
        { "plain", u"<p>caf\u00E9 \u20AC</p>", false },
        { "empty", u"", false },
        { "one unit", u"a", false },
        { "two units", u"ab", false },
        { "a pair inside", u"x\U0001F600y", false },
        { "a pair at the end", u"ab\U0001F600", false },
        { "the old cut splits a pair", u"a\U0001F600z", false },
        { "nothing but a pair", u"\U0001F600", false },
        { "pairs one after the other", u"\U0001F600\U0001F600\U0001F600", false },
        { "a lone high half",
            u"ab\xD83D"
            u"cd",
            false },
        { "a lone low half",
            u"ab\xDE00"
            u"cd",
            false },
        { "reversed halves", u"a\xDE00\xD83Dz", false },
        { "a lone high half at the end", u"abc\xD83D", false },
        { "a high half before a pair", u"a\xD83D\U0001F600", false },
        { "a zero character", std::u16string(u"ab\0cd\U0001F600", 7), false },
        { "an odd last byte", u"abc\u00E9", true },
        { "a high half, then an odd byte", u"abc\xD83D", true },
        { "a mark's half", u"", true },
    };
    for (const Case& c : cases) {
        for (const bool big : { false, true }) {
            for (const bool mark : { false, true }) {
                SCOPED_TRACE(std::string(c.name) + (big ? ", big-endian" : ", little-endian")
                    + (mark ? ", with its mark" : ", named by the header"));
                QByteArray body = mark ? Utf16(u"\uFEFF", big) : QByteArray();
                body += Utf16(c.units, big);
                if (c.oddByte)
                    body += 'q';
                const QByteArray contentType = mark ? "text/html"
                    : big                           ? "text/html; charset=utf-16be"
                                                    : "text/html; charset=utf-16le";
                const qsizetype markBytes = mark ? 2 : 0;
                // Two pieces ending at every byte, and pieces of one and of three bytes.
                std::vector<std::vector<qsizetype>> cuts;
                for (qsizetype end = markBytes; end <= body.size(); ++end)
                    cuts.push_back({ end });
                for (const qsizetype step : { 1, 3 }) {
                    std::vector<qsizetype> ends;
                    for (qsizetype end = markBytes + step; end < body.size(); end += step)
                        ends.push_back(end);
                    cuts.push_back(ends);
                }
                for (const std::vector<qsizetype>& ends : cuts) {
                    SCOPED_TRACE("first piece ends at " + std::to_string(ends.empty() ? -1 : ends[0]));
                    SRead built, lean;
                    ReadBody(contentType, true, body, ends, built);
                    ReadBody(contentType, false, body, ends, lean);
                    ASSERT_EQ(built.charset, big ? "UTF-16BE" : "UTF-16LE");
                    EXPECT_TRUE(lean.text.isEmpty());
                    // What the text built whole gives, by definition and as checksums were taken
                    // of it before.
                    const SChecksums expected = Defined(built.text);
                    ExpectEqual(Checked(built.text, built.charset, nullptr), expected);
                    ExpectEqual(Checked(QString(), lean.charset, &lean.checksum), expected);
                    EXPECT_EQ(lean.checksum.Empty(), built.text.isEmpty());
                    // A dialog's check, which builds the text, takes the same from its pieces.
                    ExpectEqual(Checked(built.text, built.charset, &built.checksum), expected);
                }
            }
        }
    }
}

// Pages in other charsets of the system's converter take theirs from their pieces' text too: an
// 8-bit page (whose zero byte ends its piece's text), a character of several bytes cut by a piece's
// end, a byte the charset refuses.
TEST(BodyDecoder, AWholePageInAnotherCharsetTakesTheChecksumsOfItsWholeText)
{
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray contentType;
    };
    const Case cases[] = {
        { "windows-1252", "<p>caf\xE9 \x80 cr\xE8me\x81</p>", "text/html; charset=iso-8859-1" },
        { "windows-1252 with a zero byte", QByteArray("ab\xE9\0cd\xE8xyz", 10), "text/html; charset=windows-1252" },
        { "shift_jis", "<p>\x93\xFA\x96\x7B\x8C\xEA\x82\xC5\x82\xB7</p>", "text/html; charset=shift_jis" },
        { "shift_jis cut short", "ab\x93\xFA\x96", "text/html; charset=shift_jis" },
        { "gb18030, four bytes a character", "x\x81\x30\x81\x30y\x95\x32\x82\x36z", "text/html; charset=gb18030" },
        { "utf-32", QByteArray("a\0\0\0\x00\xF6\x01\0b\0\0\0", 12), "text/html; charset=utf-32le" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (qsizetype end = 0; end <= c.body.size(); ++end) {
            SCOPED_TRACE("first piece ends at " + std::to_string(end));
            SRead built, lean;
            ReadBody(c.contentType, true, c.body, { end }, built);
            ReadBody(c.contentType, false, c.body, { end }, lean);
            ASSERT_FALSE(built.charset.isEmpty());
            EXPECT_TRUE(lean.text.isEmpty());
            const SChecksums expected = Defined(built.text);
            ExpectEqual(Checked(built.text, built.charset, nullptr), expected);
            ExpectEqual(Checked(QString(), lean.charset, &lean.checksum), expected);
        }
    }
}
