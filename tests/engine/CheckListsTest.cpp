// What the check lists keep: of a queued page its record alone, made into a check when it starts;
// of a finished check, once its result is taken and while it is parked until its worker's thread
// has ended, the outcome, not the page's text; and beside the lists the keys that tell at once
// whether a page is queued or being checked, through every way in and out of them.
#include "engine/CheckLists.h"

#include "core/prefs/Preferences.h"
#include "engine/Updater.h"
#include "platform/inet/WinInet.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

using namespace taluvo::test;

namespace {

TEST(CheckListsTest, AFinishedCheckParkedUntilItsWorkerEndsHoldsNoneOfThePageText)
{
    EnsureUiApplication();
    TempDir dir;
    PageServer server(dir, "plain");
    server.SetRoutes({ { QStringLiteral("/large"), Page(QString(1 << 20, QLatin1Char('x'))) } });
    HINTERNET session = OpenCheckSession();
    CPreferences prefs;
    CNotifyWindow window;
    ASSERT_TRUE(window.Create(nullptr));

    CCheckLists lists;
    SQueuedCheck queued;
    queued.nGroupId = 1;
    queued.nPageId = 2;
    queued.url = server.Url(QStringLiteral("/large"));
    // A start text: the part is cut from the page's text, so the check builds it (a page watched
    // whole would give its checksum from its bytes and hold no text at all).
    queued.strStartCheckMask = QStringLiteral("x");
    lists.Queue(queued);

    // Taken out of the running list inside its finished notice, as the window does: its worker
    // is still in that notice, so the check stays until the worker's thread has ended.
    qsizetype textAtTheEnd = -1;
    qsizetype textAfterRelease = -1;
    bool parked = false;
    window.onFinished = [&](SPageCtx* finished) {
        textAtTheEnd = finished->m_strHtml.size();
        lists.Release(finished);
        parked = lists.Running().empty();
        textAfterRelease = finished->m_strHtml.size();
    };
    ASSERT_EQ(lists.CheckPendingList({ window.m_hWnd, session, &prefs }), 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return textAfterRelease >= 0;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(textAtTheEnd, 1 << 20);
    EXPECT_TRUE(parked);
    EXPECT_EQ(textAfterRelease, 0);

    lists.CancelRunning(5000);
    CloseCheckSession(session);
}

TEST(CheckListsTest, TheKeysFollowEveryWayInAndOutOfTheLists)
{
    CCheckLists lists;
    auto record = [](WORD group, WORD page) {
        SQueuedCheck queued;
        queued.nGroupId = group;
        queued.nPageId = page;
        queued.url = QStringLiteral("http://127.0.0.1:9/");
        return queued;
    };
    // Pages 1 to 3 of group 7 and page 1 of group 8 queued; group 6 and group 9 hold nothing
    // (neighbours in the keys' order).
    for (WORD page : { 1, 2, 3 })
        lists.Queue(record(7, page));
    lists.Queue(record(8, 1));
    EXPECT_TRUE(lists.IsPending(7, 2));
    EXPECT_TRUE(lists.IsPending(7, 0xFFFF));
    EXPECT_TRUE(lists.IsPending(8, 0xFFFF));
    EXPECT_FALSE(lists.IsPending(6, 0xFFFF));
    EXPECT_FALSE(lists.IsPending(9, 0xFFFF));
    EXPECT_FALSE(lists.IsPending(7, 4));
    EXPECT_FALSE(lists.IsUnderWay(7, 0xFFFF));

    lists.DropPending(7, 2);
    EXPECT_FALSE(lists.IsPending(7, 2));
    EXPECT_TRUE(lists.IsPending(7, 1));
    lists.DropPending(7, 0xFFFF);
    EXPECT_FALSE(lists.IsPending(7, 0xFFFF));
    EXPECT_TRUE(lists.IsPending(8, 1));
    ASSERT_EQ(lists.PendingChecks().size(), 1u);

    // A borrowed context marks its page running, under the ids it had when it was listed.
    SPageCtx borrowed;
    borrowed.m_nGroupId = 8;
    borrowed.m_nPageId = 5;
    lists.AddBorrowed(&borrowed);
    EXPECT_TRUE(lists.IsUnderWay(8, 5));
    EXPECT_TRUE(lists.IsUnderWay(8, 0xFFFF));
    borrowed.m_nPageId = 6;
    EXPECT_TRUE(lists.IsUnderWay(8, 5));
    // A result that waits for the database counts as running until it is taken out.
    SCheckResult result;
    result.nGroupId = 9;
    result.nPageId = 4;
    lists.ResultsWaiting().push_back(result);
    lists.ResultsWaiting().push_back(result);
    EXPECT_TRUE(lists.IsUnderWay(9, 4));
    lists.ResultsWaiting().pop_front();
    EXPECT_TRUE(lists.IsUnderWay(9, 0xFFFF)) << "a second result of the same page still waits";
    lists.ResultsWaiting().pop_front();
    EXPECT_FALSE(lists.IsUnderWay(9, 0xFFFF));

    // The cancel of a shutdown leaves the borrowed entry, and its key, for its owner.
    lists.CancelRunning(1000);
    EXPECT_TRUE(lists.IsUnderWay(8, 5));
    EXPECT_TRUE(lists.RemoveBorrowed(&borrowed));
    EXPECT_FALSE(lists.IsUnderWay(8, 0xFFFF));
    lists.DropPending();
    EXPECT_FALSE(lists.IsPending(8, 1));
    EXPECT_TRUE(lists.PendingChecks().empty());
}

} // namespace
