/*
 * Makes a subclassed static control act as a link over its Qt label. ApplyLook sets the colour,
 * underline, hand cursor and, for a tab stop, keyboard focus together with a focus-frame child.
 * The mouse and key handlers decide when Navigate runs. Navigate marks the link visited and
 * restyles it, then either sends the parent a button click or opens the target. A press only sets
 * m_pressed, and a release inside the client area completes the click, unless HLINK_ACTONPRESS
 * acts on the press.
 */
#include "platform/ui/HyperLink.h"

#include "platform/base/OneLine.h"
#include "platform/shell/Launch.h"
#include "platform/ui/detail/Core.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

using namespace taluvo::ui::detail;

namespace {

// The dotted frame round a link's text while the link has the keyboard focus. The label draws only
// its text, so the frame is a child laid over it that draws nothing else and lets the mouse through.
class LinkFocusMark : public QWidget {
public:
    // ApplyLook looks for a child with this name, so each label gets at most one mark.
    static constexpr const char* kName = "linkFocusMark";

    explicit LinkFocusMark(QLabel* label)
        : QWidget(label)
        , m_label(label)
    {
        setObjectName(QLatin1String(kName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        label->installEventFilter(this);
        // Sets the starting geometry and visibility; the filter then keeps them up to date.
        Follow();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::Show:
            Follow();
            break;
        default:
            break;
        }
        // Returns false so the label still handles every event itself.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        // Round the text as laid out now: the label's text may have changed since the last paint.
        const QRect text = m_label->fontMetrics().boundingRect(m_label->contentsRect(),
            int(m_label->alignment()) | (m_label->wordWrap() ? Qt::TextWordWrap : 0), m_label->text());
        // The text box is padded by 2 on the left, 1 at the top and 1 on the right, then kept 1
        // pixel inside the widget so the 1-pixel pen's right and bottom edges stay visible.
        const QRect frame = text.adjusted(-2, -1, 1, 0).intersected(rect().adjusted(0, 0, -1, -1));
        QPainter painter(this);
        painter.setPen(QPen(m_label->palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRect(frame);
    }

private:
    void Follow()
    {
        setGeometry(m_label->rect());
        // Shown only while the label has focus; raise keeps it above the label's other children.
        setVisible(m_label->hasFocus());
        raise();
    }

    QLabel* m_label;
};

} // namespace

CHyperLink::~CHyperLink()
{
    // The window may outlive the object (a member of a dialog object that goes first): it must not
    // keep calling into it.
    if (m_hWnd)
        UnsubclassWindow(TRUE);
}

BOOL CHyperLink::SubclassWindow(HWND hWnd)
{
    if (!CWindowImpl<CHyperLink>::SubclassWindow(hWnd))
        return FALSE;
    ApplyLook();
    return TRUE;
}

BOOL CHyperLink::SetLabel(const QString& label)
{
    // A null label is stored as empty, so GetLabel returns the empty text and not the window text.
    m_label = label.isNull() ? QStringLiteral("") : label;
    return SetWindowText(taluvo::OneLine(m_label));
}

BOOL CHyperLink::SetHyperLink(const QString& target)
{
    // An empty target likewise stops GetHyperLink falling back to the label.
    m_target = target.isNull() ? QStringLiteral("") : target;
    return TRUE;
}

DWORD CHyperLink::SetHyperLinkExtendedStyle(DWORD exStyle, DWORD mask)
{
    const DWORD previous = m_exStyle;
    // A mask of 0 replaces every bit, e.g. exStyle 4 with mask 0 also clears HLINK_NOTUNDERLINED.
    const DWORD bits = mask ? mask : 0xFFFFFFFF;
    m_exStyle = (m_exStyle & ~bits) | (exStyle & bits);
    ApplyLook();
    return previous;
}

BOOL CHyperLink::Navigate()
{
    if (!m_hWnd || !IsWindowEnabled())
        return FALSE;
    m_visited = true;
    ApplyLook();
    // In command-button mode the result is TRUE whatever the parent does with the message.
    if (IsCommandButton()) {
        ::SendMessage(GetParent(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), BN_CLICKED),
            reinterpret_cast<LPARAM>(m_hWnd));
        return TRUE;
    }
    // Only a result above 32 counts as success.
    return taluvo::shell::OpenUrl(GetHyperLink()) > 32 ? TRUE : FALSE;
}

LRESULT CHyperLink::OnButtonDown(UINT, WPARAM, LPARAM, BOOL&)
{
    m_pressed = true;
    if (m_exStyle & HLINK_ACTONPRESS) {
        // Clears the press so the following release does not follow the link a second time.
        m_pressed = false;
        Navigate();
    }
    return 0;
}

LRESULT CHyperLink::OnButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (!m_pressed)
        return 0;
    m_pressed = false;
    // Released outside the link: the click is withdrawn.
    RECT client;
    GetClientRect(&client);
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    // The right and bottom edges are exclusive, matching the client rectangle.
    if (x >= client.left && x < client.right && y >= client.top && y < client.bottom)
        Navigate();
    return 0;
}

LRESULT CHyperLink::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam != VK_RETURN && wParam != VK_SPACE) {
        // Other keys are left unhandled for the default processing.
        bHandled = FALSE;
        return 0;
    }
    Navigate();
    return 0;
}

void CHyperLink::ApplyLook()
{
    auto* label = qobject_cast<QLabel*>(WidgetOf(m_hWnd));
    if (!label)
        return;
    const COLORREF color = m_visited ? kVisitedColor : kLinkColor;
    QPalette palette = label->palette();
    // COLORREF holds red in the low byte, then green, then blue.
    palette.setColor(QPalette::WindowText, QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    label->setPalette(palette);
    QFont font = label->font();
    font.setUnderline(!(m_exStyle & HLINK_NOTUNDERLINED));
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    if (GetStyle() & WS_TABSTOP) {
        label->setFocusPolicy(Qt::StrongFocus);
        // ApplyLook runs again on each Navigate and style change, so an existing mark is reused;
        // the label owns the new one as its Qt child.
        if (!label->findChild<QWidget*>(QLatin1String(LinkFocusMark::kName), Qt::FindDirectChildrenOnly))
            new LinkFocusMark(label);
    }
}
