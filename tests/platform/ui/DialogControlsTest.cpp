// The controls the option pages and page dialogs are built from: the report list, the trackbar,
// the scroll bar and the hyperlink, and data exchange with its one integer parser.
#include "tests/platform/ui/UiTestSupport.h"

#include "platform/base/KernelObjects.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/HyperLink.h"
#include "platform/ui/ListView.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Trackbar.h"
#include "platform/ui/detail/Core.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <string>
#include <vector>

namespace {

namespace uitest = taluvo::ui::test;
using taluvo::ui::IntegerText;

// A plain parent window that records the notifications of its children.
class CParent : public CWindowImpl<CParent> {
public:
    // One string per notification the parent keeps: "changed <row> <old>><new> data <lParam>" for
    // list changes, "<h|v><code>@<position>" for scrolling, and "command <id> <code>" for
    // commands. Tests compare whole sequences, so order matters.
    std::vector<std::string> m_events;
    BEGIN_MSG_MAP(CParent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_HSCROLL, OnScroll)
    MESSAGE_HANDLER(WM_VSCROLL, OnScroll)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        // LVN_ITEMCHANGED is the only notify code kept; every other WM_NOTIFY is dropped, so only
        // state changes of list rows show up in m_events.
        auto* change = reinterpret_cast<LPNMLISTVIEW>(lParam);
        if (change->hdr.code == LVN_ITEMCHANGED)
            m_events.push_back("changed " + std::to_string(change->iItem) + " " + std::to_string(change->uOldState)
                + ">" + std::to_string(change->uNewState) + " data " + std::to_string(change->lParam));
        return 0;
    }
    LRESULT OnScroll(UINT message, WPARAM wParam, LPARAM, BOOL&)
    {
        // The low word is the scroll code and the high word is the thumb position. The position is
        // read as a signed short so a negative position keeps its sign. For example, dragging a
        // trackbar to 40 gives "h5@40".
        m_events.push_back(std::string(message == WM_HSCROLL ? "h" : "v") + std::to_string(LOWORD(wParam)) + "@"
            + std::to_string(static_cast<short>(HIWORD(wParam))));
        return 0;
    }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        // The low word is the control id and the high word is the notification code, so a click on
        // control 1013 reads "command 1013 0".
        m_events.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
        return 0;
    }
};

// Each test gets a fresh visible 400 by 300 popup parent, and TearDown destroys it. Controls made
// by Make are its children, so their notifications land in m_parent.m_events, which starts empty
// for every test.
class UiDialogControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The UI application must exist before any window is created.
        taluvo::test::EnsureUiApplication();
        RECT r { 0, 0, 400, 300 };
        m_parent.Create(nullptr, &r, QStringLiteral("parent"), WS_POPUP | WS_VISIBLE);
    }
    void TearDown() override { m_parent.DestroyWindow(); }
    HWND Make(const char16_t* cls, DWORD style, int id, const char16_t* text = nullptr)
    {
        // The control id travels in the menu-handle slot, as child windows take it. The control is
        // placed at 10,10 with size 300 by 150.
        return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 300, 150, m_parent,
            reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    }
    CParent m_parent;
};

TEST_F(UiDialogControlsTest, ReportListColumnsRowsSubItemsAndCheckBoxes)
{
    CListViewCtrl list = Make(WC_LISTVIEW, LVS_REPORT | LVS_SINGLESEL, 1054);
    ASSERT_TRUE(list.IsWindow());
    // SetExtendedListViewStyle returns the previous extended style, which is 0 on a new list.
    EXPECT_EQ(list.SetExtendedListViewStyle(LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT), 0u);
    EXPECT_EQ(list.GetExtendedListViewStyle(), LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(list.InsertColumn(0, QStringLiteral("Name"), LVCFMT_LEFT, 200), 0);
    EXPECT_EQ(list.InsertColumn(1, QStringLiteral("Url"), LVCFMT_LEFT, 120), 1);
    EXPECT_EQ(list.GetColumnWidth(0), 200);
    EXPECT_EQ(list.AddItem(QStringLiteral("b")), 0);
    EXPECT_EQ(list.InsertItem(0, QStringLiteral("a")), 0); // before the first
    EXPECT_EQ(list.InsertItem(99, QStringLiteral("c")), 2); // past the end appends
    EXPECT_TRUE(list.SetItemText(2, 1, QString(600, QLatin1Char('x'))));
    // 0xBEEF is 48879, which is the "data 48879" in row 1's change notification below.
    EXPECT_TRUE(list.SetItemData(1, 0xBEEF));
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(1, 0), QStringLiteral("b"));
    EXPECT_EQ(list.GetItemText(2, 1), QString(600, QLatin1Char('x'))); // the buffer grows to fit
    char16_t small[4];
    EXPECT_EQ(list.GetItemText(2, 1, small, 4), 3); // cut, NUL-terminated
    EXPECT_EQ(small[3], u'\0');
    EXPECT_FALSE(list.SetItemText(7, 0, QStringLiteral("no row")));
    EXPECT_FALSE(list.SetItemText(0, 5, QStringLiteral("no column")));
    EXPECT_EQ(m_parent.m_events.size(), 0u); // inserting notifies nothing

    // Rows start unchecked (state image 1); the program and the user change them alike.
    EXPECT_EQ(list.GetItemState(0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    // A check set by the program notifies the parent just as the user's click through CheckListRow
    // does, which gives three changes from these calls.
    EXPECT_TRUE(list.SetCheckState(1, TRUE));
    EXPECT_TRUE(uitest::CheckListRow(list, 2, true));
    EXPECT_TRUE(uitest::CheckListRow(list, 2, false));
    EXPECT_TRUE(list.SetCheckState(0, FALSE)); // unchanged: no notification
    EXPECT_TRUE(list.GetCheckState(1));
    EXPECT_FALSE(list.GetCheckState(2));
    // INDEXTOSTATEIMAGEMASK shifts the image index left by 12, so unchecked (image 1) is 4096 and
    // checked (image 2) is 8192.
    const std::string checked = std::to_string(INDEXTOSTATEIMAGEMASK(2));
    const std::string unchecked = std::to_string(INDEXTOSTATEIMAGEMASK(1));
    EXPECT_EQ(m_parent.m_events,
        (std::vector<std::string> { "changed 1 " + unchecked + ">" + checked + " data 48879",
            "changed 2 " + unchecked + ">" + checked + " data 0",
            "changed 2 " + checked + ">" + unchecked + " data 0" }));

    m_parent.m_events.clear();
    // Row 2 was left unchecked, so selecting it sends one change from 4096 to 4096|LVIS_SELECTED,
    // that is 4098.
    EXPECT_TRUE(list.SelectItem(2));
    EXPECT_EQ(list.GetSelectedIndex(), 2);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    ASSERT_EQ(m_parent.m_events.size(), 1u);
    EXPECT_EQ(m_parent.m_events[0],
        "changed 2 " + unchecked + ">" + std::to_string(INDEXTOSTATEIMAGEMASK(1) | LVIS_SELECTED) + " data 0");

    // Turning check boxes off drops the state images; delete-all empties the list quietly.
    list.SetExtendedListViewStyle(0, LVS_EX_CHECKBOXES);
    // With a mask, only the check-box bit is cleared; grid lines and full-row select stay on.
    EXPECT_EQ(list.GetItemState(1, LVIS_STATEIMAGEMASK), 0u);
    EXPECT_FALSE(uitest::CheckListRow(list, 1, true));
    m_parent.m_events.clear();
    // Deleting row 0 shifts the rows up, so "b" moves from row 1 to row 0. Neither delete notifies
    // the parent.
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("b"));
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_FALSE(list.DeleteItem(0));
    EXPECT_EQ(m_parent.m_events.size(), 0u);
}

// The text holds a right-to-left override, its closing mark and a CR LF. What the widgets display
// differs from the text given, while every getter returns the original unchanged.
TEST_F(UiDialogControlsTest, TextsThatOnlyShowTurnNothingAndEditedTextsStayAsGiven)
{
    // A name a page or a file gave, with a line break and the marks that turn the order shown.
    const QString turned = QStringLiteral("RTL \u202Etxt.exe\u202C\r\nmore");
    const QString oneLine = QStringLiteral("RTL  txt.exe more");

    // A list shows the row on one line and gives the program back what it set.
    CListViewCtrl list = Make(WC_LISTVIEW, LVS_REPORT, 1054);
    list.InsertColumn(0, QStringLiteral("Name"), LVCFMT_LEFT, 100);
    list.InsertColumn(1, QStringLiteral("Url"), LVCFMT_LEFT, 100);
    ASSERT_EQ(list.AddItem(turned), 0);
    ASSERT_TRUE(list.SetItemText(0, 1, turned));
    // WidgetOf exposes the Qt widget behind a handle; a report list is a QTableWidget. This
    // reaches what is actually displayed, which the control's own getters do not return.
    auto* table = qobject_cast<QTableWidget*>(taluvo::ui::detail::WidgetOf(list));
    ASSERT_NE(table, nullptr);
    // Both the item text (column 0) and a sub-item (column 1) must show the one-line form.
    for (int column : { 0, 1 }) {
        EXPECT_EQ(list.GetItemText(0, column), turned) << column;
        EXPECT_EQ(table->item(0, column)->text(), oneLine) << column;
    }

    // A read-only line shows it on one line; a line the user edits shows and keeps it as set.
    CEdit readOnly = Make(u"Edit", ES_READONLY | ES_AUTOHSCROLL, 1001);
    CEdit edited = Make(u"Edit", ES_AUTOHSCROLL, 1002);
    readOnly.SetWindowText(turned);
    edited.SetWindowText(turned);
    // Only the read-only line's display is rewritten; the editable line's GetWindowText still
    // gives back the text as set.
    EXPECT_EQ(qobject_cast<QLineEdit*>(taluvo::ui::detail::WidgetOf(readOnly))->text(), oneLine);
    EXPECT_EQ(edited.GetWindowText(), turned);

    // A link's label shows on one line; the label and the target stay as set.
    CHyperLink link;
    ASSERT_TRUE(link.SubclassWindow(Make(u"Static", SS_NOTIFY, 1003)));
    link.SetLabel(turned);
    EXPECT_EQ(qobject_cast<QLabel*>(taluvo::ui::detail::WidgetOf(link))->text(), oneLine);
    EXPECT_EQ(link.GetLabel(), turned);
    // No target was set, so the target falls back to the label and comes back unchanged as well.
    EXPECT_EQ(link.GetHyperLink(), turned);
}

TEST_F(UiDialogControlsTest, TrackbarRangeTicksClampedPositionAndScrollCodes)
{
    CTrackBarCtrl bar = Make(TRACKBAR_CLASS, TBS_AUTOTICKS, 1089);
    bar.SetRange(5, 90);
    bar.SetTicFreq(5);
    EXPECT_EQ(bar.GetRangeMin(), 5);
    EXPECT_EQ(bar.GetRangeMax(), 90);
    // The range is 90 - 5 = 85, and 85 / 5 = 17.
    EXPECT_EQ(bar.GetPageSize(), 17); // a fifth of the range, as on Windows
    // SetPos clamps: 120 becomes the maximum 90 and -3 becomes the minimum 5.
    bar.SetPos(120);
    EXPECT_EQ(bar.GetPos(), 90);
    bar.SetPos(-3);
    EXPECT_EQ(bar.GetPos(), 5);
    EXPECT_TRUE(m_parent.m_events.empty()); // the program's moves notify nothing

    // Each simulated user action sends its own code followed by TB_ENDTRACK (8). TB_LINEDOWN is 1,
    // TB_PAGEDOWN 3 and TB_BOTTOM 7. A drag sends TB_THUMBTRACK (5) and TB_THUMBPOSITION (4)
    // carrying the position, then 8.
    EXPECT_TRUE(uitest::ScrollControl(bar, TB_LINEDOWN));
    EXPECT_TRUE(uitest::ScrollControl(bar, TB_PAGEDOWN));
    EXPECT_TRUE(uitest::ScrollControl(bar, TB_BOTTOM));
    // Even with no room to move, the action is still reported to the parent.
    EXPECT_TRUE(uitest::ScrollControl(bar, TB_LINEDOWN)); // at the end: stays
    EXPECT_TRUE(uitest::DragThumb(bar, 40));
    // Unlike the scroll bar below, a trackbar moves its own thumb when the user drags it.
    EXPECT_EQ(bar.GetPos(), 40);
    EXPECT_EQ(m_parent.m_events,
        (std::vector<std::string> {
            "h1@0", "h8@0", "h3@0", "h8@0", "h7@0", "h8@0", "h1@0", "h8@0", "h5@40", "h4@40", "h8@0" }));
}

TEST_F(UiDialogControlsTest, ScrollBarReportsActionsAndMovesOnlyWhenTheParentMovesIt)
{
    CScrollBar bar = Make(u"ScrollBar", SBS_VERT, 1005);
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = 31;
    info.nPage = 1;
    info.nPos = 40;
    // SetScrollInfo returns the new position. With a page of 1, the highest position is 31 - 1 + 1
    // = 31, so the 40 asked for becomes 31.
    EXPECT_EQ(bar.SetScrollInfo(&info), 31); // clamped
    bar.SetScrollPos(10);
    // SetScrollPos returns the position it replaces.
    EXPECT_EQ(bar.SetScrollPos(12), 10);
    int low = -1;
    int high = -1;
    bar.GetScrollRange(&low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 31);
    // A page of 10 leaves 22 as the highest position.
    info.fMask = SIF_PAGE;
    info.nPage = 10;
    bar.SetScrollInfo(&info);
    bar.SetScrollPos(30);
    EXPECT_EQ(bar.GetScrollPos(), 22);
    SCROLLINFO read;
    read.fMask = SIF_ALL;
    EXPECT_TRUE(bar.GetScrollInfo(&read));
    EXPECT_EQ(read.nPage, 10u);
    EXPECT_EQ(read.nMax, 31);

    // Codes here are SB_LINEDOWN 1, SB_PAGEUP 2, SB_TOP 6, SB_THUMBTRACK 5, SB_THUMBPOSITION 4 and
    // SB_ENDSCROLL 8. Each action ends with 8, and only thumb codes carry a position.
    EXPECT_TRUE(uitest::ScrollControl(bar, SB_LINEDOWN));
    EXPECT_TRUE(uitest::ScrollControl(bar, SB_PAGEUP));
    EXPECT_TRUE(uitest::ScrollControl(bar, SB_TOP));
    EXPECT_TRUE(uitest::DragThumb(bar, 5));
    EXPECT_EQ(bar.GetScrollPos(), 22); // nobody moved it
    EXPECT_EQ(m_parent.m_events,
        (std::vector<std::string> { "v1@0", "v8@0", "v2@0", "v8@0", "v6@0", "v8@0", "v5@5", "v4@5", "v8@0" }));
    // A window's own scroll bars are not kept by the layer.
    EXPECT_EQ(SetScrollPos(m_parent, SB_HORZ, 3, TRUE), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(UiDialogControlsTest, HyperLinkOnAStaticInCommandModeAndDisabled)
{
    HWND control = Make(u"Static", SS_LEFT, 1013, u"Static");
    {
        CHyperLink link;
        ASSERT_TRUE(link.SubclassWindow(control));
        EXPECT_FALSE(link.SubclassWindow(control)); // this object already has its window
        // Command-button mode is the extended style used for the rest of this block.
        link.SetHyperLinkExtendedStyle(HLINK_COMMANDBUTTON);
        link.SetLabel(QStringLiteral("http://a.example/page"));
        // SetLabel writes through to the control's window text.
        EXPECT_EQ(GetWindowText(control), QStringLiteral("http://a.example/page"));
        EXPECT_EQ(link.GetHyperLink(), QStringLiteral("http://a.example/page")); // the label while none is set
        link.SetHyperLink(QStringLiteral("http://b.example/"));
        EXPECT_EQ(link.GetHyperLink(), QStringLiteral("http://b.example/"));
        EXPECT_FALSE(link.IsVisited());
        // A successful click marks the link visited.
        EXPECT_TRUE(uitest::ClickLink(control));
        EXPECT_TRUE(link.IsVisited());
        // A disabled link refuses both clicks and Navigate; after enabling it again, a hidden link
        // still refuses clicks.
        EnableWindow(control, FALSE);
        EXPECT_FALSE(uitest::ClickLink(control));
        EXPECT_FALSE(link.Navigate());
        EnableWindow(control, TRUE);
        ShowWindow(control, SW_HIDE);
        EXPECT_FALSE(uitest::ClickLink(control));
    }
    // The object has gone; the control is a static again and must not call into it.
    EXPECT_TRUE(IsWindow(control));
    // Clicking after the CHyperLink object is destroyed must neither crash nor reach the dead
    // object. Over both clicks, the parent receives exactly one command, id 1013 with code 0.
    uitest::Click(control);
    EXPECT_EQ(m_parent.m_events, (std::vector<std::string> { "command 1013 0" }));
}

TEST_F(UiDialogControlsTest, HyperLinkOpensItsTargetThroughTheShell)
{
    // The capture gathers the shell requests the link makes, so nothing is really opened.
    uitest::ShellRequestCapture capture;
    HWND control = Make(u"Static", SS_LEFT | SS_NOTIFY, 1008, u"http://c.example/");
    CHyperLink link;
    ASSERT_TRUE(link.SubclassWindow(control));
    // With no target set, the window text is the target and is passed as the single argument.
    // Opening it sends no notification to the parent.
    EXPECT_TRUE(uitest::ClickLink(control));
    const auto requests = capture.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].arguments, QStringList { QStringLiteral("http://c.example/") });
    EXPECT_TRUE(m_parent.m_events.empty());
}

// ---------------------------------------------------------------------------------------------
// Data exchange

TEST(DataExchangeTest, OneRuleForWholeNumbersInFields)
{
    // The expected value is checked only for Ok and OutOfRange results; after NotANumber the
    // output value is not compared.
    struct Case {
        const char16_t* text;
        bool isSigned;
        IntegerText kind;
        qint64 value;
    };
    // Signed input is bounded by the 32-bit int range and unsigned by 0 to 4294967295. "-0" counts
    // as zero even unsigned, while "-1" is out of range. Signs may not repeat or be followed by
    // blanks, and only ASCII decimal digits count.
    const Case cases[] = {
        { u"42", true, IntegerText::Ok, 42 }, { u"  42\t", true, IntegerText::Ok, 42 }, // blanks around are ignored
        { u"+7", true, IntegerText::Ok, 7 }, { u"-7", true, IntegerText::Ok, -7 },
        { u"007", false, IntegerText::Ok, 7 }, { u"-0", false, IntegerText::Ok, 0 },
        { u"2147483647", true, IntegerText::Ok, 2147483647 }, { u"-2147483648", true, IntegerText::Ok, -2147483648LL },
        { u"4294967295", false, IntegerText::Ok, 4294967295LL },
        { u"2147483648", true, IntegerText::OutOfRange, 2147483648LL },
        { u"4294967296", false, IntegerText::OutOfRange, 4294967296LL }, { u"-1", false, IntegerText::OutOfRange, -1 },
        { u"99999999999999999999999", true, IntegerText::OutOfRange, qint64(1) << 40 }, // no overflow
        { u"", true, IntegerText::NotANumber, 0 }, { u"   ", true, IntegerText::NotANumber, 0 },
        { u"-", true, IntegerText::NotANumber, 0 }, { u"- 5", true, IntegerText::NotANumber, 0 },
        { u"1 000", true, IntegerText::NotANumber, 0 }, { u"12a", true, IntegerText::NotANumber, 0 },
        { u"0x10", true, IntegerText::NotANumber, 0 }, { u"1e3", true, IntegerText::NotANumber, 0 },
        { u"--1", true, IntegerText::NotANumber, 0 },
        { u"\u0661\u0662", true, IntegerText::NotANumber, 0 }, // digits of another script
    };
    for (const Case& c : cases) {
        qint64 value = 0;
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(taluvo::ui::ParseIntegerText(text, c.isSigned, &value), c.kind) << text.toStdString();
        if (c.kind != IntegerText::NotANumber) {
            EXPECT_EQ(value, c.value) << text.toStdString();
        }
    }
}

enum : int {
    IDD_DDX = 961,
    IDC_PORT = 1095,
    IDC_ITEMS = 1069,
    IDC_RADIO_A = 1102,
    IDC_CHECK_BETWEEN = 1103,
    IDC_RADIO_B = 1104,
    IDC_RADIO_OTHER = 1110,
};

// WS_GROUP on IDC_RADIO_A opens the radio group and WS_GROUP on IDC_RADIO_OTHER opens the next
// one. The check box lies inside the first group by order but is not counted as a radio position.
const taluvo::ui::DialogTemplateTable kDdxTemplates {
    taluvo::ui::DialogTemplate { IDD_DDX, u"Exchange", WS_POPUP | WS_CAPTION, 200, 100, nullptr, 0,
        {
            { IDC_PORT, u"Edit", u"", WS_TABSTOP, 7, 7, 50, 12 },
            { IDC_ITEMS, u"Edit", u"", WS_TABSTOP, 7, 23, 50, 12 },
            { IDC_RADIO_A, u"Button", u"A", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 40, 80, 10 },
            { IDC_CHECK_BETWEEN, u"Button", u"between", BS_AUTOCHECKBOX | WS_TABSTOP, 17, 52, 80, 10 },
            { IDC_RADIO_B, u"Button", u"B", BS_AUTORADIOBUTTON, 7, 64, 80, 10 },
            { IDC_RADIO_OTHER, u"Button", u"Other group", BS_AUTORADIOBUTTON | WS_GROUP, 7, 76, 80, 10 },
        } },
};

// A dialog whose format error shows a box of its own, while the range error keeps the default (a
// beep and a box naming the range).
class CExchangeDlg : public CDialogImpl<CExchangeDlg>, public CWinDataExchange<CExchangeDlg> {
public:
    enum { IDD = IDD_DDX };
    // These starting values are what DoDataExchange(FALSE) writes into the controls. m_kind 1
    // selects the second radio button, B.
    int m_port = 8080;
    UINT m_items = 5;
    int m_kind = 1;
    std::vector<UINT> m_formatErrors;
    BEGIN_MSG_MAP(CExchangeDlg) // NOLINT(bugprone-branch-clone): an empty map passes every message on, its own case as
                                // the default
    END_MSG_MAP()
    BEGIN_DDX_MAP(CExchangeDlg)
    DDX_INT_RANGE(IDC_PORT, m_port, 1024, 65535)
    DDX_UINT_RANGE(IDC_ITEMS, m_items, 1, 20)
    DDX_RADIO(IDC_RADIO_A, m_kind)
    END_DDX_MAP()
    void OnDataExchangeError(UINT id, BOOL)
    {
        // Only format errors reach this handler. It records the control id, shows its own box,
        // beeps with -1 (0xFFFFFFFF) and puts focus back on the failing field.
        m_formatErrors.push_back(id);
        MessageBox(QStringLiteral("Invalid value in element which has focus now."), QStringLiteral("Error"),
            MB_OK | MB_ICONERROR);
        ::MessageBeep(static_cast<UINT>(-1));
        ::SetFocus(GetDlgItem(id));
    }
};

TEST(DataExchangeTest, RangeAndFormatErrorsAndRadioGroups)
{
    taluvo::test::EnsureUiApplication();
    CExchangeDlg dlg;
    // Beeps and message boxes are recorded. The box hook answers IDOK, so no modal box ever waits
    // for a user.
    uitest::BeepRecorder beeps;
    std::vector<QString> boxes;
    uitest::ScopedMessageBoxHook boxHook([&](const uitest::MessageBoxRequest& request) {
        boxes.push_back(request.text);
        return IDOK;
    });
    struct Step {
        const char16_t* port;
        const char16_t* items;
        BOOL saved;
    };
    std::vector<BOOL> results;
    std::vector<int> kinds;
    std::vector<int> ports;
    // The hook runs while the modal dialog is up, so exchange happens against live controls.
    uitest::ScopedDialogHook hook([&](HWND hwnd, WORD) {
        dlg.DoDataExchange(FALSE);
        EXPECT_EQ(GetDlgItemText(hwnd, IDC_PORT), QStringLiteral("8080"));
        EXPECT_EQ(IsDlgButtonChecked(hwnd, IDC_RADIO_B), BST_CHECKED); // position 1: the check box is skipped
        const Step steps[] = {
            { u"1023", u"5", FALSE }, // range error: the default
            { u"port", u"5", FALSE }, // format error: the page's own box
            { u"65535", u"0", FALSE }, // the second field's range
            { u" 1024 ", u"20", TRUE },
        };
        for (const Step& s : steps) {
            SetDlgItemText(hwnd, IDC_PORT, QString::fromUtf16(s.port));
            SetDlgItemText(hwnd, IDC_ITEMS, QString::fromUtf16(s.items));
            // Saving returns FALSE as soon as a field fails. Fields before the failing one are
            // already stored: the third step stores 65535 as the port, then fails on 0 items.
            results.push_back(dlg.DoDataExchange(TRUE));
            ports.push_back(dlg.m_port);
        }
        CheckDlgButton(hwnd, IDC_RADIO_B, BST_UNCHECKED);
        CheckDlgButton(hwnd, IDC_RADIO_OTHER, BST_CHECKED); // another group
        // Passing a control id limits the exchange to that control. No button in A's group is
        // checked, so m_kind becomes -1; checking A then gives position 0.
        dlg.DoDataExchange(TRUE, IDC_RADIO_A);
        kinds.push_back(dlg.m_kind);
        CheckDlgButton(hwnd, IDC_RADIO_A, BST_CHECKED);
        dlg.DoDataExchange(TRUE, IDC_RADIO_A);
        kinds.push_back(dlg.m_kind);
        // Ending the dialog with IDOK is what makes DoModal return IDOK below.
        EndDialog(hwnd, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    EXPECT_EQ(results, (std::vector<BOOL> { FALSE, FALSE, FALSE, TRUE }));
    EXPECT_EQ(ports, (std::vector<int> { 8080, 8080, 65535, 1024 })); // a failed field keeps its member
    EXPECT_EQ(dlg.m_items, 20u);
    EXPECT_EQ(dlg.m_formatErrors, std::vector<UINT> { IDC_PORT });
    EXPECT_EQ(boxes,
        (std::vector<QString> { QStringLiteral("Please enter a whole number from 1024 to 65535."),
            QStringLiteral("Invalid value in element which has focus now."),
            QStringLiteral("Please enter a whole number from 1 to 20.") }));
    // There is one beep per failed step: two come from the default range handling and one from the
    // page's own format handler, all with 0xFFFFFFFF.
    EXPECT_EQ(beeps.Beeps(), (std::vector<UINT> { 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF }));
    EXPECT_EQ(kinds, (std::vector<int> { -1, 0 }));
}

} // namespace
