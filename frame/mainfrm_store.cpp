// Finished checks whose results wait for the database: while another program holds it locked, the
// window keeps them in the order the checks ended and stores them (then raises their alerts) once
// the lock has gone, instead of sitting out SQLite's busy wait on the user-interface thread.
#include "frame/mainfrm.h"

#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/Globals.h"
#include "core/InternetHandle.h"
#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"

#include <algorithm>
#include <chrono>
#include <deque>

TRACE_MODULE("CMainFrame");

namespace {

// How long storing a result waits for another connection's lock before it is kept for later; a
// retry while results wait waits less, as it comes again.
constexpr int kResultStoreWaitMs = 300;
constexpr int kResultRetryWaitMs = 100;
constexpr UINT kResultRetryMs = 1000;
// Storing the kept results gives the window's loop a turn after this long at most (past one
// result, however long that one took), so a long queue never holds up the window.
constexpr auto kStoreSlice = std::chrono::milliseconds(20);
constexpr UINT kNextSliceMs = 1;

} // namespace

void CMainFrame::KeepResult(SPageCtx* ctx)
{
    m_resultsThread.Check();
    // Behind results that wait already, it waits its turn: their retry timer runs.
    const bool othersWait = !m_checks.ResultsWaiting().empty();
    // Only the outcome and the address wait: the check goes now, with its context, its events and
    // (once its thread has ended) its worker.
    m_checks.KeepResult(ctx);
    if (!othersWait)
        PostStoreResults();
}

void CMainFrame::StoreResultsLeftByStart(bool othersWaited)
{
    if (!othersWaited && !m_checks.ResultsWaiting().empty())
        PostStoreResults();
}

void CMainFrame::PostStoreResults()
{
    // The results that come in this turn of the loop join the ones already waiting; one pass
    // stores them all, after the notices queued with them.
    if (m_bStoreResultsPosted || m_iResultRetryTimer)
        return;
    m_bStoreResultsPosted = PostMessage(WM_STORE_RESULTS) != FALSE;
    if (!m_bStoreResultsPosted)
        StoreKeptResults(kResultStoreWaitMs);
}

LRESULT CMainFrame::OnStoreResults(UINT, WPARAM, LPARAM, BOOL&)
{
    m_resultsThread.Check();
    m_bStoreResultsPosted = false;
    // The retry timer stores them once another program's lock has gone, or the next slice.
    if (!m_iResultRetryTimer)
        StoreKeptResults(kResultStoreWaitMs);
    return 0;
}

int CMainFrame::CheckPendingList()
{
    const bool othersWait = !m_checks.ResultsWaiting().empty();
    const int started = m_checks.CheckPendingList({ m_hWnd, g_hInternet.Get(), &g_prefs });
    StoreResultsLeftByStart(othersWait);
    return started;
}

bool CMainFrame::StoreKeptResults(int waitMs)
{
    m_resultsThread.Check();
    const auto sliceEnd = std::chrono::steady_clock::now() + kStoreSlice;
    CWaitingResults& waiting = m_checks.ResultsWaiting();
    while (!waiting.empty()) {
        if (!StoreResultBatch(waitMs, sliceEnd)) {
            m_iResultRetryTimer = SetTimer(g_iResultRetryTimerId, kResultRetryMs);
            return false;
        }
        if (!waiting.empty() && std::chrono::steady_clock::now() >= sliceEnd) {
            // The rest at the loop's next turn, after whatever waits for the window.
            m_iResultRetryTimer = SetTimer(g_iResultRetryTimerId, kNextSliceMs);
            return false;
        }
    }
    StopResultRetryTimer();
    return true;
}

void CMainFrame::StopResultRetryTimer()
{
    if (m_iResultRetryTimer)
        KillTimer(g_iResultRetryTimerId);
    m_iResultRetryTimer = 0;
}

void CMainFrame::OnResultRetryTimer()
{
    StopResultRetryTimer();
    // The last check that ended keeps its context only until its worker's thread has ended, lock
    // or not.
    m_checks.FreeEnded();
    if (StoreKeptResults(kResultRetryWaitMs))
        CheckPendingList();
}

void CMainFrame::StoreKeptResultsAtExit(DWORD waitMs)
{
    m_resultsThread.Check();
    StopResultRetryTimer();
    CWaitingResults& waiting = m_checks.ResultsWaiting();
    // A damaged file takes nothing more at exit; the pages are due again at the next start.
    if (m_db.damage())
        waiting.clear();
    // The bound holds whatever a store costs: it is looked at before each one, not only after a
    // store the lock refused.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!waiting.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // One batch as long as the time allows; locked: tried again while time is left.
        StoreResultBatch(static_cast<int>(left.count()), end);
    }
    for (const SCheckResult& result : waiting) {
        TRACE0(u"CMainFrame::OnDestroy. The result of the check of page %d of group %d could not be stored: the "
               u"database is locked by another program. The page is checked again at the next start.\r\n",
            int(result.nPageId), int(result.nGroupId));
    }
    if (!waiting.empty()) {
        TRACE0(u"CMainFrame::OnDestroy. %d check results were not stored within the exit's %u ms.\r\n",
            static_cast<int>(waiting.size()), static_cast<unsigned>(waitMs));
    }
    waiting.clear();
}
