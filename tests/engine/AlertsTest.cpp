/*
 * Tests of the engine's alert helpers: storing a check result into PAGES and reading the row back,
 * building popup rows with HTML escaping and keeping a bounded list of them, bringing stored popup
 * options into range, and refusing to mail without a server or recipients. Each test builds its
 * own database, preferences or strings, so none depends on another.
 */
#include "engine/Alerts.h"
#include "engine/CheckResultStore.h"

#include "core/Mutex.h"
#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"
#include "engine/PageCtx.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using taluvo::test::TempDir;

TEST(Alerts, StoredResultReadsBack)
{
    TempDir dir;
    CSqlDatabase db;
    CConnectionOwner mutex;
    CPreferences prefs;
    db.open(dir.File("database.db").c_str());
    // CheckDb runs before the insert, which needs the PAGES table in place.
    CheckDb(db, mutex, prefs);
    db.execDML("INSERT INTO PAGES (id, groupId, url, urlBrowser, descr, status) VALUES (7, 3, 'http://a/', "
               "'http://b/', 'D\xC3\xA9', 4);");
    SPageCtx ctx;
    ctx.Reset();
    ctx.m_nGroupId = 3;
    ctx.m_nPageId = 7;
    // 4000000000 is above the signed 32-bit maximum, so reading it back through a uint32_t cast
    // shows the column keeps the full unsigned value.
    ctx.m_tLastChecked = 4000000000u;
    ctx.m_tLastModified = kNoTime;
    // A checksum with its top bit set, for the same unsigned round trip.
    ctx.m_dwCheckSum = 0xCBF43926u;
    ctx.m_iStatus = statusNew;
    ctx.m_dwHttpStatusCode = 200;
    // The returned page carries urlBrowser and descr from the row, with the UTF-8 bytes C3 A9 read
    // back as é.
    const SStoredPage page = StoreCheckResult(db, ctx.Result());
    EXPECT_EQ(page.strUrlBrowser, QStringLiteral("http://b/"));
    EXPECT_EQ(page.strDescr, QStringLiteral("D\u00E9"));
    CSqlQuery row
        = db.runQuery("SELECT lastChecked, checkSum, status, httpStatusCode, lastModified FROM PAGES WHERE id = 7;");
    EXPECT_EQ(static_cast<uint32_t>(row.getIntField("lastChecked")), 4000000000u);
    EXPECT_EQ(static_cast<uint32_t>(row.getIntField("checkSum")), 0xCBF43926u);
    EXPECT_EQ(row.getIntField("status"), statusNew);
    EXPECT_EQ(row.getIntField("httpStatusCode"), 200);
    // kNoTime is stored as -1.
    EXPECT_EQ(row.getIntField("lastModified"), -1);
    row.finalize();

    ctx.m_nPageId = 8; // no such row
    // Storing for an id with no row throws rather than doing nothing.
    EXPECT_THROW(StoreCheckResult(db, ctx.Result()), CFailException);
}

TEST(Alerts, PopupRowsAreEscapedAndCounted)
{
    // The msg attribute holds group, page and escaped address; &, quotes, < and > become entities
    // in both the attribute and the link text.
    const QString row
        = BuildPopupRow(1, 2, QStringLiteral("http://x/?a=1&b=\"2\""), QStringLiteral("http://y/<script>"));
    EXPECT_EQ(row,
        QStringLiteral(
            "<tr><td><icon idres=128 width=16 height=16></td><td><a msg=\"1,2,http://x/?a=1&amp;b=&quot;2&quot;\">"
            "http://y/&lt;script&gt;</a></td></tr>"));
    QString lines;
    // A hidden popup (false) starts a fresh list; 5 is the most rows kept.
    EXPECT_TRUE(AddPopupRow(lines, row, false, 5));
    EXPECT_EQ(CountPopupRows(lines), 1);
    // The same page again while the popup is visible adds nothing.
    EXPECT_FALSE(AddPopupRow(lines, row, true, 5));
    EXPECT_EQ(CountPopupRows(lines), 1);
    // Pages 3 to 6 add four rows to the one already there, reaching the cap of 5.
    for (WORD page = 3; page < 7; ++page)
        EXPECT_TRUE(AddPopupRow(lines, BuildPopupRow(1, page, QStringLiteral("b"), QStringLiteral("u")), true, 5));
    EXPECT_EQ(CountPopupRows(lines), 5);
    // A sixth page drops the oldest row.
    EXPECT_TRUE(AddPopupRow(lines, BuildPopupRow(1, 9, QStringLiteral("b"), QStringLiteral("u")), true, 5));
    EXPECT_EQ(CountPopupRows(lines), 5);
    EXPECT_FALSE(lines.contains(QStringLiteral("\"1,2,")));
    // Dropping the row for page 2 leaves page 3's row first.
    EXPECT_TRUE(lines.startsWith(BuildPopupRow(1, 3, QStringLiteral("b"), QStringLiteral("u"))));
    // A hidden popup starts again from one row.
    EXPECT_TRUE(AddPopupRow(lines, row, false, 5));
    EXPECT_EQ(lines, row);
}

TEST(Alerts, StoredPopupValuesOutsideTheOptionsAreTakenAtTheNearestEnd)
{
    // Rows: a popup keeps at most what the options allow, however many the stored value asks for.
    const struct {
        int stored;
        int kept;
    } rows[] = { { 2000, 20 }, { 21, 20 }, { 20, 20 }, { 5, 5 }, { 1, 1 }, { 0, 1 }, { -3, 1 } };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stored);
        // Stored counts are kept between 1 and 20: 2000 gives 20, while 0 and -3 give 1.
        EXPECT_EQ(PopupRowsToKeep(r.stored), r.kept);
        QString lines;
        // Forty rows exceed every cap in the table, so the count kept shows the limit.
        for (WORD page = 1; page <= 40; ++page)
            EXPECT_TRUE(
                AddPopupRow(lines, BuildPopupRow(1, page, QStringLiteral("b"), QStringLiteral("u")), true, r.stored));
        EXPECT_EQ(CountPopupRows(lines), r.kept);
        // The newest rows stay.
        EXPECT_TRUE(lines.endsWith(BuildPopupRow(1, 40, QStringLiteral("b"), QStringLiteral("u"))));
    }
    // Seconds: milliseconds without wrapping, within the timer's range (at most 2^31 - 1 ms; a
    // product taken in 32 bits made 4,294,968 s a popup of 704 ms).
    const struct {
        int seconds;
        UINT ms;
    } timeouts[] = { { 10, 10000u }, { 5, 5000u }, { 60, 60000u }, { 2147483, 2147483000u }, { 2147484, 0x7FFFFFFFu },
        { 4294968, 0x7FFFFFFFu }, { 5000000, 0x7FFFFFFFu }, { 0x7FFFFFFF, 0x7FFFFFFFu }, { 0, 10u }, { -1, 10u },
        { -2147483647 - 1, 10u } };
    for (const auto& t : timeouts) {
        SCOPED_TRACE(t.seconds);
        EXPECT_EQ(PopupTimeoutMs(t.seconds), t.ms);
    }
}

TEST(Alerts, NoMailWithoutRecipientsOrServer)
{
    CPreferences prefs;
    // Default preferences have neither a server nor recipients, so sending returns -1.
    EXPECT_EQ(SendUpdateMail(prefs, QStringLiteral("http://a/")), -1);
    prefs.GetParam(kSmtpServer)->SetString(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(SendUpdateMail(prefs, QStringLiteral("http://a/")), -1); // still no recipient
}
