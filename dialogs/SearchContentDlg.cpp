/*
 * Shows a page's downloaded text in a rich edit and lets the user pick the watched part by a start
 * text and a stop text, chosen by radio buttons, typed into edits or taken from a selection
 * through the context menu. Each change reads the texts, runs MarkContent on the control's text
 * and colours the ranges it returns. A download runs as a CPageCheck on the shared page context,
 * and its notices arrive in OnUpdaterNotify. OK or Cancel pressed during a download only records
 * m_nCloseCode and m_bClosePending; the finished notice then closes the dialog through CloseWith,
 * which for OK stores the texts and applies the chosen part.
 */
#include "dialogs/SearchContentDlg.h"

#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/Globals.h"
#include "core/InternetHandle.h"
#include "core/prefs/Preferences.h"
#include "dialogs/PageModifyDlg.h"
#include "dialogs/ProgressText.h"
#include "engine/CheckState.h"
#include "engine/HttpTexts.h"
#include "engine/PageCharset.h"
#include "engine/Updater.h"
#include "platform/base/TextCodec.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/RichEdit.h"
#include "res/resource.h"

#include <algorithm>
#include <cstring>
#include <vector>

TRACE_MODULE("CPageAdd");

namespace {

// Command ids of the context menu. They start at 1 because TrackPopupMenu with TPM_RETURNCMD
// returns 0 for a dismissed menu, and 0 matches none of them.
enum : UINT {
    kMenuSelectionEmpty = 1,
    kMenuUseAsStart = 2,
    kMenuUseAsStop = 3,
};

} // namespace

CSearchContentDlg::CSearchContentDlg(SPageCtx* pPageCtx)
    : m_pPageCtx(pPageCtx)
{
}

CSearchContentDlg::~CSearchContentDlg()
{
    // Ended from outside while downloading (a shutdown): the check cancels its worker and waits
    // for it before the page context can go.
    m_check.reset();
    // The DC and the font are freed only here; either may still be null when its creation failed
    // in OnInitDialog.
    if (m_dc)
        DeleteDC(m_dc);
    if (m_font)
        DeleteObject(FontObject(m_font));
}

LRESULT CSearchContentDlg::OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    TRACE_SCOPE(u"CSearchContentDlg::OnInitDialog");
    // The context's notify window is set to this dialog before any download can be started from
    // here.
    if (m_pPageCtx)
        m_pPageCtx->m_hNotifyWnd = m_hWnd;
    m_htmlCtrl = GetDlgItem(IDC_PAGE_TEXT);
    CenterWindow(GetParent());
    if (HICON icon = ::LoadIcon(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME)))
        SetIcon(icon, TRUE);
    // Adds a size grip and keeps the dialog's first size as its smallest.
    DlgResize_Init(true, true, WS_CLIPCHILDREN);

    // The creator passes the owning CPageModifyDlg as the init parameter; OnDownload takes the URL
    // from it and will not start without it.
    m_pOwnerDlg = reinterpret_cast<CPageModifyDlg*>(lParam);
    SetDlgItemText(IDC_PAGE_PROGRESS, QString());

    if (m_pPageCtx) {
        // An empty mask means "from the beginning" or "to the end", so the radio buttons and the
        // edits' enabled state follow whether each text is empty.
        m_strStartText = m_pPageCtx->m_strStartCheckMask;
        m_strStopText = m_pPageCtx->m_strStopCheckMask;
    }
    const bool hasStart = !m_strStartText.isEmpty();
    const bool hasStop = !m_strStopText.isEmpty();
    CheckRadioButton(
        IDC_START_FROM_BEGINNING, IDC_START_FROM_TEXT, hasStart ? IDC_START_FROM_TEXT : IDC_START_FROM_BEGINNING);
    CheckRadioButton(IDC_STOP_AT_END, IDC_STOP_AT_TEXT, hasStop ? IDC_STOP_AT_TEXT : IDC_STOP_AT_END);
    ::EnableWindow(GetDlgItem(IDC_START_TEXT), hasStart);
    ::EnableWindow(GetDlgItem(IDC_STOP_TEXT), hasStop);
    SetDlgItemText(IDC_START_TEXT, m_strStartText);
    SetDlgItemText(IDC_STOP_TEXT, m_strStopText);

    // A failure to create the DC, the font or the paragraph format jumps past the content loading
    // below, so the dialog opens with an empty text and only a trace line.
    try {
        // The DC is compatible with the control's and is used only to measure text, never to draw
        // on screen.
        HDC screen = ::GetDC(m_htmlCtrl);
        m_dc = CreateCompatibleDC(screen);
        ::ReleaseDC(m_htmlCtrl, screen);
        FAIL_CHECK((m_dc != nullptr), QStringLiteral("Unable to create DC."));
        // A negative height asks for a 10-point character height; at 96 pixels per inch this is
        // -MulDiv(10, 96, 72) = -13.
        m_font = CreateFont(-MulDiv(10, GetDeviceCaps(m_dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0,
            0, u"Courier New");
        FAIL_CHECK((m_font != nullptr), QStringLiteral("Unable to create font."));
        // Selected so that DrawText in LineHeight measures lines in this font.
        SelectObject(m_dc, m_font);
        CalcVisibleLines();

        PARAFORMAT pf;
        pf.dwMask = PFM_TABSTOPS | PFM_ALIGNMENT;
        pf.wAlignment = PFA_LEFT;
        pf.cTabCount = MAX_TAB_STOPS;
        // The tab stops are evenly spaced: 288, 576, 864 and so on, in the rich edit's twips.
        for (int i = 0; i < MAX_TAB_STOPS; ++i)
            pf.rgxTabs[i] = (i + 1) * 288;
        FAIL_CHECK(m_htmlCtrl.SendMessage(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf)),
            QStringLiteral("Unable to set format."));

        // A page already downloaded is shown at once. Otherwise a download starts unless the
        // program works offline, in which case the text stays empty until the user presses
        // Download.
        if (m_pPageCtx && !m_pPageCtx->m_strHtml.isEmpty()) {
            ReadTextsInPageCharset();
            SyncCtxToHtml();
        } else if (!g_prefs.GetParam(kWorkOffline)->GetBool()) {
            BOOL handled = TRUE;
            OnDownload(0, IDC_DOWNLOAD_PAGE, nullptr, handled);
        }
    } catch (CCmnException& e) {
        TRACE0(u"CSearchContentDlg::OnInitDialog. Exception: %s\n", e.GetMessage());
    }
    return FALSE;
}

// Counts the whole lines that fit the control's formatting rectangle. For example, a 300-pixel
// area with 15-pixel lines gives 20, and a partly shown last line is not counted. The old count
// stays when there is no DC or control, or when the height is not positive.
void CSearchContentDlg::CalcVisibleLines()
{
    if (!m_dc || !m_htmlCtrl.IsWindow())
        return;
    const int height = LineHeight();
    if (height <= 0)
        return;
    RECT area {};
    m_htmlCtrl.SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    m_nVisibleLines = (area.bottom - area.top) / height;
}

// Measures the height of one line in the DC's font on "Wg", which has both a tall letter and a
// descending one. Returns 0 without a DC.
int CSearchContentDlg::LineHeight() const
{
    if (!m_dc)
        return 0;
    RECT line {};
    DrawText(m_dc, QStringLiteral("Wg"), &line, DT_CALCRECT);
    return line.bottom - line.top;
}

POINT CSearchContentDlg::KeyboardMenuPoint(LONG position) const
{
    POINT point {};
    m_htmlCtrl.SendMessage(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), position);
    // Moves one line down, so the menu opens below the text rather than over it.
    point.y += LineHeight();
    // A caret scrolled out of sight puts the menu at the text's nearest edge, not off the dialog.
    RECT area {};
    m_htmlCtrl.SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    // std::max keeps the upper bound from falling below the lower one for an empty rectangle,
    // since std::clamp needs lower <= upper.
    point.x = std::clamp(point.x, area.left, std::max(area.left, area.right - 1));
    point.y = std::clamp(point.y, area.top, std::max(area.top, area.bottom - 1));
    m_htmlCtrl.ClientToScreen(&point);
    return point;
}

// Colours the characters first..last; a last of -1 reaches the end of the text. EM_SETCHARFORMAT
// with SCF_SELECTION acts on the selection, so the range is selected for the change, and the
// user's selection is put back afterwards even when the change failed. Returns FALSE on failure.
BOOL CSearchContentDlg::SetFormatRange(int first, int last, COLORREF colour)
{
    CHARRANGE kept;
    m_htmlCtrl.SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    BOOL done = TRUE;
    try {
        CHARRANGE range { first, last };
        m_htmlCtrl.SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMAT cfm;
        FAIL_CHECK(m_htmlCtrl.SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cfm)),
            QStringLiteral("Unable to get selection format."));
        cfm.dwMask = CFM_COLOR;
        // With only CFM_COLOR in the mask, a zero dwEffects clears the automatic colour so that
        // crTextColor is used.
        cfm.dwEffects = 0;
        cfm.crTextColor = colour;
        FAIL_CHECK(m_htmlCtrl.SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cfm)),
            QStringLiteral("Unable to set selection format."));
    } catch (CCmnException&) {
        done = FALSE;
    }
    m_htmlCtrl.SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    return done;
}

// Loads the context's page into the control and colours all of it as outside the watched part.
// OnTextChanged then re-reads the start edit and reapplies the marking; the stop text is used as
// it is held in m_strStopText.
void CSearchContentDlg::SyncCtxToHtml()
{
    if (!m_pPageCtx)
        return;
    m_htmlCtrl.SetWindowText(m_pPageCtx->m_strHtml);
    CHARFORMAT cf;
    cf.dwMask = CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_CHARSET;
    // Uses the same face and 10-point size as the font in m_dc, whose line height is used to count
    // and place the control's lines.
    cf.yHeight = 200;
    cf.bCharSet = 0;
    std::strncpy(cf.szFaceName, "Courier New", sizeof(cf.szFaceName) - 1);
    m_htmlCtrl.SendMessage(EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
    // A start of -1 removes the selection.
    m_htmlCtrl.SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), 0);
    SetFormatRange(0, -1, kMarkOutside);
    OnTextChanged(true, false);
}

void CSearchContentDlg::ShowMarking(bool scrollToStart, bool scrollToStop)
{
    // Marks against the text the control holds now, so the positions found refer to its
    // characters.
    const QString text = m_htmlCtrl.GetWindowText();
    const SContentMarking marking = MarkContent(text, m_strStartText, m_strStopText);
    m_iStartPos = marking.startPos;
    m_iStopPos = marking.stopPos;
    m_bStartFound = marking.startFound;
    // For an empty text, the positions are still stored, but there is no progress-line update, no
    // scrolling and no colouring.
    if (text.isEmpty())
        return;
    FollowMissingTextLine(marking);
    if (scrollToStart && !m_strStartText.isEmpty() && marking.startPos >= 0)
        ScrollIntoView(marking.startPos);
    if (scrollToStop && marking.stopPos >= 0)
        ScrollIntoView(marking.stopPos);
    // The ranges are coloured over the all-outside colour, so any character in no range keeps the
    // outside colour.
    for (const SColouredRange& range : marking.ranges)
        SetFormatRange(range.first, range.last, range.colour);
    m_htmlCtrl.SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), 0);
}

void CSearchContentDlg::FollowMissingTextLine(const SContentMarking& marking)
{
    const QString startMissing = GetInternetErrorText(ERROR_START_TEXT_MISSING);
    const QString stopMissing = GetInternetErrorText(ERROR_STOP_TEXT_MISSING);
    const QString shown = GetDlgItemText(IDC_PAGE_PROGRESS);
    // A line that says something else, such as progress, a server refusal or an empty page, is
    // left alone.
    if (shown != startMissing && shown != stopMissing)
        return;
    QString now;
    // A missing start text wins over a missing stop text. When the start text is found and either
    // no stop text is set or it is found, the line is cleared.
    if (!marking.startFound)
        now = startMissing;
    else if (!m_strStopText.isEmpty() && marking.stopPos < 0)
        now = stopMissing;
    if (now != shown)
        SetDlgItemText(IDC_PAGE_PROGRESS, now);
}

void CSearchContentDlg::ScrollIntoView(int position)
{
    const int line = static_cast<int>(m_htmlCtrl.SendMessage(EM_EXLINEFROMCHAR, 0, position));
    const int first = static_cast<int>(m_htmlCtrl.SendMessage(EM_GETFIRSTVISIBLELINE));
    if (line < first || line > first + m_nVisibleLines)
        m_htmlCtrl.SendMessage(EM_LINESCROLL, 0, line - first);
}

void CSearchContentDlg::OnTextChanged(bool start, bool scroll)
{
    const int edit = start ? IDC_START_TEXT : IDC_STOP_TEXT;
    QString& text = start ? m_strStartText : m_strStopText;
    text = GetDlgItemText(edit);
    // An emptied edit sends its choice back to "from the beginning" or "to the end" and is
    // disabled until its text radio button is chosen again.
    if (text.isEmpty()) {
        if (start)
            CheckRadioButton(IDC_START_FROM_BEGINNING, IDC_START_FROM_TEXT, IDC_START_FROM_BEGINNING);
        else
            CheckRadioButton(IDC_STOP_AT_END, IDC_STOP_AT_TEXT, IDC_STOP_AT_END);
        ::EnableWindow(GetDlgItem(edit), FALSE);
    }
    // Only the text that changed is scrolled to.
    ShowMarking(start && scroll, !start && scroll);
}

LRESULT CSearchContentDlg::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    TRACE_SCOPE(u"CSearchContentDlg::OnCommand");
    // bHandled stays FALSE, so WM_COMMAND goes on down the message map after this handler.
    bHandled = FALSE;
    const WORD code = HIWORD(wParam);
    const WORD id = LOWORD(wParam);
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_START_FROM_BEGINNING:
        case IDC_STOP_AT_END: {
            const bool start = id == IDC_START_FROM_BEGINNING;
            (start ? m_strStartText : m_strStopText).clear();
            const int edit = start ? IDC_START_TEXT : IDC_STOP_TEXT;
            ::EnableWindow(GetDlgItem(edit), FALSE);
            // The edit is disabled before it is emptied, so the EN_CHANGE that emptying sends is
            // ignored by the check below, and the marking is redone once, by the next call.
            SetDlgItemText(edit, QString());
            OnTextChanged(start, false);
            break;
        }
        // Only enables the edit; its text, and so the marking, change when the user types.
        case IDC_START_FROM_TEXT:
            ::EnableWindow(GetDlgItem(IDC_START_TEXT), TRUE);
            break;
        case IDC_STOP_AT_TEXT:
            ::EnableWindow(GetDlgItem(IDC_STOP_TEXT), TRUE);
            break;
        default:
            break;
        }
    } else if (code == EN_CHANGE && (id == IDC_START_TEXT || id == IDC_STOP_TEXT)) {
        // Only a text the user can edit counts; an edit emptied by its radio button was handled there.
        if (::IsWindowEnabled(GetDlgItem(id)))
            OnTextChanged(id == IDC_START_TEXT, true);
    }
    return 0;
}

LRESULT CSearchContentDlg::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    TRACE_SCOPE(u"CSearchContentDlg::OnContextMenu");
    CHARRANGE range;
    m_htmlCtrl.SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    QString selected;
    if (range.cpMax > range.cpMin) {
        // Leaves room for up to three bytes per selected character plus the closing zero, since
        // the text comes as ANSI bytes. For example, 10 characters give 31 bytes.
        std::vector<char> buffer(static_cast<size_t>(range.cpMax - range.cpMin) * 3 + 1, '\0');
        const LRESULT length = m_htmlCtrl.SendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer.data()));
        selected = taluvo::AnsiDecode(QByteArray(buffer.data(), static_cast<qsizetype>(length)));
    }
    CMenu menu;
    menu.CreatePopupMenu();
    // A selection of no characters gives only a disabled item, so nothing can be chosen.
    if (selected.isEmpty()) {
        menu.AppendMenu(MF_STRING | MF_GRAYED | MF_DISABLED, kMenuSelectionEmpty, QStringLiteral("Selection is empty"));
    } else {
        menu.AppendMenu(MF_STRING, kMenuUseAsStart, QStringLiteral("Use as \"Start checking text\""));
        menu.AppendMenu(MF_STRING, kMenuUseAsStop, QStringLiteral("Use as \"Stop checking text\""));
    }
    // The menu key has no point of its own (-1, -1): the menu opens at the text it acts on.
    POINT at { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    if (at.x == -1 && at.y == -1)
        at = KeyboardMenuPoint(range.cpMin);
    // With TPM_RETURNCMD the chosen id is returned instead of being posted.
    const UINT chosen
        = static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, m_hWnd));
    if (chosen == kMenuUseAsStart || chosen == kMenuUseAsStop) {
        const bool start = chosen == kMenuUseAsStart;
        // Taking a selection switches that side to its text choice and enables its edit before the
        // text is set.
        CheckRadioButton(start ? IDC_START_FROM_BEGINNING : IDC_STOP_AT_END,
            start ? IDC_START_FROM_TEXT : IDC_STOP_AT_TEXT, start ? IDC_START_FROM_TEXT : IDC_STOP_AT_TEXT);
        const int edit = start ? IDC_START_TEXT : IDC_STOP_TEXT;
        ::EnableWindow(GetDlgItem(edit), TRUE);
        (start ? m_strStartText : m_strStopText) = selected;
        SetDlgItemText(edit, selected);
        OnTextChanged(start, true);
    }
    return 0;
}

LRESULT CSearchContentDlg::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    TRACE_SCOPE(u"CSearchContentDlg::OnSize");
    // The controls were laid out by the resize support already.
    CalcVisibleLines();
    bHandled = FALSE;
    return 0;
}

void CSearchContentDlg::TakeTextsIntoContext()
{
    // Read from the edits, not the members; a side reset by its radio button has an emptied edit
    // and stores an empty mask.
    m_strStartText = GetDlgItemText(IDC_START_TEXT);
    m_strStopText = GetDlgItemText(IDC_STOP_TEXT);
    if (m_pPageCtx) {
        m_pPageCtx->m_strStartCheckMask = m_strStartText;
        m_pPageCtx->m_strStopCheckMask = m_strStopText;
    }
}

void CSearchContentDlg::ReadTextsInPageCharset()
{
    if (!m_pPageCtx)
        return;
    for (const bool start : { true, false }) {
        QString& text = start ? m_strStartText : m_strStopText;
        const QString read = StoredTextInCharset(text, m_pPageCtx->m_bodyCharset);
        // An unchanged text leaves its edit untouched.
        if (read == text)
            continue;
        text = read;
        SetDlgItemText(start ? IDC_START_TEXT : IDC_STOP_TEXT, read);
    }
}

LRESULT CSearchContentDlg::OnDownload(WORD, WORD, HWND, BOOL&)
{
    TRACE_SCOPE(u"CSearchContentDlg::OnDownload");
    // A new download drops any close that was waiting for the previous one.
    m_bClosePending = FALSE;
    try {
        FAIL_CHECK(m_pPageCtx && m_pOwnerDlg, QStringLiteral("Page context is NULL."));
        // The context gets the texts now in the edits before the check works on it.
        TakeTextsIntoContext();
        // A private copy of the settings that never asks for "not modified since": the whole page
        // is wanted, whatever the server holds for the last check.
        CPreferences prefs;
        prefs = g_prefs;
        prefs.GetParam(kUseHeadersData)->SetBool(false);
        // The old check is destroyed first, which cancels and waits for its worker, so only one
        // worker uses the page context at a time.
        m_check.reset();
        auto check = std::make_unique<CPageCheck>(*m_pPageCtx);
        check->MakeWorker(g_hInternet.Get(), m_pOwnerDlg->m_strUrl, &prefs);
        // When the start fails, the new check is destroyed when the try block is left; m_check
        // stays empty and m_bDownloading stays false.
        FAIL_CHECK(check->Start(), QStringLiteral("Unable to start updater thread."));
        m_check = std::move(check);
        m_bDownloading = true;
        ::EnableWindow(GetDlgItem(IDC_DOWNLOAD_PAGE), FALSE);
    } catch (CCmnException& e) {
        ::EnableWindow(GetDlgItem(IDC_DOWNLOAD_PAGE), TRUE);
        // Where in the source it failed goes to the trace, never to the user's screen.
        TRACE0(u"CSearchContentDlg::OnDownload - %s\n", e.GetMessage());
        MessageBox(e.GetShortText(), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    }
    return 0;
}

LRESULT CSearchContentDlg::OnUpdaterNotify(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    TRACE_SCOPE(u"CSearchContentDlg::OnUpdaterNotify");
    // A notice other than the finished one either carries out a requested cancel or updates the
    // progress line. A null text leaves the line as it is.
    if (ReadNotice(lParam).state != stateFinished) {
        if (m_check && m_check->CancelRequested()) {
            m_check->Cancel();
            return 1;
        }
        const QString text = UpdaterProgressText(lParam);
        if (!text.isNull())
            SetDlgItemText(IDC_PAGE_PROGRESS, text);
        return 1;
    }
    m_bDownloading = false;
    // A close asked for during the download happens now, without showing the downloaded text.
    if (m_bClosePending) {
        TRACE1(u"CSearchContentDlg::OnDestroy. Updater thread is termintad. Close dialog with code: %d\n",
            static_cast<int>(m_nCloseCode));
        CloseWith(m_nCloseCode);
        return 1;
    }
    // The buttons disabled by the download or by an earlier OK come back.
    for (int id : { int(IDC_DOWNLOAD_PAGE), int(IDOK), int(IDCANCEL) })
        ::EnableWindow(GetDlgItem(id), TRUE);
    // After a transfer error the control keeps the text it showed before, and only the line and
    // the status change.
    if (m_pPageCtx->m_dwErrorCode != 0) {
        m_pPageCtx->m_iStatus = statusError;
        SetDlgItemText(IDC_PAGE_PROGRESS, GetInternetErrorText(m_pPageCtx->m_dwErrorCode));
        return 1;
    }
    // When the preference cannot be read, an empty page is not reported.
    bool reportEmpty = false;
    try {
        reportEmpty = g_prefs.GetParam(kReportEmptyPages)->GetBool();
    } catch (CCmnException& e) {
        TRACE0(u"CSearchContentDlg::OnUpdaterNotify. Exception: %s\n", e.GetMessage());
    }
    TRACE1(u"CSearchContentDlg::OnUpdaterNotify. HTTP Status code: %d\n",
        static_cast<int>(m_pPageCtx->m_dwHttpStatusCode));
    // Whatever the server answered is shown, so the user sees what came; the line says why it is
    // not the page (a refusal) or why it cannot be watched as chosen (a text not on it).
    SetDlgItemText(IDC_PAGE_PROGRESS, FinishedDownloadText(*m_pPageCtx, reportEmpty));
    // The stored texts are read in the page's charset before the marking is redone on the new
    // text.
    ReadTextsInPageCharset();
    SyncCtxToHtml();
    return 1;
}

void CSearchContentDlg::CloseWith(WORD code)
{
    // Only OK stores the texts and applies the chosen part; Cancel ends the dialog with no further
    // change.
    if (code == IDOK) {
        // Applied once the download has ended, so the checksum is taken of the text it left.
        TakeTextsIntoContext();
        if (m_pPageCtx)
            ApplyChosenPart(*m_pPageCtx);
    }
    EndDialog(code);
}

void CSearchContentDlg::StopDownload()
{
    if (m_check)
        m_check->Cancel();
}

LRESULT CSearchContentDlg::OnOk(WORD, WORD wID, HWND, BOOL&)
{
    TRACE_SCOPE(u"CSearchContentDlg::OnOk");
    // Without a running download, the dialog closes at once.
    if (!m_bDownloading) {
        CloseWith(wID);
        return 0;
    }
    // The download runs on: its text is the one the texts are applied to once it has ended.
    // Cancel stays available, for a page that is slow to come.
    m_nCloseCode = wID;
    m_bClosePending = TRUE;
    for (int id : { int(IDOK), int(IDC_DOWNLOAD_PAGE) })
        ::EnableWindow(GetDlgItem(id), FALSE);
    return 0;
}

LRESULT CSearchContentDlg::OnCancel(WORD, WORD wID, HWND, BOOL&)
{
    TRACE_SCOPE(u"CSearchContentDlg::OnCancel");
    // Unlike OK, Cancel also disables itself and stops the download. The dialog ends when the
    // finished notice arrives, and a pending OK is replaced by IDCANCEL.
    if (!m_bDownloading) {
        CloseWith(wID);
        return 0;
    }
    m_nCloseCode = wID;
    m_bClosePending = TRUE;
    for (int id : { int(IDOK), int(IDCANCEL), int(IDC_DOWNLOAD_PAGE) })
        ::EnableWindow(GetDlgItem(id), FALSE);
    SetDlgItemText(IDC_PAGE_PROGRESS, QStringLiteral("Terminating ..."));
    // OnUpdaterNotify sees m_bClosePending when the finished notice comes and closes with the
    // stored code.
    StopDownload();
    return 0;
}
