// How many checks run at once, and of which hosts: the queue's order kept, a busy host's pages
// passed over for the next page of a free host, up to ten checks at once, never two of one host; a
// dead host then holds one check while the pages behind it end. And the host a check counts as.
#include "engine/CheckHost.h"
#include "engine/CheckLists.h"
#include "engine/CheckQueue.h"

#include "core/prefs/Preferences.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/HostsPageServer.h"
#include "tests/support/PrivateNamespace.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace taluvo::test;

namespace {

SQueuedCheck Record(WORD group, WORD page, const std::string& url)
{
    SQueuedCheck queued;
    queued.nGroupId = group;
    queued.nPageId = page;
    queued.url = QString::fromStdString(url);
    return queued;
}

std::vector<int> QueuedPages(const CCheckLists& lists)
{
    std::vector<int> pages;
    for (const SQueuedCheck& queued : lists.PendingChecks())
        pages.push_back(queued.nPageId);
    return pages;
}

std::vector<int> RunningPages(const CCheckLists& lists)
{
    std::vector<int> pages;
    for (const auto& check : lists.Running())
        pages.push_back(check->Ctx().m_nPageId);
    return pages;
}

TEST(CheckSlots, TheHostIsTheLowerCasedNameWithItsPort)
{
    const struct {
        const char16_t* url;
        const char16_t* host;
    } cases[] = {
        { u"http://Example.ORG/a", u"example.org:80" },
        { u"http://example.org:80/b?c", u"example.org:80" },
        { u"https://example.org/", u"example.org:443" },
        { u"http://example.org:8080/", u"example.org:8080" },
        { u"HTTP://user:pw@WWW.Example.org:81/x", u"www.example.org:81" },
        { u"http://[::1]:8080/", u"[::1]:8080" },
        { u"not an address", u"not an address" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckHost(QString::fromUtf16(c.url)), QString::fromUtf16(c.host))
            << QString::fromUtf16(c.url).toStdString();
}

// The queue alone: which check comes next while hosts are busy, after a drop, a check put before
// the others, and an emptying of the queue while checks of its hosts still run.
TEST(CheckSlots, TheNextCheckIsTheFirstQueuedOfAHostThatRunsNone)
{
    CCheckQueue queue;
    auto take = [&] {
        std::optional<SQueuedEntry> next = queue.TakeNext();
        return next ? int { next->queued.nPageId } : 0;
    };
    // Pages 1 to 3 of host a, 4 of host b, 5 of host a, 6 of host c.
    for (WORD page : { 1, 2, 3 })
        queue.Push(Record(1, page, "http://a.test/" + std::to_string(page)));
    queue.Push(Record(1, 4, "http://b.test/"));
    queue.Push(Record(1, 5, "http://A.test:80/"));
    queue.Push(Record(2, 6, "http://c.test/"));

    EXPECT_EQ(take(), 1);
    queue.HostStarted(QStringLiteral("a.test:80"));
    // a runs: its pages wait, the others go in their order.
    EXPECT_EQ(take(), 4);
    queue.HostStarted(QStringLiteral("b.test:80"));
    EXPECT_EQ(take(), 6);
    queue.HostStarted(QStringLiteral("c.test:80"));
    EXPECT_EQ(take(), 0);
    // A check put before the others goes first once its host is free.
    queue.Push(Record(1, 7, "http://c.test/7"), true);
    EXPECT_EQ(take(), 0);
    queue.HostEnded(QStringLiteral("c.test:80"));
    queue.HostEnded(QStringLiteral("b.test:80"));
    EXPECT_EQ(take(), 7);
    // A page dropped leaves its host's next one first.
    queue.Drop(1, 2);
    EXPECT_FALSE(queue.Holds(1, 2));
    EXPECT_TRUE(queue.Holds(1, 0xFFFF));
    queue.HostEnded(QStringLiteral("a.test:80"));
    EXPECT_EQ(take(), 3);
    queue.HostStarted(QStringLiteral("a.test:80"));
    // Emptied while a runs: a's next page waits for a's end all the same.
    queue.clear();
    EXPECT_TRUE(queue.empty());
    queue.Push(Record(1, 8, "http://a.test/8"));
    queue.Push(Record(2, 9, "http://c.test/9"));
    EXPECT_EQ(take(), 9);
    EXPECT_EQ(take(), 0);
    queue.HostEnded(QStringLiteral("a.test:80"));
    EXPECT_EQ(take(), 8);
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.Holds(1, 0xFFFF));
}

// The lists of the window with a notify window that does what the main window does at a check's
// end: keeps its result and starts what the freed slot allows.
class CheckSlotsRound : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureUiApplication();
        m_session = OpenCheckSession();
        ASSERT_TRUE(m_window.Create(nullptr));
        m_window.onFinished = [this](SPageCtx* ctx) {
            m_lists.KeepResult(ctx);
            m_lists.CheckPendingList(Target());
        };
    }
    void TearDown() override
    {
        m_lists.DropPending();
        m_lists.CancelRunning(5000);
        CloseCheckSession(m_session);
    }
    SCheckTarget Target() { return { m_window.m_hWnd, m_session, &m_prefs }; }
    bool ResultsWaiting(size_t count, std::chrono::milliseconds bound)
    {
        return WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return m_lists.ResultsWaiting().size() >= count;
            },
            bound);
    }

    HINTERNET m_session = nullptr;
    CPreferences m_prefs;
    CNotifyWindow m_window;
    CCheckLists m_lists;
};

TEST_F(CheckSlotsRound, ARoundOnSeveralHostsRunsTenAtOnceAndNeverTwoOfOneHost)
{
    // Twelve hosts (one port each), three pages each, queued host after host: one check at a time
    // per host leaves the first ten hosts' first pages to start together.
    constexpr int kHosts = 12;
    constexpr int kPagesEach = 3;
    HostsPageServer server(kHosts);
    ASSERT_TRUE(server.Listening());
    // Each request is held until ten are open (the round's last ones: a while at most).
    server.Hold(10, std::chrono::seconds(2));
    WORD page = 0;
    for (int host = 0; host < kHosts; ++host)
        for (int i = 0; i < kPagesEach; ++i) {
            ++page;
            m_lists.Queue(Record(1, page, server.Url(host, "/p" + std::to_string(page))));
        }

    EXPECT_EQ(m_lists.CheckPendingList(Target()), 10);
    EXPECT_EQ(RunningPages(m_lists), (std::vector<int> { 1, 4, 7, 10, 13, 16, 19, 22, 25, 28 }));
    EXPECT_EQ(m_lists.PendingChecks().size(), 26u);
    ASSERT_TRUE(ResultsWaiting(static_cast<size_t>(kHosts) * kPagesEach, std::chrono::seconds(60)))
        << m_lists.ResultsWaiting().size() << " results";
    EXPECT_EQ(server.MostAtOnce(), 10);
    EXPECT_EQ(server.MostAtOnceOfOneHost(), 1);
    EXPECT_EQ(server.Served(), kHosts * kPagesEach);
    std::vector<int> stored;
    for (const SCheckResult& result : m_lists.ResultsWaiting()) {
        EXPECT_EQ(result.dwHttpStatusCode, 200u) << "page " << result.nPageId;
        stored.push_back(result.nPageId);
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored.size(), static_cast<size_t>(kHosts) * kPagesEach);
    EXPECT_EQ(std::unique(stored.begin(), stored.end()), stored.end()) << "a page was checked twice";
    EXPECT_TRUE(m_lists.Running().empty());
}

// A page the modify dialog holds busy while it downloads takes no slot: the ten go to the round.
TEST_F(CheckSlotsRound, APageHeldByADialogTakesNoSlot)
{
    constexpr int kHosts = 10;
    HostsPageServer server(kHosts);
    ASSERT_TRUE(server.Listening());
    server.HoldAll();
    SPageCtx dialog;
    dialog.m_nGroupId = 2;
    dialog.m_nPageId = 100;
    m_lists.AddBorrowed(&dialog);
    for (int host = 0; host < kHosts; ++host)
        m_lists.Queue(Record(1, static_cast<WORD>(host + 1), server.Url(host, "/")));

    EXPECT_EQ(m_lists.CheckPendingList(Target()), kHosts);
    EXPECT_TRUE(m_lists.PendingChecks().empty());
    EXPECT_EQ(RunningPages(m_lists), (std::vector<int> { 100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_TRUE(m_lists.RemoveBorrowed(&dialog));
}

// A host whose packets are dropped (no refusal, no answer: as a dead machine on the internet), in a
// private network namespace where the test drops them with nft.
TEST_F(CheckSlotsRound, ABlackHoledHostHoldsOneCheckWhileTheHealthyPagesBehindItEnd)
{
    const std::string notPermitted = " || exit " + std::to_string(kNamespaceNotPermitted) + "\n";
    std::string output;
    const NamespaceRun run = RunAgainInNamespace("-rn",
        "ip link set lo up" + notPermitted + "nft add table ip blackhole" + notPermitted
            + "nft 'add chain ip blackhole out { type filter hook output priority 0; }'" + notPermitted
            + "nft add rule ip blackhole out ip daddr 127.0.0.9 drop" + notPermitted,
        output);
    if (run == NamespaceRun::NotPermitted)
        GTEST_SKIP() << "this system allows no private network namespace whose packets nft drops (unshare -rn, ip "
                        "link, nft): "
                     << output;
    if (run != NamespaceRun::Child) {
        EXPECT_EQ(run, NamespaceRun::Passed) << output;
        return;
    }

    HostsPageServer server(4);
    ASSERT_TRUE(server.Listening());
    // Two pages of the dead host first, then two pages of each healthy host.
    m_lists.Queue(Record(1, 1, "http://127.0.0.9:8080/a"));
    m_lists.Queue(Record(1, 2, "http://127.0.0.9:8080/b"));
    WORD page = 2;
    for (int host = 0; host < 4; ++host)
        for (int i = 0; i < 2; ++i) {
            ++page;
            m_lists.Queue(Record(1, page, server.Url(host, "/p" + std::to_string(page))));
        }
    m_lists.CheckPendingList(Target());

    ASSERT_TRUE(ResultsWaiting(8, std::chrono::seconds(30)))
        << m_lists.ResultsWaiting().size() << " results while the dead host's check ran";
    for (const SCheckResult& result : m_lists.ResultsWaiting())
        EXPECT_EQ(result.dwHttpStatusCode, 200u) << "page " << result.nPageId;
    // The dead host's first page still waits for its connection; its second page waits for it.
    EXPECT_EQ(RunningPages(m_lists), std::vector<int> { 1 });
    EXPECT_EQ(QueuedPages(m_lists), std::vector<int> { 2 });
    EXPECT_EQ(server.MostAtOnceOfOneHost(), 1);
}

} // namespace
