// Sends from other threads: what a sender's hand-over costs it, and how the window's loop serves a
// burst of them without keeping its posted messages, timers and input waiting.
#include "tests/platform/ui/UiTestSupport.h"

#include "platform/base/KernelObjects.h"
#include "platform/ui/AtlWin.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/detail/Core.h"
#include "platform/ui/detail/MessageCore.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT WM_WORK = WM_APP + 1; // a send whose handler keeps the thread busy for a while
constexpr UINT WM_NOTE = WM_APP + 2; // a posted message
constexpr UINT WM_DONE = WM_APP + 3; // posted by the sender once its hand-over returned

// Keeps the thread busy (not asleep: the point is a handler that costs time on the window's thread).
void Spend(std::chrono::microseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) { }
}

// Records what reaches it, in order: 'S' a send, 'T' a timer, 'P' a posted message.
class CBusyWindow : public CWindowImpl<CBusyWindow> {
public:
    std::string log;
    std::vector<LPARAM> sent;
    std::chrono::microseconds sendCost { 2000 };

    BEGIN_MSG_MAP(CBusyWindow)
    MESSAGE_HANDLER(WM_WORK, OnWork)
    MESSAGE_HANDLER(WM_NOTE, OnNote)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_DONE, OnDone)
    END_MSG_MAP()

    LRESULT OnWork(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        Spend(sendCost);
        log += 'S';
        sent.push_back(lParam);
        PostMessage(WM_NOTE); // as a check's notice may ask the window for more work
        return lParam * 10;
    }
    LRESULT OnNote(UINT, WPARAM, LPARAM, BOOL&)
    {
        log += 'P';
        return 0;
    }
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&)
    {
        log += 'T';
        return 0;
    }
    LRESULT OnDone(UINT, WPARAM, LPARAM, BOOL&)
    {
        PostQuitMessage(0);
        return 0;
    }
};

class UiSendHandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        taluvo::test::EnsureUiApplication();
        RECT rect { 10, 10, 210, 160 };
        ASSERT_TRUE(m_wnd.Create(nullptr, &rect, QStringLiteral("busy"), WS_OVERLAPPEDWINDOW));
    }
    void TearDown() override
    {
        if (m_wnd.IsWindow())
            m_wnd.DestroyWindow();
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) { }
    }

    CBusyWindow m_wnd;
};

// However many sends one hand-over carries, and however long each takes, the sender sleeps once
// at most and is woken once, by the last; it gets the last one's result. A sender held up between
// queueing and waiting may find its sends served already and not sleep at all.
TEST_F(UiSendHandOver, SenderOfABatchSleepsOnce)
{
    for (const size_t count : { size_t { 1 }, size_t { 6 } }) {
        SCOPED_TRACE(count);
        m_wnd.sent.clear();
        std::vector<LPARAM> batch(count);
        std::iota(batch.begin(), batch.end(), 1);
        HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        size_t sleeps = 0;
        LRESULT result = -1;
        std::thread worker([&] {
            const size_t before = taluvo::ui::detail::HandOverSleeps();
            if (count == 1)
                result = SendMessage(m_wnd, WM_WORK, 0, batch.front());
            else
                taluvo::ui::SendMessages(m_wnd, WM_WORK, 0, batch.data(), batch.size());
            sleeps = taluvo::ui::detail::HandOverSleeps() - before;
            SetEvent(done);
        });
        EXPECT_EQ(taluvo::ui::WaitServingSends(done, 30000), WAIT_OBJECT_0);
        worker.join();
        CloseHandle(done);
        EXPECT_EQ(m_wnd.sent, batch);
        EXPECT_LE(sleeps, 1u);
        if (count == 1) {
            EXPECT_EQ(result, 10);
        }
    }
}

// A burst of queued sends (200 of 2 ms each, each posting a message) is served a slice at a time:
// between the slices the loop comes round, dispatching what was posted, and its timer is not kept
// waiting until the burst ends; the sends keep their order.
TEST_F(UiSendHandOver, BurstOfSendsIsServedInSlicesBetweenTimersAndPosts)
{
    constexpr size_t kSends = 200;
    std::vector<LPARAM> batch(kSends);
    std::iota(batch.begin(), batch.end(), 1);
    for (const bool mainLoop : { false, true }) {
        SCOPED_TRACE(mainLoop ? "the main loop" : "a GetMessage loop");
        m_wnd.log.clear();
        m_wnd.sent.clear();
        ASSERT_EQ(m_wnd.SetTimer(1, 1), 1u);
        std::thread worker([&] {
            taluvo::ui::SendMessages(m_wnd, WM_WORK, 0, batch.data(), batch.size());
            PostMessage(m_wnd, WM_DONE, 0, 0);
        });
        // The whole burst is queued before the loop starts serving it.
        ASSERT_TRUE(taluvo::test::WaitUntil([] { return taluvo::ui::detail::PendingSends() == kSends; }));
        if (mainLoop) {
            CMessageLoop loop;
            loop.Run();
        } else {
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0)
                DispatchMessage(&msg);
        }
        worker.join();
        m_wnd.KillTimer(1);
        EXPECT_EQ(m_wnd.sent, batch);

        const std::string& log = m_wnd.log;
        const size_t first = log.find('S'), last = log.rfind('S');
        ASSERT_NE(first, std::string::npos);
        const std::string during = log.substr(first, last - first + 1);
        size_t longestRun = 0, run = 0;
        for (const char c : during) {
            run = c == 'S' ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
        // Each send takes 2 ms at least, and a slice starts none after 8 ms.
        EXPECT_LE(longestRun, 5u) << log;
        EXPECT_GE(std::count(during.begin(), during.end(), 'T'), 1) << log;
    }
}

} // namespace
