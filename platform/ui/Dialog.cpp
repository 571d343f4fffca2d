// The dialog framework: templates in dialog units, the dialog manager's default handling, modal
// loops, and the helpers on dialog items.
#include "platform/ui/AtlWin.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/detail/Core.h"

#include "platform/base/DebugOutput.h"
#include "platform/base/KernelObjects.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

#include <cstdio>
#include <map>
#include <mutex>

using namespace taluvo::ui;
using namespace taluvo::ui::detail;

namespace {

class Templates {
public:
    static Templates& Instance()
    {
        // Created once and never deleted, so the registry stays usable while other static objects
        // are being destroyed.
        static Templates* templates = new Templates;
        return *templates;
    }
    // The old entry is erased first because emplace does not overwrite an existing key:
    // registering an id again replaces its template.
    void Add(const DialogTemplate& t)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_templates.erase(t.id);
        m_templates.emplace(t.id, t);
    }
    // The pointer returned stays valid while other ids are added, since the map's nodes do not
    // move; registering the same id again erases the node it points into.
    const DialogTemplate* Find(WORD id)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_templates.find(id);
        return it == m_templates.end() ? nullptr : &it->second;
    }

private:
    std::mutex m_lock;
    std::map<WORD, DialogTemplate> m_templates; // node-based: pointers stay valid
};

// A null text gives an empty string, so templates may leave a caption, class or font name unset.
QString Text(const char16_t* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// The template of a dialog about to be made. A missing one fails the dialog, and the caller sees
// only -1 or a null handle, so the trace and standard error say which id was asked for.
const DialogTemplate* TemplateToShow(WORD id)
{
    const DialogTemplate* t = FindDialogTemplate(id);
    if (!t) {
        const QString line = QStringLiteral("taluvo: dialog template %1 is not registered\n").arg(id);
        taluvo::OutputDebugText(line);
        std::fputs(qPrintable(line), stderr);
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    return t;
}

// Walks up through parents while the window is a child and has one, and returns the first window
// without WS_CHILD; an unknown handle gives null.
HWND TopLevelOf(HWND hwnd)
{
    auto record = Find(hwnd);
    while (record && (record->style & WS_CHILD) && record->parent)
        record = Find(record->parent);
    return record ? record->hwnd : nullptr;
}

// The dialog's own keys: Escape cancels, Enter presses the focused push button or the default one.
class DialogWidget : public QDialog {
public:
    DialogWidget(HWND hwnd, QWidget* owner)
        : QDialog(owner)
        , m_hwnd(hwnd)
    {
        ShowFocusMarks();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape with any modifier held falls through to the base handling.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            SendCommand(IDCANCEL);
            return;
        }
        // The keypad's Enter sets KeypadModifier, so that bit is masked out; any other modifier
        // held skips this branch.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && !(event->modifiers() & ~Qt::KeypadModifier)) {
            // A focused push button outside this dialog does not count, so Enter then goes to the
            // default button or IDOK.
            if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
                focused && isAncestorOf(focused)) {
                focused->click();
                return;
            }
            // The first enabled default button found is clicked; with none, IDOK is sent as a
            // command even when no such control exists.
            for (auto* button : findChildren<QPushButton*>()) {
                if (button->isDefault() && button->isEnabled()) {
                    button->click();
                    return;
                }
            }
            SendCommand(IDOK);
            return;
        }
        QDialog::keyPressEvent(event);
    }
    // Routed to IDCANCEL rather than closing the Qt dialog, so the dialog procedure decides
    // whether and how the dialog ends.
    void reject() override { SendCommand(IDCANCEL); }
    void changeEvent(QEvent* event) override
    {
        // Only when the dialog becomes active; losing activation repaints nothing.
        if (event->type() == QEvent::ActivationChange && isActiveWindow())
            ShowFocusMarks();
        QDialog::changeEvent(event);
    }

private:
    // A dialog is worked with the keyboard: the focused control shows its mark from the first view
    // (the style draws it only once the keyboard moved the focus in the window), and again each
    // time the dialog becomes active.
    void ShowFocusMarks()
    {
        setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* focused = focusWidget())
            focused->update();
    }

    void SendCommand(int id)
    {
        HWND control = ::GetDlgItem(m_hwnd, id);
        // A disabled OK or Cancel button blocks its key; an absent one does not, and the command
        // is sent with a null control handle.
        if (control && !::IsWindowEnabled(control))
            return;
        SendMessage(
            m_hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
    }

    HWND m_hwnd;
};

// The dialog manager's window procedure: the dialog procedure first, then the default handling.
LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto record = Find(hwnd);
    if (!record)
        return 0;
    // WM_NCCREATE and WM_CREATE never reach the dialog procedure; its first message is the
    // WM_INITDIALOG sent by CreateFromTemplate.
    if (message != WM_NCCREATE && message != WM_CREATE && record->dlgProc) {
        // The procedure's reply to most messages is left in msgResult; zeroing it first makes a
        // handler that sets none answer 0.
        record->msgResult = 0;
        const INT_PTR handled = record->dlgProc(hwnd, message, wParam, lParam);
        if (handled) {
            switch (message) {
            // For these messages the procedure's return value is the answer itself (the focus
            // flag, or the brush), not msgResult.
            case WM_INITDIALOG:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLOREDIT:
                return handled;
            default:
                // Looked up again because the procedure may have destroyed the window while
                // handling the message; then the answer is 0.
                if (auto alive = Find(hwnd))
                    return alive->msgResult;
                return 0;
            }
        }
    }
    switch (message) {
    case WM_INITDIALOG:
        // CreateFromTemplate sets the focus to the first tab stop when WM_INITDIALOG returns
        // nonzero.
        return TRUE; // unhandled: the dialog manager sets the focus
    case WM_CLOSE: {
        // The close box of a dialog is its Cancel button.
        HWND cancel = ::GetDlgItem(hwnd, IDCANCEL);
        if (cancel && !::IsWindowEnabled(cancel))
            return 0;
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// Rounds half away from zero: 10 units at base 7 over 4 is 70, plus 2, giving 72/4 = 18; -10 gives
// -70 minus 2, -72/4 = -18. The 64-bit product keeps large values from overflowing.
int Scale(int value, int numerator, int denominator)
{
    // MulDiv rounding, as MapDialogRect does.
    const long long product = static_cast<long long>(value) * numerator;
    return static_cast<int>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) / denominator);
}

// Horizontal units are a quarter of baseUnitX and vertical ones an eighth of baseUnitY. Right and
// bottom are scaled from x+cx and y+cy, not from the width, so controls that touch in dialog units
// touch in pixels: x 5, cx 50, base 7 gives left 9, right 96.
RECT MapUnits(const WindowRecord& record, int x, int y, int cx, int cy)
{
    RECT rect;
    rect.left = Scale(x, record.baseUnitX, 4);
    rect.top = Scale(y, record.baseUnitY, 8);
    rect.right = Scale(x + cx, record.baseUnitX, 4);
    rect.bottom = Scale(y + cy, record.baseUnitY, 8);
    return rect;
}

// The first enabled child with WS_TABSTOP in the order Children lists them; null when there is
// none. Visibility is not checked.
HWND FirstTabStop(HWND dialog)
{
    for (const auto& child : Children(dialog))
        if ((child->style & WS_CHILD) && (child->style & WS_TABSTOP) && !(child->style & WS_DISABLED))
            return child->hwnd;
    return nullptr;
}

void ReportBadControl(WORD dialogId, const DialogItem& item, DWORD error)
{
    // 1407 is the error CreateWindowObject leaves for a class name it does not know, as the
    // wording of the first message says.
    const QString line = error == 1407
        ? QStringLiteral("taluvo: dialog %1: unknown control class \"%2\" (control %3)\n")
              .arg(dialogId)
              .arg(Text(item.cls))
              .arg(item.id)
        : QStringLiteral("taluvo: dialog %1: control %2 of class \"%3\" could not be created (error %4)\n")
              .arg(dialogId)
              .arg(item.id)
              .arg(Text(item.cls))
              .arg(error);
    taluvo::OutputDebugText(line);
    std::fputs(qPrintable(line), stderr);
}

HWND CreateFromTemplate(const DialogTemplate& t, HWND parent, DLGPROC proc, void* object, LPARAM initParam, bool modal)
{
    const bool child = (t.style & WS_CHILD) != 0;
    CreateParams params;
    params.className = QStringLiteral("#32770");
    params.text = Text(t.caption);
    // WS_VISIBLE is removed so the dialog is not shown before its controls exist and WM_INITDIALOG
    // has run; the modal loop or CreateModelessDialog shows it afterwards.
    params.style = t.style & ~WS_VISIBLE;
    params.exStyle = t.exStyle;
    // A popup dialog is owned by the top-level window above the given parent, never by one of its
    // child controls.
    params.parent = child ? parent : TopLevelOf(parent);
    params.procOverride = DialogWindowProc;
    params.object = object;
    // Runs on the new record while it is being created, so the base units are set before MapUnits
    // uses them below and before any message reaches the dialog procedure.
    params.prepare = [&](WindowRecord& record) {
        record.isDialog = true;
        record.dlgProc = proc;
        record.modal = modal;
        record.templateId = t.id;
        DialogBaseUnits(Text(t.fontName), t.fontSize, &record.baseUnitX, &record.baseUnitY);
    };
    const HWND hwnd = CreateWindowObject(params);
    auto record = Find(hwnd);
    if (!record)
        return nullptr;
    QWidget* widget = record->widget.data();
    const RECT client = MapUnits(*record, 0, 0, t.cx, t.cy);
    widget->resize(client.right, client.bottom);
    // A top-level dialog gets a fixed size; FitToWorkArea may lower its minimum later.
    if (!child)
        widget->setFixedSize(widget->size());

    for (const auto& item : t.items) {
        const RECT r = MapUnits(*record, item.x, item.y, item.cx, item.cy);
        CreateParams c;
        c.className = Text(item.cls);
        c.text = Text(item.text);
        // An item is created visible unless the template marks it hidden, and it is a child
        // whatever its style says.
        c.style = item.style | WS_CHILD | (item.hidden ? 0 : WS_VISIBLE);
        c.exStyle = item.exStyle;
        c.x = r.left;
        c.y = r.top;
        c.width = r.right - r.left;
        c.height = r.bottom - r.top;
        c.parent = hwnd;
        // The id goes through WORD, so a template's -1 becomes 0xFFFF.
        c.id = static_cast<UINT_PTR>(static_cast<WORD>(item.id));
        if (!CreateWindowObject(c)) {
            // A control that cannot be made fails the dialog, as on Windows; say which, since the
            // caller only sees -1.
            const DWORD error = GetLastError();
            ReportBadControl(t.id, item, error);
            DestroyWindow(hwnd);
            SetLastError(error);
            return nullptr;
        }
    }
    // Runs after every control exists, since labels are linked to controls that come after them.
    LinkLabelMnemonics(hwnd);
    if (!child)
        CWindow(hwnd).CenterWindow(params.parent);
    HWND focus = FirstTabStop(hwnd);
    // The handler's return value decides the focus; it may also destroy the dialog, which is why
    // the focus control and the dialog are both checked again.
    if (SendMessage(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam) && focus && IsWindow(focus))
        ::SetFocus(focus);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// What the window manager's frame adds to a window's client size: as the owner's frame shows it,
// else the style's title bar and borders.
QSize FrameAllowance(QWidget* dialog, HWND owner)
{
    // The owner's frame is measured only when it is visible and shows a nonzero frame height;
    // otherwise the estimate below is used.
    if (QWidget* ownerWidget = WidgetOf(owner); ownerWidget && ownerWidget->isVisible()) {
        const QSize frame = ownerWidget->frameGeometry().size() - ownerWidget->size();
        if (frame.height() > 0)
            return frame;
    }
    // For example, a frame width of 2 gives a border of 4, and a font 16 high with a title bar
    // metric of 20 gives a title of 24: an allowance of 8 by 32.
    const int border = dialog->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
    const int title
        = std::max(dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight), dialog->fontMetrics().height() * 3 / 2);
    return QSize(2 * border, title + 2 * border);
}

// The body of a fixed-size dialog that cannot fit goes into a scrolled area; the row of OK and
// Cancel (every control from the top of the OK or Cancel button down) stays below it, in view.
void ScrollBody(WindowRecord& record, const QSize& room)
{
    QWidget* dialog = record.widget.data();
    const QSize full = dialog->size();
    // The row is found from OK, else from Cancel; with neither, rowTop is the full height and
    // every control goes into the scrolled body.
    HWND rowButton = ::GetDlgItem(record.hwnd, IDOK);
    if (!rowButton)
        rowButton = ::GetDlgItem(record.hwnd, IDCANCEL);
    QWidget* rowWidget = WidgetOf(rowButton);
    const int rowTop = rowWidget ? rowWidget->y() : full.height();
    // Too high only: the dialog widens by the scroll bar where the room allows, so the body
    // scrolls one way only.
    const int bar = dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Example: a dialog 400 by 900 in room 1000 by 700 with a bar of 16 is shown 416 by 700, and
    // the shift is (-16, 200).
    const int width = full.width() <= room.width() && full.height() > room.height()
        ? std::min(full.width() + bar, room.width())
        : std::min(full.width(), room.width());
    const QSize shown(width, std::min(full.height(), room.height()));
    const QPoint shift(full.width() - shown.width(), full.height() - shown.height());

    auto* area = new QScrollArea(dialog);
    area->setFrameShape(QFrame::NoFrame);
    area->setBackgroundRole(QPalette::Window);
    auto* body = new QWidget;
    body->resize(full.width(), rowTop);
    // Only widgets directly on the dialog are moved; controls inside other controls travel with
    // their parents.
    for (const auto& child : Children(record.hwnd)) {
        QWidget* widget = child->widget.data();
        if (!widget || widget->parentWidget() != dialog)
            continue;
        // Row controls stay on the dialog and move by the shift: up by the height cut off and
        // right by any width added, so with the example above a row at 850 ends up at 650.
        if (rowWidget && widget->y() >= rowTop) {
            widget->move(widget->pos() - shift);
            continue;
        }
        // setParent hides a widget, so its earlier hidden state is restored afterwards.
        const bool hidden = widget->isHidden();
        widget->setParent(body);
        widget->setVisible(!hidden);
    }
    area->setWidget(body);
    // The area ends where the moved row begins: rowTop minus the height cut off, and never below
    // zero.
    area->setGeometry(0, 0, shown.width(), std::max(0, rowTop - shift.y()));
    area->show();
    dialog->setFixedSize(shown);
}

} // namespace

namespace taluvo::ui {

// A later registration of the same id replaces the earlier template.
void RegisterDialogTemplate(const DialogTemplate& dialogTemplate)
{
    Templates::Instance().Add(dialogTemplate);
}
const DialogTemplate* FindDialogTemplate(WORD id)
{
    return Templates::Instance().Find(id);
}

} // namespace taluvo::ui

namespace taluvo::ui::detail {

void RegisterDialogClass()
{
    ClassInfo info;
    info.name = QStringLiteral("#32770");
    info.proc = DialogWindowProc;
    // A child dialog is a plain widget inside its parent; a top-level one is a DialogWidget owned
    // by the parent's window.
    info.makeWidget = [](WindowRecord& record, QWidget* parentWidget) -> QWidget* {
        QWidget* widget;
        if (record.style & WS_CHILD) {
            widget = new QWidget(parentWidget);
        } else {
            auto* dialog = new DialogWidget(record.hwnd, parentWidget ? parentWidget->window() : nullptr);
            // Only the buttons the style asks for: a fixed-size dialog has no minimise or
            // maximise box, so the window manager must not add them.
            Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
            if (record.style & WS_SYSMENU)
                flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (record.style & WS_MINIMIZEBOX)
                flags |= Qt::WindowMinimizeButtonHint;
            if (record.style & WS_MAXIMIZEBOX)
                flags |= Qt::WindowMaximizeButtonHint;
            dialog->setWindowFlags(flags);
            dialog->setSizeGripEnabled(false);
            widget = dialog;
        }
        return widget;
    };
    RegisterBuiltinClass(std::move(info));
}

void DialogBaseUnits(const QString& family, int pointSize, int* baseX, int* baseY)
{
    QFont font = QApplication::font();
    if (!family.isEmpty())
        font.setFamily(family);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    const QFontMetrics metrics(font);
    // The width of these 52 letters divided by 26 is twice the average letter width, and adding 1
    // before halving rounds it: 364 pixels give 14, then (14+1)/2 = 7.
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    *baseX = std::max(1, (width / 26 + 1) / 2);
    *baseY = std::max(1, metrics.height());
}

// The object pointer given at creation; null for an unknown handle.
void* WindowObject(HWND hwnd)
{
    auto record = Find(hwnd);
    return record ? record->object : nullptr;
}

HWND CreateImplWindow(WNDPROC proc, void* object, const QString& className, HWND parent, const RECT* rect,
    const QString& name, DWORD style, DWORD exStyle, UINT_PTR id, LPVOID createParam)
{
    EnsureUiSetup();
    CreateParams params;
    params.className = className;
    params.text = name;
    params.style = style;
    params.exStyle = exStyle;
    if (rect) {
        params.x = rect->left;
        params.y = rect->top;
        params.width = rect->right - rect->left;
        params.height = rect->bottom - rect->top;
    }
    params.parent = parent;
    params.id = id;
    params.createParam = createParam;
    params.procOverride = proc;
    params.object = object;
    // A window implementation's class needs no registration of its own: an unknown name becomes a
    // plain class on first use.
    const HWND hwnd = CreateWindowObject(params);
    // Only the unknown-class error (1407) leads to registering the name with DefWindowProc and a
    // second try; any other failure is returned as it is.
    if (hwnd || GetLastError() != 1407)
        return hwnd;
    ClassInfo info;
    info.name = className;
    info.proc = ::DefWindowProc;
    RegisterBuiltinClass(std::move(info));
    return CreateWindowObject(params);
}

INT_PTR RunDialog(WORD templateId, HWND parent, DLGPROC proc, void* object, LPARAM initParam)
{
    EnsureUiSetup();
    // The template is looked up before the thread is checked, so a missing id is reported from any
    // thread.
    const DialogTemplate* t = TemplateToShow(templateId);
    if (!t)
        return -1;
    if (!IsUiThread()) {
        SetLastError(ERROR_WRONG_THREAD);
        return -1;
    }
    const HWND owner = TopLevelOf(parent);
    const HWND hwnd = CreateFromTemplate(*t, owner, proc, object, initParam, true);
    if (!hwnd)
        return -1;
    // Run from here, the dialog procedure sees WM_INITDIALOG before the dialog is shown, and
    // EndDialog may already have been called by then.
    return RunModalDialogWindow(hwnd, owner, templateId);
}

INT_PTR RunModalDialogWindow(HWND hwnd, HWND owner, WORD templateId)
{
    auto record = Find(hwnd);
    if (!record)
        return -1;
    QPointer<QWidget> widget = record->widget.data();
    // The loop ends when EndDialog has marked the record or when the window no longer exists.
    const auto ended = [hwnd]() {
        auto r = Find(hwnd);
        return !r || r->ended;
    };
    if (!ended()) {
        const bool hooked = HasDialogHook();
        // Without a display and with no hook installed to answer, the dialog gets the same command
        // its Cancel button would send, and its own procedure ends it.
        if (!hooked && IsHeadless()) {
            // Nobody can answer: the dialog is cancelled, as its Cancel button would do.
            std::fprintf(stderr, "taluvo: no display: dialog \"%s\" cancelled\n", qPrintable(record->text));
            SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                reinterpret_cast<LPARAM>(::GetDlgItem(hwnd, IDCANCEL)));
        } else {
            // The owner takes no input while the dialog runs; Qt's modality does the blocking (a
            // disabled Qt parent would disable the dialog with it), the style bit tells the program.
            auto ownerRecord = Find(owner);
            // The owner is marked disabled only if it was enabled, and only then unmarked, so an
            // owner already disabled stays so.
            const bool ownerWasEnabled = ownerRecord && !(ownerRecord->style & WS_DISABLED);
            if (ownerWasEnabled)
                ownerRecord->style |= WS_DISABLED;
            widget->setWindowModality(Qt::ApplicationModal);
            // Sized to fit before the first show, so the dialog never appears larger than the
            // screen.
            FitToWorkArea(hwnd, owner);
            record->style |= WS_VISIBLE;
            widget->show();
            widget->raise();
            widget->activateWindow();
            // Queued so that the hook runs once the modal loop below is processing events, with
            // the dialog already shown.
            if (hooked) {
                // The test answers from inside the modal loop, as a user would.
                QMetaObject::invokeMethod(
                    widget.data(),
                    [hwnd, templateId]() {
                        if (IsWindow(hwnd))
                            CallDialogHook(hwnd, templateId);
                    },
                    Qt::QueuedConnection);
            }
            RunModalLoop(ended);
            if (ownerWasEnabled)
                ownerRecord->style &= ~WS_DISABLED;
        }
    }
    // A dialog whose window went away without EndDialog answers IDCANCEL.
    const INT_PTR result = record->ended ? record->result : IDCANCEL;
    if (IsWindow(hwnd))
        DestroyWindow(hwnd);
    // The QPointer is null if the widget was already destroyed, and deleting null does nothing.
    delete widget.data(); // no handler of the dialog is running any more
    if (owner && IsWindow(owner))
        ::SetActiveWindow(owner);
    return result;
}

void FitToWorkArea(HWND hwnd, HWND owner)
{
    auto record = Find(hwnd);
    QWidget* dialog = record ? record->widget.data() : nullptr;
    // Child dialogs are sized by their parent and are left alone.
    if (!dialog || (record->style & WS_CHILD))
        return;
    const RECT work = GetWorkArea(owner ? owner : hwnd);
    const QSize frame = FrameAllowance(dialog, owner);
    const QSize room(work.right - work.left - frame.width(), work.bottom - work.top - frame.height());
    if (dialog->width() <= room.width() && dialog->height() <= room.height())
        return;
    // Only a dialog with WS_THICKFRAME is shrunk; any other gets a scrolled body instead.
    if (record->style & WS_THICKFRAME) {
        // A dialog that can be resized is made as large as fits; its controls follow their
        // resize rules.
        const QSize shown(std::min(dialog->width(), room.width()), std::min(dialog->height(), room.height()));
        // The minimum from setFixedSize at creation would otherwise stop the shrink; the maximum
        // is kept.
        dialog->setMinimumSize(dialog->minimumSize().boundedTo(shown));
        dialog->resize(shown);
    } else {
        ScrollBody(*record, room);
    }
    CWindow(hwnd).CenterWindow(owner);
}

HWND CreateChildDialog(WORD templateId, HWND parent, DLGPROC proc, void* object, LPARAM initParam)
{
    // Unlike the other creators, a missing template here is not reported on the trace or standard
    // error.
    const DialogTemplate* t = FindDialogTemplate(templateId);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Edited on a copy, so the registered template keeps its popup style for other uses.
    DialogTemplate child = *t;
    child.style
        = (child.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE)) | WS_CHILD;
    return CreateFromTemplate(child, parent, proc, object, initParam, false);
}

HWND CreateModelessDialog(WORD templateId, HWND parent, DLGPROC proc, void* object, LPARAM initParam)
{
    EnsureUiSetup();
    const DialogTemplate* t = TemplateToShow(templateId);
    if (!t)
        return nullptr;
    const HWND hwnd = CreateFromTemplate(*t, parent, proc, object, initParam, false);
    // A modeless dialog is shown only if its template asks for WS_VISIBLE; otherwise the caller
    // shows it.
    if (hwnd && (t->style & WS_VISIBLE))
        ::ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

LRESULT ReflectNotification(HWND parent, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    HWND child = nullptr;
    // Finds the control a notification came from: lParam for commands, scrolling and colours,
    // hwndFrom for WM_NOTIFY, and the control id in wParam for owner-drawn items.
    switch (uMsg) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        child = reinterpret_cast<HWND>(lParam);
        break;
    case WM_NOTIFY:
        child = lParam ? reinterpret_cast<LPNMHDR>(lParam)->hwndFrom : nullptr;
        break;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
        child = wParam ? ::GetDlgItem(parent, static_cast<int>(wParam)) : nullptr;
        break;
    default:
        break;
    }
    // Messages of other kinds or from no live control are left unhandled; a reflected one leaves
    // bHandled as the caller set it.
    if (!child || !IsWindow(child)) {
        bHandled = FALSE;
        return 0;
    }
    return SendMessage(child, OCM__BASE + uMsg, wParam, lParam);
}

BOOL DefaultReflection(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult)
{
    // Reflected messages are those from OCM__BASE up to but not including OCM__BASE + WM_USER; a
    // control that does not handle one gets the default handling of the original message.
    if (uMsg < OCM__BASE || uMsg >= OCM__BASE + WM_USER)
        return FALSE;
    lResult = ::DefWindowProc(hWnd, uMsg - OCM__BASE, wParam, lParam);
    return TRUE;
}

} // namespace taluvo::ui::detail

INT_PTR DialogBoxParam(HINSTANCE, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM initParam)
{
    // Only integer resource ids are accepted; a template given by name fails with -1. The instance
    // handle is not used.
    if (!IS_INTRESOURCE(templateName)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return RunDialog(static_cast<WORD>(reinterpret_cast<uintptr_t>(templateName)), parent, proc, nullptr, initParam);
}

HWND CreateDialogParam(HINSTANCE, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM initParam)
{
    if (!IS_INTRESOURCE(templateName)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateModelessDialog(
        static_cast<WORD>(reinterpret_cast<uintptr_t>(templateName)), parent, proc, nullptr, initParam);
}

// EndDialog only marks and hides the dialog; RunModalDialogWindow destroys it after its loop ends,
// and a modeless dialog stays hidden until destroyed.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    auto record = Find(dialog);
    if (!record || !record->isDialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    record->ended = true;
    record->result = result;
    record->style &= ~WS_VISIBLE;
    if (record->widget)
        record->widget->hide();
    return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect)
{
    auto record = Find(dialog);
    if (!record || !record->isDialog || !rect)
        return FALSE;
    *rect = MapUnits(*record, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return TRUE;
}

BOOL SetDlgItemText(HWND dialog, int id, const QString& text)
{
    HWND item = ::GetDlgItem(dialog, id);
    return item ? ::SetWindowText(item, text) : FALSE;
}

QString GetDlgItemText(HWND dialog, int id)
{
    HWND item = ::GetDlgItem(dialog, id);
    return item ? ::GetWindowText(item) : QString();
}

// translated is reset first so every failure path, a missing control included, reports FALSE and
// returns 0.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    if (translated)
        *translated = FALSE;
    HWND item = ::GetDlgItem(dialog, id);
    if (!item)
        return 0;
    qint64 value = 0;
    // Text that is no number and a number outside the type both fail the same way here.
    if (ParseIntegerText(::GetWindowText(item), isSigned != FALSE, &value) != IntegerText::Ok)
        return 0;
    if (translated)
        *translated = TRUE;
    // A negative signed value wraps: "-1" returns 0xFFFFFFFF.
    return static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    // With isSigned the bits are read as an int, so 0xFFFFFFFF is shown as "-1".
    const QString text = isSigned ? QString::number(static_cast<int>(value)) : QString::number(value);
    return ::SetDlgItemText(dialog, id, text);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND item = ::GetDlgItem(dialog, id);
    return item ? SendMessage(item, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND item = ::GetDlgItem(dialog, id);
    if (!item)
        return FALSE;
    SendMessage(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND item = ::GetDlgItem(dialog, id);
    // A missing control reads as 0, the same as unchecked.
    return item ? static_cast<UINT>(SendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId)
{
    if (!IsWindow(dialog))
        return FALSE;
    // Every id from firstId to lastId inclusive; ids with no control are skipped, and TRUE is
    // returned even if none exist.
    for (int id = firstId; id <= lastId; ++id)
        if (HWND item = ::GetDlgItem(dialog, id))
            SendMessage(item, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

BOOL CWindow::CenterWindow(HWND hWndCenter)
{
    auto record = Find(m_hWnd);
    if (!record || !record->widget)
        return FALSE;
    // A child's parent and a popup's owner are both kept as its parent.
    if (!hWndCenter)
        hWndCenter = record->parent;
    const RECT work = GetWorkArea(hWndCenter ? hWndCenter : m_hWnd);
    RECT area = work;
    // A hidden or minimised window to centre on is replaced by its work area.
    if (hWndCenter && ::IsWindow(hWndCenter) && ::IsWindowVisible(hWndCenter) && !::IsIconic(hWndCenter))
        ::GetWindowRect(hWndCenter, &area);
    RECT own;
    ::GetWindowRect(m_hWnd, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    int x = (area.left + area.right) / 2 - width / 2;
    int y = (area.top + area.bottom) / 2 - height / 2;
    // Keep it inside the work area, the top-left corner winning when it is too big.
    x = std::max<int>(work.left, std::min<int>(x, work.right - width));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
    // A child's position is in its parent's client coordinates, so the screen point is converted
    // before the move.
    if (record->style & WS_CHILD) {
        POINT p { x, y };
        ::ScreenToClient(record->parent, &p);
        x = p.x;
        y = p.y;
    }
    record->widget->move(x, y);
    return TRUE;
}
