// The tooltip's life, settings, tools and show cycle: the owner's relayed messages pick the tool
// under the mouse, timers run the initial delay, the fades, the autopop and, only while a shown
// tip holds an animated strip, the animation's steps.
#include "Controls/HtmlToolTip.h"

#include "core/DebugTracer.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/PopupWindow.h"

// Runs an HTML tooltip window as a small state machine. The owner feeds mouse and key messages
// through RelayEvent. OnMouseMove resolves the tool under the cursor, checking toolbar items
// before registered tools, and passes it to SetNewTooltip. SetNewTooltip either queues the tool
// behind a tip that is still fading out or starts the show path. Timers then move m_nState from
// hidden through fading in, shown and fading out back to hidden, while Pop resets everything at
// once without a fade. The setters only store values that later timers and paints read.
TRACE_MODULE("CHtmlToolTip");

// Sizes default to the balloon set here; Create applies the set chosen by its own argument, so
// these defaults only last until the window exists.
CHtmlToolTip::CHtmlToolTip()
{
    SetBackgroundColors(GetSysColor(COLOR_INFOBK));
    SetBorder(GetSysColor(COLOR_INFOTEXT), 1, 1);
    SetDefaultSizes(TRUE);
    m_renderer.m_nMaxWidth = 0;
}

// The window is destroyed before the bitmaps and tools are freed, and the brush is deleted only if
// one was ever created.
CHtmlToolTip::~CHtmlToolTip()
{
    if (IsWindow())
        DestroyWindow();
    FreeTooltipBitmaps();
    RemoveAllTools();
    if (m_hBorderBrush)
        DeleteObject(m_hBorderBrush);
}

// The parent is stored before creation, so it stays set even when creation fails and nullptr is
// returned.
HWND CHtmlToolTip::Create(HWND parent, BOOL balloon)
{
    m_hParentWnd = parent;
    HWND tip
        = CWindowImpl<CHtmlToolTip>::Create(parent, nullptr, QString(), WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    if (!tip)
        return nullptr;
    SetDefaultSizes(balloon);
    // Wires the renderer's repaint requests to this window as WM_HTML_REPAINT, which needs the
    // handle that only now exists.
    m_renderer.SetRepaintNotify(tip, WM_HTML_REPAINT, 0);
    return tip;
}

void CHtmlToolTip::SetBackgroundEffect(int effect, BYTE granularity)
{
    m_nDefEffect = effect;
    m_nDefGranularity = granularity;
}

void CHtmlToolTip::SetBackgroundColors(COLORREF begin, COLORREF middle, COLORREF end)
{
    m_clrBegin = begin;
    m_clrMid = middle;
    m_clrEnd = end;
}

void CHtmlToolTip::SetBorder(COLORREF color, int width, int height)
{
    // The previous brush is deleted before its replacement is made, so repeated calls do not leak
    // GDI brushes.
    if (m_hBorderBrush)
        DeleteObject(m_hBorderBrush);
    m_hBorderBrush = CreateSolidBrush(color);
    m_nBorderWidth = width;
    m_nBorderHeight = height;
}

void CHtmlToolTip::SetTransparency(int percent)
{
    // Out-of-range values are ignored rather than clamped: 120 leaves the previous transparency in
    // place.
    if (percent >= 0 && percent <= 100)
        m_nDefTransparency = static_cast<BYTE>(percent);
}

void CHtmlToolTip::SetShadow(int offsetX, int offsetY, int darkness, BOOL soft, int blurWidth, int blurHeight)
{
    m_nShadowX = offsetX;
    m_nShadowY = offsetY;
    // Darkness is clamped to 0..100, so -5 becomes 0 and 150 becomes 100; offsets and blur sizes
    // are stored unchecked.
    m_nShadowDarkness = static_cast<BYTE>(darkness < 0 ? 0 : (darkness > 100 ? 100 : darkness));
    m_bShadowSoft = soft;
    m_nShadowBlurX = blurWidth;
    m_nShadowBlurY = blurHeight;
}

void CHtmlToolTip::SetCallbackHyperlink(HWND window, UINT message, LPARAM lParam)
{
    TRACE_SCOPE(u"CHtmlToolTip::SetCallbackHyperlink()");
    m_renderer.SetLinkNotify(window, message, lParam);
}

// Most delays only take effect at the next SetTimer that reads them, but the animation interval
// restarts its timer at once.
void CHtmlToolTip::SetDelayTime(DWORD type, int milliseconds)
{
    switch (type) {
    case DELAY_AUTOPOP:
        m_nAutoPop = milliseconds;
        break;
    case DELAY_INITIAL:
        m_nInitial = milliseconds;
        break;
    case DELAY_FADEIN:
        m_nFadeIn = milliseconds;
        break;
    case DELAY_FADEOUT:
        m_nFadeOut = milliseconds;
        break;
    case DELAY_ANIMATION:
        m_nAnimationMs = milliseconds;
        // UpdateAnimationTimer does not re-arm a running timer, so the timer is stopped first to
        // make the new period take effect.
        StopAnimationTimer();
        UpdateAnimationTimer();
        break;
    default:
        break;
    }
}

// DELAY_ANIMATION has no case here, so asking for it returns 0 like any unknown type.
int CHtmlToolTip::GetDelayTime(DWORD type) const
{
    switch (type) {
    case DELAY_AUTOPOP:
        return m_nAutoPop;
    case DELAY_INITIAL:
        return m_nInitial;
    case DELAY_FADEIN:
        return m_nFadeIn;
    case DELAY_FADEOUT:
        return m_nFadeOut;
    default:
        return 0;
    }
}

void CHtmlToolTip::SetDirection(int direction)
{
    TRACE3(u"CHtmlToolTip::SetDirection(nDirection = %d)\n", direction);
    m_nDefDirection = direction;
}

void CHtmlToolTip::SetDefaultSizes(BOOL balloon)
{
    TRACE_SCOPE(u"CHtmlToolTip::SetDefaultSizes()");
    const HtmlTipSizes sizes = balloon ? HtmlTipSizes::Balloon() : HtmlTipSizes::Plain();
    // The order must match the SIZE_ indices read back by Sizes; the two trailing entries are
    // always reset to 0.
    const int values[SIZE_COUNT] = { sizes.roundedCx, sizes.roundedCy, sizes.marginCx, sizes.marginCy,
        sizes.anchorWidth, sizes.anchorHeight, sizes.anchorMargin, 0, 0 };
    for (int i = 0; i < SIZE_COUNT; ++i)
        m_sizes[i] = values[i];
}

void CHtmlToolTip::SetSize(int index, int value)
{
    TRACE3(u"CHtmlToolTip::SetSize(nSizeIndex = %d, nValue = %d)\n", index, value);
    // Indices outside 0..SIZE_COUNT-1 are silently ignored, and GetSize returns 0 for them.
    if (index >= 0 && index < SIZE_COUNT)
        m_sizes[index] = value;
}

int CHtmlToolTip::GetSize(int index) const
{
    TRACE3(u"CHtmlToolTip::GetSize(nSizeIndex = %d)\n", index);
    return index >= 0 && index < SIZE_COUNT ? m_sizes[index] : 0;
}

HtmlTipSizes CHtmlToolTip::Sizes() const
{
    // Packs the first seven size slots back into the struct shape that SetDefaultSizes unpacked.
    return HtmlTipSizes { m_sizes[SIZE_ROUNDED_CX], m_sizes[SIZE_ROUNDED_CY], m_sizes[SIZE_MARGIN_CX],
        m_sizes[SIZE_MARGIN_CY], m_sizes[SIZE_ANCHOR_WIDTH], m_sizes[SIZE_ANCHOR_HEIGHT], m_sizes[SIZE_ANCHOR_MARGIN] };
}

// --- Tools ---

namespace {

// Shared by every AddTool overload; the handle is narrowed to 32 bits only for the trace format.
void TraceAddTool(HWND window)
{
    TRACE3(u"CHtmlToolTip::AddTool(hWnd=0x%08X)\n", static_cast<unsigned>(reinterpret_cast<quintptr>(window)));
}

} // namespace

void CHtmlToolTip::AddTool(HWND window, const HTMLTOOLINFO& tool)
{
    TraceAddTool(window);
    m_tools.AddTool(window, tool);
}

void CHtmlToolTip::AddTool(HWND window, const QString& html, const RECT* rect, UINT toolId)
{
    TraceAddTool(window);
    m_tools.AddTool(window, html, rect, toolId);
}

void CHtmlToolTip::AddTool(HWND window, StringResourceId text, const RECT* rect, UINT toolId)
{
    TraceAddTool(window);
    m_tools.AddTool(window, text, rect, toolId);
}

void CHtmlToolTip::AddTool(HWND window, const QString& text, HICON icon, const RECT* rect, UINT toolId)
{
    TraceAddTool(window);
    m_tools.AddTool(window, text, icon, rect, toolId);
}

void CHtmlToolTip::AddTool(
    HWND window, const QString& text, IconResourceId icon, SIZE size, const RECT* rect, UINT toolId)
{
    TraceAddTool(window);
    m_tools.AddTool(window, text, icon, size, rect, toolId);
}

void CHtmlToolTip::AddTool(
    HWND window, const QString& text, BitmapResourceId bitmap, COLORREF mask, SIZE size, const RECT* rect, UINT toolId)
{
    TraceAddTool(window);
    m_tools.AddTool(window, text, bitmap, mask, size, rect, toolId);
}

void CHtmlToolTip::RemoveTool(HWND window, const RECT* rect)
{
    TRACE3(u"CHtmlToolTip::RemoveTool(hWnd=0x%08X)\n", static_cast<unsigned>(reinterpret_cast<quintptr>(window)));
    m_tools.RemoveTool(window, rect);
}

void CHtmlToolTip::RemoveAllTools()
{
    m_tools.RemoveAllTools();
}

BOOL CHtmlToolTip::GetToolInfo(HTMLTOOLINFO* out, HWND window, UINT toolId) const
{
    return m_tools.GetToolInfo(out, window, toolId) ? TRUE : FALSE;
}

BOOL CHtmlToolTip::GetToolInfo(HTMLTOOLINFO* out, HWND window, const RECT& rect) const
{
    return m_tools.GetToolInfo(out, window, rect) ? TRUE : FALSE;
}

void CHtmlToolTip::UpdateTipText(const QString& html, HWND window, UINT toolId)
{
    m_tools.UpdateTipText(html, window, toolId);
}

void CHtmlToolTip::DelTool(HWND window, UINT toolId)
{
    m_tools.DelTool(window, toolId);
}

void CHtmlToolTip::SetToolRect(HWND window, UINT toolId, const RECT& rect)
{
    m_tools.SetToolRect(window, toolId, rect);
}

void CHtmlToolTip::AddToolBar(HWND toolBar)
{
    TRACE3(u"CHtmlToolTip::AddToolBar(hWnd=0x%08X)\n", static_cast<unsigned>(reinterpret_cast<quintptr>(toolBar)));
    // A null toolbar, or one the tool list rejects, leaves the toolbar's style untouched.
    if (!toolBar || !m_tools.AddToolBar(toolBar))
        return;
    // Clearing TBSTYLE_TOOLTIPS stops the toolbar's own tips from showing alongside this one.
    const LRESULT style = ::SendMessage(toolBar, TB_GETSTYLE, 0, 0);
    ::SendMessage(toolBar, TB_SETSTYLE, 0, style & ~static_cast<LRESULT>(TBSTYLE_TOOLTIPS));
}

// --- Relayed messages ---

BOOL CHtmlToolTip::RelayEvent(const MSG* msg)
{
    // Every path returns FALSE, so the caller still dispatches the message normally.
    if (!msg || !IsWindow())
        return FALSE;
    switch (msg->message) {
    case WM_MOUSEMOVE:
        OnMouseMove(msg->pt);
        break;
    case WM_LBUTTONDOWN:
        TRACE3(u"CHtmlToolTip::WM_LBUTTONDOWN\n");
        // A click inside the visible tip goes to the renderer in tip-client coordinates before Pop
        // hides it, so links in the tip still respond.
        if (IsCursorOverTip()) {
            POINT client = msg->pt;
            ScreenToClient(&client);
            m_renderer.OnClick(client);
        }
        Pop();
        break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        Pop();
        break;
    default:
        break;
    }
    return FALSE;
}

// Counts as over the tip only when the topmost window at the cursor is the tip itself, not a
// window lying above it.
bool CHtmlToolTip::IsCursorOverTip() const
{
    if (!IsWindow() || !(GetStyle() & WS_VISIBLE))
        return false;
    POINT cursor {};
    GetCursorPos(&cursor);
    return WindowFromPoint(cursor) == m_hWnd;
}

// With the bounds emptied, the next move over the same tool no longer matches and triggers
// SetNewTooltip again; BEHAVIOUR_REPEAT relies on this.
void CHtmlToolTip::ForgetDisplayedTool()
{
    m_hDisplayedTool = nullptr;
    SetRectEmpty(&m_displayed.rcBounds);
}

void CHtmlToolTip::OnMouseMove(POINT screenPoint)
{
    // Mode 1 marks a tip placed with ShowTooltipAt, and mouse moves are ignored while one is shown
    // or queued.
    if (m_nDisplayedMode == 1 || m_nQueuedMode == 1)
        return;
    // A repeated WM_MOUSEMOVE at the same point would otherwise restart the initial delay.
    if (screenPoint.x == m_ptLastCursor.x && screenPoint.y == m_ptLastCursor.y)
        return;
    m_ptLastCursor = screenPoint;
    POINT lookup = screenPoint;
    ::ScreenToClient(m_hParentWnd, &lookup);

    // In window-info mode every real move rebuilds the tip with this window as its tool, so the
    // text tracks the point under the cursor.
    if (m_bWindowInfoMode) {
        HTMLTOOLINFO info;
        info.strHtml = GetWindowInfoHtml(lookup);
        m_hDisplayedTool = nullptr;
        SetNewTooltip(m_hWnd, info, TRUE, 0);
        return;
    }
    const UINT behaviour = m_displayed.nBehaviour;
    // A cursor resting on the tip re-arms the autopop only with BEHAVIOUR_KEEP_ON_TIP; otherwise
    // the tip starts to fade.
    if (IsCursorOverTip() && !(behaviour & BEHAVIOUR_FOLLOW_CURSOR)) {
        if (behaviour & BEHAVIOUR_KEEP_ON_TIP)
            SetAutoPopTimer();
        else
            HideTooltip();
        return;
    }

    HTMLTOOLINFO tool;
    // Toolbar items are searched with the screen point, while registered tools are searched with
    // the parent-client point.
    HWND toolWindow = FindToolBarItem(screenPoint, &tool);
    if (!toolWindow)
        toolWindow = FindTool(lookup, &tool);
    if (!toolWindow) {
        ForgetDisplayedTool();
        KillTimers(TIMER_TOOLTIP_SHOW);
        HideTooltip();
        return;
    }
    // A different window, or the same window with another rectangle, counts as a new tool.
    if (toolWindow != m_hDisplayedTool || !EqualRect(&tool.rcBounds, &m_displayed.rcBounds)) {
        SetNewTooltip(toolWindow, tool, TRUE, 0);
        return;
    }
    // For the same tool, the behaviours are checked in this priority: follow, keep on tool,
    // repeat. Without any of them, moving inside the tool hides the tip.
    if (behaviour & BEHAVIOUR_FOLLOW_CURSOR) {
        SetAutoPopTimer();
        OutputTooltipOnScreen(screenPoint);
    } else if (behaviour & BEHAVIOUR_KEEP_ON_TOOL) {
        SetAutoPopTimer();
    } else if (behaviour & BEHAVIOUR_REPEAT) {
        SetNewTooltip(toolWindow, tool, TRUE, 0);
    } else {
        HideTooltip();
    }
}

// --- The show cycle ---

void CHtmlToolTip::SetNewTooltip(HWND toolWindow, const HTMLTOOLINFO& tool, BOOL delay, int mode)
{
    TRACE3(u"CHtmlToolTip::SetNewTooltip(hWnd=0x%08X, CRect(left=%d, top=%d, right=%d, bottom=%d), nID=%d)\n",
        static_cast<unsigned>(reinterpret_cast<quintptr>(toolWindow)), tool.rcBounds.left, tool.rcBounds.top,
        tool.rcBounds.right, tool.rcBounds.bottom, static_cast<int>(tool.nID));
    // The queue flag is cleared before HideTooltip. With a zero fade-out, the hide finishes
    // synchronously and would otherwise act on a stale queue.
    m_bQueued = FALSE;
    if (m_nState == STATE_FADING_IN || m_nState == STATE_SHOWN)
        HideTooltip();
    // The mode is stored after the hide because a completed fade-out resets both modes to 0 and
    // would wipe it.
    m_nQueuedMode = mode;
    m_hQueuedTool = toolWindow;
    m_queued = tool;
    // A tip still fading out keeps the new one queued; OnTimerFadeOut starts it when the fade
    // ends.
    if (m_nState != STATE_HIDDEN) {
        TRACE3(u"SetNewTooltip2(%d)\n", mode);
        m_bQueued = TRUE;
        m_bQueuedWithDelay = delay && m_nInitial != 0;
        return;
    }
    // A zero initial delay shows the tip right away, in the same call.
    if (delay && m_nInitial != 0) {
        KillTimer(TIMER_TOOLTIP_SHOW);
        SetTimer(TIMER_TOOLTIP_SHOW, static_cast<UINT>(m_nInitial));
    } else {
        OnTimerShow();
    }
}

void CHtmlToolTip::OnTimerShow()
{
    TRACE3(u"OnTimerShow(%d)\n", m_nQueuedMode);
    KillTimers(TIMER_TOOLTIP_SHOW);
    POINT reference = m_ptLastCursor;
    // For mode 1 the reference stays the stored point, so the check below always passes. Otherwise
    // the cursor must not have moved since it was recorded.
    if (m_nQueuedMode != 1)
        GetCursorPos(&reference);
    if (reference.x != m_ptLastCursor.x || reference.y != m_ptLastCursor.y) {
        TRACE3(u"OnTimerShow(HideTooltip)\n");
        // If the cursor moved, nothing is shown: HideTooltip does nothing while the state is
        // hidden.
        HideTooltip();
        return;
    }
    if (m_nState != STATE_HIDDEN)
        return;
    TRACE3(u"OnTimerShow(Showing)\n");
    m_nState = STATE_FADING_IN;
    DisplayTooltip(m_ptLastCursor);
    if (m_nFadeIn != 0) {
        TRACE3(u"OnTimerShow(FadeIn)\n");
        SetTimer(TIMER_TOOLTIP_FADEIN, static_cast<UINT>(m_nFadeIn));
        return;
    }
    TRACE3(u"OnTimerShow(Shown)\n");
    m_nState = STATE_SHOWN;
    // The autopop is read from m_queued here, whereas SetAutoPopTimer reads m_displayed.
    if (m_nAutoPop != 0 && !(m_queued.nBehaviour & BEHAVIOUR_NO_AUTOPOP))
        SetTimer(TIMER_TOOLTIP_HIDE, static_cast<UINT>(m_nAutoPop));
    UpdateAnimationTimer();
}

void CHtmlToolTip::OnTimerFadeIn()
{
    // Each tick lowers transparency by 20. For example, from 100 toward a target of 30 it goes 80,
    // 60, 40, then 20, which is clamped to 30 on the fourth tick.
    m_nTransparency = m_nTransparency <= 20 ? 0 : m_nTransparency - 20;
    TRACE3(u"OnTimerFadeIn(Current Transparency=%d )\n", m_nTransparency);
    if (m_nTransparency <= m_displayed.nTransparency) {
        m_nTransparency = m_displayed.nTransparency;
        KillTimers(TIMER_TOOLTIP_FADEIN);
        m_nState = STATE_SHOWN;
        SetAutoPopTimer();
        UpdateAnimationTimer();
    }
    // The redraw also runs on the final tick, so the tip is painted at its exact target.
    OnRedrawTooltip(nullptr, m_nTransparency);
}

void CHtmlToolTip::OnTimerHide()
{
    TRACE3(u"OnTimerHide()\n");
    KillTimers(TIMER_TOOLTIP_SHOW);
    KillTimers(TIMER_TOOLTIP_FADEIN);
    KillTimers(TIMER_TOOLTIP_HIDE);
    // A tip already fading out is left alone, so a second hide cannot restart its fade.
    if (m_nState == STATE_FADING_OUT)
        return;
    m_nState = STATE_FADING_OUT;
    StopAnimationTimer();
    if (m_nFadeOut != 0) {
        SetTimer(TIMER_TOOLTIP_FADEOUT, static_cast<UINT>(m_nFadeOut));
        return;
    }
    // With no fade-out the transparency is set to 100 and the fade finishes synchronously in a
    // single OnTimerFadeOut call.
    m_nTransparency = 100;
    OnTimerFadeOut();
}

void CHtmlToolTip::OnTimerFadeOut()
{
    // Each tick adds 20. Starting from 0 the values are 20, 40, 60, 80 and then 100, so four ticks
    // repaint and the fifth hides the window.
    m_nTransparency = m_nTransparency >= 80 ? 100 : m_nTransparency + 20;
    TRACE3(u"OnTimerFadeOut(Current Transparency=%d)\n", m_nTransparency);
    if (m_nTransparency < 100) {
        OnRedrawTooltip(nullptr, m_nTransparency);
        return;
    }
    KillTimers(TIMER_TOOLTIP_FADEOUT);
    if (m_displayed.nBehaviour & BEHAVIOUR_REPEAT)
        ForgetDisplayedTool();
    ShowWindow(SW_HIDE);
    m_nState = STATE_HIDDEN;
    // A tool queued during the fade starts now, either after the initial delay or at once.
    if (m_bQueued) {
        m_bQueued = FALSE;
        if (m_bQueuedWithDelay)
            SetTimer(TIMER_TOOLTIP_SHOW, static_cast<UINT>(m_nInitial));
        else
            OnTimerShow();
        return;
    }
    // The modes are reset only when nothing is queued, which lets OnMouseMove react to the cursor
    // again.
    m_nDisplayedMode = 0;
    m_nQueuedMode = 0;
}

void CHtmlToolTip::OnTimerAnimation()
{
    // The timer is re-checked first, so a tip that no longer qualifies stops it before stepping.
    UpdateAnimationTimer();
    // Repaints only when a step reports a change, so idle animation ticks cost no paint.
    if (m_bAnimating && m_renderer.StepAnimations())
        OnRedrawTooltip(nullptr, m_nTransparency);
}

bool CHtmlToolTip::HasAnimationWork() const
{
    // Requires a positive interval, a visible window in the shown state, and something for the
    // renderer to animate; fades and hidden tips stop the timer.
    return m_nAnimationMs > 0 && IsWindow() && (GetStyle() & WS_VISIBLE) && m_nState == STATE_SHOWN
        && m_renderer.HasAnimations();
}

// The animation timer runs only while a shown tip has a strip to move on, so that a program
// whose tip is hidden or still sleeps until its own next timer.
void CHtmlToolTip::UpdateAnimationTimer()
{
    if (!HasAnimationWork()) {
        StopAnimationTimer();
        return;
    }
    if (!m_bAnimating)
        m_bAnimating = SetTimer(TIMER_TOOLTIP_ANIMATION, static_cast<UINT>(m_nAnimationMs)) != 0;
}

void CHtmlToolTip::StopAnimationTimer()
{
    // The flag is cleared even without a window, so it never claims a timer that a destroyed
    // window cannot hold.
    if (m_bAnimating && IsWindow())
        KillTimer(TIMER_TOOLTIP_ANIMATION);
    m_bAnimating = false;
}

void CHtmlToolTip::SetAutoPopTimer()
{
    TRACE_SCOPE(u"CHtmlToolTip::SetAutoPopTimer()");
    // Killing before setting restarts the countdown, so each qualifying mouse move postpones the
    // autopop by the full delay.
    if (m_nAutoPop != 0 && !(m_displayed.nBehaviour & BEHAVIOUR_NO_AUTOPOP)) {
        KillTimer(TIMER_TOOLTIP_HIDE);
        SetTimer(TIMER_TOOLTIP_HIDE, static_cast<UINT>(m_nAutoPop));
    }
}

void CHtmlToolTip::KillTimers(UINT_PTR id)
{
    TRACE_SCOPE(u"CHtmlToolTip::KillTimers()");
    if (!IsWindow())
        return;
    // An id of 0 kills the four show, hide and fade timers but not the animation timer, which
    // callers must stop separately, as Pop does.
    if (id != 0) {
        KillTimer(id);
        return;
    }
    for (UINT_PTR timer : { TIMER_TOOLTIP_SHOW, TIMER_TOOLTIP_HIDE, TIMER_TOOLTIP_FADEIN, TIMER_TOOLTIP_FADEOUT })
        KillTimer(timer);
}

void CHtmlToolTip::HideTooltip()
{
    // Only a fading-in or shown tip starts to fade out; hidden or already fading tips are left
    // unchanged.
    if (m_nState == STATE_FADING_IN) {
        KillTimers(TIMER_TOOLTIP_FADEIN);
        OnTimerHide();
    } else if (m_nState == STATE_SHOWN) {
        OnTimerHide();
    }
}

void CHtmlToolTip::Pop()
{
    TRACE3(u"CHtmlToolTip::Pop()\n");
    // State and modes are reset before the visibility check, so Pop also cancels a tip that is
    // pending but not yet visible.
    m_nState = STATE_HIDDEN;
    m_nDisplayedMode = 0;
    m_nQueuedMode = 0;
    KillTimers(0);
    StopAnimationTimer();
    if (!IsWindow() || !(GetStyle() & WS_VISIBLE))
        return;
    if (m_displayed.nBehaviour & BEHAVIOUR_REPEAT)
        ForgetDisplayedTool();
    ShowWindow(SW_HIDE);
}

void CHtmlToolTip::ShowTooltipAt(POINT screenPoint, const QString& html, HICON icon)
{
    // An icon is merged into the HTML, and the result is what gets stored as the last shown text.
    const QString text = icon ? ToolHtmlWithIcon(icon, html) : html;
    m_strLastShownText = text;
    m_ptLastShown = screenPoint;
    HTMLTOOLINFO tool;
    tool.strHtml = text;
    tool.nMask = MASK_BEHAVIOUR;
    // Tips placed this way never autopop; they leave through Pop or through a replacement.
    tool.nBehaviour = m_nDefBehaviour | BEHAVIOUR_NO_AUTOPOP;
    // Setting the cursor point to the target makes OnTimerShow display the tip there, since mode 1
    // skips the live cursor check.
    m_ptLastCursor = screenPoint;
    // With no tool window, no delay and mode 1, the tip shows at once unless an earlier tip is
    // still fading out.
    SetNewTooltip(nullptr, tool, FALSE, 1);
}

void CHtmlToolTip::ShowTooltipAt(POINT screenPoint, StringResourceId text, HICON icon)
{
    // Each resource overload turns its resource into text and then goes through the HTML overload.
    ShowTooltipAt(screenPoint, ToolTextFromResource(text), icon);
}

void CHtmlToolTip::ShowTooltipAt(POINT screenPoint, const QString& text, IconResourceId icon, SIZE size)
{
    ShowTooltipAt(screenPoint, ToolHtmlWithIcon(icon, size, text), nullptr);
}

void CHtmlToolTip::ShowTooltipAt(POINT screenPoint, StringResourceId text, IconResourceId icon, SIZE size)
{
    ShowTooltipAt(screenPoint, ToolTextFromResource(text), icon, size);
}

// --- Window messages ---

LRESULT CHtmlToolTip::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    Pop();
    // Leaving handled FALSE lets default destroy processing continue after the tip is popped.
    handled = FALSE;
    return 0;
}

LRESULT CHtmlToolTip::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // Each timer id maps to one step of the cycle, and unknown ids are ignored.
    switch (wParam) {
    case TIMER_TOOLTIP_SHOW:
        OnTimerShow();
        break;
    case TIMER_TOOLTIP_HIDE:
        OnTimerHide();
        break;
    case TIMER_TOOLTIP_FADEIN:
        OnTimerFadeIn();
        break;
    case TIMER_TOOLTIP_FADEOUT:
        OnTimerFadeOut();
        break;
    case TIMER_TOOLTIP_ANIMATION:
        OnTimerAnimation();
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CHtmlToolTip::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&)
{
    POINT point {};
    GetCursorPos(&point);
    ScreenToClient(&point);
    TRACE3(u"CHtmlToolTip::OnSetCursor(x=%d, y=%d)\n", point.x, point.y);
    // The renderer gets the first chance to set a cursor over its content, and the arrow is used
    // otherwise. Returning TRUE stops the default cursor handling from overriding it.
    if (!m_renderer.OnSetCursor(point))
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return TRUE;
}

LRESULT CHtmlToolTip::OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // A zero wParam means the application is being deactivated, so the tip disappears at once.
    if (!wParam)
        Pop();
    return 0;
}

LRESULT CHtmlToolTip::OnRepaintWindow(UINT, WPARAM, LPARAM, BOOL&)
{
    TRACE_SCOPE(u"CHtmlToolTip::OnRepaintWindow()\n");
    // Hovering a link shows the tip opaque, so the link under the pointer reads clearly; the next
    // paint draws it at its own transparency again.
    if (m_bRepaintOnHover && (GetStyle() & WS_VISIBLE))
        OnRedrawTooltip(nullptr, 0);
    return 1;
}
