#include "engine/WatchedPart.h"

#include "core/Crc32.h"
#include "engine/PageCtx.h"
#include "platform/base/TextCodec.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

// The part is everything between the start text's end and the stop text (or the page's end).
TEST(WatchedPart, CutsThePartWhole)
{
    struct Case {
        const char16_t* html;
        const char16_t* start;
        const char16_t* stop;
        qsizetype startPos, stopPos;
        const char16_t* part;
    };
    const Case cases[] = {
        { u"abcdef", u"", u"", 0, 6, u"abcdef" }, { u"xxSTARTabcdSTOPyy", u"START", u"STOP", 2, 11, u"abcd" },
        // A value that ends just before the stop text, a part of one character, a page ending in
        // its value.
        { u"Price: 41EUR", u"Price:", u"EUR", 0, 9, u" 41" }, { u"Stock: 5 left", u"Stock: ", u" left", 0, 8, u"5" },
        { u"count=41", u"count=", u"", 0, 8, u"41" }, { u"xSTARTSTOPy", u"START", u"STOP", 1, 6, u"" },
        { u"xSTARTaSTOPy", u"START", u"STOP", 1, 7, u"a" },
        { u"xSTARTabc", u"START", u"STOP", 1, -1, u"" }, // no stop after the start
        { u"STOPabc", u"", u"STOP", 0, 0, u"" }, // stop at position 0
        { u"abSTOPcd", u"", u"STOP", 0, 2, u"ab" }, { u"a", u"", u"", 0, 1, u"a" }, { u"", u"", u"", 0, 0, u"" },
        { u"nothing here", u"START", u"", -1, 0, u"" }, { u"START", u"START", u"", 0, 5, u"" }, // start at the very end
        { u"STOPxSTARTyySTOP", u"START", u"STOP", 5, 12, u"yy" }, // the stop is searched after the start
        { u"aSTARTbSTARTcdSTOP", u"START", u"STOP", 1, 14, u"bSTARTcd" },
        { u"caseStartxxSTOP", u"start", u"", -1, 0, u"" }, // exact case
    };
    for (const Case& c : cases) {
        const QString html = QString::fromUtf16(c.html);
        const auto cut = CutWatchedPart(html, QString::fromUtf16(c.start), QString::fromUtf16(c.stop));
        EXPECT_EQ(cut.startPos, c.startPos) << html.toStdString();
        EXPECT_EQ(cut.stopPos, c.stopPos) << html.toStdString();
        EXPECT_EQ(cut.part, QString::fromUtf16(c.part)) << html.toStdString();
    }
}

TEST(WatchedPart, ChecksumIsOfTheAnsiBytesUpToAZero)
{
    DWORD crc = 0;
    ASSERT_TRUE(WatchedPartChecksum(QStringLiteral("123456789"), crc));
    EXPECT_EQ(crc, 0xCBF43926u);
    ASSERT_TRUE(WatchedPartChecksum(QStringLiteral("\u00E9"), crc));
    EXPECT_EQ(crc, CCrc32::Of("\xC3\xA9", 2));
    ASSERT_TRUE(WatchedPartChecksum(QString::fromUtf16(u"ab\0cd", 5), crc));
    EXPECT_EQ(crc, CCrc32::Of("ab", 2));
    EXPECT_FALSE(WatchedPartChecksum(QString(), crc));
    EXPECT_FALSE(WatchedPartChecksum(QString::fromUtf16(u"\0abc", 4), crc));
    // Bytes that are not UTF-8 come back exactly as the page sent them.
    ASSERT_TRUE(WatchedPartChecksum(QString::fromUtf16(u"\xDCE9t\xDCE9"), crc));
    EXPECT_EQ(crc, CCrc32::Of("\xE9t\xE9", 3));
}

namespace {

// zlib.crc32 of each byte string, computed by Python: the checksum's definition from outside.
std::vector<DWORD> PythonCrc32(const std::vector<std::string>& parts)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("parts.txt")).toStdString();
    {
        std::ofstream out(path);
        for (const std::string& part : parts) {
            for (unsigned char c : part) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                out << hex;
            }
            out << "\n";
        }
    }
    const std::string command = "/usr/bin/python3 -c \"import sys, zlib\n"
                                "for line in open(sys.argv[1]): print(zlib.crc32(bytes.fromhex(line.strip())))\" "
        + path;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<DWORD> sums;
    unsigned long value = 0;
    while (pipe && std::fscanf(pipe.get(), "%lu", &value) == 1)
        sums.push_back(static_cast<DWORD>(value));
    return sums;
}

// The page as the fetch builds it: its bytes decoded as a stream of 4,095-byte pieces.
QString PageText(const std::string& bytes)
{
    taluvo::CAnsiStreamDecoder decoder;
    QString text;
    for (size_t at = 0; at < bytes.size(); at += 4095)
        text += decoder.Feed(bytes.data() + at, static_cast<qsizetype>(std::min<size_t>(4095, bytes.size() - at)));
    return text + decoder.Finish();
}

} // namespace

// The checksums are the CRC-32 of the part's bytes, and the old cut's of the part without its last
// unit before a stop text, its last two at the page's end: for pages in UTF-8, in other charsets
// (bytes kept as escapes), with a character outside the basic plane cut in half by the old cut, and
// for parts long enough to be taken in several pieces, with multi-byte characters at every boundary.
TEST(WatchedPart, ChecksumsAreZlibCrc32OfTheCutBytes)
{
    struct Case {
        std::string page;
        std::u16string start, stop;
        std::string part; // the bytes the checksum is of
        std::optional<std::string> oldPart; // the old cut's bytes; none when it is empty
    };
    std::vector<Case> cases = {
        { "abcdef", u"", u"", "abcdef", "abcd" },
        { "xxSTARTabcdSTOPyy", u"START", u"STOP", "abcd", "abc" },
        { "Stock: 5 left", u"Stock: ", u" left", "5", std::nullopt },
        { "<b>Pr\xC3\xA9is: 12 \xE2\x82\xAC</b>", u"<b>", u"</b>", "Pr\xC3\xA9is: 12 \xE2\x82\xAC",
            "Pr\xC3\xA9is: 12 " },
        { "<b>\xC3\xA9t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich!</b>", u"<b>", u"</b>",
            "\xC3\xA9t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich!", "\xC3\xA9t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich" },
        // Latin-1 bytes are not UTF-8: each comes back as itself.
        { "<i>caf\xE9 cr\xE8me</i>", u"<i>", u"</i>", "caf\xE9 cr\xE8me", "caf\xE9 cr\xE8m" },
        { "\xFF\xFEhead\x80\x81tail", u"", u"", "\xFF\xFEhead\x80\x81tail", "\xFF\xFEhead\x80\x81ta" },
        // A start text outside ASCII, found in the decoded page.
        { "x\xC2\xABquote\xC2\xBB!", u"\u00AB", u"\u00BB", "quote", "quot" },
        // The old cut leaves out the low half of a pair: the lone high half became U+FFFD.
        { "<p>x\xF0\x9F\x98\x80y\xF0\x9F\x98\x80</p>", u"<p>", u"</p>", "x\xF0\x9F\x98\x80y\xF0\x9F\x98\x80",
            "x\xF0\x9F\x98\x80y\xEF\xBF\xBD" },
        { "ab\xF0\x9F\x98\x80z", u"", u"", "ab\xF0\x9F\x98\x80z", "ab\xEF\xBF\xBD" },
        // A sequence cut short by the page's end is kept as its bytes.
        { "abc\xE2\x82", u"", u"", "abc\xE2\x82", "abc" },
        { "[\xE2\x82]..", u"[", u".", "\xE2\x82]", "\xE2\x82" },
    };
    // Long parts: multi-byte and escaped characters everywhere, so piece boundaries fall inside.
    std::mt19937 random(33);
    const char* const atoms[] = { "a", "<p>", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE9", "\x80", " " };
    for (size_t size : { 16383u, 16384u, 16385u, 50000u, 200000u }) {
        std::string body;
        while (body.size() < size)
            body += atoms[random() % std::size(atoms)];
        const std::string page = "<html>START" + body + "Z" + "STOP</html>";
        const QString text = PageText(page);
        const qsizetype from = text.indexOf(u"START") + 5;
        const QString part = text.mid(from, text.indexOf(u"STOP") - from);
        const QByteArray bytes = taluvo::AnsiEncode(part);
        const QByteArray oldBytes = taluvo::AnsiEncode(part.chopped(1));
        cases.push_back({ page, u"START", u"STOP", bytes.toStdString(), oldBytes.toStdString() });
    }

    std::vector<std::string> parts;
    for (const Case& c : cases) {
        parts.push_back(c.part);
        parts.push_back(c.oldPart.value_or(""));
    }
    const std::vector<DWORD> expected = PythonCrc32(parts);
    ASSERT_EQ(expected.size(), parts.size()) << "python3 did not answer";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SPageCtx ctx;
        ctx.m_strHtml = PageText(c.page);
        ctx.m_strStartCheckMask = QString::fromStdU16String(c.start);
        ctx.m_strStopCheckMask = QString::fromStdU16String(c.stop);
        ctx.m_dwCheckSum = 0;
        ctx.m_iStatus = statusOrdinary;
        EXPECT_EQ(ctx.UpdateCRC32(), expected[2 * i]) << "case " << i;
        EXPECT_EQ(ctx.m_dwCheckSum, expected[2 * i]) << "case " << i;
        EXPECT_EQ(ctx.m_iStatus, statusNew) << "case " << i;
        EXPECT_TRUE(ctx.m_bCheckSumTaken) << "case " << i;
        EXPECT_EQ(ctx.m_oldCutCheckSum, c.oldPart ? std::optional<DWORD>(expected[2 * i + 1]) : std::nullopt)
            << "case " << i;
    }
}

// Both checksums of one pass are those of the two parts taken apart, whatever the part holds at
// the old cut: pairs, lone halves, escapes (which are low halves too), zero characters (the bytes
// end at the first) and parts shorter than what the old cut leaves out.
TEST(WatchedPart, OnePassGivesTheChecksumsOfBothCuts)
{
    const char16_t atoms[] = { u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDC80, 0xDCE9, 0xDBFF, 0xDFFF, 0, u'z' };
    std::mt19937 random(7);
    std::vector<QString> parts
        = { QString(), QStringLiteral("a"), QStringLiteral("ab"), QString::fromUtf16(u"\xD83D\xDE00"),
              QString::fromUtf16(u"x\xD83D\xDE00"), QString::fromUtf16(u"x\xD83D\xDCE9y") };
    for (int i = 0; i < 2000; ++i) {
        QString part;
        const int length = static_cast<int>(random() % 12);
        for (int n = 0; n < length; ++n)
            part += QChar(atoms[random() % std::size(atoms)]);
        parts.push_back(part);
    }
    for (const QString& part : parts) {
        for (const qsizetype dropped : { 1, 2 }) {
            DWORD whole = 0, old = 0;
            const bool hasWhole = WatchedPartChecksum(part, whole);
            const bool hasOld = part.size() > dropped && WatchedPartChecksum(part.first(part.size() - dropped), old);
            const SPartChecksums sums = WatchedPartChecksums(part, dropped);
            const std::string shown = part.toUtf8().toHex().toStdString();
            EXPECT_EQ(sums.checksum, hasWhole ? std::optional<DWORD>(whole) : std::nullopt) << shown;
            EXPECT_EQ(sums.oldCut, hasOld ? std::optional<DWORD>(old) : std::nullopt) << shown << " less " << dropped;
        }
    }
}

// A page watched whole takes its checksums over the bytes as they are read: they must be the
// checksums of the cut parts of the decoded text, whatever the bytes (escapes, characters outside the
// basic plane cut by the part's end, sequences cut short by the page's end or by a zero byte) and
// wherever the reads cut them.
TEST(WatchedPart, ChecksumTakenWhileReadingIsTheCutPartsChecksum)
{
    // The page as the fetch reads it: bytes in pieces, each piece's text ending at its first zero.
    const auto readPage
        = [](const std::string& page, const std::vector<size_t>& cuts, QString& text, CWholePageChecksum& read) {
              taluvo::CAnsiStreamDecoder decoder;
              read.Reset();
              text.clear();
              size_t at = 0;
              for (size_t i = 0; at < page.size(); ++i) {
                  const size_t size = std::min(cuts[i % cuts.size()], page.size() - at);
                  const char* bytes = page.data() + at;
                  const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, size));
                  const auto taken = static_cast<qsizetype>(zero ? static_cast<size_t>(zero - bytes) : size);
                  decoder.FeedTo(text, bytes, taken);
                  read.Add(bytes, taken);
                  if (zero) {
                      decoder.FinishTo(text);
                      read.EndText();
                  }
                  at += size;
              }
              decoder.FinishTo(text);
          };
    std::vector<std::string> pages = {
        "",
        "a",
        "ab",
        "abc",
        "abcdef",
        "\xC3\xA9\xC3\xA9\xC3\xA9", // three units, each of two bytes
        "x\xF0\x9F\x98\x80y", // the part's end cuts the pair in two
        "xy\xF0\x9F\x98\x80", // the last two units are the pair
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80z",
        "\xF0\x9F\x98\x80z", // nothing but the high half is left: U+FFFD's bytes
        "abc\xE2\x82", // a sequence cut short by the page's end
        "abc\xE2\x82\xAC\xE2\x82\xAC", // two units of three bytes each are left out
        "caf\xE9 cr\xE8me\xFF", // not UTF-8: escapes
        std::string("ab\0cd\xC3", 6), // a zero ends the piece's text
        std::string("\0\0\0\0", 4),
        "\xED\xA0\x80\xED\xB0\x80tail", // encoded surrogates are not UTF-8
        // Texts longer than the bytes kept of their end, which end in runs of bytes that continue
        // a sequence: the first three may finish one begun before, the rest stand alone.
        "0123456789abcdef\xF0\x9F\x98\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80",
        "0123456789abcdef\xF0\x9F\x98\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80",
        "0123456789abcdef\xF0\x9F\x98\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80",
        "0123456789abcdef\xE2\x82\xAC\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80",
        "0123456789abcdef\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80z",
        std::string("0123456789abcdef\xF0\x9F\x98\x80\x80\0x\xC3", 24),
    };
    std::mt19937 random(51);
    const char* const atoms[] = { "a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE9", "\x80", "\xF0\x9F", "",
        "\x80\xBF\x80\xBF\x80", "\xF0\x9F\x98" };
    for (int i = 0; i < 600; ++i) {
        std::string page;
        const size_t length = random() % (i % 2 == 0 ? 40 : 12);
        for (size_t n = 0; n < length; ++n)
            page += i % 5 == 0 && random() % 9 == 0 ? std::string(1, '\0') : atoms[random() % std::size(atoms)];
        pages.push_back(page);
    }
    const std::vector<std::vector<size_t>> cutsList = { { 4095 }, { 1 }, { 2, 3 }, { 5, 1, 7 } };
    for (size_t i = 0; i < pages.size(); ++i) {
        for (const std::vector<size_t>& cuts : cutsList) {
            QString text;
            CWholePageChecksum read;
            readPage(pages[i], cuts, text, read);
            const SPartChecksums expected = WatchedPartChecksums(CutWatchedPart(text, {}, {}).part, 2);
            const SPartChecksums streamed = read.Finish();
            EXPECT_EQ(streamed.checksum, expected.checksum) << "page " << i << ", pieces of " << cuts[0];
            EXPECT_EQ(streamed.oldCut, expected.oldCut) << "page " << i << ", pieces of " << cuts[0];
            EXPECT_EQ(read.Empty(), text.isEmpty()) << "page " << i;

            // The context takes it from there only for a page watched whole, its text built or not.
            for (const bool built : { true, false }) {
                SPageCtx ctx;
                if (built)
                    ctx.m_strHtml = text;
                ctx.m_dwCheckSum = 0x55u;
                ctx.m_iStatus = statusOrdinary;
                EXPECT_EQ(ctx.UpdateCRC32(&read), expected.checksum.value_or(0x55u)) << "page " << i;
                EXPECT_EQ(ctx.m_bCheckSumTaken, expected.checksum.has_value()) << "page " << i;
                EXPECT_EQ(ctx.m_oldCutCheckSum, expected.checksum ? expected.oldCut : std::nullopt) << "page " << i;
                EXPECT_EQ(ctx.m_iStatus, expected.checksum ? statusNew : statusOrdinary) << "page " << i;
            }
            SPageCtx ctx;
            ctx.m_strHtml = text;
            ctx.m_strStopCheckMask = QStringLiteral("b");
            ctx.m_dwCheckSum = 0x55u;
            SPageCtx cut;
            cut.m_strHtml = text;
            cut.m_strStopCheckMask = QStringLiteral("b");
            cut.m_dwCheckSum = 0x55u;
            EXPECT_EQ(ctx.UpdateCRC32(&read), cut.UpdateCRC32()) << "page " << i;
        }
    }
}
