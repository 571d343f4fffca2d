// The exit's one budget, made small or large by the test: with it spent, the exit starts no
// compaction, leaves the file whole, names the alert e-mail it could not send and enters none of
// its waits (the window's nor the process's last one); with time left, it compacts the file, and a
// compaction that would outlast the budget is cut off at its end with the file as it was.
#include "tests/engine/SyncCountingVfs.h"
#include "tests/frame/CheckTestSupport.h"
#include "tests/support/HostsPageServer.h"
#include "tests/support/LoopbackPeer.h"

#include "core/ExitBudget.h"
#include "core/InternetHandle.h"
#include "core/WorkerThread.h"
#include "core/prefs/Preferences.h"
#include "platform/base/KernelObjects.h"
#include "platform/ui/UserApi.h"
#include "platform/ui/detail/Core.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace taluvo::test;

namespace {

// A mail server that accepts one connection and never says a word, until the test ends.
class SilentMailServer {
public:
    SilentMailServer()
        : m_listener(ListenOnLoopback(0))
        , m_thread([this] {
            m_client = ::accept(m_listener, nullptr, nullptr);
            m_accepted = true;
        })
    {
    }
    ~SilentMailServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        // The client's read ends: the mail thread left to end alone ends now.
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listener);
    }
    SilentMailServer(const SilentMailServer&) = delete;
    SilentMailServer& operator=(const SilentMailServer&) = delete;
    uint16_t Port() const { return LocalPortOf(m_listener); }
    bool Accepted() const { return m_accepted.load(); }

private:
    int m_listener;
    int m_client = -1;
    std::atomic<bool> m_accepted { false };
    std::thread m_thread;
};

// While it lives, the waits of this (the user-interface) thread that go through the serving wait
// are watched instead of served: one that would block, with a bound, is counted as entered, and
// none of them waits or serves a send. An exit's wait that is entered shows, and a worker held in
// a send to the window stays held, whatever the waits would have let through.
class CEnteredWaits {
public:
    CEnteredWaits()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_thread = std::this_thread::get_id();
        s_bounds.clear();
        taluvo::SetServingWaitHook(&Watch);
    }
    ~CEnteredWaits() { taluvo::SetServingWaitHook(&taluvo::ui::WaitServingSends); }
    CEnteredWaits(const CEnteredWaits&) = delete;
    CEnteredWaits& operator=(const CEnteredWaits&) = delete;

    // The bounds of the waits entered, in order.
    std::vector<DWORD> Bounds() const
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_bounds;
    }

private:
    static DWORD Watch(DWORD count, const HANDLE* handles, DWORD milliseconds)
    {
        if (std::this_thread::get_id() != s_thread)
            return WaitForMultipleObjects(count, handles, FALSE, milliseconds);
        const DWORD now = WaitForMultipleObjects(count, handles, FALSE, 0);
        if (now == WAIT_TIMEOUT && milliseconds != 0) {
            std::lock_guard<std::mutex> guard(s_lock);
            if (s_bounds.size() < 100)
                s_bounds.push_back(milliseconds);
        }
        return now;
    }

    static inline std::mutex s_lock;
    static inline std::thread::id s_thread;
    static inline std::vector<DWORD> s_bounds;
};

class ExitBudget : public MainFrameTest {
protected:
    // The program's database with a group, a page and free pages a compaction would give back.
    bool Start()
    {
        const std::string rows = Group(1, "G", 1, sortAlphabeticalAsc)
            + Insert({ 1, 1, "http://127.0.0.1:9/a", "", "a", 0 })
            + "CREATE TABLE FILLER(x BLOB);\n"
              "INSERT INTO FILLER WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
              "SELECT randomblob(4000) FROM n;\n"
              "DROP TABLE FILLER;\n";
        return Sqlite(DatabasePath(), SchemaSql() + rows) == "" && FreePages() > 0 && Create() && m_messages.empty();
    }
    static int FreePages() { return std::stoi("0" + Sqlite(DatabasePath(), "PRAGMA freelist_count;")); }
    // The alert e-mail of the page's address, sent to the server; false when it never connected.
    bool PostAlertMail(const SilentMailServer& smtp, const QString& url)
    {
        g_prefs.GetParam(kSmtpServer)->SetString(QStringLiteral("127.0.0.1"));
        g_prefs.GetParam(kRecvTimeout)->SetInt(120);
        g_prefs.GetParam(kEMailFromAddr)->SetString(QStringLiteral("watcher@example.com"));
        g_prefs.m_recipients = { { QByteArray("to@example.com"), QByteArray("To") } };
        Inside(m_frame).m_mailAlerts.m_nPort = smtp.Port();
        Inside(m_frame).m_mailAlerts.Post(g_prefs, url);
        return WaitUntil([&] { return smtp.Accepted(); }, std::chrono::seconds(30));
    }

    TempDir m_dir;
};

TEST_F(ExitBudget, ASpentBudgetStartsNoCompactionAndNamesTheUnsentMail)
{
    CTraceCapture trace(m_dir, "CMainFrame");
    ASSERT_TRUE(Start());
    const int freeBefore = FreePages();

    // An alert e-mail under way to a mail server that never answers.
    SilentMailServer smtp;
    const QString url = QStringLiteral("http://127.0.0.1:9/updated-page");
    ASSERT_TRUE(PostAlertMail(smtp, url));

    Inside(m_frame).m_dwExitBudgetMs = 0;
    m_frame.DestroyWindow();

    EXPECT_EQ(FreePages(), freeBefore) << "a compaction ran";
    EXPECT_EQ(Sqlite(DatabasePath(), "PRAGMA integrity_check;"), "ok");
    trace.Expect("The database was not compacted");
    trace.Expect("The alert e-mail of \"" + url.toStdString() + "\" was not sent");
}

TEST_F(ExitBudget, ASpentBudgetEntersNoneOfTheExitsWaits)
{
    ASSERT_TRUE(Start());
    // An alert e-mail under way to a mail server that never answers.
    SilentMailServer smtp;
    ASSERT_TRUE(PostAlertMail(smtp, QStringLiteral("http://127.0.0.1:9/updated-page")));
    // A check whose worker is held in a notice to the window, which serves no send from here on:
    // only a wait of the exit would let it go.
    SQueuedCheck queued;
    queued.nGroupId = 1;
    queued.nPageId = 1;
    queued.url = QStringLiteral("http://127.0.0.1:%1/").arg(DeadPort());
    Inside(m_frame).m_checks.Queue(queued);
    ASSERT_EQ(Inside(m_frame).m_checks.CheckPendingList({ m_frame.m_hWnd, g_hInternet.Get(), &g_prefs }), 1);
    ASSERT_TRUE(WaitUntil([] { return taluvo::ui::detail::PendingSends() > 0; }));

    std::vector<DWORD> entered;
    BOOL noneLeft = TRUE;
    {
        const CEnteredWaits waits;
        Inside(m_frame).m_dwExitBudgetMs = 0;
        m_frame.DestroyWindow();
        // What the program's end does once the window has gone.
        ASSERT_TRUE(m_frame.ExitBudget());
        noneLeft = WaitForWorkersLeft(m_frame.ExitBudget());
        entered = waits.Bounds();
    }
    EXPECT_TRUE(entered.empty()) << "the first wait entered had a bound of " << entered.front() << " ms";
    EXPECT_FALSE(noneLeft) << "the e-mail's worker is still held by its server";
    EXPECT_FALSE(m_db.opened());
}

TEST_F(ExitBudget, ACompactionThatWouldOutlastTheBudgetIsCutOffWithTheFileAsItWas)
{
    CTraceCapture trace(m_dir, "CMainFrame");
    // Free pages, and behind them rows that only the compaction reads.
    ASSERT_EQ(Sqlite(DatabasePath(),
                  SchemaSql() + Group(1, "G", 1, sortAlphabeticalAsc)
                      + "CREATE TABLE FILLER(x BLOB);\n"
                        "INSERT INTO FILLER WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                        "i < 300) SELECT randomblob(4000) FROM n;\n"),
        "");
    const long long keptFrom = std::stoll(Sqlite(DatabasePath(), "PRAGMA page_count;"))
        * std::stoll(Sqlite(DatabasePath(), "PRAGMA page_size;"));
    ASSERT_EQ(Sqlite(DatabasePath(),
                  "CREATE TABLE KEPT(x BLOB);\n"
                  "INSERT INTO KEPT WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                  "SELECT randomblob(100) FROM n;\n"
                  "DROP TABLE FILLER;\n"),
        "");
    // The window's first read of those rows during its exit is held until the exit's time is up,
    // as a slow disk would hold it: the compaction outlasts the budget whatever this machine's speed.
    const std::thread::id window = std::this_thread::get_id();
    bool held = false;
    CSyncCountingVfs disk([&](long long offset) {
        const CExitBudget* budget = std::this_thread::get_id() == window ? m_frame.ExitBudget() : nullptr;
        if (!budget || held || offset < keptFrom)
            return;
        held = true;
        std::this_thread::sleep_until(budget->End());
    });
    ASSERT_TRUE(Create());
    const int freeBefore = FreePages();
    ASSERT_GT(freeBefore, 0);

    Inside(m_frame).m_dwExitBudgetMs = 5000;
    m_frame.DestroyWindow();

    EXPECT_TRUE(held) << "the exit never read the rows a compaction copies";
    EXPECT_EQ(FreePages(), freeBefore) << "the compaction ran to its end";
    EXPECT_EQ(Sqlite(DatabasePath(), "PRAGMA integrity_check;"), "ok");
    trace.Expect("The compaction of the database was cut off at the end of the exit's time");
}

// Ten checks that wait for their servers when the window closes: the exit cancels them together,
// every worker has ended before the window's end, and time is left for the compaction.
TEST_F(ExitBudget, TenChecksRunningEndWithinTheBudgetAndLeaveItsTimeToTheRest)
{
    CTraceCapture trace(m_dir, "CMainFrame");
    ASSERT_TRUE(Start());
    HostsPageServer hosts(10);
    ASSERT_TRUE(hosts.Listening());
    hosts.HoldAll();
    for (WORD page = 1; page <= 10; ++page) {
        SQueuedCheck queued;
        queued.nGroupId = 1;
        queued.nPageId = page;
        queued.url = QString::fromStdString(hosts.Url(page - 1, "/"));
        Inside(m_frame).m_checks.Queue(queued);
    }
    ASSERT_EQ(Inside(m_frame).m_checks.CheckPendingList({ m_frame.m_hWnd, g_hInternet.Get(), &g_prefs }), 10);
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return hosts.Open() == 10;
    })) << hosts.Open()
        << " checks reached the servers";

    m_frame.DestroyWindow();
    EXPECT_TRUE(Inside(m_frame).m_checks.Running().empty());
    EXPECT_EQ(FreePages(), 0) << "the checks' cancel left no time for the compaction";
    EXPECT_TRUE(WaitForWorkersLeft(m_frame.ExitBudget())) << "a check's worker was left running";
    EXPECT_EQ(trace.Count("did not end; left running"), 0u);
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT lastChecked FROM PAGES WHERE id = 1;"), "0") << "a cancelled check stored";
}

TEST_F(ExitBudget, WithTimeLeftTheExitCompactsTheFile)
{
    ASSERT_TRUE(Start());
    Inside(m_frame).m_dwExitBudgetMs = 60000;
    m_frame.DestroyWindow();
    EXPECT_EQ(FreePages(), 0);
    EXPECT_EQ(Sqlite(DatabasePath(), "PRAGMA integrity_check;"), "ok");
}

} // namespace
