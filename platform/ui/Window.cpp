// Window state on top of the widgets, icons, and the default window procedure. Qt's input reaches
// window procedures through the input filter (InputFilter.cpp).
#include "platform/ui/detail/MessageCore.h"

#include "platform/ui/GdiInternal.h"

#include "platform/base/KernelObjects.h"
#include "platform/base/Process.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSessionManager>
#include <QStyle>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>

#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

using namespace taluvo::ui::detail;

namespace {

// Brings a widget to the front of its siblings, or a top-level window to the front of the screen.
// The offscreen platform has no screen stacking and warns on every such raise.
void Raise(QWidget* widget)
{
    // Child widgets are always raised. Top-level windows are raised only when a real display is
    // present.
    if (!widget->isWindow() || !taluvo::ui::IsHeadless())
        widget->raise();
}

// A record counts as top-level when its style lacks WS_CHILD. Only such windows pass their text
// and icon on to the Qt window title and icon.
bool IsTopLevel(const WindowRecord& record)
{
    return !(record.style & WS_CHILD);
}

// ---------------------------------------------------------------------------------------------
// Icons

class Icons {
public:
    // Created on first use and never deleted, so the table stays usable during static destruction.
    static Icons& Instance()
    {
        static Icons* icons = new Icons;
        return *icons;
    }
    // Handles step by 2 from 0x20000: the first Add gives 0x20002, the next 0x20004. They are
    // above the range IS_INTRESOURCE treats as ids. Each call makes a new handle, even for an icon
    // already held.
    HICON Add(const QIcon& icon)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_next += 2;
        m_icons[m_next] = icon;
        return reinterpret_cast<HICON>(m_next);
    }
    // An unknown or destroyed handle gives a null QIcon.
    QIcon Get(HICON handle)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_icons.find(reinterpret_cast<uintptr_t>(handle));
        return it == m_icons.end() ? QIcon() : it->second;
    }
    // A shared icon stays: it is the one every LoadIcon of its id gives, whoever destroys it.
    bool Remove(HICON handle)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto key = reinterpret_cast<uintptr_t>(handle);
        // Reports success for a shared icon without erasing it. An unknown or already removed
        // handle gives false.
        if (m_shared.count(key))
            return true;
        return m_icons.erase(key) > 0;
    }
    // The one icon of a key, made by make at its first load; null when make gives none.
    HICON Shared(uint64_t key, const std::function<QIcon()>& make)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_sharedByKey.find(key);
            if (it != m_sharedByKey.end())
                return reinterpret_cast<HICON>(it->second);
        }
        // make runs without the lock. LoadIcon's make calls Resource, which takes m_lock, and
        // std::mutex is not recursive. Two threads may therefore both run make, and the icon made
        // later is discarded.
        const QIcon icon = make();
        // A null result is not cached, so the next load of the key tries make again.
        if (icon.isNull())
            return nullptr;
        std::lock_guard<std::mutex> guard(m_lock);
        // Another thread may have made it meanwhile: the first one made stays the only one.
        auto [it, added] = m_sharedByKey.emplace(key, 0);
        if (added) {
            m_next += 2;
            m_icons[m_next] = icon;
            m_shared.insert(m_next);
            it->second = m_next;
        }
        return reinterpret_cast<HICON>(it->second);
    }
    void SetResource(WORD id, const QString& path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_resources[id] = path;
        // A new picture for the id: the next load gives a new shared icon (at each size), and
        // whoever holds an old one keeps it.
        for (auto it = m_sharedByKey.begin(); it != m_sharedByKey.end();)
            it = (it->first >> 32) == id ? m_sharedByKey.erase(it) : std::next(it);
    }
    // path is written only when the id has a registered picture.
    bool Resource(WORD id, QString* path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_resources.find(id);
        if (it == m_resources.end())
            return false;
        *path = it->second;
        return true;
    }

private:
    std::mutex m_lock;
    // Last handle given. Add and Shared advance it before use.
    uintptr_t m_next = 0x20000;
    std::unordered_map<uintptr_t, QIcon> m_icons;
    std::unordered_map<WORD, QString> m_resources;
    // Key to handle of the one shared icon for that key.
    std::unordered_map<uint64_t, uintptr_t> m_sharedByKey;
    // Handles that Remove must leave in place.
    std::unordered_set<uintptr_t> m_shared;
};

} // namespace

namespace taluvo::ui::detail {

QIcon IconOf(HICON icon)
{
    return Icons::Instance().Get(icon);
}
// Every call adds a new entry. The caller frees it with DestroyIcon.
HICON IconHandle(const QIcon& icon)
{
    return Icons::Instance().Add(icon);
}

} // namespace taluvo::ui::detail

uint64_t taluvo::ui::gdi::SharedIconKey(WORD id, int width, int height)
{
    // The id fills bits 32 to 47, the width bits 16 to 31 and the height bits 0 to 15, each cut to
    // 16 bits. Id 5 at 32 by 32 gives 0x0000000500200020.
    return (uint64_t { id } << 32) | (uint64_t { static_cast<uint16_t>(width) } << 16) | static_cast<uint16_t>(height);
}

HICON taluvo::ui::gdi::SharedIcon(uint64_t key, const std::function<QIcon()>& make)
{
    return Icons::Instance().Shared(key, make);
}

void taluvo::ui::RegisterIconResource(WORD id, const QString& imagePath)
{
    Icons::Instance().SetResource(id, imagePath);
}

namespace {

// The desktop style's picture for one of the system's icon ids; null for any other id or
// without an application object.
QIcon SystemIcon(WORD id)
{
    // The widget style exists only under a QApplication, not under a bare QCoreApplication or
    // QGuiApplication, so the cast checks for it.
    QStyle* style = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::style() : nullptr;
    if (!style)
        return QIcon();
    switch (id) {
    case 32512: // IDI_APPLICATION
    case 32517: // IDI_WINLOGO
        // The application's own icon when one is set, else the style's computer icon.
        return QGuiApplication::windowIcon().isNull() ? style->standardIcon(QStyle::SP_ComputerIcon)
                                                      : QGuiApplication::windowIcon();
    case 32513: // IDI_HAND, IDI_ERROR
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case 32514: // IDI_QUESTION
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case 32515: // IDI_EXCLAMATION, IDI_WARNING
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case 32516: // IDI_ASTERISK, IDI_INFORMATION
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case 32518: // IDI_SHIELD
        return style->standardIcon(QStyle::SP_VistaShield);
    default:
        return QIcon();
    }
}

} // namespace

// As the system does, one icon per id for the whole process, whatever the number of loads: a
// dialog that loads its icon each time it opens, or a search that loads its probe, holds no more
// than the first load did. DestroyIcon leaves such an icon alone.
HICON LoadIcon(HINSTANCE, LPCWSTR name)
{
    // Named resources are not supported. Only integer ids load.
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    HICON icon = Icons::Instance().Shared(taluvo::ui::gdi::SharedIconKey(id), [id] {
        QString path;
        // A picture registered for the id wins over the style's picture, so registering a path for
        // a system id replaces it.
        return Icons::Instance().Resource(id, &path) ? QIcon(path) : SystemIcon(id);
    });
    if (!icon)
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return icon;
}

BOOL DestroyIcon(HICON icon)
{
    return Icons::Instance().Remove(icon) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Default window procedure

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DefaultHandlingAsked(hwnd, message);
    auto record = Find(hwnd);
    // An unknown handle is answered 0 for every message.
    if (!record)
        return 0;
    QWidget* widget = record->widget.data();
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT:
        // The text is kept in the record for every window, but only top-level windows show it as
        // the title.
        record->text = TextParam(lParam);
        if (widget && IsTopLevel(*record))
            widget->setWindowTitle(record->text);
        return TRUE;
    case WM_GETTEXTLENGTH:
        // The length counts UTF-16 code units, without the terminating NUL.
        return record->text.size();
    case WM_GETTEXT:
        return CopyText(record->text, wParam, lParam);
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sent rather than handled directly, so the window's own procedure sees WM_CLOSE and
            // may decline to be destroyed.
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            if (widget && !widget->isMinimized())
                widget->showMinimized();
            return 0;
        case SC_MAXIMIZE:
            if (widget)
                widget->showMaximized();
            return 0;
        case SC_RESTORE:
            if (widget)
                widget->showNormal();
            return 0;
        }
        // Other commands, such as SC_SIZE, are answered 0 and do nothing.
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_SETICON: {
        // Any wParam other than ICON_BIG replaces the small icon.
        HICON& slot = wParam == ICON_BIG ? record->iconBig : record->iconSmall;
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        if (widget && IsTopLevel(*record))
            widget->setWindowIcon(IconOf(record->iconBig ? record->iconBig : record->iconSmall));
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? record->iconBig : record->iconSmall);
    case WM_SETFONT:
    case WM_GETFONT:
        return FontMessage(*record, message, wParam, lParam);
    case WM_SETCURSOR:
        return CursorMessage(*record, wParam, lParam);
    // Focus changes are handled here and answered 0; the default answers 0 for what is left over.
    case WM_SETFOCUS: // NOLINT(bugprone-branch-clone): a handled message, not a leftover
    case WM_KILLFOCUS:
        return 0;
    default:
        // Reflected notifications come back unchanged to the default handling of the control.
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Window state

LONG_PTR GetWindowLongPtr(HWND hwnd, int index)
{
    auto record = Find(hwnd);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Dialog slots are checked first. DWLP_MSGRESULT is 0 and DWLP_USER 16, which match no GWL
    // index, so on other windows they fall through to the invalid-parameter answer.
    if (record->isDialog) {
        if (index == DWLP_MSGRESULT)
            return record->msgResult;
        if (index == DWLP_USER)
            return record->dlgUser;
    }
    switch (index) {
    case GWL_STYLE: {
        DWORD style = record->style;
        // WS_MINIMIZE is not stored. It is added from the widget's state, so a minimize done by
        // the user shows in the style too.
        if (record->widget && record->widget->isMinimized())
            style |= WS_MINIMIZE;
        return static_cast<LONG_PTR>(style);
    }
    case GWL_EXSTYLE:
        return record->exStyle;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(record->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(record->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(record->parent);
    case GWLP_ID:
        return static_cast<LONG_PTR>(record->id);
    case GWLP_USERDATA:
        return record->userData;
    }
    // An unknown index answers 0 and sets ERROR_INVALID_PARAMETER.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value)
{
    auto record = Find(hwnd);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    if (record->isDialog && (index == DWLP_MSGRESULT || index == DWLP_USER)) {
        LONG_PTR& slot = index == DWLP_MSGRESULT ? record->msgResult : record->dlgUser;
        previous = slot;
        slot = value;
        return previous;
    }
    switch (index) {
    case GWL_STYLE:
        // The bits only: like Windows, changing WS_VISIBLE this way does not show or hide.
        previous = record->style;
        record->style = static_cast<DWORD>(value);
        return previous;
    case GWL_EXSTYLE:
        previous = record->exStyle;
        record->exStyle = static_cast<DWORD>(value);
        return previous;
    case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(record->proc);
        // The new procedure takes effect from the next message. The old one is returned, so a
        // subclassing caller can forward to it.
        record->proc = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWLP_HWNDPARENT: {
        previous = reinterpret_cast<LONG_PTR>(record->parent);
        // A handle that names no window clears the owner to null.
        auto owner = Find(reinterpret_cast<HWND>(value));
        record->parent = owner ? owner->hwnd : nullptr;
        if (record->widget && IsTopLevel(*record)) {
            QWidget* widget = record->widget.data();
            const bool visible = widget->isVisible();
            const Qt::WindowFlags flags = widget->windowFlags();
            // The window flags are passed back in so the widget stays a separate window. Qt hides
            // a widget on setParent, which is why a visible one is shown again.
            widget->setParent(owner && owner->widget ? owner->widget->window() : nullptr, flags);
            if (visible)
                widget->show();
        }
        return previous;
    }
    case GWLP_ID:
        previous = static_cast<LONG_PTR>(record->id);
        record->id = static_cast<UINT_PTR>(value);
        return previous;
    case GWLP_USERDATA:
        previous = record->userData;
        record->userData = value;
        return previous;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

BOOL SetWindowText(HWND hwnd, const QString& text)
{
    // Checked before sending, so an invalid handle sets an error instead of depending on
    // SendMessage.
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): NUL-terminated, alive if a receiver edits text
    const QString copy = text;
    // TRUE when the procedure answered nonzero. DefWindowProc answers TRUE.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.utf16())) ? TRUE : FALSE;
}

int GetWindowTextLength(HWND hwnd)
{
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

QString GetWindowText(HWND hwnd)
{
    // Two messages: the length first, then the copy. For "Save" the length is 4 and the buffer
    // holds 5 units, room for the NUL.
    const int length = GetWindowTextLength(hwnd);
    if (length <= 0)
        return QString();
    std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
    const auto copied = SendMessage(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    // A negative answer is taken as nothing copied.
    return QString::fromUtf16(buffer.data(), std::max<LRESULT>(0, copied));
}

int GetClassName(HWND hwnd, char16_t* buffer, int size)
{
    auto record = Find(hwnd);
    if (!record || !buffer || size <= 0) {
        // A missing window reports an invalid handle. A bad buffer or size reports an invalid
        // parameter.
        SetLastError(record ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Truncates to leave room for the NUL. With size 4, "Button" yields "But" and returns 3.
    const int count = std::min<int>(record->className.size(), size - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(record->className.utf16()), count, buffer);
    buffer[count] = u'\0';
    return count;
}

HWND GetParent(HWND hwnd)
{
    auto record = Find(hwnd);
    // For a top-level window this is the owner set through GWLP_HWNDPARENT.
    return record ? record->parent : nullptr;
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Only WS_CHILD children match. With duplicate ids, the first in Children's order wins.
    for (const auto& child : Children(dialog))
        if ((child->style & WS_CHILD) && static_cast<int>(child->id) == id)
            return child->hwnd;
    SetLastError(1421); // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    auto record = Find(hwnd);
    return record ? static_cast<int>(record->id) : 0;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    auto record = Find(hwnd);
    if (!record)
        return FALSE;
    // The result is the previous disabled state, nonzero when the window was disabled.
    const BOOL wasDisabled = (record->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable)
        record->style &= ~WS_DISABLED;
    else
        record->style |= WS_DISABLED;
    if (record->widget)
        record->widget->setEnabled(enable != FALSE);
    // WM_ENABLE goes out only on a change. If it was disabled and is now enabled, wasDisabled
    // (TRUE) equals TRUE and the message is sent; a repeated enable gives FALSE against TRUE and
    // sends nothing. The widget is already updated when the handler runs.
    if (wasDisabled == (enable ? TRUE : FALSE))
        SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    auto record = Find(hwnd);
    // Looks only at the window's own WS_DISABLED flag, not its parent's.
    return record && !(record->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int command)
{
    auto record = Find(hwnd);
    if (!record)
        return FALSE;
    // The result is the previous WS_VISIBLE bit, not the widget's state.
    const BOOL wasVisible = (record->style & WS_VISIBLE) ? TRUE : FALSE;
    QWidget* widget = record->widget.data();
    if (command == SW_HIDE) {
        record->style &= ~WS_VISIBLE;
        if (widget)
            widget->hide();
        return wasVisible;
    }
    // Without a widget, only the style bit changes.
    if (!widget) {
        record->style |= WS_VISIBLE;
        return wasVisible;
    }
    PrepareToShow(*record);
    record->style |= WS_VISIBLE;
    const bool noActivate = command == SW_SHOWNOACTIVATE || command == SW_SHOWNA || command == SW_SHOWMINNOACTIVE;
    // Set only for this show and cleared afterwards, so later shows activate again.
    if (noActivate)
        widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
    switch (command) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        widget->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        widget->showMaximized();
        break;
    case SW_RESTORE:
        widget->showNormal();
        break;
    default:
        widget->show();
        // Only plain show commands raise and activate top-level windows. Minimize, maximize and
        // restore leave z-order and activation to Qt.
        if (!noActivate && IsTopLevel(*record)) {
            Raise(widget);
            widget->activateWindow();
        }
        break;
    }
    if (noActivate)
        widget->setAttribute(Qt::WA_ShowWithoutActivating, false);
    return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd)
{
    // Visible when it and every parent carry WS_VISIBLE.
    for (auto record = Find(hwnd); record; record = (record->style & WS_CHILD) ? Find(record->parent) : nullptr)
        if (!(record->style & WS_VISIBLE))
            return FALSE;
    // For an unknown handle the loop never runs, and this gives FALSE.
    return IsWindow(hwnd);
}

BOOL IsIconic(HWND hwnd)
{
    QWidget* widget = WidgetOf(hwnd);
    // Asks the widget's top window, so a child reports the state of the window it sits in.
    return widget && widget->window()->isMinimized() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    QWidget* widget = WidgetOf(hwnd);
    return widget && widget->window()->isMaximized() ? TRUE : FALSE;
}

namespace {

HWND HwndOfWidget(const QWidget* widget)
{
    // A widget with no record, such as an inner Qt widget of a control, maps to null.
    auto record = FromWidget(widget);
    return record ? record->hwnd : nullptr;
}

} // namespace

HWND SetFocus(HWND hwnd)
{
    // The previous focus is read before the change. An unknown handle changes nothing but still
    // returns it.
    HWND previous = GetFocus();
    if (QWidget* widget = WidgetOf(hwnd)) {
        // A control that wraps an inner editor (the combo box) takes focus through its proxy.
        widget->setFocus(Qt::OtherFocusReason);
    }
    return previous;
}

HWND GetFocus()
{
    return HwndOfWidget(QApplication::focusWidget());
}

HWND GetActiveWindow()
{
    // An active modal widget that has a record wins; otherwise the active window is used.
    if (QWidget* modal = QApplication::activeModalWidget())
        if (HWND hwnd = HwndOfWidget(modal))
            return hwnd;
    return HwndOfWidget(QApplication::activeWindow());
}

HWND SetActiveWindow(HWND hwnd)
{
    HWND previous = GetActiveWindow();
    if (QWidget* widget = WidgetOf(hwnd))
        widget->window()->activateWindow();
    return previous;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    QWidget* widget = WidgetOf(hwnd);
    if (!widget)
        return FALSE;
    // Both raise and activation act on the top window, not the child named. Without a display,
    // Raise does nothing.
    Raise(widget->window());
    widget->window()->activateWindow();
    return TRUE;
}

HWND GetDesktopWindow()
{
    // The desktop is no window of ours; a fixed handle that no window ever gets stands for it.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10001));
}

namespace {

bool IsDesktop(HWND hwnd)
{
    return hwnd == GetDesktopWindow();
}

QRect ScreenRect()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, a 1024 by 768 rectangle at the origin stands in.
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

RECT ToRect(const QRect& r)
{
    // Right and bottom are one past the last pixel: QRect(10, 20, 100, 50) becomes {10, 20, 110,
    // 70}.
    return RECT { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() };
}

} // namespace

RECT GetWorkArea(HWND near)
{
    QScreen* screen = nullptr;
    // Uses the screen the window is on, then the primary screen, then the fixed fallback
    // rectangle.
    if (QWidget* widget = WidgetOf(near))
        screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return ToRect(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768));
}

BOOL SystemParametersInfo(UINT action, UINT, void* value, UINT)
{
    // Only SPI_GETWORKAREA is answered, for the primary screen. Every other action fails with
    // ERROR_INVALID_PARAMETER.
    if (action == SPI_GETWORKAREA && value) {
        *static_cast<RECT*>(value) = GetWorkArea(nullptr);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    if (!rect)
        return FALSE;
    if (IsDesktop(hwnd)) {
        // Unlike GetClientRect, the desktop's rectangle fails here when there is no screen.
        if (!QGuiApplication::primaryScreen())
            return FALSE;
        *rect = ToRect(ScreenRect());
        return TRUE;
    }
    auto record = Find(hwnd);
    if (!record || !record->widget) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    QWidget* widget = record->widget.data();
    // Top-level windows give their outer frame, decorations included. Children give their own
    // area, in screen coordinates.
    if (widget->isWindow()) {
        *rect = ToRect(widget->frameGeometry());
    } else {
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        *rect = ToRect(QRect(origin, widget->size()));
    }
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    if (!rect)
        return FALSE;
    if (IsDesktop(hwnd)) {
        const QRect screen = ScreenRect();
        *rect = RECT { 0, 0, screen.width(), screen.height() };
        return TRUE;
    }
    QWidget* widget = WidgetOf(hwnd);
    if (!widget) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT { 0, 0, widget->width(), widget->height() };
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    QWidget* widget = WidgetOf(hwnd);
    if (!widget)
        return FALSE;
    if (widget->isWindow()) {
        // The rectangle is the outer one; Qt places the frame at the position given to move().
        widget->move(x, y);
        // The frame's extra size is subtracted from the outer size. An outer 1000 by 700 over a
        // client of 984 by 661 gives 16 by 39, so width 800 and height 600 resize the client to
        // 784 by 561.
        const QSize frameExtra = widget->frameGeometry().size() - widget->size();
        widget->resize(std::max(0, width - frameExtra.width()), std::max(0, height - frameExtra.height()));
    } else {
        // Coordinates are relative to the parent. Negative sizes become 0.
        widget->setGeometry(x, y, std::max(0, width), std::max(0, height));
    }
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    auto record = Find(hwnd);
    QWidget* widget = record ? record->widget.data() : nullptr;
    if (!widget)
        return FALSE;
    if (!(flags & SWP_NOMOVE))
        widget->move(x, y);
    if (!(flags & SWP_NOSIZE))
        widget->resize(std::max(0, cx), std::max(0, cy));
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    // Raises whenever z-order is not suppressed, and on any show. The insert-after handle is never
    // consulted.
    if (!(flags & SWP_NOZORDER) || (flags & SWP_SHOWWINDOW))
        Raise(widget);
    return TRUE;
}

namespace {

BOOL MapPoint(HWND hwnd, POINT* point, bool toScreen)
{
    QWidget* widget = WidgetOf(hwnd);
    if (!widget || !point)
        return FALSE;
    const QPoint in(point->x, point->y);
    // toScreen maps client to screen coordinates; otherwise screen to client.
    const QPoint out = toScreen ? widget->mapToGlobal(in) : widget->mapFromGlobal(in);
    point->x = out.x();
    point->y = out.y();
    return TRUE;
}

} // namespace

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    return MapPoint(hwnd, point, false);
}
BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    return MapPoint(hwnd, point, true);
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    const QPoint p = QCursor::pos();
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL)
{
    QWidget* widget = WidgetOf(hwnd);
    if (!widget)
        return FALSE;
    // Converts the one-past right and bottom into width and height. A null rectangle invalidates
    // the whole widget. The erase flag is ignored.
    if (rect)
        widget->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        widget->update();
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    QWidget* widget = WidgetOf(hwnd);
    if (!widget)
        return FALSE;
    // Paints now, unlike InvalidateRect, whose update only queues a paint.
    widget->repaint();
    return TRUE;
}
