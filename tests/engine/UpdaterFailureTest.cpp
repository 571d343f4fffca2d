// The page fetch worker's failures, limits and cancels: each ends the check as an error that keeps
// the page's former checksum and date, and the connection states reach the window as they come.
#include "tests/engine/UpdaterFixture.h"

using namespace taluvo::test;

namespace {

TEST_F(UpdaterTest, FailuresEndAsErrors)
{
    // A server that takes the request and never answers: the receive time-out ends the wait for
    // the answer. The send time-out is far beyond the test's own limit, and so is the internet
    // layer's own receive default, so a wait bound by anything else ends past that limit.
    m_prefs.GetParam(kSendTimeout)->SetInt(3600);
    m_prefs.GetParam(kRecvTimeout)->SetInt(1);
    m_checkLimitMs = 15000;
    QJsonObject hang;
    hang[QStringLiteral("hang")] = true;
    s_server->SetRoutes({ { QStringLiteral("/hang"), hang } });

    // Each failure ends the check at the step it happened in: the states shown stop there and the
    // last one is always "finished", so the window never keeps a check that looks under way.
    const std::vector<WORD> toConnected { stateResolvingName, stateNameResolved, stateConnecting, stateConnected,
        stateFinished };
    const std::vector<WORD> toConnecting { stateResolvingName, stateNameResolved, stateConnecting, stateFinished };
    const std::vector<WORD> atName { stateResolvingName, stateFinished };
    const std::vector<WORD> none { stateFinished };
    const struct {
        const char* what;
        QString url;
        DWORD error;
        std::vector<WORD> states;
    } cases[] = {
        { "silent server", s_server->Url(QStringLiteral("/hang")), 12002u, toConnected },
        // Port 1 (tcpmux): no service of this machine listens there, so the connection is refused.
        { "refused", QStringLiteral("http://127.0.0.1:1/"), 12029u, toConnecting },
        { "unresolvable", QStringLiteral("http://%1.invalid/").arg(QString(63, QLatin1Char('n'))), 12007u, atName },
        { "no address", QStringLiteral("no address at all"), 12005u, none },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Check(c.url, 0x55u);
        EXPECT_EQ(outcome.status, statusError);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.http, 0u);
        EXPECT_EQ(outcome.checksum, 0x55u); // the stored checksum stays for the next check
        EXPECT_EQ(outcome.states, c.states);
    }
}

TEST_F(UpdaterTest, EndlessAndDrippingBodiesEndAtTheCheckLimits)
{
    m_prefs.GetParam(kConnectTimeout)->SetInt(1);
    m_prefs.GetParam(kSendTimeout)->SetInt(1);
    QJsonObject endless { { QStringLiteral("endless"), true },
        { QStringLiteral("headers"),
            QJsonObject { { QStringLiteral("Content-Length"), QStringLiteral("2147483648") } } } };
    // One byte well within the receive time-out each time: only the check's whole budget
    // (1 + 1 + 4 x 2 seconds) ends it; the server would go on for minutes.
    QJsonObject dripping { { QStringLiteral("drip"), 0.25 }, { QStringLiteral("drip_bytes"), 1000 } };
    s_server->SetRoutes({ { QStringLiteral("/endless"), endless }, { QStringLiteral("/drip"), dripping },
        { QStringLiteral("/next"), Page(QStringLiteral("<p>next page</p>")) } });

    CTraceCapture trace(*s_dir, "CUpdater=15");
    // Budget enough for 16 MB on a loaded machine: the size ends this one.
    m_prefs.GetParam(kRecvTimeout)->SetInt(10);
    const Outcome huge = Check(s_server->Url(QStringLiteral("/endless")), 0x55u);
    EXPECT_EQ(huge.status, statusError);
    EXPECT_EQ(huge.error, ERROR_PAGE_TOO_LARGE);
    EXPECT_EQ(huge.http, 0u);
    EXPECT_TRUE(huge.html.isEmpty()); // nothing of the 16 MB is kept
    EXPECT_EQ(huge.checksum, 0x55u);
    EXPECT_EQ(huge.states.back(), stateFinished);
    // The announced length is traced as the server wrote it, not as a negative number.
    trace.Expect("Content length: 2147483648.");

    m_prefs.GetParam(kRecvTimeout)->SetInt(2);
    const Outcome drip = Check(s_server->Url(QStringLiteral("/drip")), 0x55u);
    EXPECT_EQ(drip.status, statusError);
    EXPECT_EQ(drip.error, ERROR_CHECK_TOO_LONG);
    EXPECT_TRUE(drip.html.isEmpty());
    EXPECT_EQ(drip.checksum, 0x55u);
    EXPECT_EQ(drip.states.back(), stateFinished);

    EXPECT_NE(GetInternetErrorText(ERROR_PAGE_TOO_LARGE), GetInternetErrorText(ERROR_INTERNET_TIMEOUT));
    EXPECT_NE(GetInternetErrorText(ERROR_CHECK_TOO_LONG), GetInternetErrorText(ERROR_INTERNET_TIMEOUT));

    // The worker is free for the next page at once.
    const Outcome next = Check(s_server->Url(QStringLiteral("/next")));
    EXPECT_EQ(next.status, statusOrdinary);
    EXPECT_EQ(next.html, QStringLiteral("<p>next page</p>"));
}

TEST_F(UpdaterTest, CancelEndsWith1223)
{
    QJsonObject hang;
    hang[QStringLiteral("hang")] = true;
    s_server->SetRoutes({ { QStringLiteral("/hang"), hang } });
    const Outcome cancelled
        = Check(s_server->Url(QStringLiteral("/hang")), kNoChecksum, kNoTime, [this](SPageCtx& ctx) {
              // Once the fetch is under way, cancel as a check's owner does it: ask the worker,
              // wake its wait.
              ASSERT_EQ(taluvo::ui::WaitServingSends(m_window.connected, 10000), WAIT_OBJECT_0);
              ASSERT_TRUE(ctx.m_pUpdater->AskCancel());
              SetEvent(ctx.m_hSignalEvent);
          });
    EXPECT_EQ(cancelled.status, statusError);
    EXPECT_EQ(cancelled.error, 1223u);
}

TEST_F(UpdaterTest, AWorkerDestroyedWhileItsFetchWaitsEndsItAsCancelled)
{
    // Its owner may let it go without a cancel of its own: the stop request on the way out is the
    // cancel, so the fetch ends as cancelled rather than at its receive time-out.
    QJsonObject hang;
    hang[QStringLiteral("hang")] = true;
    s_server->SetRoutes({ { QStringLiteral("/hang"), hang } });
    m_prefs.GetParam(kRecvTimeout)->SetInt(3);
    SPageCtx ctx;
    ctx.Reset();
    ctx.m_hNotifyWnd = m_window.m_hWnd;
    ResetEvent(m_window.connected);
    m_window.notices.clear();
    {
        CUpdater updater(m_session, &ctx, s_server->Url(QStringLiteral("/hang")), &m_prefs);
        ASSERT_TRUE(updater.Start());
        ASSERT_EQ(taluvo::ui::WaitServingSends(m_window.connected, 10000), WAIT_OBJECT_0);
    }
    EXPECT_EQ(m_window.States().back(), stateFinished);
    EXPECT_EQ(ctx.m_dwErrorCode.load(), 1223u);
    EXPECT_EQ(ctx.m_iStatus, statusError);
}

// The connection states reach the window in their order, all of them: a quick check hands them
// over with its next notice, and a step that takes long (a server that never answers) shows them
// while it still waits.
TEST_F(UpdaterTest, ConnectionStatesReachTheWindowWhileAStepWaits)
{
    QJsonObject hang;
    hang[QStringLiteral("hang")] = true;
    s_server->SetRoutes({ { QStringLiteral("/hang"), hang } });
    std::vector<LPARAM> whileWaiting;
    const Outcome cancelled = Check(s_server->Url(QStringLiteral("/hang")), kNoChecksum, kNoTime, [&](SPageCtx& ctx) {
        ASSERT_EQ(taluvo::ui::WaitServingSends(m_window.connected, 10000), WAIT_OBJECT_0);
        whileWaiting = m_window.notices;
        ASSERT_TRUE(ctx.m_pUpdater->AskCancel());
        SetEvent(ctx.m_hSignalEvent);
    });
    const std::vector<LPARAM> connection { StateNotice(stateResolvingName), StateNotice(stateNameResolved),
        StateNotice(stateConnecting), StateNotice(stateConnected) };
    EXPECT_EQ(whileWaiting, connection);
    std::vector<LPARAM> all = connection;
    all.push_back(StateNotice(stateFinished));
    EXPECT_EQ(cancelled.notices, all);
    EXPECT_EQ(cancelled.error, 1223u);
}

// The proxy's login goes to the proxy, never to the site, and only while the user asks for it: a
// name and password kept with the box unticked are sent to no proxy, and the proxy's refusal is
// then the check's error.
// Time-outs stored too large for milliseconds in 32 bits (4,294,968 s is 704 ms past the wrap)
// wait at least as long as any shorter one: a server that answers after a second and sends its
// body a second later is read.
TEST_F(UpdaterTest, TimeoutsStoredLargeDoNotWrapRound)
{
    m_prefs.GetParam(kSendTimeout)->SetInt(4294968);
    m_prefs.GetParam(kRecvTimeout)->SetInt(4294968);
    QJsonObject late { { QStringLiteral("delay"), 1.0 }, { QStringLiteral("drip"), 1.0 },
        { QStringLiteral("drip_bytes"), 1 } };
    s_server->SetRoutes({ { QStringLiteral("/late"), late } });
    const Outcome outcome = Check(s_server->Url(QStringLiteral("/late")));
    EXPECT_EQ(outcome.error, 0u);
    EXPECT_EQ(outcome.status, statusOrdinary);
    EXPECT_EQ(outcome.html, QStringLiteral("x"));
}

} // namespace
