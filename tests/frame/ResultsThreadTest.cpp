// The window takes, keeps and stores its checks' results on its own thread, with no lock: a call of
// that path from any other thread fails before it touches anything.
#include "frame/mainfrm.h"

#include "core/db/LogCheckpointer.h"
#include "tests/engine/SyncCountingVfs.h"
#include "tests/frame/FrameTestSupport.h"
#include "tests/support/OnAnotherThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace taluvo::test {
namespace {

TEST_F(MainFrameTest, TheResultPathFailsOnAnyThreadButTheWindows)
{
    SCheckResult waiting;
    waiting.nGroupId = 1;
    waiting.nPageId = 1;
    Inside(m_frame).m_checks.ResultsWaiting().push_back(waiting);
    const std::vector<std::function<void()>> calls {
        [&] {
            BOOL handled = TRUE;
            Inside(m_frame).OnUpdaterNotify(WM_UPDATER_NOTIFY, 0, 0, handled);
        },
        [&] { Inside(m_frame).KeepResult(nullptr); },
        [&] { Inside(m_frame).StoreKeptResults(0); },
        [&] { Inside(m_frame).StoreResultBatch(0, std::chrono::steady_clock::now()); },
        [&] {
            BOOL handled = TRUE;
            Inside(m_frame).OnStoreResults(WM_STORE_RESULTS, 0, 0, handled);
        },
        [&] { Inside(m_frame).StoreKeptResultsAtExit(0); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_NE(FailureOnAnotherThread(calls[i]).find("was used off its own thread"), std::string::npos)
            << "call " << i;
    // Nothing was taken or stored meanwhile.
    EXPECT_EQ(Inside(m_frame).m_checks.ResultsWaiting().size(), 1u);
    Inside(m_frame).m_checks.ResultsWaiting().clear();
}

// The window's commits never wait for the log to be copied into the file: a thread of the
// window's own copies it, however many results the window stores.
TEST_F(MainFrameTest, TheWindowsCommitsLeaveTheLogsCopyToAThreadOfItsOwn)
{
    CSyncCountingVfs disk;
    ASSERT_TRUE(Create());
    ASSERT_TRUE(m_db.inWriteAheadLog());
    m_db.execDML("CREATE TABLE RESULTS_SPACE (x BLOB);");
    disk.CountThread(std::this_thread::get_id());
    // Three times the pages at which SQLite would copy the log inside a commit.
    for (int i = 0; i < 3 * CLogCheckpointer::kFrames; ++i)
        m_db.execDML("INSERT INTO RESULTS_SPACE VALUES (randomblob(100));");
    EXPECT_EQ(disk.DatabaseSyncsOfCountedThread(), 0) << "a commit on the window's thread copied the log";
    EXPECT_TRUE(WaitUntil([&] { return disk.Counts().database > 0; })) << "nothing copied the log into the file";
    m_frame.DestroyWindow(); // its connections go before the file layer they were opened on
}

} // namespace
} // namespace taluvo::test
