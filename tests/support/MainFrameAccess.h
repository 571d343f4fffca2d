// The tests' one way into the main window. The program reaches the window's parts only through its
// messages and timers; a test also reads them between two messages, and drives one step of a
// handler alone (one batch of the results' store, the tree's re-sort of a group) where a message
// would run several. The window names this type its friend; program code never includes it.
//
//     Inside(m_frame).m_checks.Running()     a part, by the window's own name for it
//     Inside(m_frame).FindPage(1, 2)         a step, with the window's own arguments
//     Inside(m_frame).m_dwExitBudgetMs = 0   the exit's time, made short or long
#pragma once

#include "frame/mainfrm.h"

#include <chrono>
#include <utility>

struct CMainFrameTestAccess {
    explicit CMainFrameTestAccess(CMainFrame& window)
        : frame(window)
    {
    }

    CMainFrame& frame;

    // The parts.
    CCheckLists& m_checks = frame.m_checks;
    CTreeViewCtrl& m_mainTree = frame.m_mainTree;
    CPageItemIndex& m_pageItems = frame.m_pageItems;
    CCheckablePages& m_checkable = frame.m_checkable;
    CLogFile& m_logFile = frame.m_logFile;
    CMailAlertSender& m_mailAlerts = frame.m_mailAlerts;
    HWND& m_hWndToolBarCtrl = frame.m_hWndToolBarCtrl;
    CTrayIcon& m_trayIcon = frame.m_trayIcon;
    CTrayIconPosition& m_trayIconPos = frame.m_trayIconPos;
    CHtmlToolTip& m_trayToolTip = frame.m_trayToolTip;
    CHtmlToolTip& m_treeToolTip = frame.m_treeToolTip;
    BOOL& m_bTrayShownForPopup = frame.m_bTrayShownForPopup;
    QString& m_strPopupHeader = frame.m_strPopupHeader;
    QString& m_strPopupLines = frame.m_strPopupLines;
    QString& m_strGroupToolTip = frame.m_strGroupToolTip;
    UINT_PTR& m_iIntervalTimer = frame.m_iIntervalTimer;
    std::chrono::steady_clock::time_point& m_nextTickAt = frame.m_nextTickAt;
    UINT_PTR& m_iCheckOnlineTimer = frame.m_iCheckOnlineTimer;
    UINT_PTR& m_iPopupTimer = frame.m_iPopupTimer;
    UINT_PTR& m_iResultRetryTimer = frame.m_iResultRetryTimer;
    UINT_PTR& m_iDueSliceTimer = frame.m_iDueSliceTimer;
    bool& m_bStoreResultsPosted = frame.m_bStoreResultsPosted;
    // The clock of the properties command's due time.
    std::function<int64_t()>& m_clock = frame.m_clock;
    // The exit's time in all, counted from the shutdown's start.
    DWORD& m_dwExitBudgetMs = frame.m_dwExitBudgetMs;

    // The steps.
    HTREEITEM FindGroup(WORD nGroupId) { return frame.FindGroup(nGroupId); }
    HTREEITEM FindPage(WORD nGroupId, WORD nPageId) { return frame.FindPage(nGroupId, nPageId); }
    QString ItemLabel(HTREEITEM hItem) const { return frame.ItemLabel(hItem); }
    void LoadContent() { frame.LoadContent(); }
    BOOL ResortGroup(CSqlQuery& queryGroup, HTREEITEM groupItem) { return frame.ResortGroup(queryGroup, groupItem); }
    BOOL UpdateGroupPagesOrder(HTREEITEM groupItem) { return frame.UpdateGroupPagesOrder(groupItem); }
    void ClearTreeSelection() { frame.ClearTreeSelection(); }
    bool SavePrefs() { return frame.SavePrefs(); }
    void SetStatusText(const QString& text) { frame.SetStatusText(text); }
    void ShowUpdatePopup(WORD nGroupId, WORD nPageId, const QString& url, const QString& urlBrowser)
    {
        frame.ShowUpdatePopup(nGroupId, nPageId, url, urlBrowser);
    }
    void KeepResult(SPageCtx* ctx) { frame.KeepResult(ctx); }
    bool StoreKeptResults(int waitMs) { return frame.StoreKeptResults(waitMs); }
    bool StoreResultBatch(int waitMs, std::chrono::steady_clock::time_point sliceEnd)
    {
        return frame.StoreResultBatch(waitMs, sliceEnd);
    }
    void StoreKeptResultsAtExit(DWORD waitMs) { frame.StoreKeptResultsAtExit(waitMs); }
    template <typename Body> void CommandFrame(const char16_t* handler, Body&& body)
    {
        frame.CommandFrame(handler, std::forward<Body>(body));
    }
    template <typename Body> static auto SqlGuard(Body&& body) -> decltype(body())
    {
        return CMainFrame::SqlGuard(std::forward<Body>(body));
    }

    // The handlers a test calls with a message of its own making.
    LRESULT OnUpdaterNotify(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        return frame.OnUpdaterNotify(message, wParam, lParam, bHandled);
    }
    LRESULT OnStoreResults(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        return frame.OnStoreResults(message, wParam, lParam, bHandled);
    }
    LRESULT OnToolTipNotify(int id, LPNMHDR header, BOOL& bHandled)
    {
        return frame.OnToolTipNotify(id, header, bHandled);
    }
    LRESULT OnFileWorkOffline(WORD code, WORD id, HWND control, BOOL& bHandled)
    {
        return frame.OnFileWorkOffline(code, id, control, bHandled);
    }
    LRESULT OnViewToolBar(WORD code, WORD id, HWND control, BOOL& bHandled)
    {
        return frame.OnViewToolBar(code, id, control, bHandled);
    }
};

// The way in to one window, for one expression.
inline CMainFrameTestAccess Inside(CMainFrame& frame)
{
    return CMainFrameTestAccess(frame);
}
