// The window takes, keeps and stores its checks' results on its own thread, with no lock: a call of
// that path from any other thread fails before it touches anything.
#include "frame/mainfrm.h"

#include "tests/frame/FrameTestSupport.h"
#include "tests/support/OnAnotherThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace taluvo::test {
namespace {

TEST_F(MainFrameTest, TheResultPathFailsOnAnyThreadButTheWindows)
{
    SCheckResult waiting;
    waiting.nGroupId = 1;
    waiting.nPageId = 1;
    m_frame.m_checks.m_resultsWaiting.push_back(waiting);
    const std::vector<std::function<void()>> calls {
        [&] {
            BOOL handled = TRUE;
            m_frame.OnUpdaterNotify(WM_UPDATER_NOTIFY, 0, 0, handled);
        },
        [&] { m_frame.KeepResult(nullptr); },
        [&] { m_frame.StoreKeptResults(0); },
        [&] { m_frame.StoreKeptResult(waiting, 0); },
        [&] { m_frame.StoreKeptResultsAtExit(0); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_NE(FailureOnAnotherThread(calls[i]).find("was used off its own thread"), std::string::npos)
            << "call " << i;
    // Nothing was taken or stored meanwhile.
    EXPECT_EQ(m_frame.m_checks.m_resultsWaiting.size(), 1u);
    m_frame.m_checks.m_resultsWaiting.clear();
}

} // namespace
} // namespace taluvo::test
