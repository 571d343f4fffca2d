// The check lists have no lock: they belong to the thread that made them (the window's). A call
// from any other thread fails before it touches them.
#include "engine/CheckLists.h"

#include "tests/support/OnAnotherThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using taluvo::test::FailureOnAnotherThread;

TEST(CheckListsThread, EveryKindOfCallFromAnotherThreadFailsAndChangesNothing)
{
    CCheckLists lists;
    SQueuedCheck queued;
    queued.nGroupId = 1;
    queued.nPageId = 2;
    lists.Queue(queued);

    const std::vector<std::function<void()>> calls {
        [&] { lists.Queue(queued); },
        [&] { lists.DropPending(); },
        [&] { lists.DropPending(1, 2); },
        [&] { static_cast<void>(lists.IsPending(1, 2)); },
        [&] { static_cast<void>(lists.FindRunning(nullptr)); },
        [&] { lists.CancelEachRunning(); },
        [&] { static_cast<void>(lists.CheckNow(queued, {})); },
        [&] { lists.CancelAll(); },
        [&] { lists.CancelRunning(0); },
        [&] { lists.FreeEnded(); },
        [&] { static_cast<void>(lists.CheckPendingList({})); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_NE(FailureOnAnotherThread(calls[i]).find("was used off its own thread"), std::string::npos)
            << "call " << i;
    EXPECT_EQ(lists.PendingChecks().size(), 1u);
    EXPECT_TRUE(lists.IsPending(1, 2));
}
