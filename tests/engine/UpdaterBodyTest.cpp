// The page fetch worker reads bodies as one stream: in their own charset, inflated when sent
// compressed, and whole whatever pieces the network cut them into.
#include "tests/engine/UpdaterFixture.h"

#include "engine/PageCheck.h"

using namespace taluvo::test;

namespace {

TEST_F(UpdaterTest, BodiesAreDecodedAsOneStream)
{
    // A zero byte ends its piece's text.
    QJsonObject zero;
    zero[QStringLiteral("body_hex")] = QStringLiteral("6162006364");
    // A two-byte character across the boundary of the first 4095-byte read piece.
    const QString straddling = QString(4094, QLatin1Char('a')) + QStringLiteral("\u00E9 and more \u20AC text");
    QJsonObject oneByte = Page(straddling);
    oneByte[QStringLiteral("one_byte_writes")] = true;
    s_server->SetRoutes({ { QStringLiteral("/zero"), zero }, { QStringLiteral("/straddle"), Page(straddling) },
        { QStringLiteral("/straddle-bytes"), oneByte } });
    EXPECT_EQ(Check(s_server->Url(QStringLiteral("/zero"))).html, QStringLiteral("ab"));
    const Outcome whole = Check(s_server->Url(QStringLiteral("/straddle")));
    EXPECT_EQ(whole.html, straddling);
    const Outcome bytes = Check(s_server->Url(QStringLiteral("/straddle-bytes")));
    EXPECT_EQ(bytes.html, straddling);
    EXPECT_EQ(bytes.checksum, whole.checksum);
    EXPECT_EQ(whole.checksum, ChecksumOfPage(straddling));
}

// Checks one after another reuse the room of the texts before them: a text still held (as a dialog
// holds the page it shows) must stay as it was, and a shorter page must show nothing of a longer
// one before it, whatever sizes follow each other.
TEST_F(UpdaterTest, TextsOfChecksInTurnNeverShowThroughEachOther)
{
    const auto pageOf = [](int size, QChar fill) {
        QString text = QStringLiteral("<html>");
        text += QString(size, fill);
        return text + QStringLiteral("</html>");
    };
    const std::vector<QString> bodies
        = { pageOf(300 * 1024, QLatin1Char('a')), pageOf(100, QLatin1Char('b')), pageOf(90 * 1024, QLatin1Char('c')),
              pageOf(5 * 1024 * 1024, QLatin1Char('d')), pageOf(30 * 1024, QLatin1Char('e')) };
    QJsonObject routes;
    for (size_t i = 0; i < bodies.size(); ++i)
        routes[QStringLiteral("/size%1").arg(i)] = Page(bodies[i]);
    s_server->SetRoutes(routes);
    std::vector<Outcome> held;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            SCOPED_TRACE(i);
            held.push_back(Check(s_server->Url(QStringLiteral("/size%1").arg(i))));
            EXPECT_EQ(held.back().html, bodies[i]);
            EXPECT_EQ(held.back().checksum, ChecksumOfPage(bodies[i]));
        }
    }
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(held[i].html, bodies[i % bodies.size()]) << "held text " << i;
}

// The body is taken in pieces of 4,095 bytes, and a zero byte ends the text of its own piece only:
// the text and checksum must come out as from reads of exactly that size, whatever size the reads
// have and wherever the network cut the body.
TEST_F(UpdaterTest, ZeroBytesEndOnlyTheirPiece)
{
    constexpr qsizetype kPiece = 4095;
    // The text as piece-by-piece reads of kPiece bytes make it.
    const auto textOfPieces = [](const QByteArray& body) {
        taluvo::CAnsiStreamDecoder decoder;
        QString text;
        for (qsizetype at = 0; at < body.size(); at += kPiece) {
            const QByteArray piece = body.mid(at, kPiece);
            const qsizetype zero = piece.indexOf('\0');
            text += decoder.Feed(zero < 0 ? piece : piece.left(zero));
            if (zero >= 0)
                text += decoder.Finish();
        }
        return text + decoder.Finish();
    };
    const auto filled = [](qsizetype size, const QByteArray& unit) {
        QByteArray bytes;
        while (bytes.size() < size)
            bytes += unit;
        bytes.truncate(size);
        return bytes;
    };
    // Zero bytes every so often over several reads' worth, with characters of two to four bytes
    // falling across piece borders.
    QByteArray scattered = filled(kPiece * 16 * 3 + 777,
        QByteArray("ab\xC3\xA9"
                   "cd\xE2\x82\xAC"
                   "e\xF0\x9F\x98\x80"));
    for (qsizetype at = 1000; at < scattered.size(); at += 1733)
        scattered[at] = '\0';
    struct Case {
        const char* name;
        QByteArray body;
        bool byteByByte; // the server writes one byte at a time
    };
    const Case cases[] = {
        { "zero ends the first piece", filled(kPiece - 1, "a") + QByteArray(1, '\0') + filled(5000, "b"), false },
        { "zero starts the second piece", filled(kPiece, "a") + QByteArray("\0xyz", 4) + filled(9000, "c"), false },
        { "character across the border, then zero",
            filled(kPiece - 1, "a") + "\xC3\xA9" + QByteArray(1, '\0') + filled(kPiece, "d") + "tail", false },
        { "zero cuts a character short", filled(100, "a") + "\xE2\x82" + QByteArray(1, '\0') + filled(8000, "e"),
            false },
        { "zeros around the border of sixteen pieces",
            filled(16 * kPiece - 2, "f") + QByteArray("\0\xE2\x82\xAC\0", 5) + filled(2 * kPiece + 1234, "g"), true },
        { "scattered zeros", scattered, false },
        { "sixteen whole pieces, no zero", filled(16 * kPiece, "h\xC3\xA9"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = textOfPieces(c.body);
        const QByteArray part = taluvo::AnsiEncode(expected);
        const DWORD checksum = CCrc32::Of(part.constData(), static_cast<size_t>(part.size()));
        const qsizetype pieces = (c.body.size() + kPiece - 1) / kPiece;
        for (const bool announced : { true, false }) {
            SCOPED_TRACE(announced ? "with Content-Length" : "without Content-Length");
            QJsonObject route { { QStringLiteral("body_hex"), QString::fromLatin1(c.body.toHex()) } };
            route[QStringLiteral("one_byte_writes")] = c.byteByByte;
            route[QStringLiteral("no_length")] = !announced;
            s_server->SetRoutes({ { QStringLiteral("/z"), route } });
            const Outcome result = Check(s_server->Url(QStringLiteral("/z")));
            EXPECT_EQ(result.http, 200u);
            EXPECT_EQ(result.html, expected);
            EXPECT_EQ(result.checksum, checksum);
            // One progress notice for each read, which takes whole pieces: at most one for every
            // piece, and the last says where the whole body ended.
            const auto reading = std::count_if(
                result.notices.begin(), result.notices.end(), [](LPARAM n) { return LOWORD(n) == stateReadingData; });
            EXPECT_GE(reading, 1);
            EXPECT_LE(reading, pieces);
            const auto last = std::find_if(
                result.notices.rbegin(), result.notices.rend(), [](LPARAM n) { return LOWORD(n) == stateReadingData; });
            ASSERT_NE(last, result.notices.rend());
            EXPECT_EQ(*last, ReadingNotice(c.body.size(), announced ? static_cast<DWORD>(c.body.size()) : 0));
        }
    }
}

// A server may compress a body nobody asked it to compress (no Accept-Encoding is sent): the page
// is its inflated text, whatever its size; a coding nobody knows is taken as sent, and a known
// one that does not inflate ends the check as an error.
TEST_F(UpdaterTest, BodiesSentCompressedAreReadInflated)
{
    const QString small = QStringLiteral("<html><title>Zipped</title>caf\u00E9 \u20AC version 1</html>");
    QString large = QStringLiteral("<html>");
    for (int i = 0; large.size() < 30000; ++i)
        large += QStringLiteral("<p>line %1 of a page larger than a piece, \u00E9t\u00E9</p>\n").arg(i);
    large += QStringLiteral("</html>");
    const auto compressed = [](const QString& body, const char* how, const char* encoding = nullptr) {
        QJsonObject route = Page(body);
        route[QStringLiteral("compress")] = QLatin1String(how);
        if (encoding)
            route[QStringLiteral("headers")]
                = QJsonObject { { QStringLiteral("Content-Encoding"), QLatin1String(encoding) } };
        return route;
    };
    QJsonObject unknown = Page(small);
    unknown[QStringLiteral("headers")]
        = QJsonObject { { QStringLiteral("Content-Encoding"), QStringLiteral("UTF-8") } };
    s_server->SetRoutes({ { QStringLiteral("/gzip"), compressed(small, "gzip") },
        { QStringLiteral("/gzip-large"), compressed(large, "gzip") },
        { QStringLiteral("/x-gzip"), compressed(large, "gzip", "x-gzip") },
        { QStringLiteral("/deflate"), compressed(large, "deflate") },
        { QStringLiteral("/raw-deflate"), compressed(small, "raw-deflate") }, { QStringLiteral("/unknown"), unknown },
        { QStringLiteral("/broken"), compressed(large, "broken-gzip") } });
    struct Case {
        const char* path;
        const QString& body;
    };
    for (const Case& c : { Case { "/gzip", small }, Case { "/gzip-large", large }, Case { "/x-gzip", large },
             Case { "/deflate", large }, Case { "/raw-deflate", small }, Case { "/unknown", small } }) {
        SCOPED_TRACE(c.path);
        const Outcome first = Check(s_server->Url(QLatin1String(c.path)));
        EXPECT_EQ(first.status, statusOrdinary);
        EXPECT_EQ(first.error, 0u);
        EXPECT_EQ(first.html, c.body);
        EXPECT_EQ(first.checksum, ChecksumOfPage(c.body));
        // The announced length is the compressed one: progress never claims more than the whole.
        for (LPARAM n : first.notices) {
            if (LOWORD(n) == stateReadingData && (HIWORD(n) & 0x8000)) {
                EXPECT_LE(HIWORD(n) & 0x7FFF, 100) << std::hex << n;
            }
        }
    }
    // An edit is seen.
    s_server->SetRoutes({ { QStringLiteral("/gzip"),
        compressed(QString(small).replace(QLatin1Char('1'), QLatin1Char('2')), "gzip") } });
    const Outcome edited = Check(s_server->Url(QStringLiteral("/gzip")), ChecksumOfPage(small));
    EXPECT_EQ(edited.status, statusNew);

    s_server->SetRoutes({ { QStringLiteral("/broken"), compressed(large, "broken-gzip") } });
    const Outcome broken = Check(s_server->Url(QStringLiteral("/broken")), 0x1234);
    EXPECT_EQ(broken.status, statusError);
    EXPECT_EQ(broken.error, ERROR_BODY_UNDECODABLE);
    EXPECT_EQ(broken.checksum, 0x1234u);
    // Still nothing asks for compression.
    for (const QJsonObject& request : s_server->Requests())
        EXPECT_FALSE(request[QStringLiteral("headers")].toObject().contains(QStringLiteral("Accept-Encoding")));
}

// A body is read in the charset the page declares: UTF-16 whole (zero bytes and all), 8-bit
// charsets as browsers read their labels, a byte the charset refuses as its escape; a page of
// UTF-8, or of no charset, exactly as before, its mark included.
TEST_F(UpdaterTest, BodiesAreReadInTheirOwnCharset)
{
    const QString text = QStringLiteral("<html><head><title>Caf\u00E9 Z\u00FCrich</title></head>"
                                        "<body>Gr\u00FC\u00DFe aus K\u00F6ln \u201Cquoted\u201D \u20AC</body></html>");
    const auto utf16 = [](const QString& t, bool mark) {
        QByteArray bytes = mark ? QByteArray("\xFF\xFE", 2) : QByteArray();
        bytes.append(reinterpret_cast<const char*>(t.utf16()), t.size() * 2);
        return bytes;
    };
    // windows-1252 for the letters these pages use.
    const auto cp1252 = [](const QString& t) {
        QByteArray bytes;
        for (const QChar c : t) {
            const char16_t u = c.unicode();
            bytes += u == 0x201C ? '\x93' : u == 0x201D ? '\x94' : u == 0x20AC ? '\x80' : static_cast<char>(u);
        }
        return bytes;
    };
    struct Case {
        const char* name;
        QByteArray body;
        QString contentType;
        QString html; // the text the check leaves
        QByteArray charset;
    };
    QString largeText = text;
    while (largeText.size() < 12000)
        largeText += QStringLiteral("<p>more text, \u00E9t\u00E9</p>");
    // A meta tag names windows-1252, and 0x81 is a byte that charset leaves unassigned.
    const QString metaPage
        = QStringLiteral("<html><head><meta charset=\"windows-1252\"><title>Caf\u00E9 Z\u00FCrich</title>");
    const Case cases[] = {
        { "utf-16 with its mark", utf16(text, true), QStringLiteral("text/html; charset=utf-16"), text, "UTF-16LE" },
        { "utf-16 larger than a piece", utf16(largeText, true), QStringLiteral("text/html"), largeText, "UTF-16LE" },
        { "latin-1 by its header", cp1252(text), QStringLiteral("text/html; charset=iso-8859-1"), text, "CP1252" },
        { "windows-1252 by a meta tag", cp1252(metaPage) + "\x81!", QStringLiteral("text/html"),
            metaPage + QChar(0xDC81) + QLatin1Char('!'), "CP1252" },
        { "utf-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8(), QStringLiteral("text/html; charset=utf-8"),
            QChar(0xFEFF) + text, "" },
        { "no charset", text.toUtf8(), QStringLiteral("text/html"), text, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject route { { QStringLiteral("body_hex"), QString::fromLatin1(c.body.toHex()) } };
        route[QStringLiteral("headers")] = QJsonObject { { QStringLiteral("Content-Type"), c.contentType } };
        s_server->SetRoutes({ { QStringLiteral("/c"), route } });
        const Outcome result = Check(s_server->Url(QStringLiteral("/c")));
        EXPECT_EQ(result.status, statusOrdinary);
        EXPECT_EQ(result.html, c.html);
        EXPECT_EQ(result.charset, c.charset);
        // The checksum is the one the page's text gives (for UTF-8 pages, of their very bytes),
        // and the same as the content dialog's OK gives for that text.
        EXPECT_EQ(result.checksum, ChecksumOfPage(c.html));
        SPageCtx dialog;
        dialog.m_strHtml = result.html;
        dialog.m_bodyCharset = result.charset;
        TakeFirstChecksum(dialog);
        EXPECT_EQ(dialog.m_dwCheckSum, result.checksum);
        // A page's own progress never passes the whole, and reaches it at the end: it counts the
        // bytes the length announced, not the text's units (half as many in UTF-16).
        for (LPARAM n : result.notices) {
            if (LOWORD(n) == stateReadingData && (HIWORD(n) & 0x8000)) {
                EXPECT_LE(HIWORD(n) & 0x7FFF, 100);
            }
        }
        const auto last = std::find_if(
            result.notices.rbegin(), result.notices.rend(), [](LPARAM n) { return LOWORD(n) == stateReadingData; });
        ASSERT_NE(last, result.notices.rend());
        EXPECT_EQ(ReadNotice(*last).amount, 100);
        EXPECT_TRUE(ReadNotice(*last).percent);
    }
}

// The main window reads only a check's outcome: a page it watches whole is never built as a text,
// and its checksums, taken from the bytes alone (in another charset, from each piece's text as it
// is decoded), are those its text gives a dialog. A page whose part is cut by a start or stop text
// is built all the same.
TEST_F(UpdaterTest, AWholePageTakesItsChecksumWithoutItsText)
{
    QByteArray large;
    for (int i = 0; large.size() < qsizetype { 3 } * 4095; ++i)
        large += "<p>line " + QByteArray::number(i) + " \xC3\xA9t\xC3\xA9 \xE2\x82\xAC</p>\n";
    const auto utf16 = [](const QString& text) {
        QByteArray bytes("\xFF\xFE", 2);
        return bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    const auto utf16be = [](const QString& text) {
        QByteArray bytes;
        for (const QChar unit : text)
            bytes.append(static_cast<char>(unit.unicode() >> 8)).append(static_cast<char>(unit.unicode() & 0xFF));
        return bytes;
    };
    // Pairs and lone halves everywhere, so that pieces end inside units and between halves.
    QString wide;
    for (int i = 0; wide.size() < qsizetype { 3 } * 4095; ++i)
        wide += QStringLiteral("<p>%1 \U0001F600\u00E9").arg(i) + QChar(i % 7 == 0 ? 0xD83D : u'.');
    struct Case {
        const char* name;
        QByteArray body;
        const char* contentType;
        const char16_t* start;
        const char16_t* stop;
        bool built; // the text is built for the main window too
    };
    const Case cases[] = {
        { "utf-8 over several pieces", large, "text/html", u"", u"", false },
        // The old cut leaves out the low half of a pair and the last character.
        { "a pair cut by the old cut", large + "x\xF0\x9F\x98\x80z", "text/html; charset=utf-8", u"", u"", false },
        { "not utf-8: escapes", "<p>caf\xE9 cr\xE8me\xFF\x80", "text/html", u"", u"", false },
        { "a sequence cut short at the end", large + "\xE2\x82", "text/html", u"", u"", false },
        { "a zero byte ends its piece", QByteArray("ab\0cd", 5) + large, "text/html", u"", u"", false },
        { "a zero byte after a sequence cut short", large + QByteArray("\xF0\x9F\0", 3) + "tail", "text/html", u"", u"",
            false },
        { "only a zero byte", QByteArray("\0", 1), "text/html", u"", u"", false },
        { "empty", "", "text/html", u"", u"", false },
        { "start and stop texts", large + "<b>41 \xE2\x82\xAC</b>", "text/html", u"<b>", u"</b>", true },
        { "a stop text only", large, "text/html", u"", u"</p>", true },
        { "utf-16", utf16(QStringLiteral("<p>caf\u00E9 \U0001F600z</p>")), "text/html", u"", u"", false },
        { "utf-16 over several pieces", utf16(wide), "text/html", u"", u"", false },
        { "utf-16be named by the header, an odd last byte", utf16be(wide) + "q", "text/html; charset=utf-16be", u"",
            u"", false },
        { "utf-16 with a stop text", utf16(wide), "text/html", u"", u"</p>", true },
        { "latin-1", "<p>caf\xE9 cr\xE8me", "text/html; charset=iso-8859-1", u"", u"", false },
    };
    constexpr DWORD kStored = 0x1234;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject route { { QStringLiteral("body_hex"), QString::fromLatin1(c.body.toHex()) } };
        route[QStringLiteral("headers")]
            = QJsonObject { { QStringLiteral("Content-Type"), QString::fromLatin1(c.contentType) } };
        s_server->SetRoutes({ { QStringLiteral("/w"), route } });
        m_startText = QString::fromUtf16(c.start);
        m_stopText = QString::fromUtf16(c.stop);
        m_textWanted = true;
        const Outcome dialog = Check(s_server->Url(QStringLiteral("/w")), kStored);
        m_textWanted = false;
        const Outcome window = Check(s_server->Url(QStringLiteral("/w")), kStored);

        // What the text gives, as the checksum has always been taken of it.
        const SWatchedPartCut cut = CutWatchedPart(dialog.html, m_startText, m_stopText);
        const SPartChecksums sums = WatchedPartChecksums(cut.part, OldCutDroppedUnits(m_stopText));
        EXPECT_EQ(dialog.checksum, sums.checksum.value_or(kStored));
        EXPECT_EQ(dialog.oldCut, sums.checksum ? sums.oldCut : std::nullopt);
        EXPECT_EQ(dialog.status, sums.checksum ? statusNew : statusOrdinary);

        EXPECT_EQ(window.http, 200u);
        EXPECT_EQ(window.checksum, dialog.checksum);
        EXPECT_EQ(window.oldCut, dialog.oldCut);
        EXPECT_EQ(window.checksumTaken, dialog.checksumTaken);
        EXPECT_EQ(window.status, dialog.status);
        EXPECT_EQ(window.charset, dialog.charset);
        EXPECT_EQ(window.html, c.built ? dialog.html : QString());
    }
    m_startText.clear();
    m_stopText.clear();
    m_textWanted = true;
}

// The main window's checks, made from their queued rows, leave no text behind and the checksum
// the page's bytes give.
TEST_F(UpdaterTest, TheMainWindowsChecksBuildNoText)
{
    const QByteArray body = "<html>caf\xC3\xA9 \xE2\x82\xAC 41</html>";
    s_server->SetRoutes({ { QStringLiteral("/q"), Page(QString::fromUtf8(body)) } });
    SQueuedCheck queued;
    queued.nGroupId = 1;
    queued.nPageId = 2;
    queued.url = s_server->Url(QStringLiteral("/q"));
    const std::unique_ptr<CPageCheck> check
        = CPageCheck::FromQueued(queued, SCheckTarget { m_window.m_hWnd, m_session, &m_prefs });
    ResetEvent(m_window.finished);
    ASSERT_TRUE(check->Start());
    ASSERT_EQ(taluvo::ui::WaitServingSends(m_window.finished, 30000), WAIT_OBJECT_0);
    check->CancelAndWait(10000);
    const SPageCtx& ctx = check->Ctx();
    EXPECT_EQ(ctx.m_dwHttpStatusCode, 200u);
    EXPECT_EQ(ctx.m_dwCheckSum, CCrc32::Of(body.constData(), static_cast<size_t>(body.size())));
    EXPECT_TRUE(ctx.m_strHtml.isEmpty());
}

// A start text stored from the escaped text of a Latin-1 page (a selection of the content dialog
// before pages were read in their charset) still finds its part once the page is decoded.
TEST_F(UpdaterTest, StartTextsStoredFromEscapedBytesStillFindTheirPart)
{
    const QByteArray page("<html><h1>Gr\xFC\xDF"
                          "e aus K\xF6ln</h1>watched part<hr>Ende: sch\xF6n</html>");
    const QString before = taluvo::AnsiDecode(page); // the text the page had then
    const QString start = QStringLiteral("Gr") + QChar(0xDCFC) + QChar(0xDCDF) + QStringLiteral("e aus K")
        + QChar(0xDCF6) + QStringLiteral("ln</h1>");
    const QString stop = QStringLiteral("Ende: sch") + QChar(0xDCF6) + QStringLiteral("n");
    ASSERT_TRUE(before.contains(start));
    ASSERT_TRUE(before.contains(stop));
    SPageCtx then;
    then.m_strHtml = before;
    then.m_strStartCheckMask = start;
    then.m_strStopCheckMask = stop;
    TakeFirstChecksum(then);
    ASSERT_NE(then.m_dwCheckSum, kNoChecksum);

    QJsonObject route { { QStringLiteral("body_hex"), QString::fromLatin1(page.toHex()) } };
    route[QStringLiteral("headers")]
        = QJsonObject { { QStringLiteral("Content-Type"), QStringLiteral("text/html; charset=ISO-8859-1") } };
    s_server->SetRoutes({ { QStringLiteral("/l"), route } });
    m_startText = start;
    m_stopText = stop;
    const Outcome now = Check(s_server->Url(QStringLiteral("/l")), then.m_dwCheckSum);
    EXPECT_EQ(now.html,
        QStringLiteral("<html><h1>Gr\u00FC\u00DFe aus K\u00F6ln</h1>watched part<hr>Ende: sch\u00F6n</html>"));
    EXPECT_EQ(now.status, statusOrdinary);
    EXPECT_EQ(now.error, 0u);
    EXPECT_EQ(now.missing, EMissingText::none);
    EXPECT_EQ(now.checksum, then.m_dwCheckSum); // the part is ASCII: the same bytes as before
}

} // namespace
