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
    const bool othersWait = !m_checks.m_resultsWaiting.empty();
    // Only the outcome and the address wait: the check goes now, with its context, its events and
    // (once its thread has ended) its worker.
    m_checks.KeepResult(ctx);
    if (!othersWait)
        StoreKeptResults(kResultStoreWaitMs);
}

void CMainFrame::StoreResultsLeftByStart(bool othersWaited)
{
    if (!othersWaited && !m_checks.m_resultsWaiting.empty())
        StoreKeptResults(kResultStoreWaitMs);
}

int CMainFrame::CheckPendingList()
{
    const bool othersWait = !m_checks.m_resultsWaiting.empty();
    const int started = m_checks.CheckPendingList({ m_hWnd, g_hInternet.Get(), &g_prefs });
    StoreResultsLeftByStart(othersWait);
    return started;
}

bool CMainFrame::StoreKeptResults(int waitMs)
{
    m_resultsThread.Check();
    const auto sliceEnd = std::chrono::steady_clock::now() + kStoreSlice;
    bool storedOne = false;
    CWaitingResults& waiting = m_checks.m_resultsWaiting;
    while (!waiting.empty()) {
        if (storedOne && std::chrono::steady_clock::now() >= sliceEnd) {
            // The rest at the loop's next turn, after whatever waits for the window.
            m_iResultRetryTimer = SetTimer(g_iResultRetryTimerId, kNextSliceMs);
            return false;
        }
        if (!StoreKeptResult(waiting.front(), waitMs)) {
            m_iResultRetryTimer = SetTimer(g_iResultRetryTimerId, kResultRetryMs);
            return false;
        }
        waiting.pop_front();
        storedOne = true;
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

bool CMainFrame::StoreKeptResult(const SCheckResult& kept, int waitMs)
{
    m_resultsThread.Check();
    SCheckResult result = kept; // its status as stored
    try {
        const HTREEITEM hItem = FindPage(result.nGroupId, result.nPageId);
        FAIL_CHECK(hItem, QStringLiteral("Unable to find page in tree."));
        QString urlBrowser;
        QString descr;
        {
            const CThreadBusyLimit limit(m_db, waitMs);
            if (!StoreFinishedCheck(result, hItem, urlBrowser, descr)) {
                if (!m_bResultsKeptTraced) {
                    m_bResultsKeptTraced = true;
                    TRACE0(u"CMainFrame::OnUpdaterNotify. The database is locked by another program; check results "
                           u"are kept until it can be written.\r\n");
                }
                return false;
            }
        }
        if (m_bResultsKeptTraced) {
            m_bResultsKeptTraced = false;
            TRACE0(u"CMainFrame::OnUpdaterNotify. The database can be written again; the kept results are stored.\r\n");
        }
        if (result.iStatus == statusNew)
            RaiseUpdateAlerts(result, urlBrowser, descr);
        else if (result.iStatus == statusError && g_prefs.GetParam(kErrorSoundEnable)->GetBool())
            PlayErrorSound();
    } catch (CCmnException& e) {
        TRACE0(u"CMainFrame::OnUpdaterNotify. Exception: %s\r\n", e.GetMessage());
    }
    return true;
}

void CMainFrame::StoreKeptResultsAtExit(DWORD waitMs)
{
    m_resultsThread.Check();
    StopResultRetryTimer();
    CWaitingResults& waiting = m_checks.m_resultsWaiting;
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
        if (!StoreKeptResult(waiting.front(), static_cast<int>(left.count())))
            continue; // locked: tried again while time is left
        waiting.pop_front();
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
