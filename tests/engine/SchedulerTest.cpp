// The check lists and the two selections of the scheduler, with real workers against a loopback
// page server and a real database.
#include "engine/Scheduler.h"

#include "core/Mutex.h"
#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"
#include "engine/CheckResultStore.h"
#include "engine/HttpTexts.h"
#include "platform/inet/WinInet.h"
#include "platform/ui/UserApi.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <numeric>

using namespace taluvo::test;

namespace {

class SchedulerTest : public PageServerSuiteTest {
protected:
    static void SetUpTestSuite()
    {
        StartSuiteServer("sched");
        QJsonObject hang;
        hang[QStringLiteral("hang")] = true;
        s_server->SetRoutes({ { QStringLiteral("/a"), Page(QStringLiteral("page a")) },
            { QStringLiteral("/b"), Page(QStringLiteral("page b")) }, { QStringLiteral("/hang"), hang } });
    }

    void SetUp() override
    {
        PageServerSuiteTest::SetUp();
        m_db.open(m_dir.File("database.db").c_str());
        CheckDb(m_db, m_dbMutex, m_prefs);
        m_db.execDML("INSERT INTO GROUPS (id, title, enable, sortType) VALUES (1, 'On', 1, 1);");
        m_db.execDML("INSERT INTO GROUPS (id, title, enable, sortType) VALUES (2, 'Off', 0, 1);");
    }
    void TearDown() override
    {
        m_lists.DropPending();
        m_lists.CancelRunning(5000);
        PageServerSuiteTest::TearDown();
    }

    // The page server by another name: another host for the check lists.
    static QString OtherHost(const QString& path)
    {
        return s_server->Url(path).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    }

    void AddPage(int id, int group, const QString& path, uint32_t lastChecked, int interval, int enable = 1)
    {
        AddPageAt(id, group, s_server->Url(path), lastChecked, interval, enable);
    }
    void AddPageAt(int id, int group, const QString& url, uint32_t lastChecked, int interval, int enable = 1)
    {
        CSqlBuffer sql;
        m_db.execDML(
            sql.format("INSERT INTO PAGES (id, groupId, url, urlBrowser, descr, lastChecked, lastModified, "
                       "checkSum, enable, interval, status, errorCode, httpStatusCode) VALUES (%d, %d, %Q, %Q, "
                       "%Q, %u, %u, %u, %d, %d, 4, 0, 0);",
                id, group, url.toUtf8().constData(), "", ("Page " + std::to_string(id)).c_str(), lastChecked,
                0xFFFFFFFFu, 0xFFFFFFFFu, enable, interval));
    }

    std::vector<WORD> PendingIds() const
    {
        std::vector<WORD> ids;
        for (const SQueuedCheck& queued : m_lists.PendingChecks())
            ids.push_back(queued.nPageId);
        return ids;
    }

    SCheckSource Source() { return { m_db, m_dbMutex, m_window.m_hWnd, m_session, &m_prefs }; }

    TempDir m_dir;
    CSqlDatabase m_db;
    CConnectionOwner m_dbMutex;
    CPreferences m_prefs;
    CCheckLists m_lists;
};

TEST_F(SchedulerTest, DuePagesAreQueuedOldestFirstAndTheFirstStarts)
{
    const uint32_t now = 1800000000;
    AddPage(10, 1, QStringLiteral("/a"), now - 100, 60); // due, checked later
    AddPage(11, 1, QStringLiteral("/b"), now - 5000, 3600); // due, checked longest ago
    AddPage(12, 1, QStringLiteral("/a"), now, 60); // not due before the next tick
    AddPage(13, 1, QStringLiteral("/a"), 4294967295u, 60); // never checked: never due
    AddPage(14, 1, QStringLiteral("/a"), now - 5000, 60, 0); // disabled page
    AddPage(20, 2, QStringLiteral("/a"), now - 5000, 60); // in a disabled group
    QueueDuePages(Source(), m_lists, now);
    // Page 11 (oldest check) started at once; page 10 waits.
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(m_lists.Running()[0]->Ctx().m_nPageId, 11);
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 10 }));
    // A second run skips what runs or waits already.
    QueueDuePages(Source(), m_lists, now);
    EXPECT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 10 }));
    // The finished check is released inside its notice and the next one starts, as the main
    // window does it.
    int started = -1;
    m_window.onFinished = [&](SPageCtx* ctx) {
        m_lists.Release(ctx);
        started = m_lists.CheckPendingList(Source().Target());
    };
    ASSERT_EQ(taluvo::ui::WaitServingSends(m_window.finished, 20000), WAIT_OBJECT_0);
    m_window.onFinished = nullptr;
    EXPECT_EQ(started, 1);
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(m_lists.Running()[0]->Ctx().m_nPageId, 10);
    EXPECT_TRUE(m_lists.PendingChecks().empty());
}

TEST_F(SchedulerTest, DuePagesOfAllGroupsComeGroupByGroupOldestFirst)
{
    const uint32_t now = 1800000000;
    // Groups in their table's order whatever order they were added in; a group of a sort type the
    // tree does not know is left alone, and so is a disabled one.
    m_db.execDML("INSERT INTO GROUPS (id, title, enable, sortType) VALUES (5, 'Status', 1, 3);");
    m_db.execDML("INSERT INTO GROUPS (id, title, enable, sortType) VALUES (3, 'User', 1, 4);");
    m_db.execDML("INSERT INTO GROUPS (id, title, enable, sortType) VALUES (4, 'Odd', 1, 9);");
    AddPage(30, 5, QStringLiteral("/a"), now - 100, 60);
    AddPage(31, 5, QStringLiteral("/a"), now - 500, 60);
    AddPage(21, 3, QStringLiteral("/a"), now - 300, 60);
    AddPage(20, 3, QStringLiteral("/a"), now - 300, 60);
    AddPage(22, 3, QStringLiteral("/a"), now, 60); // not due
    AddPage(19, 3, QStringLiteral("/a"), now - 300, 60); // checked at the same second as 20 and 21
    AddPage(40, 4, QStringLiteral("/a"), now - 900, 60);
    AddPage(25, 2, QStringLiteral("/a"), now - 900, 60);
    AddPage(12, 1, QStringLiteral("/a"), now - 50, 30);
    AddPage(11, 1, QStringLiteral("/hang"), now - 200, 60);
    QueueDuePages(Source(), m_lists, now);
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(m_lists.Running()[0]->Ctx().m_nPageId, 11);
    EXPECT_EQ(m_lists.Running()[0]->Ctx().m_nGroupId, 1);
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 12, 19, 20, 21, 31, 30 }));
    std::vector<WORD> groups;
    for (const SQueuedCheck& queued : m_lists.PendingChecks())
        groups.push_back(queued.nGroupId);
    EXPECT_EQ(groups, (std::vector<WORD> { 1, 3, 3, 3, 5, 5 }));
}

TEST_F(SchedulerTest, RowsWhoseIdsDoNotFitAreNeverQueuedAndTracedOnce)
{
    // Cut to 16 bits, page 65546 would be checked as page 10 and its result stored in page 10's
    // row; group 65537 would be group 1.
    const uint32_t now = 1800000000;
    m_db.execDML("INSERT INTO GROUPS (id, title, enable, sortType) VALUES (65537, 'High', 1, 1);");
    AddPage(65546, 1, QStringLiteral("/a"), now - 9000, 60);
    AddPage(10, 1, QStringLiteral("/b"), now - 100, 60);
    AddPage(30, 65537, QStringLiteral("/a"), now - 9000, 60);
    CTraceCapture trace(*s_dir, "CMainFrame=");
    QueueDuePages(Source(), m_lists, now);
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(m_lists.Running()[0]->Ctx().m_nPageId, 10);
    EXPECT_TRUE(m_lists.PendingChecks().empty());
    QueueDuePages(Source(), m_lists, now);
    // The group check queues page 10 alone; it waits for its host, its own check's (its turn
    // drops it if that still runs).
    QueueGroupPages(Source(), m_lists, 1, 1);
    EXPECT_EQ(PendingIds(), std::vector<WORD> { 10 });
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(m_lists.Running()[0]->Ctx().m_nPageId, 10);
    EXPECT_EQ(trace.Count("has the id \"65546\""), trace.Enabled() ? 1u : 0u);
    EXPECT_EQ(trace.Count("has the id \"65537\""), trace.Enabled() ? 1u : 0u);
}

TEST_F(SchedulerTest, PendingChecksOfRunningPagesAreDropped)
{
    // The results wait (another program holds the database): their pages count as being checked.
    m_window.onFinished = [&](SPageCtx* ctx) { m_lists.KeepResult(ctx); };
    const auto resultsWaiting = [&](size_t count) {
        return taluvo::test::WaitUntil([&] {
            ResetEvent(m_window.finished);
            taluvo::ui::WaitServingSends(m_window.finished, 50);
            return m_lists.ResultsWaiting().size() == count;
        });
    };
    AddPage(30, 1, QStringLiteral("/a"), 0, 60);
    AddPage(31, 1, QStringLiteral("/b"), 0, 60);
    QueueGroupPages(Source(), m_lists, 1, 1); // by description: "Page 30", "Page 31"
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(m_lists.Running()[0]->Ctx().m_nPageId, 30);
    // The group again: page 31 is pending and passed over; page 30 is being checked and is queued
    // anyway.
    QueueGroupPages(Source(), m_lists, 1, 1);
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 31, 30 }));
    ASSERT_TRUE(resultsWaiting(1));
    EXPECT_EQ(m_lists.CheckPendingList(Source().Target()), 1);
    EXPECT_EQ(m_lists.Running().back()->Ctx().m_nPageId, 31);
    ASSERT_TRUE(resultsWaiting(2));
    // The turn of page 30's second check drops it: its first one's result still waits.
    EXPECT_EQ(m_lists.CheckPendingList(Source().Target()), 0);
    m_window.onFinished = nullptr;
    EXPECT_TRUE(m_lists.PendingChecks().empty());
    EXPECT_TRUE(m_lists.IsUnderWay(1, 0xFFFF));
    EXPECT_FALSE(m_lists.IsUnderWay(2, 0xFFFF));
}

TEST_F(SchedulerTest, GroupCheckRefusals)
{
    try {
        QueueGroupPages(Source(), m_lists, 1, 1);
        FAIL() << "an empty group must be refused";
    } catch (CCmnException& e) {
        EXPECT_EQ(e.GetShortText(), QStringLiteral("Group is empty."));
    }
    AddPage(40, 1, QStringLiteral("/a"), 0, 60);
    try {
        QueueGroupPages(Source(), m_lists, 1, 7);
        FAIL() << "an unknown sort type must be refused";
    } catch (CCmnException& e) {
        EXPECT_EQ(e.GetShortText(), QStringLiteral("Unknown group sort type."));
    }
    EXPECT_TRUE(m_lists.PendingChecks().empty());
}

TEST_F(SchedulerTest, APageIsDueAtTheTickBeforeWhichItsIntervalPasses)
{
    // A check is dated when it ends, a second or more after the tick that queued it: a page due
    // only once its whole interval has passed would find, at the tick an interval later, a second
    // still to go, and wait a whole tick more. A clock that ran ahead and was put right leaves
    // checks dated in the future: such a page is due at once, however long its interval, instead
    // of waiting for the clock to catch up.
    const uint32_t now = 1800000000;
    const uint32_t aYear = 365u * 24 * 3600;
    const struct {
        int id;
        uint32_t lastChecked;
        int interval;
        bool due;
    } cases[] = {
        { 10, now + aYear, 3600, true },
        { 11, now + 1, 86400, true },
        { 12, now, 60, false }, // checked this second: the next tick
        { 13, now - 59, 60, true }, // its interval passes before the next tick
        { 14, now - 60, 60, true },
        { 15, now - 540, 600, false }, // passes exactly at the next tick: checked then
        { 16, now - 541, 600, true },
        { 18, now - 5, 0, true },
        { 19, 4294967294u, 60, true }, // the last second before "never"
        { 20, 4294967295u, 60, false }, // never checked: the timer leaves it alone
        { 21, 4294967295u, 0, false },
    };
    std::vector<WORD> due;
    for (const auto& c : cases) {
        AddPage(c.id, 1, QStringLiteral("/hang"), c.lastChecked, c.interval);
        if (c.due)
            due.push_back(static_cast<WORD>(c.id));
        EXPECT_EQ(IsDueAtTick(c.lastChecked, c.interval, now), c.due) << "page " << c.id;
    }
    QueueDuePages(Source(), m_lists, now);
    std::vector<WORD> queued;
    for (const auto& check : m_lists.Running())
        queued.push_back(check->Ctx().m_nPageId);
    for (WORD id : PendingIds())
        queued.push_back(id);
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, due);
}

TEST_F(SchedulerTest, EachPageIsCheckedAtEveryTickOfItsIntervalOverManyTicks)
{
    // Ticks a minute apart; each check the tick finds ends 0, 1 or 2 seconds after its tick and is
    // dated then. A one-minute page is checked at every tick, a ten-minute page at every tenth,
    // a page never checked at none.
    const uint32_t start = 1800000000;
    AddPage(1, 1, QStringLiteral("/a"), start - 3600, 60);
    AddPage(2, 1, QStringLiteral("/a"), start - 3600, 600);
    AddPage(3, 1, QStringLiteral("/a"), 4294967295u, 60);
    std::map<WORD, std::vector<int>> checkedAt;
    for (int tick = 0; tick < 30; ++tick) {
        const uint32_t now = start + static_cast<uint32_t>(tick) * kTickSeconds;
        ReadDuePages(Source(), m_lists, now);
        CDueRows& due = m_lists.DueRows();
        for (; !due.empty(); due.SkipFront()) {
            checkedAt[due.FrontPage()].push_back(tick);
            CSqlBuffer sql;
            m_db.execDML(sql.format(
                "UPDATE PAGES SET lastChecked = %u WHERE id = %d;", now + tick % 3, static_cast<int>(due.FrontPage())));
        }
    }
    std::vector<int> everyTick(30);
    std::iota(everyTick.begin(), everyTick.end(), 0);
    EXPECT_EQ(checkedAt[1], everyTick);
    EXPECT_EQ(checkedAt[2], (std::vector<int> { 0, 10, 20 }));
    EXPECT_TRUE(checkedAt[3].empty());
}

TEST(TickCadence, TheTicksKeepAMinuteApartWhateverTheirWorkTook)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    using TimePoint = std::chrono::steady_clock::time_point;
    const TimePoint t0 = TimePoint {} + std::chrono::hours(5);
    const struct {
        const char* what;
        TimePoint dueAt; // as the last tick left it
        TimePoint began;
        TimePoint now;
        milliseconds wait;
        TimePoint nextDueAt;
    } cases[] = {
        { "the first tick", TimePoint {}, t0, t0 + milliseconds(20), milliseconds(59980), t0 + seconds(60) },
        { "two seconds late, a second of work", t0, t0 + seconds(2), t0 + seconds(3), seconds(57), t0 + seconds(60) },
        { "work past the next tick's time", t0, t0, t0 + seconds(65), milliseconds(1), t0 + seconds(60) },
        { "a moment before its time", t0, t0 - milliseconds(1), t0, seconds(60), t0 + seconds(60) },
        { "more than a tick late", t0, t0 + seconds(60), t0 + seconds(60), seconds(60), t0 + seconds(120) },
        { "not the timer's, well before", t0, t0 - seconds(30), t0 - seconds(30), seconds(60), t0 + seconds(30) },
    };
    for (const auto& c : cases) {
        TimePoint dueAt = c.dueAt;
        EXPECT_EQ(TimeToNextTick(dueAt, c.began, c.now).count(), c.wait.count()) << c.what;
        EXPECT_EQ((dueAt - t0).count(), (c.nextDueAt - t0).count()) << c.what;
    }
}

TEST_F(SchedulerTest, AnAddressTooLongEndsItsOwnCheckAsAnErrorAndTheOthersGoOn)
{
    // Longer than any address is sent: the worker refuses it, and its page ends as an error with
    // its own code where another page would have been fetched.
    const std::string longUrl = "http://x/" + std::string(3000, 'y');
    auto addLong = [&](int id, uint32_t lastChecked) {
        CSqlBuffer sql;
        m_db.execDML(sql.format("INSERT INTO PAGES (id, groupId, url, descr, lastChecked, lastModified, checkSum, "
                                "enable, interval, status, errorCode, httpStatusCode) "
                                "VALUES (%d, 1, %Q, 'Page %d', %u, 1700000000, 305419896, 1, 60, 3, 0, 200);",
            id, longUrl.c_str(), id, lastChecked));
    };
    auto expectRefused = [&](const SCheckResult& result, WORD id) {
        EXPECT_EQ(result.nPageId, id);
        EXPECT_EQ(result.iStatus, statusError);
        EXPECT_EQ(result.dwErrorCode, ERROR_ADDRESS_TOO_LONG);
        EXPECT_EQ(result.dwHttpStatusCode, 0u);
        EXPECT_EQ(result.dwCheckSum, 305419896u); // kept, as by any failed check
        EXPECT_EQ(result.tLastModified, 1700000000u);
        EXPECT_NE(result.tLastChecked, 0xFFFFFFFFu);
        EXPECT_EQ(result.url.size(), static_cast<qsizetype>(longUrl.size()));
    };

    // Alone and due at the tick: nothing is fetched, its result waits to be stored.
    const uint32_t now = 1800000000;
    addLong(51, now - 600);
    QueueDuePages(Source(), m_lists, now);
    EXPECT_TRUE(m_lists.Running().empty());
    EXPECT_TRUE(m_lists.PendingChecks().empty());
    ASSERT_EQ(m_lists.ResultsWaiting().size(), 1u);
    expectRefused(m_lists.ResultsWaiting().front(), 51);
    // Until it is stored the page counts as being checked.
    EXPECT_TRUE(m_lists.IsUnderWay(1, 51));
    m_lists.ResultsWaiting().clear();

    // In the middle of a group: the pages before and after it are checked.
    AddPage(50, 1, QStringLiteral("/a"), 0, 60);
    AddPage(52, 1, QStringLiteral("/b"), 0, 60);
    std::vector<WORD> started;
    m_window.onFinished = [&](SPageCtx* ctx) {
        started.push_back(ctx->m_nPageId);
        m_lists.Release(ctx);
        m_lists.CheckPendingList(Source().Target());
    };
    QueueGroupPages(Source(), m_lists, 1, 1); // "Page 50", "Page 51", "Page 52"
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(m_lists.Running()[0]->Ctx().m_nPageId, 50);
    // Page 51's host is free: its turn came at once, and ended it. Page 52 waits for page 50's host.
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 52 }));
    ASSERT_TRUE(taluvo::test::WaitUntil([&] {
        ResetEvent(m_window.finished);
        taluvo::ui::WaitServingSends(m_window.finished, 50);
        return started.size() == 2;
    }));
    m_window.onFinished = nullptr;
    EXPECT_EQ(started, (std::vector<WORD> { 50, 52 }));
    ASSERT_EQ(m_lists.ResultsWaiting().size(), 1u);
    expectRefused(m_lists.ResultsWaiting().front(), 51);
}

TEST_F(SchedulerTest, TheDuePagesAreFoundThroughTheIndexesOfTheirDueTimes)
{
    // SQLite's own plan of the tick's statement: each of its two parts reads a range of its index,
    // which holds every column the statement reads (no scan of the table, no seek into it), so a
    // tick reads no page's row at all, however many are due.
    const uint32_t now = 1800000000;
    for (int id = 100; id < 400; ++id)
        AddPage(id, 1 + id % 2, QStringLiteral("/a"), now - static_cast<uint32_t>(id), 3600);
    // A file of an earlier version, with the indexes that held only the times, gets the new ones
    // at the start, and the earlier ones go (every write of a result would keep them up).
    m_db.execDML("DROP INDEX PAGES_dueTime;");
    m_db.execDML("DROP INDEX PAGES_checkedLater;");
    m_db.execDML("CREATE INDEX PAGES_nextDue ON PAGES(lastChecked + interval) WHERE enable = 1;");
    m_db.execDML("CREATE INDEX PAGES_checkedAhead ON PAGES(lastChecked) WHERE enable = 1;");
    CheckDb(m_db, m_dbMutex, m_prefs);
    {
        CSqlQuery names = m_db.runQuery("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
                                        "WHERE type = 'index' AND tbl_name = 'PAGES' ORDER BY name);");
        EXPECT_STREQ(names.getStringField(0), "PAGES_checkedLater PAGES_dueTime PAGES_groupId");
    }
    const QByteArray statement = DuePagesStatement(now);
    CSqlQuery plan = m_db.runQuery(("EXPLAIN QUERY PLAN " + statement).constData());
    QStringList steps;
    for (; !plan.eof(); plan.stepRow())
        steps << QString::fromUtf8(plan.getStringField("detail", ""));
    const QString all = steps.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("SEARCH PAGES USING COVERING INDEX PAGES_dueTime"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("SEARCH PAGES USING COVERING INDEX PAGES_checkedLater")))
        << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("SCAN PAGES"))) << all.toStdString();
    // Nor a sorter: it would copy every due row, texts and all, before handing out the first.
    EXPECT_FALSE(all.contains(QStringLiteral("TEMP B-TREE"))) << all.toStdString();
    // And the statement selects what the rule says: none of these is due yet.
    CSqlQuery due = m_db.runQuery(statement.constData());
    EXPECT_TRUE(due.eof());
}

TEST_F(SchedulerTest, AQueuedPageBecomesACheckAtItsTurnFromWhatTheTickRead)
{
    const uint32_t now = 1800000000;
    AddPage(80, 1, QStringLiteral("/hang"), now - 900, 60);
    AddPage(81, 1, QStringLiteral("/a"), now - 800, 60);
    QueueDuePages(Source(), m_lists, now);
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 81 }));
    // Its turn, once the host's check has gone, reads nothing of the database: the table may be
    // gone meanwhile (or locked by another program), and the check is made of the record.
    m_lists.CancelRunning(5000);
    m_db.execDML("DROP TABLE PAGES;");
    EXPECT_EQ(m_lists.CheckPendingList(Source().Target()), 1);
    ASSERT_EQ(m_lists.Running().size(), 1u);
    const CPageCheck& check = *m_lists.Running().back();
    EXPECT_EQ(check.Ctx().m_nPageId, 81);
    EXPECT_EQ(check.Ctx().m_nGroupId, 1);
    EXPECT_EQ(check.Ctx().m_strDescr, QStringLiteral("Page 81"));
    EXPECT_EQ(check.Ctx().m_tLastChecked, now - 800);
    EXPECT_EQ(check.Url(), s_server->Url(QStringLiteral("/a")));
    EXPECT_TRUE(m_lists.PendingChecks().empty());
}

TEST_F(SchedulerTest, TheTicksSlicesQueueEveryDuePageOnceWhateverHappensBetweenThem)
{
    // Twelve due pages, oldest first by id; the first one hangs, so the check it starts stays
    // running for the whole test.
    const uint32_t now = 1800000000;
    for (int id = 1; id <= 12; ++id)
        AddPage(id, 1, id == 1 ? QStringLiteral("/hang") : QStringLiteral("/a"), now - 1000 + static_cast<uint32_t>(id),
            60);
    ReadDuePages(Source(), m_lists, now);
    int asked = 0;
    const auto fiveRows = [&] { return ++asked % 5 == 0; };

    EXPECT_FALSE(QueueDueSlice(Source(), m_lists, fiveRows));
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(m_lists.Running()[0]->Ctx().m_nPageId, 1);
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 2, 3, 4, 5 }));
    // Between slices the statement is over: a write on the same connection is committed at once,
    // as another connection sees.
    m_db.execDML("UPDATE GROUPS SET title = 'Between' WHERE id = 2;");
    CSqlDatabase other;
    other.open(m_dir.File("database.db").c_str());
    EXPECT_EQ(other.runScalar("SELECT COUNT(*) FROM GROUPS WHERE title = 'Between';"), 1);
    // Check-now of a page whose slice has not come, a page whose queue entries are dropped, a page
    // disabled and one moved to another group since the tick, and a page's address changed: each
    // slice takes the rows as they stand when it comes.
    m_lists.Queue(ReadQueuedCheck(m_db, 1, 9));
    m_lists.DropPending(1, 11);
    m_db.execDML("UPDATE PAGES SET enable = 0 WHERE id = 10;");
    m_db.execDML("UPDATE PAGES SET groupId = 2 WHERE id = 7;");
    CSqlBuffer sql;
    m_db.execDML(sql.format(
        "UPDATE PAGES SET url = %Q WHERE id = 12;", s_server->Url(QStringLiteral("/moved")).toUtf8().constData()));

    EXPECT_FALSE(QueueDueSlice(Source(), m_lists, fiveRows));
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 2, 3, 4, 5, 9, 6, 8 }));
    EXPECT_TRUE(QueueDueSlice(Source(), m_lists, fiveRows));
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 2, 3, 4, 5, 9, 6, 8, 12 }));
    EXPECT_EQ(m_lists.PendingChecks().back().url, s_server->Url(QStringLiteral("/moved")));
    EXPECT_EQ(m_lists.Running().size(), 1u) << "the pages of the running check's host wait for it";
    EXPECT_TRUE(QueueDueSlice(Source(), m_lists, fiveRows)) << "nothing is left";
    EXPECT_EQ(m_lists.PendingChecks().size(), 8u);

    // A tick drops what an earlier one left unqueued and reads it again as it stands.
    m_lists.DropPending();
    ReadDuePages(Source(), m_lists, now);
    m_lists.DropPending(1, 0xFFFF);
    EXPECT_TRUE(QueueDueSlice(Source(), m_lists, fiveRows));
    EXPECT_TRUE(m_lists.PendingChecks().empty());
}

TEST_F(SchedulerTest, APageCheckedBetweenTheTicksStatementAndItsSliceIsNotCheckedAgain)
{
    // The checks date their results by the clock, so the tick's time is the clock's too.
    const auto now = static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch());
    AddPage(1, 1, QStringLiteral("/hang"), now - 900, 60); // the tick's own check, running to the end
    AddPage(2, 1, QStringLiteral("/a"), now - 800, 60); // its check ends after the statement
    AddPage(3, 1, QStringLiteral("/b"), now - 700, 60); // its result waits at the statement
    AddPage(4, 1, QStringLiteral("/a"), now - 600, 60); // its result still waits at the slice
    AddPage(5, 1, QStringLiteral("/b"), now - 500, 60); // due and left alone
    size_t ended = 0;
    const auto waitForEnds = [&](size_t count) {
        return taluvo::test::WaitUntil([&] {
            ResetEvent(m_window.finished);
            taluvo::ui::WaitServingSends(m_window.finished, 50);
            return ended == count;
        });
    };
    const auto checkNow
        = [&](WORD nPageId) { EXPECT_TRUE(m_lists.CheckNow(ReadQueuedCheck(m_db, 1, nPageId), Source().Target())); };
    // Another program holds the database: the results wait.
    m_window.onFinished = [&](SPageCtx* ctx) {
        m_lists.KeepResult(ctx);
        ++ended;
    };
    checkNow(3);
    checkNow(4);
    ASSERT_TRUE(waitForEnds(2));
    checkNow(2);
    ReadDuePages(Source(), m_lists, now);
    ASSERT_TRUE(waitForEnds(3));
    m_window.onFinished = nullptr;
    // The results of pages 2 and 3 are stored before the slice comes; page 4's still waits.
    std::deque<SCheckResult> waiting(m_lists.ResultsWaiting().begin(), m_lists.ResultsWaiting().end());
    m_lists.ResultsWaiting().clear();
    for (const SCheckResult& result : waiting) {
        if (result.nPageId == 4)
            m_lists.ResultsWaiting().push_back(result);
        else
            StoreCheckResult(m_db, result);
    }
    EXPECT_TRUE(QueueDueSlice(Source(), m_lists, [] { return false; }));
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(m_lists.Running()[0]->Ctx().m_nPageId, 1);
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 5 }));
}

TEST_F(SchedulerTest, CancellingRunningChecksWaitsForTheirWorkers)
{
    AddPage(60, 1, QStringLiteral("/hang"), 0, 60);
    AddPageAt(61, 1, OtherHost(QStringLiteral("/hang")), 0, 60);
    QueueGroupPages(Source(), m_lists, 1, 1);
    ASSERT_EQ(m_lists.Running().size(), 2u);
    const auto start = std::chrono::steady_clock::now();
    m_lists.CancelRunning(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(m_lists.Running().empty());
    EXPECT_EQ(CWorkerThread::RunningWorkers(), 0);
}

TEST_F(SchedulerTest, ABorrowedContextMarksItsPageBusyAndIsNeverFreedByTheLists)
{
    // The page modify command's context: owned by the command, in the running list while its dialog
    // is open. A shutdown meanwhile must neither free it nor lose the busy mark of its page.
    auto borrowed = std::make_unique<SPageCtx>();
    borrowed->m_nGroupId = 1;
    borrowed->m_nPageId = 70;
    m_lists.AddBorrowed(borrowed.get());
    AddPage(70, 1, QStringLiteral("/a"), 0, 60);
    AddPage(71, 1, QStringLiteral("/hang"), 0, 60);
    QueueGroupPages(Source(), m_lists, 1, 1);
    // Page 70's queued check is dropped on its turn; page 71 runs beside the borrowed context.
    EXPECT_TRUE(m_lists.PendingChecks().empty());
    ASSERT_EQ(m_lists.Running().size(), 2u);
    EXPECT_EQ(m_lists.Running()[1]->Ctx().m_nPageId, 71);

    m_lists.CancelRunning(5000);
    ASSERT_EQ(m_lists.Running().size(), 1u);
    EXPECT_EQ(&m_lists.Running()[0]->Ctx(), borrowed.get());
    EXPECT_TRUE(m_lists.IsUnderWay(1, 70));
    EXPECT_TRUE(m_lists.RemoveBorrowed(borrowed.get()));
    EXPECT_FALSE(m_lists.RemoveBorrowed(borrowed.get()));
    EXPECT_TRUE(m_lists.Running().empty());
    // The unique_ptr frees it once, here.
}

// The pages of the running checks, in the order they started.
std::vector<WORD> RunningIdsOf(const CCheckLists& lists)
{
    std::vector<WORD> ids;
    for (const std::unique_ptr<CPageCheck>& check : lists.Running())
        ids.push_back(check->Ctx().m_nPageId);
    return ids;
}

// Every slice of the tick starts what it queued in the free slots: a page of a free host that a
// later slice finds starts then, not only once the check of a busy host an earlier slice started
// has ended.
TEST_F(SchedulerTest, ALaterSliceStartsItsPageOfAFreeHostAtOnce)
{
    const uint32_t now = 1800000000;
    AddPage(1, 1, QStringLiteral("/hang"), now - 900, 60); // the first slice's check: runs to the end
    AddPage(2, 1, QStringLiteral("/a"), now - 800, 60); // its host's: waits for it
    AddPageAt(3, 1, OtherHost(QStringLiteral("/hang")), now - 700, 60); // another host's
    ReadDuePages(Source(), m_lists, now);
    const auto oneRow = [] { return true; };
    EXPECT_FALSE(QueueDueSlice(Source(), m_lists, oneRow));
    EXPECT_FALSE(QueueDueSlice(Source(), m_lists, oneRow));
    EXPECT_TRUE(QueueDueSlice(Source(), m_lists, oneRow));
    EXPECT_EQ(RunningIdsOf(m_lists), (std::vector<WORD> { 1, 3 }));
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 2 }));
}

// A group's check starts its pages of free hosts at once, also while pages of another group wait
// in the queue for their busy host.
TEST_F(SchedulerTest, AGroupCheckStartsItsPagesOfFreeHostsWhileOthersWait)
{
    AddPage(1, 1, QStringLiteral("/hang"), 0, 60);
    AddPage(2, 1, QStringLiteral("/a"), 0, 60);
    m_db.execDML("INSERT INTO GROUPS (id, title, enable, sortType) VALUES (3, 'Third', 1, 1);");
    AddPageAt(3, 3, OtherHost(QStringLiteral("/hang")), 0, 60);
    QueueGroupPages(Source(), m_lists, 1, 1);
    ASSERT_EQ(PendingIds(), (std::vector<WORD> { 2 }));
    QueueGroupPages(Source(), m_lists, 3, 1);
    EXPECT_EQ(RunningIdsOf(m_lists), (std::vector<WORD> { 1, 3 }));
    EXPECT_EQ(PendingIds(), (std::vector<WORD> { 2 }));
}

} // namespace
