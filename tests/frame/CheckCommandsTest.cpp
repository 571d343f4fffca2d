// The check commands of the main window against a loopback page server: what the timer, check-now,
// the group check, check-all and cancel queue and start, how a finished check moves its item, and
// how pages are opened in the browser.
#include "tests/frame/CheckTestSupport.h"
#include "tests/support/HostsPageServer.h"
#include "tests/support/ScopedEnv.h"

#include "core/Globals.h"
#include "core/WorkerThread.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"
#include "engine/HttpTexts.h"
#include "engine/PageProperties.h"
#include "engine/Scheduler.h"
#include "platform/inet/WinInet.h"
#include "platform/shell/OnlineState.h"
#include "platform/ui/UserApi.h"
#include "platform/ui/detail/Core.h"
#include "res/DialogIds.h"

#include <net/if.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include <QDateTime>
#include <QTreeWidget>

#include <map>
#include <set>

#include <atomic>
#include <thread>

using namespace taluvo::test;
using taluvo::shell::RequestKind;

namespace {

// Makes each read of one page's row by its id take at least `cost` on the thread that made it, as
// a busy disk would, on the connections opened while it lives.
class CSlowPageRowReads {
public:
    explicit CSlowPageRowReads(std::chrono::milliseconds cost)
    {
        s_cost = cost;
        s_thread = std::this_thread::get_id();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&CSlowPageRowReads::Attach));
    }
    ~CSlowPageRowReads()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&CSlowPageRowReads::Attach));
        s_cost = std::chrono::milliseconds(0);
    }
    CSlowPageRowReads(const CSlowPageRowReads&) = delete;
    CSlowPageRowReads& operator=(const CSlowPageRowReads&) = delete;

private:
    static int Attach(sqlite3* db, const char**, const void*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &CSlowPageRowReads::OnStatement, nullptr);
        return SQLITE_OK;
    }
    static int OnStatement(unsigned, void*, void*, void* text)
    {
        const char* sql = static_cast<const char*>(text);
        if (std::this_thread::get_id() == s_thread && std::strncmp(sql, "SELECT ", 7) == 0
            && std::strstr(sql, " FROM PAGES WHERE id = ?1") != nullptr)
            std::this_thread::sleep_for(s_cost.load());
        return 0;
    }
    static inline std::atomic<std::chrono::milliseconds> s_cost { std::chrono::milliseconds(0) };
    static inline std::thread::id s_thread;
};

class CheckCommands : public MainFramePagesTest {
protected:
    void SetUp() override
    {
        MainFramePagesTest::SetUp();
        QJsonObject hang;
        hang[QStringLiteral("hang")] = true;
        m_server->SetRoutes({ { QStringLiteral("/a"), Page(QStringLiteral("page a")) },
            { QStringLiteral("/b"), Page(QStringLiteral("page b")) }, { QStringLiteral("/hang"), hang } });
        m_now = QDateTime::currentSecsSinceEpoch();
        g_prefs.GetParam(kWorkOffline)->SetBool(false);
        g_prefs.GetParam(kPopupAlertEnable)->SetBool(false);
        g_prefs.GetParam(kErrorSoundEnable)->SetBool(false);
    }
    bool Start(const std::string& rows)
    {
        if (Sqlite(DatabasePath(), SchemaSql() + rows) != "")
            return false;
        const bool started = Create() != nullptr && m_messages.empty();
        // The toolbar server's thread is a worker too.
        m_baseWorkers = CWorkerThread::RunningWorkers();
        return started;
    }
    void Command(UINT id) { m_frame.SendMessage(WM_COMMAND, id); }
    void Select(WORD group, WORD page)
    {
        Inside(m_frame).m_mainTree.SelectItem(
            page == 0xFFFF ? Inside(m_frame).FindGroup(group) : Inside(m_frame).FindPage(group, page));
    }
    bool ServerAsked(size_t count)
    {
        return WaitUntil([&] {
            QCoreApplication::processEvents();
            return m_server->Requests().size() >= count;
        });
    }
    std::string Stored() { return Sqlite(DatabasePath(), "SELECT id, status, errorCode FROM PAGES ORDER BY id;"); }
    // The one message that names the addresses no browser was given, as the test's box hook saw it.
    static QString NotOpened(const std::vector<std::string>& addresses)
    {
        QString text = QStringLiteral("Error: Not opened: only web addresses (http and https) open in the browser.");
        for (const std::string& address : addresses)
            text += QLatin1Char('\n') + QString::fromStdString(address);
        return text;
    }

    long long m_now = 0;
    int m_baseWorkers = 0;
};

TEST_F(CheckCommands, TimerSkipsQueuedAndRunningPagesAndChecksNothingOffline)
{
    ASSERT_TRUE(Start(Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/hang"), "", "hang", m_now - 600 })
        + Insert({ 2, 1, Url("/a"), "", "a", m_now - 300 })));

    g_prefs.GetParam(kWorkOffline)->SetBool(true);
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    EXPECT_TRUE(Inside(m_frame).m_checks.PendingChecks().empty());
    EXPECT_TRUE(Inside(m_frame).m_checks.Running().empty());

    g_prefs.GetParam(kWorkOffline)->SetBool(false);
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    ASSERT_EQ(Inside(m_frame).m_checks.Running().size(), 1u);
    ASSERT_EQ(Inside(m_frame).m_checks.PendingChecks().size(), 1u);
    EXPECT_EQ(Inside(m_frame).m_checks.Running().front()->Ctx().m_nPageId, 1);
    ASSERT_TRUE(ServerAsked(1));
    // Due again while one runs and the other waits: neither is queued a second time.
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    EXPECT_EQ(Inside(m_frame).m_checks.Running().size(), 1u);
    EXPECT_EQ(Inside(m_frame).m_checks.PendingChecks().size(), 1u);
    EXPECT_NE(Inside(m_frame).m_iIntervalTimer, 0u);
}

// The next tick is armed for a minute after this one was due, not a minute after its work: after a
// tick the loop held up for 57 s, the next comes 3 s later, and a page due at every tick (interval
// 0) is fetched then.
TEST_F(CheckCommands, TheNextTickComesAMinuteAfterThisOneWasDue)
{
    ASSERT_TRUE(Start(Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/a"), "", "a", m_now - 300, 1, 0 })));
    g_prefs.GetParam(kWorkOffline)->SetBool(false);
    const size_t before = m_server->Requests().size();
    Inside(m_frame).m_nextTickAt = std::chrono::steady_clock::now() - std::chrono::seconds(57);
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    ASSERT_TRUE(ServerAsked(before + 1));
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return m_server->Requests().size() >= before + 2;
        },
        std::chrono::seconds(20)))
        << "the timer's own tick did not come when it was due";
}

// Each due page's row is slow to read here: the tick queues what its slice's time allows and leaves
// the rest to the loop's next turns, a slice each, and the window answers a message sent meanwhile
// before the last slice. Each page is fetched once.
TEST_F(CheckCommands, TheTickQueuesItsDuePagesASliceAtEachTurnOfTheLoopAndEachPageOnce)
{
    constexpr int kPages = 12;
    std::string rows = Group(1, "G", 1, sortAlphabeticalAsc);
    for (int id = 1; id <= kPages; ++id)
        rows += Insert({ id, 1, Url("/a"), "", "p" + std::to_string(id), m_now - 600 - id });
    // Three reads pass a slice's time on any machine.
    CSlowPageRowReads slowReads(std::chrono::milliseconds(3));
    ASSERT_TRUE(Start(rows));
    CCheckLists& checks = Inside(m_frame).m_checks;

    // Another thread's message waits for the window while the tick runs.
    std::atomic<bool> answered { false };
    std::thread sender([&] {
        m_frame.SendMessage(WM_NULL);
        answered = true;
    });
    EXPECT_TRUE(WaitUntil([] { return taluvo::ui::detail::PendingSends() == 1; }));
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    // The tick's own turn queued one slice and started its first check; the rest waits for the
    // loop's next turns.
    EXPECT_EQ(checks.Running().size(), 1u);
    EXPECT_FALSE(checks.DueRows().empty());
    EXPECT_NE(Inside(m_frame).m_iDueSliceTimer, 0u);

    // The first page left to queue, at each turn of the loop until none is left.
    std::set<WORD> fronts;
    bool answeredWhileDue = false;
    const bool queued = WaitUntil([&] {
        QCoreApplication::processEvents();
        if (checks.DueRows().empty())
            return true;
        fronts.insert(checks.DueRows().FrontPage());
        answeredWhileDue = answeredWhileDue || answered;
        return false;
    });
    sender.join();
    ASSERT_TRUE(queued);
    EXPECT_TRUE(answeredWhileDue);
    EXPECT_GE(fronts.size(), 2u) << "the loop turned between the slices after the tick's own";

    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(m_server->Requests().size(), static_cast<size_t>(kPages)) << "every due page fetched once";
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT COUNT(*) FROM PAGES WHERE lastChecked >= " + std::to_string(m_now) + ";"),
        std::to_string(kPages));
    EXPECT_EQ(Inside(m_frame).m_iDueSliceTimer, 0u);
}

TEST_F(CheckCommands, CancelEmptiesTheQueueAndEndsTheRunningCheckWith1223)
{
    ASSERT_TRUE(Start(Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/hang"), "", "1 hang", m_now - 900 })
        + Insert({ 2, 1, Url("/a"), "", "2", m_now - 800 }) + Insert({ 3, 1, Url("/a"), "", "3", m_now - 700 })
        + Insert({ 4, 1, Url("/b"), "", "4", m_now - 600 })));
    // Nothing to cancel: nothing happens.
    Command(ID_TOOLS_CANCEL_CHECKS);

    Select(1, 0xFFFF);
    Command(ID_GROUP_CHECK_ALL);
    ASSERT_EQ(Inside(m_frame).m_checks.Running().size(), 1u);
    ASSERT_EQ(Inside(m_frame).m_checks.PendingChecks().size(), 3u);
    ASSERT_TRUE(ServerAsked(1));

    Command(ID_TOOLS_CANCEL_CHECKS);
    EXPECT_TRUE(Inside(m_frame).m_checks.PendingChecks().empty());
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(Stored(), "1|2|1223\n2|3|0\n3|3|0\n4|3|0");

    // The lists work on: a check-now after the cancel runs to its end.
    Select(1, 4);
    Command(ID_PAGE_CHECK_UPDATE);
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT status, httpStatusCode FROM PAGES WHERE id = 4;"), "3|200");
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(WaitUntil([this] {
        QCoreApplication::processEvents();
        return CWorkerThread::RunningWorkers() == m_baseWorkers;
    }));
}

// What a running check's item shows: its last state while a step waits (the server never
// answers), and of the notices a read hands over together the last progress.
TEST_F(CheckCommands, ARunningCheckShowsItsLastStateAndItsLastProgress)
{
    ASSERT_TRUE(Start(Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/hang"), "", "slow", m_now - 900 })));
    Select(1, 0xFFFF);
    Command(ID_GROUP_CHECK_ALL);
    ASSERT_EQ(Inside(m_frame).m_checks.Running().size(), 1u);
    const HTREEITEM item = Inside(m_frame).FindPage(1, 1);
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return Inside(m_frame).ItemLabel(item) == QStringLiteral("slow [Connected]");
    }));

    SPageCtx* ctx = &Inside(m_frame).m_checks.Running().front()->Ctx();
    std::atomic<bool> sent { false };
    std::thread reader([&] {
        const LPARAM batch[] = { ReadingNotice(1000, 4000), ReadingNotice(2000, 4000), ReadingNotice(3000, 4000) };
        taluvo::ui::SendMessages(m_frame.m_hWnd, WM_UPDATER_NOTIFY, reinterpret_cast<WPARAM>(ctx), batch, 3);
        sent = true;
    });
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return sent.load();
    }));
    reader.join();
    EXPECT_EQ(Inside(m_frame).ItemLabel(item), QStringLiteral("slow [Reading data - 75 %]"));

    Command(ID_TOOLS_CANCEL_CHECKS);
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(Inside(m_frame).ItemLabel(Inside(m_frame).FindPage(1, 1)), QStringLiteral("slow"));
}

// Check-now starts the page's check at once: a page not queued, and a page queued behind a round
// whose host is busy, beside that round and past the host rule; past sixteen checks running, it goes
// before every queued page. The cancel then ends every running check.
TEST_F(CheckCommands, CheckNowStartsAtOnceBesideTheRoundUpToSixteenChecks)
{
    // Pages 1 to 17 hang, 18 answers; 19, of another group, answers. One host: the page server.
    std::string rows = Group(1, "G", 1, sortAlphabeticalAsc) + Group(2, "Other", 1, sortAlphabeticalAsc);
    char label[8];
    for (int id = 1; id <= 17; ++id) {
        std::snprintf(label, sizeof label, "%02d", id);
        rows += Insert({ id, 1, Url("/hang"), "", label, 4294967295LL });
    }
    rows += Insert({ 18, 1, Url("/a"), "", "18", 4294967295LL }) + Insert({ 19, 2, Url("/b"), "", "19", 4294967295LL });
    ASSERT_TRUE(Start(rows));
    auto httpStatus = [](int id) {
        return Sqlite(DatabasePath(), "SELECT httpStatusCode FROM PAGES WHERE id = " + std::to_string(id) + ";");
    };
    Select(1, 0xFFFF);
    Command(ID_PAGE_CHECK_UPDATE);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages.back(), QStringLiteral("Error: Please select page."));

    // Offline does not stop check-now; a never-checked page is checked this way.
    g_prefs.GetParam(kWorkOffline)->SetBool(true);
    Select(1, 1);
    Command(ID_PAGE_CHECK_UPDATE);
    ASSERT_EQ(Inside(m_frame).m_checks.Running().size(), 1u);
    Command(ID_PAGE_CHECK_UPDATE);
    EXPECT_EQ(m_messages.back(), QStringLiteral("Error: This page now in processing. Try this operation later."));
    EXPECT_EQ(m_messages.size(), 2u);

    // The group's round waits behind the hanging page, its host's.
    Select(1, 0xFFFF);
    Command(ID_GROUP_CHECK_ALL);
    ASSERT_EQ(Inside(m_frame).m_checks.Running().size(), 1u);
    ASSERT_TRUE(Inside(m_frame).m_checks.IsPending(1, 18));
    // Queued: taken out of the round and checked now, beside the page that hangs.
    Select(1, 18);
    Command(ID_PAGE_CHECK_UPDATE);
    EXPECT_EQ(Inside(m_frame).m_checks.Running().size(), 2u);
    EXPECT_FALSE(Inside(m_frame).m_checks.IsPending(1, 18));
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return httpStatus(18) == "200";
    }));
    // Not queued: checked now as well.
    Select(2, 19);
    Command(ID_PAGE_CHECK_UPDATE);
    EXPECT_EQ(Inside(m_frame).m_checks.Running().size(), 2u);
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return httpStatus(19) == "200";
    }));
    EXPECT_EQ(Inside(m_frame).m_checks.Running().size(), 1u) << "the round still waits for the hanging page's host";

    // Up to sixteen checks in all; the seventeenth goes first in the queue.
    for (WORD id = 2; id <= 17; ++id) {
        Select(1, id);
        Command(ID_PAGE_CHECK_UPDATE);
    }
    EXPECT_EQ(Inside(m_frame).m_checks.Running().size(), 16u);
    ASSERT_FALSE(Inside(m_frame).m_checks.PendingChecks().empty());
    EXPECT_EQ(Inside(m_frame).m_checks.PendingChecks().front().nPageId, 17);
    EXPECT_EQ(m_messages.size(), 2u);
    ASSERT_TRUE(ServerAsked(16 + 2));

    Command(ID_TOOLS_CANCEL_CHECKS);
    EXPECT_TRUE(Inside(m_frame).m_checks.PendingChecks().empty());
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(Sqlite(DatabasePath(),
                  "SELECT group_concat(id) FROM (SELECT id FROM PAGES WHERE errorCode = 1223 ORDER BY id);"),
        "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT lastChecked FROM PAGES WHERE id = 17;"), "4294967295");
}

// With checks of several hosts running, the deletes refuse a page or a group being checked and
// act on the others; what was running ends and is stored.
TEST_F(CheckCommands, DeletesWithSeveralChecksRunningSpareTheRunningPagesAndTheirResults)
{
    HostsPageServer hosts(4);
    ASSERT_TRUE(hosts.Listening());
    hosts.HoldAll();
    // Group 1: pages 1 to 3 on hosts 0 to 2; group 2: page 4 on host 3, page 5 on host 0 (queued
    // behind page 1); group 3: page 6 on host 1 (queued behind page 2).
    const int hostOf[] = { 0, 0, 1, 2, 3, 0, 1 };
    std::string rows = Group(1, "A", 1, sortAlphabeticalAsc) + Group(2, "B", 1, sortAlphabeticalAsc)
        + Group(3, "C", 1, sortAlphabeticalAsc);
    for (int id = 1; id <= 6; ++id)
        rows += Insert({ id,
            id <= 3       ? 1
                : id <= 5 ? 2
                          : 3,
            hosts.Url(hostOf[id], "/" + std::to_string(id)), "", std::to_string(id), m_now });
    ASSERT_TRUE(Start(rows));
    g_prefs.GetParam(kConfirmDelete)->SetBool(false);

    Command(ID_TOOLS_CHECK_ALL);
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return hosts.Open() == 4;
    })) << hosts.Open()
        << " checks reached the servers";
    ASSERT_EQ(Inside(m_frame).m_checks.Running().size(), 4u);
    ASSERT_EQ(Inside(m_frame).m_checks.PendingChecks().size(), 2u);

    const QString pageBusy = QStringLiteral("Error: This page now in processing. Try this operation later.");
    const QString groupBusy
        = QStringLiteral("Error: At least one page now in processing from this group. Try this operation later");
    Select(1, 2);
    Command(ID_PAGE_DELETE);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages.back(), pageBusy);
    Select(2, 0xFFFF);
    Command(ID_GROUP_DELETE);
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages.back(), groupBusy);
    // A queued page and a group with only a queued page go, their queued checks with them.
    Select(2, 5);
    Command(ID_PAGE_DELETE);
    Select(3, 0xFFFF);
    Command(ID_GROUP_DELETE);
    EXPECT_EQ(m_messages.size(), 2u);
    EXPECT_TRUE(Inside(m_frame).m_checks.PendingChecks().empty());
    EXPECT_EQ(Inside(m_frame).m_checks.Running().size(), 4u);
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT group_concat(id) FROM (SELECT id FROM PAGES ORDER BY id);"), "1,2,3,4");

    hosts.Release();
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(
        Sqlite(DatabasePath(), "SELECT id, httpStatusCode FROM PAGES ORDER BY id;"), "1|200\n2|200\n3|200\n4|200");
    Select(2, 0xFFFF);
    Command(ID_GROUP_DELETE);
    EXPECT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT group_concat(id) FROM (SELECT id FROM GROUPS ORDER BY id);"), "1");
}

TEST_F(CheckCommands, AnAddressTooLongIsAnErrorOfItsPageAndTheOtherPagesAreChecked)
{
    // Such an address comes from an import or a toolbar; no worker sends it.
    const std::string longUrl = "http://x.test/" + std::string(3000, 'y');
    ASSERT_TRUE(Start(Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/a"), "", "1", m_now - 900 })
        + Insert({ 2, 1, longUrl, "", "2 long", m_now - 900 }) + Insert({ 3, 1, Url("/b"), "", "3", m_now - 900 })
        + Group(2, "Alone", 1, sortAlphabeticalAsc) + Insert({ 4, 2, longUrl, "", "4 long", m_now - 900 })));
    // Page > Properties' status, where the user reads why a page is in error.
    auto statusShown = [&](WORD group, WORD page) {
        QString status;
        taluvo::ui::test::ScopedDialogHook hook([&](HWND dlg, WORD) {
            status = GetDlgItemText(dlg, IDC_PROP_STATUS);
            taluvo::ui::test::Click(GetDlgItem(dlg, IDOK));
        });
        Select(group, page);
        Command(ID_PAGE_PROPERTIES);
        return status;
    };
    const QString tooLong = GetInternetErrorText(ERROR_ADDRESS_TOO_LONG);

    // The group check goes on past it: the pages before and after it are fetched.
    Select(1, 0xFFFF);
    Command(ID_GROUP_CHECK_ALL);
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(RequestedPaths(*m_server), (std::vector<std::string> { "/a", "/b" }));
    EXPECT_EQ(Stored(), "1|3|0\n2|2|206\n3|3|0\n4|3|0");
    EXPECT_EQ(statusShown(1, 2), tooLong);
    EXPECT_EQ(statusShown(1, 1), QStringLiteral("Ordinary"));

    // Alone: check-now and the timer end it the same way, and nothing is left queued.
    Select(2, 4);
    Command(ID_PAGE_CHECK_UPDATE);
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT status, errorCode, httpStatusCode FROM PAGES WHERE id = 4;"), "2|206|0");
    EXPECT_EQ(statusShown(2, 4), tooLong);
    ASSERT_EQ(Sqlite(DatabasePath(), "UPDATE PAGES SET lastChecked = 0, status = 3, errorCode = 0;"), "");
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(Stored(), "1|3|0\n2|2|206\n3|3|0\n4|2|206");
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(CheckCommands, CheckAllQueuesEachEnabledPageOnce)
{
    ASSERT_TRUE(Start(Group(1, "On", 1, sortAlphabeticalAsc) + Group(2, "Off", 0, sortAlphabeticalAsc)
        + Group(3, "Empty", 1, sortAlphabeticalAsc) + Group(4, "Also on", 1, sortStatus)
        + Insert({ 1, 1, Url("/hang"), "", "1", m_now }) + Insert({ 2, 1, Url("/a"), "", "2", m_now })
        + Insert({ 3, 2, Url("/a"), "", "3", m_now }) + Insert({ 4, 4, Url("/b"), "", "4", m_now })
        + Insert({ 5, 4, Url("/b"), "", "5 off", m_now, 0 })));
    Command(ID_TOOLS_CHECK_ALL);
    // The hanging page runs; the other enabled pages of enabled groups wait; the empty group is
    // traced only.
    ASSERT_EQ(Inside(m_frame).m_checks.Running().size(), 1u);
    std::vector<int> pending;
    for (const SQueuedCheck& queued : Inside(m_frame).m_checks.PendingChecks())
        pending.push_back(queued.nPageId);
    EXPECT_EQ(pending, (std::vector<int> { 2, 4 }));
    Command(ID_TOOLS_CHECK_ALL);
    EXPECT_EQ(Inside(m_frame).m_checks.PendingChecks().size(), 3u)
        << "the running page is queued again, the waiting ones not";
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(CheckCommands, FinishedCheckOfAPageGoneFromTheTreeIsFreedAndTheNextStarts)
{
    ASSERT_TRUE(Start(Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/a"), "", "1", m_now })
        + Insert({ 2, 1, Url("/b"), "", "2", m_now })));
    Select(1, 0xFFFF);
    Command(ID_GROUP_CHECK_ALL);
    ASSERT_EQ(Inside(m_frame).m_checks.Running().size(), 1u);
    Inside(m_frame).m_mainTree.DeleteItem(Inside(m_frame).FindPage(1, 1));
    ASSERT_TRUE(WaitForChecks(m_frame));
    // The first page's result had no item to show it: not stored; the second is.
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT id, httpStatusCode FROM PAGES ORDER BY id;"), "1|0\n2|200");
    EXPECT_TRUE(WaitUntil([this] {
        QCoreApplication::processEvents();
        return CWorkerThread::RunningWorkers() == m_baseWorkers;
    }));
}

// A user order whose bytes do not decode (another tool's write, a damaged row): the group's pages
// show in id order, so each result finds its item and is stored, and a daily page checked at one
// tick is not fetched again at the next.
TEST_F(CheckCommands, AUserOrderThatDoesNotDecodeShowsThePagesInIdOrderAndTheirResultsAreStored)
{
    const long long dayAgo = m_now - 90000;
    ASSERT_TRUE(Start("INSERT INTO GROUPS VALUES(1, 'G', 1, 4, CAST(x'4101044242' AS TEXT));\n"
        + Insert({ 3, 1, Url("/a"), "", "c", dayAgo, 1, 86400 })
        + Insert({ 1, 1, Url("/b"), "", "a", dayAgo, 1, 86400 })
        + Insert({ 2, 1, Url("/a"), "", "b", dayAgo, 1, 86400 })));
    EXPECT_EQ(ChildLabels(m_frame, Inside(m_frame).FindGroup(1)),
        (std::vector<QString> { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));

    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(m_server->Requests().size(), 3u);
    EXPECT_EQ(
        Sqlite(DatabasePath(),
            "SELECT id, httpStatusCode FROM PAGES WHERE lastChecked >= " + std::to_string(m_now) + " ORDER BY id;"),
        "1|200\n2|200\n3|200");
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(m_server->Requests().size(), 3u);
}

TEST_F(CheckCommands, AStatusSortedGroupMovesTheItemWholeWithItsOverlay)
{
    const std::string longName(300, 'x');
    const int dead = DeadPort();
    ASSERT_TRUE(Start(Group(1, "G", 1, sortStatus) + Insert({ 1, 1, Url("/a"), "", "new", m_now, 1, 60, 1 })
        + Insert({ 2, 1, Url("/a"), "", "error", m_now, 1, 60, 2 })
        + Insert({ 3, 1, "http://127.0.0.1:" + std::to_string(dead) + "/", "", longName, m_now, 0, 60, 3 })
        + Insert({ 4, 1, Url("/a"), "", "ordinary", m_now, 1, 60, 3 })));
    Select(1, 3);
    Command(ID_PAGE_CHECK_UPDATE);
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(ChildLabels(m_frame, Inside(m_frame).FindGroup(1)),
        (std::vector<QString> { QStringLiteral("new"), QStringLiteral("error"), QString::fromStdString(longName),
            QStringLiteral("ordinary") }));
    HTREEITEM moved = Inside(m_frame).FindPage(1, 3);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(Inside(m_frame).m_mainTree.GetSelectedItem(), moved);
    EXPECT_EQ(TREE_GET_STATUS(Inside(m_frame).m_mainTree.GetItemData(moved)), statusError);
    EXPECT_EQ(Inside(m_frame).m_mainTree.GetItemState(moved, TVIS_OVERLAYMASK), INDEXTOOVERLAYMASK(1));
}

TEST_F(CheckCommands, AStatusSortedGroupKeepsItsOrderAndItsItemsAfterEveryResult)
{
    // Pages 2, 4, 5 and 7 have a stored checksum that their page's text does not give: their first
    // check makes them New; every later check of /a or /b is Ordinary, and the dead port an Error.
    const std::string dead = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/";
    ASSERT_TRUE(Start(Group(1, "G", 1, sortStatus) + Insert({ 1, 1, dead, "", "n1", m_now, 1, 60, 1 })
        + Insert({ 2, 1, Url("/b"), "", "e1", m_now, 1, 60, 2 })
        + Insert({ 3, 1, Url("/a"), "", "o1", m_now, 1, 60, 3 })
        + Insert({ 4, 1, Url("/a"), "", "o2", m_now, 1, 60, 3 })
        + Insert({ 5, 1, Url("/a"), "", "o3", m_now, 1, 60, 3 })
        + Insert({ 6, 1, Url("/b"), "", "u1", m_now, 1, 60, 4 }) + Insert({ 7, 1, Url("/b"), "", "x", m_now, 1, 60, 3 })
        + "UPDATE PAGES SET checkSum = 1 WHERE id IN (2, 4, 5, 7);\n"));
    const HTREEITEM group = Inside(m_frame).FindGroup(1);
    std::map<QString, HTREEITEM> items;
    for (HTREEITEM item = Inside(m_frame).m_mainTree.GetChildItem(group); item;
         item = Inside(m_frame).m_mainTree.GetNextSiblingItem(item))
        items[Inside(m_frame).ItemLabel(item)] = item;
    ASSERT_EQ(items.size(), 7u);
    const QTreeWidgetItem* rows
        = static_cast<QTreeWidget*>(taluvo::ui::detail::WidgetOf(Inside(m_frame).m_mainTree))->topLevelItem(0);

    // Each page goes after the last page of its new status as the statuses stood before its
    // result, or after the last of the statuses before that; New goes first when there is none.
    const struct {
        WORD page;
        std::vector<const char*> order;
    } steps[] = {
        { 0, { "n1", "e1", "o1", "o2", "o3", "x", "u1" } }, // as loaded
        { 4, { "n1", "o2", "e1", "o1", "o3", "x", "u1" } }, // New: up, after the last New
        { 3, { "n1", "o2", "e1", "o3", "x", "o1", "u1" } }, // Ordinary: down, after the last Ordinary
        { 3, { "n1", "o2", "e1", "o3", "x", "o1", "u1" } }, // the last Ordinary itself: stays
        { 6, { "n1", "o2", "e1", "o3", "x", "o1", "u1" } }, // just after the last Ordinary: stays
        { 1, { "o2", "e1", "n1", "o3", "x", "o1", "u1" } }, // Error: the first item down
        { 5, { "o2", "o3", "e1", "n1", "x", "o1", "u1" } }, // New
        { 4, { "o3", "e1", "n1", "x", "o1", "u1", "o2" } }, // to the last place
        { 5, { "e1", "n1", "x", "o1", "u1", "o2", "o3" } },
        { 7, { "x", "e1", "n1", "o1", "u1", "o2", "o3" } }, // New with no New left: first
    };
    for (const auto& step : steps) {
        if (step.page) {
            Select(1, step.page);
            Command(ID_PAGE_CHECK_UPDATE);
            ASSERT_TRUE(WaitForChecks(m_frame));
            // The checked page is still selected, through the item it had.
            EXPECT_EQ(Inside(m_frame).m_mainTree.GetSelectedItem(), Inside(m_frame).FindPage(1, step.page));
        }
        std::vector<QString> expected;
        for (const char* label : step.order)
            expected.push_back(QString::fromLatin1(label));
        ASSERT_EQ(ChildLabels(m_frame, group), expected) << "after page " << step.page;
        ASSERT_EQ(rows->childCount(), 7);
        for (int row = 0; row < 7; ++row)
            EXPECT_EQ(rows->child(row)->text(0), expected[static_cast<size_t>(row)]) << "after page " << step.page;
        // Every page keeps the item it had at the start, which the index still finds.
        for (const auto& [label, item] : items) {
            EXPECT_EQ(Inside(m_frame).ItemLabel(item), label);
            EXPECT_EQ(Inside(m_frame).FindPage(1, TREE_GET_ID(Inside(m_frame).m_mainTree.GetItemData(item))), item);
        }
    }
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT id, status FROM PAGES ORDER BY id;"), "1|2\n2|2\n3|3\n4|3\n5|3\n6|3\n7|1");
}

TEST_F(CheckCommands, OpeningPagesUsesTheStoredAddressAndResetsNew)
{
    const std::string evil = "http://127.0.0.1:1/\"><a msg=\"9,9,x";
    ASSERT_TRUE(Start(Group(1, "On", 1, sortAlphabeticalAsc) + Group(2, "Off", 0, sortAlphabeticalAsc)
        + Insert({ 1, 1, Url("/a"), "http://one/a b", "1", m_now, 1, 60, 1 })
        + Insert({ 2, 1, Url("/a"), evil, "2", m_now, 1, 60, 1 })
        + Insert({ 3, 1, Url("/a"), "http://three/", "3 off", m_now, 0, 60, 1 })
        + Insert({ 4, 2, Url("/a"), "http://four/", "4", m_now, 1, 60, 1 })
        + Insert({ 5, 1, Url("/a"), "http://five/", "5", m_now, 1, 60, 3 })));
    DesktopRequests desktop;
    g_prefs.GetParam(kUseDefaultBrowser)->SetBool(false);
    g_prefs.GetParam(kUserBrowserPath)->SetString(QStringLiteral("/usr/bin/browser"));
    g_prefs.GetParam(kBrowserResetNewStatus)->SetBool(true);

    // A link's address is not what is opened: the page's stored address is.
    const std::u16string forged = u"1,5,http://elsewhere/";
    m_frame.SendMessage(WM_TOOLTIP_HYPERLINK, reinterpret_cast<WPARAM>(forged.c_str()));
    const auto first = desktop.Of(RequestKind::RunProgram);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (QStringList { QStringLiteral("/usr/bin/browser"), QStringLiteral("http://five/") }));
    desktop.Clear();

    Command(ID_TOOLS_OPEN_ALL_UPDATED);
    const auto opened = desktop.Of(RequestKind::RunProgram);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].value(1), QStringLiteral("http://one/a b"));
    EXPECT_EQ(opened[1].value(1), QString::fromStdString(evil));
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT id, status FROM PAGES ORDER BY id;"), "1|3\n2|3\n3|1\n4|1\n5|3");
    EXPECT_EQ(TREE_GET_STATUS(Inside(m_frame).m_mainTree.GetItemData(Inside(m_frame).FindPage(1, 2))), statusOrdinary);
    desktop.Clear();
    Command(ID_TOOLS_OPEN_ALL_UPDATED);
    EXPECT_TRUE(desktop.Of(RequestKind::RunProgram).empty());

    // Open in browser works on the selected page; a group or an empty browser path opens nothing.
    Select(1, 0xFFFF);
    Command(ID_PAGE_OPEN_IN_BROWSER);
    EXPECT_TRUE(desktop.Of(RequestKind::RunProgram).empty());
    g_prefs.GetParam(kUserBrowserPath)->SetString(QString());
    Select(1, 3);
    Command(ID_PAGE_OPEN_IN_BROWSER);
    EXPECT_TRUE(desktop.Of(RequestKind::RunProgram).empty());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages.back(), QStringLiteral("Error: Unable to open web page in browser."));
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT status FROM PAGES WHERE id = 3;"), "1");
}

TEST_F(CheckCommands, APageStaysNewUnlessItsBrowserReallyStarted)
{
    ASSERT_TRUE(
        Start(Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/a"), "http://one/", "1", m_now, 1, 60, 1 })
            + Insert({ 2, 1, Url("/a"), "-new-instance", "2", m_now, 1, 60, 1 })));
    // The desktop as the test builds it: a default browser whose program cannot be executed.
    for (const char* sub : { "config", "data", "data/applications", "bin", "my browser" })
        mkdir(m_dir.File(sub).c_str(), 0755);
    setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
    setenv("XDG_DATA_HOME", m_dir.File("data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", m_dir.File("bin").c_str(), 1);
    setenv("XDG_DATA_DIRS", m_dir.File("bin").c_str(), 1);
    const std::string broken = m_dir.File("bin/broken");
    WriteFile(broken, "#!/nonexistent/interpreter\n");
    chmod(broken.c_str(), 0755);
    WriteFile(m_dir.File("config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/http=b.desktop\n");
    WriteFile(m_dir.File("data/applications/b.desktop"), "[Desktop Entry]\nExec=" + broken + " --new-window %u\n");
    const std::string recorder = m_dir.File("my browser/recorder");
    WriteArgvRecorder(recorder, m_dir.File("browser.out"));
    g_prefs.GetParam(kBrowserResetNewStatus)->SetBool(true);
    auto open
        = [this](const char16_t* link) { m_frame.SendMessage(WM_TOOLTIP_HYPERLINK, reinterpret_cast<WPARAM>(link)); };

    // The popup's link with the default browser, then with the user's own: neither starts.
    g_prefs.GetParam(kUseDefaultBrowser)->SetBool(true);
    open(u"1,1,x");
    g_prefs.GetParam(kUseDefaultBrowser)->SetBool(false);
    g_prefs.GetParam(kUserBrowserPath)->SetString(QString::fromStdString(broken) + QStringLiteral(" --new-window"));
    open(u"1,1,x");
    // A stored address that a browser would take for an option reaches no browser at all.
    g_prefs.GetParam(kUserBrowserPath)
        ->SetString(QStringLiteral("\"") + QString::fromStdString(recorder) + QStringLiteral("\" --new-window"));
    open(u"1,2,x");
    ASSERT_EQ(m_messages.size(), 3u);
    EXPECT_EQ(m_messages[0], QStringLiteral("Error: Unable to open web page in browser."));
    EXPECT_EQ(m_messages[1], QStringLiteral("Error: Unable to open web page in browser."));
    EXPECT_EQ(m_messages[2], NotOpened({ "-new-instance" }));
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT id, status FROM PAGES ORDER BY id;"), "1|1\n2|1");
    EXPECT_EQ(TREE_GET_STATUS(Inside(m_frame).m_mainTree.GetItemData(Inside(m_frame).FindPage(1, 1))), statusNew);

    // The user's browser with arguments of its own: they stay, the address follows as one argument.
    open(u"1,1,x");
    EXPECT_EQ(
        ReadArgv(m_dir.File("browser.out")), (std::vector<std::string> { recorder, "--new-window", "http://one/" }));
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT id, status FROM PAGES ORDER BY id;"), "1|3\n2|1");
    EXPECT_EQ(m_messages.size(), 3u);
}

TEST_F(CheckCommands, OnlyWebAddressesReachABrowserAndTheOthersAreNamedOnce)
{
    // Addresses an import or a toolbar could have stored, each on a page marked New.
    const std::string launcher = "file:///home/user/Downloads/evil.desktop";
    ASSERT_TRUE(Start(Group(1, "G", 1, sortAlphabeticalAsc)
        + Insert({ 1, 1, Url("/a"), "file:///etc/passwd", "1", m_now, 1, 60, 1 })
        + Insert({ 2, 1, Url("/a"), "javascript:alert(document.cookie)", "2", m_now, 1, 60, 1 })
        + Insert({ 3, 1, Url("/a"), launcher, "3", m_now, 1, 60, 1 })
        + Insert({ 4, 1, Url("/a"), "HTTPS://four.example/", "4", m_now, 1, 60, 1 })));
    g_prefs.GetParam(kBrowserResetNewStatus)->SetBool(true);
    for (const bool defaultBrowser : { false, true }) {
        SCOPED_TRACE(defaultBrowser ? "the desktop's default browser" : "the user's browser");
        ASSERT_EQ(Sqlite(DatabasePath(), "UPDATE PAGES SET status = 1;"), "");
        DesktopRequests desktop;
        m_messages.clear();
        g_prefs.GetParam(kUseDefaultBrowser)->SetBool(defaultBrowser);
        g_prefs.GetParam(kUserBrowserPath)->SetString(QStringLiteral("/usr/bin/browser"));
        // Whatever opens it: the page's menu (as a double click does), a tooltip's or popup's link.
        Select(1, 1);
        Command(ID_PAGE_OPEN_IN_BROWSER);
        m_frame.SendMessage(WM_TOOLTIP_HYPERLINK, reinterpret_cast<WPARAM>(u"1,2,http://elsewhere/"));
        // All the updated pages: the web page opens, the others are named in one message.
        Command(ID_TOOLS_OPEN_ALL_UPDATED);
        EXPECT_EQ(m_messages,
            (std::vector<QString> { NotOpened({ "file:///etc/passwd" }),
                NotOpened({ "javascript:alert(document.cookie)" }),
                NotOpened({ "file:///etc/passwd", "javascript:alert(document.cookie)", launcher }) }));
        // What the desktop was asked to start: the one web address.
        std::vector<QStringList> started = desktop.Of(RequestKind::RunProgram);
        for (const QStringList& opened : desktop.Of(RequestKind::OpenUrl))
            started.push_back(opened);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].back(), QStringLiteral("HTTPS://four.example/"));
        // Only the page that opened lost its New mark.
        EXPECT_EQ(Sqlite(DatabasePath(), "SELECT id, status FROM PAGES ORDER BY id;"), "1|1\n2|1\n3|1\n4|3");
    }
}

TEST_F(CheckCommands, ABrowserPathWithBlanksIsOneProgramAndAnyOtherSettingACommandLine)
{
    ASSERT_TRUE(Start(
        Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/a"), "http://one/", "1", m_now, 1, 60, 1 })));
    // A browser picked with Browse in a folder whose name holds blanks.
    mkdir(m_dir.File("My Browser").c_str(), 0755);
    const std::string browser = m_dir.File("My Browser/browser");
    WriteArgvRecorder(browser, m_dir.File("browser.out"));
    g_prefs.GetParam(kUseDefaultBrowser)->SetBool(false);
    g_prefs.GetParam(kBrowserResetNewStatus)->SetBool(false);
    Select(1, 1);

    const struct {
        std::string setting;
        std::vector<std::string> argv; // empty: nothing starts, the user is told
    } cases[] = {
        { browser, { browser, "http://one/" } },
        { "\"" + browser + "\" --private-window", { browser, "--private-window", "http://one/" } },
        { m_dir.File("My Browser/missing"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ::unlink(m_dir.File("browser.out").c_str());
        m_messages.clear();
        g_prefs.GetParam(kUserBrowserPath)->SetString(QString::fromStdString(c.setting));
        Command(ID_PAGE_OPEN_IN_BROWSER);
        if (c.argv.empty()) {
            EXPECT_EQ(
                m_messages, (std::vector<QString> { QStringLiteral("Error: Unable to open web page in browser.") }));
        } else {
            EXPECT_TRUE(m_messages.empty());
            EXPECT_EQ(ReadArgv(m_dir.File("browser.out")), c.argv);
        }
    }
}

// The desktop's opener (xdg-open, a stand-in first on the search path) ends with a failure when it
// finds no handler: the browser command and the log command say so as they say the shell's own
// failures, and a page opened without success keeps its New mark.
TEST_F(CheckCommands, TheDesktopOpenersFailureIsSaidAndANewPageStaysNew)
{
    ASSERT_TRUE(Start(
        Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/a"), "http://one/", "1", m_now, 1, 60, 1 })));
    // No default browser registered: the desktop's opener is asked.
    mkdir(m_dir.File("xdg").c_str(), 0755);
    mkdir(m_dir.File("bin").c_str(), 0755);
    ScopedEnv config("XDG_CONFIG_HOME", m_dir.File("xdg")), configDirs("XDG_CONFIG_DIRS", m_dir.File("xdg")),
        data("XDG_DATA_HOME", m_dir.File("xdg")), dataDirs("XDG_DATA_DIRS", m_dir.File("xdg"));
    const char* path = std::getenv("PATH");
    ScopedEnv searchPath("PATH", m_dir.File("bin") + ":" + (path ? path : ""));
    g_prefs.GetParam(kUseDefaultBrowser)->SetBool(true);
    g_prefs.GetParam(kBrowserResetNewStatus)->SetBool(true);
    g_prefs.GetParam(kLogFilePath)->SetString(QString::fromStdString(m_dir.Path()));
    WriteFile(m_dir.File("Taluvo.log"), "a line\n");
    Select(1, 1);

    const struct {
        const char* opener;
        std::vector<QString> said;
        const char* status;
    } cases[] = {
        { "exit 3",
            { QStringLiteral("Error: Unable to open web page in browser."),
                QStringLiteral("Error: Unable to open LOG file.") },
            "1" },
        { "exit 0", {}, "3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        WriteFile(m_dir.File("bin/xdg-open"), std::string("#!/bin/sh\n") + c.opener + "\n");
        chmod(m_dir.File("bin/xdg-open").c_str(), 0755);
        m_messages.clear();
        Command(ID_PAGE_OPEN_IN_BROWSER);
        Command(ID_TOOLS_OPEN_LOG_FILE);
        EXPECT_EQ(m_messages, c.said);
        EXPECT_EQ(Sqlite(DatabasePath(), "SELECT status FROM PAGES WHERE id = 1;"), c.status);
    }
}

TEST_F(CheckCommands, PopupListsEachUpdatedPageOnceUntilItsTimerHidesIt)
{
    ASSERT_TRUE(Start(Group(1, "G", 1, sortAlphabeticalAsc)));
    g_prefs.GetParam(kPopupAlertItems)->SetInt(2);
    g_prefs.GetParam(kPopupAlertTimeout)->SetInt(30);
    auto rows = [this] { return Inside(m_frame).m_strPopupLines.count(QStringLiteral("<tr><td><icon idres=")); };
    auto shows = [this](const char* url) {
        return Inside(m_frame).m_trayToolTip.m_strLastShownText.contains(QString::fromLatin1(url));
    };
    ASSERT_FALSE(Inside(m_frame).m_trayIcon.IsVisible());

    Inside(m_frame).ShowUpdatePopup(1, 1, QStringLiteral("http://one/"), QStringLiteral("http://one/"));
    EXPECT_TRUE(Inside(m_frame).m_trayIcon.IsVisible());
    EXPECT_TRUE(Inside(m_frame).m_bTrayShownForPopup);
    DrainMessages(); // the first popup comes at the loop's next turn
    EXPECT_TRUE(Inside(m_frame).m_trayToolTip.IsWindowVisible());
    // Listed already: nothing changes.
    Inside(m_frame).m_trayToolTip.m_strLastShownText.clear();
    Inside(m_frame).ShowUpdatePopup(1, 1, QStringLiteral("http://one/"), QStringLiteral("http://one/"));
    DrainMessages();
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(Inside(m_frame).m_trayToolTip.m_strLastShownText.isEmpty());
    Inside(m_frame).ShowUpdatePopup(1, 2, QStringLiteral("http://two/"), QStringLiteral("http://two/"));
    DrainMessages();
    EXPECT_EQ(rows(), 2);
    EXPECT_LT(Inside(m_frame).m_strPopupLines.indexOf(QStringLiteral("http://one/")),
        Inside(m_frame).m_strPopupLines.indexOf(QStringLiteral("http://two/")));
    // Full: the oldest row goes.
    Inside(m_frame).ShowUpdatePopup(1, 3, QStringLiteral("http://three/"), QStringLiteral("http://three/"));
    // The rows of alerts that come soon after a showing are shown together when the moment ends.
    m_frame.SendMessage(WM_TIMER, g_iPopupHoldTimerId);
    EXPECT_EQ(rows(), 2);
    EXPECT_FALSE(shows("http://one/"));
    EXPECT_TRUE(shows("http://two/") && shows("http://three/"));

    m_frame.SendMessage(WM_TIMER, g_iPopupTimerId);
    EXPECT_FALSE(Inside(m_frame).m_trayToolTip.IsWindowVisible());
    EXPECT_FALSE(Inside(m_frame).m_trayIcon.IsVisible());
    EXPECT_FALSE(Inside(m_frame).m_bTrayShownForPopup);
    // Hidden, it starts again from one row.
    Inside(m_frame).ShowUpdatePopup(1, 4, QStringLiteral("http://four/"), QStringLiteral("http://four/"));
    EXPECT_EQ(rows(), 1);
}

TEST_F(CheckCommands, AutomaticDetectionWorksOfflineWithoutAConnectionAndComesBack)
{
    ASSERT_TRUE(Start(Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/a"), "", "a", m_now - 600 })));
    ASSERT_NE(Inside(m_frame).m_iCheckOnlineTimer, 0u);
    using taluvo::shell::NetworkInterface;
    const unsigned up = IFF_UP | IFF_RUNNING;
    const NetworkInterface lo { QStringLiteral("lo"), up | IFF_LOOPBACK, true };
    const NetworkInterface eth { QStringLiteral("eth0"), up | IFF_BROADCAST, true };
    const NetworkInterface ppp { QStringLiteral("ppp0"), up | IFF_POINTOPOINT, true };
    const NetworkInterface pppDown { QStringLiteral("ppp0"), IFF_POINTOPOINT, true };
    struct Case {
        const char* name;
        std::vector<NetworkInterface> interfaces;
        bool offline;
    };
    const Case cases[] = {
        { "loopback only", { lo }, true },
        { "LAN", { lo, eth }, false },
        { "nothing at all", {}, true },
        { "dial-up link up", { lo, ppp }, false },
        { "dial-up link down", { lo, pppDown }, true },
        { "LAN and a dial-up link that is down", { lo, eth, pppDown }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<NetworkInterface> interfaces = c.interfaces;
        taluvo::shell::SetInterfaceSource([interfaces] {
            // NOLINTNEXTLINE(performance-no-automatic-move): asked more than once, so each call hands out a copy
            return interfaces;
        });
        m_frame.SendMessage(WM_TIMER, g_iCheckOnlineTimerId);
        EXPECT_EQ(g_prefs.GetParam(kWorkOffline)->GetBool(), c.offline);
        EXPECT_NE(Inside(m_frame).m_iCheckOnlineTimer, 0u);
    }

    // Offline, the check timer checks nothing (no failed check, no error sound); once a link is
    // back, the next tick checks the due page.
    taluvo::shell::SetInterfaceSource([lo] { return std::vector<NetworkInterface> { lo }; });
    m_frame.SendMessage(WM_TIMER, g_iCheckOnlineTimerId);
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    EXPECT_TRUE(Inside(m_frame).m_checks.PendingChecks().empty() && Inside(m_frame).m_checks.Running().empty());
    taluvo::shell::SetInterfaceSource([lo, eth] { return std::vector<NetworkInterface> { lo, eth }; });
    m_frame.SendMessage(WM_TIMER, g_iCheckOnlineTimerId);
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(Stored(), "1|3|0");
}

// Refusals and a start text gone are errors where the user reads them (the item's status, Page >
// Properties), and the group's check goes on to its other pages. A refusal keeps the page's
// checksum and date; a missing start text keeps the former Last-Modified, so the next check asks for
// the page whole.
TEST_F(CheckCommands, RefusalsAndAMissingStartTextEndAsErrorsAndTheGroupGoesOn)
{
    QJsonObject offers = Page(QStringLiteral("<p>Offers this week: tea</p>"));
    offers[QStringLiteral("headers")]
        = QJsonObject { { QStringLiteral("Last-Modified"), QStringLiteral("Thu, 02 Jul 2026 12:00:00 GMT") } };
    m_server->SetRoutes({ { QStringLiteral("/gone"), Page(QStringLiteral("removed"), 410) },
        { QStringLiteral("/broken"), Page(QStringLiteral("internal error"), 500) },
        { QStringLiteral("/a"), Page(QStringLiteral("page a")) }, { QStringLiteral("/offers"), offers } });
    ASSERT_TRUE(Start(Group(1, "G", 1, sortAlphabeticalAsc) + Insert({ 1, 1, Url("/missing"), "", "1", m_now })
        + Insert({ 2, 1, Url("/gone"), "", "2", m_now }) + Insert({ 3, 1, Url("/broken"), "", "3", m_now })
        + Insert({ 4, 1, Url("/offers"), "", "4", m_now }) + Insert({ 5, 1, Url("/a"), "", "5", m_now })
        + "UPDATE PAGES SET checkSum = 4660, lastModified = 1782907200 WHERE id IN (1, 4);"
          "UPDATE PAGES SET startCheckMask = 'Latest offers:' WHERE id = 4;"));
    Select(1, 0xFFFF);
    Command(ID_GROUP_CHECK_ALL);
    ASSERT_TRUE(WaitForChecks(m_frame));
    EXPECT_EQ(Sqlite(DatabasePath(),
                  "SELECT id, status, errorCode, httpStatusCode, lastModified, checkSum FROM PAGES "
                  "WHERE id < 5 ORDER BY id;"),
        "1|2|0|404|1782907200|4660\n2|2|0|410|4294967295|4294967295\n3|2|0|500|4294967295|4294967295\n"
        "4|2|1168|200|1782907200|4660");
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT status, errorCode, httpStatusCode FROM PAGES WHERE id = 5;"), "3|0|200");
    for (WORD page : { 1, 2, 3, 4 })
        EXPECT_EQ(
            TREE_GET_STATUS(Inside(m_frame).m_mainTree.GetItemData(Inside(m_frame).FindPage(1, page))), statusError)
            << page;
    const auto status = [&](int page) {
        CSqlQuery row = m_db.runQuery(("SELECT * FROM PAGES WHERE id = " + std::to_string(page) + ";").c_str());
        return PagePropertiesTexts(row, m_now).status;
    };
    EXPECT_EQ(status(1), QStringLiteral("HTTP 404: The server has not found anything that matches the requested URI."));
    EXPECT_EQ(status(2), QStringLiteral("HTTP 410: ") + GetHttpStatusText(410));
    EXPECT_EQ(status(4), QStringLiteral("The start text of the watched part is not on the page."));
    EXPECT_EQ(status(5), QStringLiteral("Ordinary"));
}

} // namespace
