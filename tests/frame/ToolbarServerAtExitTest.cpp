// The toolbar server at an exit whose time is spent: its accept thread, not ended within that
// time, may still use it, so the server is left to the process's end, and a leak checker run there
// must find it kept, not lost.
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/WorkerStartGate.h"

#include "core/Globals.h"
#include "core/WorkerThread.h"
#include "frame/mainfrm.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

TEST(ToolbarServerAtExit, AServerLeftToEndWithTheProcessStaysReachable)
{
    taluvo::test::EnsureUiApplication();
    {
        // The accept thread waits at the gate, before its first step, until the exit has given up.
        taluvo::test::CWorkerStartGate gate;
        ASSERT_EQ(StartToolbarServer(), QString());
        ASSERT_TRUE(gate.WaitHeld());
        StopToolbarServer(0);
        EXPECT_EQ(g_pListener, nullptr);
    }
    // Its thread ends alone, and with it the last pointer to the server on any thread's stack.
    ASSERT_TRUE(CWorkerThread::WaitForAllWorkers(20000));
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the server left to the process's end was lost";
#endif
}

} // namespace
