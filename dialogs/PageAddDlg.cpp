/*
 * Runs the page address dialog. OnInitDialog sets the title and prompt from the mode passed as the
 * creation parameter, may fill the box from the clipboard, and stores this window in the caller's
 * page context as its notify window. OnOk normalises the typed address and refuses one that is
 * empty, too long or already in the group. It then either closes at once or starts a test download
 * through a CPageCheck on that context. The check's notices reach OnUpdaterNotify, which shows
 * progress and passes on a pending cancel; on the finished notice, OnTestFinished either reports
 * what failed or closes with the page title as the description. m_bTested and m_strCheckedUrl
 * together let a second OK on an unchanged, already tested address close without downloading
 * again.
 */
#include "dialogs/PageAddDlg.h"

#include "core/Conversion.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/Globals.h"
#include "core/InternetHandle.h"
#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"
#include "dialogs/AddressLimit.h"
#include "dialogs/PageAddress.h"
#include "dialogs/ProgressText.h"
#include "engine/HttpTexts.h"
#include "engine/Updater.h"
#include "platform/shell/PathIsUrl.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Controls.h"
#include "res/resource.h"

TRACE_MODULE("CPageAdd");

namespace {

const QString kFramesetWarning = QStringLiteral(
    "The web page you have specified contains a \"Frameset\" HTML tag, which implies that the page is only used "
    "todescribe the layout of the page, rather than having any content.\n\nIf you want to monitor the contents of "
    "a frame, right-click the frame in your browser, select \"Properties\" or \"View frame info\" (etc) and copy "
    "its address.");

const QString kAddressInGroup = QStringLiteral("Page with this url already exists in group.");

bool IsAcceptedHttpStatus(DWORD code)
{
    // Only 100 and 200 through 203 count as a good answer. For example, 204 or 301 makes
    // OnTestFinished show the status text and keep the dialog open.
    return code == 100 || (code >= 200 && code <= 203);
}

} // namespace

LRESULT CPageAddDlg::OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    TRACE_SCOPE(u"CPageAddDlg::OnInitDialog");
    if (HICON icon = ::LoadIcon(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME)))
        SetIcon(icon, TRUE);
    CenterWindow(GetParent());

    // The creation parameter picks the mode. A value outside the three leaves the title and prompt
    // as the resource has them, but m_nMode still keeps that value.
    m_nMode = static_cast<int>(lParam);
    const QString watchPrompt = QStringLiteral("Enter the address of the web page to monitor for updates:");
    switch (m_nMode) {
    case modeAddPage:
        SetWindowText(QStringLiteral("Add web page"));
        SetDlgItemText(IDC_PAGE_ADD_PROMPT, watchPrompt);
        break;
    case modeModifyUrl:
        SetWindowText(QStringLiteral("Modify address"));
        SetDlgItemText(IDC_PAGE_ADD_PROMPT, watchPrompt);
        break;
    case modeModifyBrowserUrl:
        SetWindowText(QStringLiteral("Modify web browser address"));
        SetDlgItemText(
            IDC_PAGE_ADD_PROMPT, QStringLiteral("Enter the address of the web page to open in your web browser:"));
        break;
    default:
        break;
    }
    // Only a new page takes a clipboard address, and TakeClipboardAddress gives up when the caller
    // has already filled m_strUrl.
    if (m_nMode == modeAddPage)
        TakeClipboardAddress();
    m_strUrl = LowerSchemeAndHost(m_strUrl);
    // The checked address starts as the initial one, but with m_bTested cleared the first OK still
    // tests it.
    m_strCheckedUrl = m_strUrl;
    m_strDescr.clear();
    m_bTested = FALSE;
    SetProgress(QString());
    // The caller's context gets this window as its notify window before any test download can
    // start.
    if (m_pPageCtx)
        m_pPageCtx->m_hNotifyWnd = m_hWnd;

    CEdit edit(GetDlgItem(IDC_PAGE_URL));
    edit.SetWindowText(m_strUrl);
    edit.SetFocus();
    edit.SetSelAll();
    // Returns FALSE because focus was set by hand above; returning TRUE would let Windows move it
    // to the first control.
    return FALSE;
}

void CPageAddDlg::TakeClipboardAddress()
{
    // Each refusal is silent: the box simply starts empty.
    try {
        // These three checks fail before the clipboard is open or when opening it fails, so none
        // of them leaves it open.
        FAIL_CHECK(m_strUrl.isEmpty(), QStringLiteral("Url is not empty."));
        FAIL_CHECK(IsClipboardFormatAvailable(CF_TEXT), QStringLiteral("No text format data in clipboard."));
        FAIL_CHECK(OpenClipboard(m_hWnd), QStringLiteral("Unable to open clipboard."));
        QByteArray bytes;
        if (HANDLE block = GetClipboardData(CF_TEXT)) {
            if (const char* text = static_cast<const char*>(GlobalLock(block))) {
                // qstrnlen bounds the copy by the block's size, so text with no terminating zero
                // inside the block is cut at the block's end.
                bytes = QByteArray(text, static_cast<qsizetype>(qstrnlen(text, GlobalSize(block))));
                GlobalUnlock(block);
            }
        }
        CloseClipboard();
        QString text = CAnsiToWide(bytes).Get();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i).isSpace()) {
                text.truncate(i);
                break;
            }
        }
        // Text that PathIsURL rejects is dropped, leaving the box empty.
        if (PathIsURL(text))
            m_strUrl = text;
    } catch (CCmnException&) {
    }
}

bool CPageAddDlg::IsAddressInGroup() const
{
    int group = m_nGroupId;
    int ownPage = -1;
    // A changed address of a page whose group is not 0xFFFF is searched in the page's own group,
    // and the page's own row is left out of the search.
    if (m_nMode == modeModifyUrl && m_pPageCtx && m_pPageCtx->m_nGroupId != 0xFFFF) {
        group = m_pPageCtx->m_nGroupId;
        ownPage = m_pPageCtx->m_nPageId;
    }
    // The browser mode, a negative group or a closed database all mean there is no repeat.
    if (m_nMode == modeModifyBrowserUrl || group < 0 || !m_db.opened())
        return false;
    try {
        AUTO_DB_LOCKER();
        CSqlBuffer sql;
        // Any row with the same ANSI address in the group is a repeat.
        CSqlQuery rows = m_db.runQuery(sql.format("SELECT id FROM PAGES WHERE url = %Q AND groupId = %d AND id != %d;",
            CWideToAnsi(m_strUrl).Get().constData(), group, ownPage));
        return !rows.eof();
    } catch (const CSqlException& e) {
        // The command checks again when it stores the page.
        TRACE0(u"CPageAddDlg::OnOk - SQL Error: %hs\n", e.errorMessage());
    } catch (CCmnException& e) {
        TRACE0(u"CPageAddDlg::OnOk - %s\n", e.GetMessage());
    }
    // A failed query answers "no repeat", so a database error never holds up the dialog.
    return false;
}

void CPageAddDlg::SetProgress(const QString& text)
{
    SetDlgItemText(IDC_PAGE_PROGRESS, text);
}

LRESULT CPageAddDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    TRACE_SCOPE(u"CPageAddDlg::OnOk");
    m_strDescr.clear();
    // The box is rewritten with the normalised address, so the user sees what will be stored and
    // what any message below refers to.
    m_strUrl = NormalizePageUrl(GetDlgItemText(IDC_PAGE_URL));
    SetDlgItemText(IDC_PAGE_URL, m_strUrl);
    try {
        // An empty address fails here and ends in the catch below, which re-enables OK and shows
        // the short text.
        FAIL_CHECK((!m_strUrl.isEmpty()), QStringLiteral("Url is empty."));
        if (RefusedAsTooLong())
            return 0;
        if (IsAddressInGroup()) {
            // Said here, before anything else is typed for the page; the address stays to be changed.
            MessageBox(kAddressInGroup, QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
            CEdit edit(GetDlgItem(IDC_PAGE_URL));
            edit.SetFocus();
            edit.SetSelAll();
            return 0;
        }
        // Example: a test download finishes with 404 and its text is shown. A second OK on the
        // same address then closes here and keeps the address without a new download.
        if (m_nMode == modeModifyBrowserUrl || (m_bTested && m_strUrl == m_strCheckedUrl)) {
            CloseWithoutDownload();
            return 0;
        }
        m_bTested = TRUE;
        // A test download runs only when the program is online and the automatic-download
        // preference is on; otherwise the address is accepted untested.
        if (!g_prefs.GetParam(kWorkOffline)->GetBool() && g_prefs.GetParam(kAutoDownloadOnline)->GetBool()) {
            StartTestDownload();
            return 0;
        }
        m_strCheckedUrl = m_strUrl;
        CloseWithoutDownload();
    } catch (CCmnException& e) {
        ::EnableWindow(GetDlgItem(IDOK), TRUE);
        // Where in the source it failed goes to the trace, never to the user's screen.
        TRACE0(u"CPageAddDlg::OnOk - %s\n", e.GetMessage());
        MessageBox(e.GetShortText(), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    }
    return 0;
}

bool CPageAddDlg::RefusedAsTooLong()
{
    // Every use stores the address, downloaded or not, and a check would never send it.
    if (!IsAddressTooLong(m_strUrl))
        return false;
    MessageBox(
        AddressTooLongText(QStringLiteral("This address"), m_strUrl), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    return true;
}

void CPageAddDlg::StartTestDownload()
{
    // Without a context there is nothing to download into, and the failure reaches OnOk's catch.
    FAIL_CHECK(m_pPageCtx, QStringLiteral("Page context is NULL."));
    // The previous check, kept since its finished notice, is destroyed before a new one is made on
    // the same context.
    m_check.reset();
    auto check = std::make_unique<CPageCheck>(*m_pPageCtx);
    check->MakeWorker(g_hInternet.Get(), m_strUrl, &g_prefs);
    FAIL_CHECK(check->Start(), QStringLiteral("Unable to start updater thread."));
    // The check is kept only once Start succeeds; otherwise it is destroyed when the failure
    // leaves this scope.
    m_check = std::move(check);
    // From here until OnTestFinished, Cancel cancels the check instead of closing the dialog. OK
    // is disabled just below, so a second click cannot start another download.
    m_bDownloading = true;
    m_strCheckedUrl = m_strUrl;
    ::EnableWindow(GetDlgItem(IDOK), FALSE);
}

void CPageAddDlg::CloseWithoutDownload()
{
    // OnOk has already refused an empty address, so the fallback always gives a non-empty
    // description.
    if (m_strDescr.isEmpty())
        m_strDescr = m_strUrl;
    EndDialog(IDOK);
}

LRESULT CPageAddDlg::OnUpdaterNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    TRACE_SCOPE(u"CPageAddDlg::OnUpdaterNotify");
    // wParam is only checked for null; the handling below works on m_pPageCtx.
    auto* ctx = reinterpret_cast<SPageCtx*>(wParam);
    if (!ctx) {
        TRACE1(u"CPageAddDlg::OnUpdaterNotify - Page context is NULL.\n");
        return 0;
    }
    // The finished notice is handled first, so a cancelled check also ends through OnTestFinished.
    if (ReadNotice(lParam).state == stateFinished) {
        OnTestFinished();
        return 1;
    }
    // While a cancel is asked for, a progress notice is not shown but is turned into a call to
    // Cancel.
    if (m_check && m_check->CancelRequested()) {
        m_check->Cancel();
        return 1;
    }
    const QString text = UpdaterProgressText(lParam);
    // A null text means the notice has no line of its own, so the last progress line stays.
    if (!text.isNull())
        SetProgress(text);
    return 1;
}

void CPageAddDlg::OnTestFinished()
{
    // Cleared first, so that Cancel from now on simply closes the dialog.
    m_bDownloading = false;
    m_bTested = TRUE;
    // The fetched address is kept for the caller to compare with the address it gets back.
    m_strDownloadedUrl = m_strCheckedUrl;
    ::EnableWindow(GetDlgItem(IDCANCEL), TRUE);
    ::EnableWindow(GetDlgItem(IDOK), TRUE);

    // A failure of the transfer (a cancel too) says what failed; a refusal of the server, which is
    // an error without a code, says what the server answered.
    if (m_pPageCtx->m_dwErrorCode != 0) {
        SetProgress(GetInternetErrorText(m_pPageCtx->m_dwErrorCode));
        return;
    }
    if (!IsAcceptedHttpStatus(m_pPageCtx->m_dwHttpStatusCode)) {
        SetProgress(GetHttpStatusText(m_pPageCtx->m_dwHttpStatusCode));
        return;
    }
    if (m_pPageCtx->m_iStatus == statusError) {
        SetProgress(GetInternetErrorText(m_pPageCtx->m_dwErrorCode));
        return;
    }
    // A failure while reading the title or searching for frames is only traced; the dialog still
    // closes with IDOK.
    try {
        if (g_prefs.GetParam(kAutoSetDescr)->GetBool())
            m_strDescr = m_pPageCtx->GetHtmlTitle();
        // A case-insensitive hit on "<frameset" in the downloaded HTML only warns; the page is
        // still accepted.
        if (g_prefs.GetParam(kAutoCheckFrames)->GetBool()
            && m_pPageCtx->m_strHtml.contains(QLatin1String("<frameset"), Qt::CaseInsensitive))
            MessageBox(kFramesetWarning, QStringLiteral("Warining"), MB_OK | MB_ICONWARNING);
    } catch (CCmnException& e) {
        TRACE0(u"CPageAddDlg::OnUpdaterNotify. Exception: %s\n", e.GetMessage());
    }
    EndDialog(IDOK);
}

LRESULT CPageAddDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    TRACE_SCOPE(u"CPageAddDlg::OnCancel");
    // With no download running, Cancel closes at once.
    if (!m_bDownloading) {
        EndDialog(IDCANCEL);
        return 0;
    }
    // The worker works on the caller's context: the dialog waits for it to end.
    TRACE1(u"CPageAddDlg::OnCancel - Terminating m_pUpdater ...\n");
    SetProgress(QStringLiteral("Terminating ..."));
    ::EnableWindow(GetDlgItem(IDCANCEL), FALSE);
    // The dialog stays open; OnTestFinished re-enables Cancel and OK when the finished notice
    // arrives.
    m_check->Cancel();
    return 0;
}
