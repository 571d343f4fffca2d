// The check results as the main window receives them: each step of a check shown beside its page,
// and at its end the result stored, the page's item refreshed, the alerts raised and the next
// queued check started.
#include "frame/mainfrm.h"

#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "core/db/Database.h"
#include "core/prefs/Preferences.h"
#include "engine/Alerts.h"
#include "engine/CheckResultStore.h"
#include "engine/CheckState.h"
#include "engine/PageRows.h"
#include "platform/base/Format.h"
#include "platform/base/OneLine.h"
#include "platform/shell/CommandLine.h"
#include "platform/shell/Launch.h"
#include "platform/shell/Sound.h"
#include "platform/ui/UserApi.h"

#include <algorithm>
#include <optional>
#include <vector>

TRACE_MODULE("CMainFrame");

namespace {

constexpr DWORD kSoundFlags = SND_ASYNC | SND_NOWAIT | SND_PURGE;
// After the update popup has been composed, how long the rows of further alerts gather before it is
// composed again: short enough that a user sees a burst's rows come as they come, long enough that
// composing (tens of ms, more on a loaded machine) leaves the window to the results most of the time.
constexpr UINT kPopupHoldMs = 400;

QString ProgressText(const QString& descr, const SCheckNotice& notice)
{
    switch (notice.state) {
    case stateResolvingName:
        return descr + QStringLiteral(" [Resolving name...]");
    case stateNameResolved:
        return descr + QStringLiteral(" [Name resolved]");
    case stateConnecting:
        return descr + QStringLiteral(" [Connecting...]");
    case stateConnected:
        return descr + QStringLiteral(" [Connected]");
    case stateReadingData:
        if (notice.percent)
            return descr + taluvo::Format(u" [Reading data - %d %%]", notice.amount);
        return descr + taluvo::Format(u" [Reading data - %d KBytes]", notice.amount);
    default:
        return QString();
    }
}

// The update sound or the error sound: the program's own, or the user's file.
void PlayAlertSound(const char* defaultParam, const char* fileParam, WORD resourceId)
{
    if (g_prefs.GetParam(defaultParam)->GetBool())
        PlaySound(QString::number(resourceId), nullptr, SND_RESOURCE | kSoundFlags);
    else
        PlaySound(g_prefs.GetParam(fileParam)->GetString(), nullptr, SND_FILENAME | kSoundFlags);
}

// Where the popup goes when the tray icon's place is unknown (no tray, or a tray that does not
// say): the bottom right corner of the work area, where trays usually sit.
POINT FallbackPopupPoint()
{
    RECT area {};
    if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0))
        return POINT { 0, 0 };
    return POINT { area.right - 1, area.bottom - 1 };
}

} // namespace

QString CMainFrame::ItemLabel(HTREEITEM hItem) const
{
    // The tree's own text getter stops at 259 characters; labels may be longer.
    for (size_t size = 512;; size *= 4) {
        std::vector<char16_t> buffer(size, u'\0');
        TVITEM item;
        item.hItem = hItem;
        item.mask = TVIF_TEXT;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(size);
        if (!m_mainTree.GetItem(&item))
            return QString();
        QString text = QString::fromUtf16(buffer.data());
        if (static_cast<size_t>(text.size()) < size - 1)
            return text;
    }
}

LRESULT CMainFrame::OnUpdaterNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    m_resultsThread.Check();
    auto* ctx = reinterpret_cast<SPageCtx*>(wParam);
    const SCheckNotice notice = ReadNotice(lParam);
    const WORD state = notice.state;
    // The shutdown's cancel frees its contexts itself; a notice from one of them changes nothing.
    if (ctx && m_checks.IsBeingCancelled(ctx))
        return 0;

    HTREEITEM hItem = nullptr;
    try {
        FAIL_CHECK(ctx, QStringLiteral("Page context is NULL."));
        FAIL_CHECK(m_checks.FindRunning(ctx), QStringLiteral("Unable to find page in m_runCtxs."));
        hItem = FindPage(ctx->m_nGroupId, ctx->m_nPageId);
        FAIL_CHECK(hItem, QStringLiteral("Unable to find page in tree."));
    } catch (CCmnException& e) {
        TRACE0(u"CMainFrame::OnUpdaterNotify. Exception: %s\r\n", e.GetMessage());
        // A finished check that cannot be shown still ends: its context and its worker are freed
        // rather than left behind, and the queue goes on.
        if (ctx && state == stateFinished) {
            m_checks.Release(ctx);
            CheckPendingList();
        }
        return 0;
    }

    if (state != stateFinished) {
        const QString text = ProgressText(ctx->m_strDescr, notice);
        if (!text.isEmpty())
            m_mainTree.SetItemText(hItem, text);
        return 0;
    }

    m_mainTree.SetItemText(hItem, ctx->m_strDescr);
    // The fetch kept the page's former Last-Modified for a part it could not find, so the next
    // check gets the page whole and sees whether the text came back.
    TakeMissingTextAsError(*ctx);
    KeepResult(ctx);
    CheckPendingList();
    return 0;
}

void CMainFrame::PlayErrorSound()
{
    PlayAlertSound(kErrorSoundDefault, kErrorSoundFilePath, IDR_WAVE_ERROR);
}

void CMainFrame::ShowStoredResult(const SCheckResult& result, int waitMs)
{
    const HTREEITEM hItem = FindPage(result.nGroupId, result.nPageId);
    FAIL_CHECK(hItem, QStringLiteral("Unable to find page in tree."));
    HTREEITEM hGroup = m_mainTree.GetParentItem(hItem);
    FAIL_CHECK(hGroup, QStringLiteral("Parent of item is NULL."));

    AUTO_DB_LOCKER();
    try {
        const CThreadBusyLimit limit(m_db, waitMs);
        const DWORD_PTR groupData = m_mainTree.GetItemData(hGroup);
        const bool byStatus = TREE_GET_SORT_TYPE(groupData) == sortStatus;
        // In a group sorted by status: the last item of each status before this result. Each item's
        // data holds its page's status as its row was last read, so no row is read again here; the
        // group's items and their data come in one read, not a message each (2,000 of them held
        // the window for every result).
        HTREEITEM lastOfStatus[statusUnknown + 1] = {};
        if (byStatus) {
            std::vector<TVCHILD> pages;
            m_mainTree.GetChildren(hGroup, pages);
            for (const TVCHILD& page : pages) {
                const int status = TREE_GET_STATUS(static_cast<DWORD_PTR>(page.lParam));
                if (status >= statusNew && status <= statusUnknown)
                    lastOfStatus[status] = page.hItem;
            }
        }
        CSqlQuery row = ReadPageRow(m_db, result.nGroupId, result.nPageId);
        AddPageItem(row, hItem, hGroup);

        const int status = result.iStatus;
        if (!byStatus || status < statusNew || status > statusUnknown)
            return;
        // The place after which an item of each status goes: after the last of its own status, or
        // else where the status before it ends; status New goes first when there is none.
        HTREEITEM place = TVI_FIRST;
        for (int s = statusNew; s <= status; ++s)
            if (lastOfStatus[s])
                place = lastOfStatus[s];

        // The item itself moves (nothing when it stands there already): its handle, label, overlay and
        // selection stay with it.
        m_mainTree.MoveItem(hItem, place);
    } catch (const CSqlException& e) {
        // The result is stored; only its item shows the row as it was until the row is read again.
        throw CCmnException(::SqlErrorText(e));
    }
}

bool CMainFrame::StoreResultBatch(int waitMs, std::chrono::steady_clock::time_point sliceEnd)
{
    m_resultsThread.Check();
    const auto began = std::chrono::steady_clock::now();
    CWaitingResults& waiting = m_checks.ResultsWaiting();
    // For each result taken, in order: what its alerts need once it is stored; empty for a result
    // dropped (its page is gone, or its row could not take it).
    std::vector<std::optional<SBatchedPage>> pages;
    // A result whose error ended the transaction (a full disk, a failed write) took the results
    // before it along: they are stored again in a batch that ends before it, and it is dropped as
    // the first of a batch. A commit that failed so is tried again with its first result alone.
    // The writes alone stop at the slice's end; the items and alerts after the commit are
    // reckoned at what each result of the last batch cost.
    size_t most = waiting.size();
    if (m_resultCost.count() > 0 && sliceEnd > began)
        most = std::max<size_t>(1, std::min<size_t>(most, (sliceEnd - began) / m_resultCost));
    SResultBatchEnd end;
    for (;;) {
        end = TryResultBatch(waitMs, sliceEnd, most, pages);
        if (end.kind != SResultBatchEnd::EndedAt)
            break;
        if (end.taken == 0) {
            // The first result met it: dropped, as a result the database refused always was.
            pages.assign(1, std::nullopt);
            end = { SResultBatchEnd::Committed, 1 };
            break;
        }
        most = end.taken;
    }
    if (end.kind == SResultBatchEnd::Locked) {
        if (!m_bResultsKeptTraced) {
            m_bResultsKeptTraced = true;
            TRACE0(u"CMainFrame::OnUpdaterNotify. The database is locked by another program; check results "
                   u"are kept until it can be written.\r\n");
        }
        return false;
    }
    if (m_bResultsKeptTraced) {
        m_bResultsKeptTraced = false;
        TRACE0(u"CMainFrame::OnUpdaterNotify. The database can be written again; the kept results are stored.\r\n");
    }
    // Done with, whatever comes of their items and alerts: their pages are no longer being checked.
    std::vector<SCheckResult> done;
    done.reserve(end.taken);
    for (size_t i = 0; i < end.taken; ++i) {
        done.push_back(waiting.front());
        waiting.pop_front();
    }
    // Only now that every row of the batch is lasting: items shown and alerts raised, in the
    // order the checks ended.
    for (size_t i = 0; i < done.size(); ++i) {
        if (!pages[i])
            continue;
        SCheckResult& result = done[i];
        result.iStatus = pages[i]->iStatus;
        try {
            ShowStoredResult(result, waitMs);
        } catch (CCmnException& e) {
            TRACE0(u"CMainFrame::OnUpdaterNotify. Exception: %s\r\n", e.GetMessage());
        }
        if (result.iStatus == statusNew)
            RaiseUpdateAlerts(result, pages[i]->strUrlBrowser, pages[i]->strDescr);
        else if (result.iStatus == statusError && g_prefs.GetParam(kErrorSoundEnable)->GetBool())
            PlayErrorSound();
    }
    if (!done.empty())
        m_resultCost = (std::chrono::steady_clock::now() - began) / done.size();
    return true;
}

CMainFrame::SResultBatchEnd CMainFrame::TryResultBatch(int waitMs, std::chrono::steady_clock::time_point sliceEnd,
    size_t most, std::vector<std::optional<SBatchedPage>>& pages)
{
    pages.clear();
    const CWaitingResults& waiting = m_checks.ResultsWaiting();
    AUTO_DB_LOCKER();
    const CThreadBusyLimit limit(m_db, waitMs);
    try {
        CResultBatch batch(m_db);
        for (auto it = waiting.begin(); it != waiting.end() && pages.size() < most; ++it) {
            if (!pages.empty() && std::chrono::steady_clock::now() >= sliceEnd)
                break;
            const SCheckResult& result = *it;
            pages.emplace_back();
            try {
                FAIL_CHECK(FindPage(result.nGroupId, result.nPageId), QStringLiteral("Unable to find page in tree."));
                pages.back() = batch.Store(result);
            } catch (const CSqlException& e) {
                if (e.lockedByAnother())
                    throw;
                // The row stays as it was: the user learns of it once, not only the trace.
                NoteResultStore(&e);
                TRACE0(u"CMainFrame::OnUpdaterNotify. Exception: %s\r\n", ::SqlErrorText(e));
                if (!batch.Open())
                    return { SResultBatchEnd::EndedAt, pages.size() - 1 };
            } catch (CCmnException& e) {
                TRACE0(u"CMainFrame::OnUpdaterNotify. Exception: %s\r\n", e.GetMessage());
            }
        }
        try {
            batch.Commit();
        } catch (const CSqlException& e) {
            if (e.lockedByAnother())
                throw;
            NoteResultStore(&e);
            TRACE0(u"CMainFrame::OnUpdaterNotify. Exception: %s\r\n", ::SqlErrorText(e));
            return { SResultBatchEnd::EndedAt, pages.size() > 1 ? size_t { 1 } : size_t { 0 } };
        }
    } catch (const CSqlException& e) {
        if (e.lockedByAnother())
            return { SResultBatchEnd::Locked, 0 };
        // The batch could not begin (or end) at all: its first result is dropped, as a result whose
        // own write the database refused.
        NoteResultStore(&e);
        TRACE0(u"CMainFrame::OnUpdaterNotify. Exception: %s\r\n", ::SqlErrorText(e));
        return { SResultBatchEnd::EndedAt, 0 };
    }
    if (std::any_of(pages.begin(), pages.end(), [](const auto& page) { return page.has_value(); }))
        NoteResultStore(nullptr);
    return { SResultBatchEnd::Committed, pages.size() };
}

void CMainFrame::RaiseUpdateAlerts(const SCheckResult& result, const QString& urlBrowser, const QString& descr)
{
    const QString& url = result.url;
    // A description or address holding line breaks (a title a page planted) writes one line each,
    // so no page can forge entries or fields of the log.
    if (g_prefs.GetParam(kLogEnable)->GetBool()) {
        const int written
            = m_logFile.Log(u"Description : %s\nAddress     : %s\nDate & Time : %s\n"
                            u"-----------------------------------------------------------------------------",
                taluvo::OneLine(descr), taluvo::OneLine(url), FormatTime(result.tLastChecked));
        NoteUpdateLog(written == 1);
    }
    if (g_prefs.GetParam(kPopupAlertEnable)->GetBool())
        ShowUpdatePopup(result.nGroupId, result.nPageId, url, urlBrowser);
    if (g_prefs.GetParam(kAlertSoundEnable)->GetBool())
        PlayAlertSound(kAlertSoundDefault, kAlertSoundFilePath, IDR_WAVE_UPDATE);
    if (g_prefs.GetParam(kRunCmdEnable)->GetBool()) {
        const QString command = g_prefs.GetParam(kRunCmdText)->GetString();
        bool placed = false;
        const QStringList argv
            = taluvo::shell::SplitCommandLine(command, urlBrowser, taluvo::shell::Placeholders::Percent1, &placed);
        // As with the browser: an address the command would read as an option of its own is refused.
        if (placed && !taluvo::shell::IsSafeAddressArgument(urlBrowser)) {
            TRACE1(u"CMainFrame::OnUpdaterNotify. Run cmd: \"%s\" - refused the address \"%s\".\n", command,
                taluvo::OneLine(urlBrowser));
        } else if (!argv.isEmpty()) {
            const BOOL started = taluvo::shell::RunProgram(argv);
            TRACE1(u"CMainFrame::OnUpdaterNotify. Run cmd: \"%s\" - %s.\n", command, started ? u"SUCCESS" : u"FAIL");
        }
    }
    // Last of the alerts, and only started here: it is sent on a thread of its own.
    if (g_prefs.GetParam(kUseEMailNotification)->GetBool()) {
        try {
            m_mailAlerts.Post(g_prefs, url);
        } catch (...) {
            TRACE0(u"Exception in email processing block.\r\n");
        }
    }
}

void CMainFrame::ShowUpdatePopup(WORD nGroupId, WORD nPageId, const QString& url, const QString& urlBrowser)
{
    if (!m_trayIcon.IsVisible()) {
        m_bTrayShownForPopup = TRUE;
        m_trayIcon.ShowIcon();
    }
    // A showing on its way counts as a visible popup: the rows of a burst gather for it rather than
    // each alert starting the rows again.
    const bool visible = m_bPopupShowPending || m_trayToolTip.IsWindowVisible() != FALSE;
    const QString row = BuildPopupRow(nGroupId, nPageId, urlBrowser, url);
    // The page is listed already: the popup and its timer stay as they are.
    if (!AddPopupRow(m_strPopupLines, row, visible, g_prefs.GetParam(kPopupAlertItems)->GetInt()))
        return;
    // Composing the popup (its place found, every row laid out, its backdrop, shadow and blend) costs
    // far more than a result. The first alert's popup comes at the loop's next turn; after each
    // showing the rows of further alerts gather for a moment (kPopupHoldMs) and are shown together
    // when it ends, the newest of them, however many results came meanwhile.
    if (m_bPopupShowPending)
        return;
    m_bPopupShowPending = true;
    if (m_iPopupHoldTimer)
        return;
    if (!PostMessage(WM_SHOW_UPDATE_POPUP)) {
        BOOL handled = TRUE;
        OnShowUpdatePopup(WM_SHOW_UPDATE_POPUP, 0, 0, handled);
    }
}

void CMainFrame::OnPopupHoldTimer()
{
    if (m_iPopupHoldTimer)
        KillTimer(g_iPopupHoldTimerId);
    m_iPopupHoldTimer = 0;
    if (m_bPopupShowPending) {
        BOOL handled = TRUE;
        OnShowUpdatePopup(WM_SHOW_UPDATE_POPUP, 0, 0, handled);
    }
}

LRESULT CMainFrame::OnShowUpdatePopup(UINT, WPARAM, LPARAM, BOOL&)
{
    // Posted before a hold began (the hold's end shows those rows), or with nothing left to show.
    if (!m_bPopupShowPending || m_iPopupHoldTimer)
        return 0;
    m_bPopupShowPending = false;
    if (m_strPopupLines.isEmpty())
        return 0;
    // A tray may take the icon in only now, at one end of its area, and move it to its place
    // afterwards: each time it has placed the icon anew, a popup still shown goes where the icon
    // is.
    m_trayIcon.SetPlacedHandler([this] {
        POINT now {};
        if (!m_trayToolTip.IsWindowVisible() || m_trayIconPos.LocateIcon(now, 2) != 1)
            return;
        if (now.x == m_trayToolTip.m_ptLastShown.x && now.y == m_trayToolTip.m_ptLastShown.y)
            return;
        const QString shown = m_trayToolTip.m_strLastShownText;
        m_trayToolTip.Pop();
        m_trayToolTip.ShowTooltipAt(now, shown);
    });
    POINT point {};
    m_trayIconPos.TrackIcon(m_hWnd, IDR_TRAY_POPUP);
    const int located = m_trayIconPos.LocateIcon(point, 0);
    m_trayIconPos.RestoreIconImage(m_trayIcon.GetIcon());
    if (located <= 0) {
        TRACE1(u"CMainFrame::OnUpdaterNotify. Tray icon position was not found.\n");
        point = FallbackPopupPoint();
    }
    if (m_iPopupTimer) {
        KillTimer(g_iPopupTimerId);
        m_iPopupTimer = 0;
    }
    if (m_trayToolTip.IsWindowVisible())
        m_trayToolTip.HideTooltip();
    // The rows keep the whole addresses (a row's key holds its link's text); only what is shown of
    // an address too long for the screen is shortened.
    m_trayToolTip.ShowTooltipAt(
        point, m_trayToolTip.FitLinksToScreen(m_strPopupHeader + m_strPopupLines + m_strPopupFooter));
    m_iPopupTimer = SetTimer(g_iPopupTimerId, PopupTimeoutMs(g_prefs.GetParam(kPopupAlertTimeout)->GetInt()));
    m_iPopupHoldTimer = SetTimer(g_iPopupHoldTimerId, kPopupHoldMs);
    return 0;
}
