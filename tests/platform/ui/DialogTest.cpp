// The dialog framework and the simple controls, driven through the test hooks as a user would.
#include "tests/platform/ui/UiTestSupport.h"

#include "tests/platform/ui/QtRemains.h"

#include "platform/base/KernelObjects.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/TestHooks.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using taluvo::ui::DialogItem;
using taluvo::ui::DialogTemplate;
namespace uitest = taluvo::ui::test;

// Template and control ids shared by kTemplates and the tests. Every IDC value lies within
// 1000..2999, so each control command of IDD_ALL reaches CAllDlg::OnControl, while IDOK and
// IDCANCEL fall outside that range and keep their own handlers. IDC_EDIT appears in both
// templates.
enum : int {
    IDD_ALL = 901,
    IDD_SMALL = 902,
    IDC_EDIT = 1013,
    IDC_UPPER = 1014,
    IDC_OUTPUT = 2029,
    IDC_LABEL = 1020,
    IDC_PROGRESS = 2034,
    IDC_ICON = 1021,
    IDC_LINE = 1022,
    IDC_CHECK = 1060,
    IDC_MANUAL = 1061,
    IDC_RADIO1 = 1065,
    IDC_RADIO2 = 1066,
    IDC_RADIO3 = 1067,
    IDC_COMBO = 1057,
    IDC_GROUP = 1070,
    IDC_TEST = 2033,
};

// Each item gives id, class, text, style, then x, y, width and height in dialog units, and
// optionally an extended style. IDD_ALL holds 17 items. WS_GROUP on IDC_RADIO1 and IDC_RADIO3
// splits the radios into the group RADIO1 and RADIO2, and the group of RADIO3 alone. IDD_SMALL
// names no font.
const taluvo::ui::DialogTemplateTable kTemplates {
    DialogTemplate { IDD_ALL, u"Every control", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 260, 200,
        u"Sans Serif", 8,
        {
            { IDC_LABEL, u"Static", u"&Address:", SS_LEFT, 7, 9, 50, 8 },
            { IDC_EDIT, u"Edit", u"", ES_AUTOHSCROLL | WS_TABSTOP, 60, 7, 190, 12, WS_EX_CLIENTEDGE },
            { IDC_UPPER, u"Edit", u"", ES_UPPERCASE | ES_AUTOHSCROLL | WS_TABSTOP, 60, 23, 60, 12 },
            { IDC_OUTPUT, u"Edit", u"", ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL, 7, 40, 243, 40 },
            { IDC_PROGRESS, u"Static", u"", SS_CENTER | SS_CENTERIMAGE, 7, 84, 243, 10 },
            { IDC_ICON, u"Static", nullptr, SS_ICON, 7, 98, 20, 20 },
            { IDC_LINE, u"Static", nullptr, SS_ETCHEDHORZ, 7, 122, 243, 1 },
            { IDC_GROUP, u"Button", u"Choice", BS_GROUPBOX, 7, 126, 120, 50 },
            { IDC_RADIO1, u"Button", u"&First", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 14, 136, 100, 10 },
            { IDC_RADIO2, u"Button", u"&Second", BS_AUTORADIOBUTTON, 14, 148, 100, 10 },
            { IDC_RADIO3, u"Button", u"&Other group", BS_AUTORADIOBUTTON | WS_GROUP, 14, 160, 100, 10 },
            { IDC_CHECK, u"Button", u"&Enabled", BS_AUTOCHECKBOX | WS_TABSTOP, 134, 130, 100, 10 },
            { IDC_MANUAL, u"Button", u"&Manual", BS_CHECKBOX | WS_TABSTOP, 134, 142, 100, 10 },
            { IDC_COMBO, u"ComboBox", nullptr, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 134, 156, 116,
                60 },
            { IDC_TEST, u"Button", u"&Test", BS_PUSHBUTTON | WS_TABSTOP, 7, 180, 50, 14 },
            { IDOK, u"Button", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 180, 50, 14 },
            { IDCANCEL, u"Button", u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 200, 180, 50, 14 },
        } },
    DialogTemplate { IDD_SMALL, u"Small", WS_POPUP | WS_CAPTION | WS_SYSMENU, 120, 60, nullptr, 0,
        {
            { IDC_EDIT, u"Edit", u"start", ES_AUTOHSCROLL | WS_TABSTOP, 7, 7, 106, 12 },
            { IDOK, u"Button", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 40, 50, 14 },
            { IDCANCEL, u"Button", u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 63, 40, 50, 14 },
        } },
};

// A dialog that records the notifications of its controls and reads them on OK.
class CAllDlg : public CDialogImpl<CAllDlg> {
public:
    // DoModal looks the dialog up in kTemplates by this id.
    enum { IDD = IDD_ALL };
    // -1 tells whether OnInitDialog ran, and otherwise holds the lParam given to DoModal.
    LPARAM m_initParam = -1;
    std::vector<std::pair<int, int>> m_commands; // (id, code) in arrival order
    // Only the code field of each WM_NOTIFY, in arrival order.
    std::vector<UINT> m_notifies;
    // Filled only by OnOk, so they stay empty when the dialog is cancelled.
    QString m_address, m_upper, m_comboText;
    // The sentinels differ from every value read on OK: -1 from BST_UNCHECKED and BST_CHECKED, and
    // -2 from CB_ERR, which is -1.
    int m_check = -1, m_radio1 = -1, m_radio2 = -1, m_combo = -2;
    // Attached in OnInitDialog; they wrap no control before it runs.
    CEdit m_editAddress;
    CEdit m_output;
    CStatic m_progress;
    CComboBox m_comboBox;
    // Optional test callback, run last in OnInitDialog.
    std::function<void(CAllDlg&)> onInit;
    // When set, OnInitDialog installs it as the big icon, which the centring test reads back with
    // GetIcon(TRUE).
    HICON m_bigIcon = nullptr;

    // IDOK and IDCANCEL lie below 1000, so the range handler never takes them; any other command
    // of a control in the template is recorded by OnControl.
    BEGIN_MSG_MAP(CAllDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    COMMAND_ID_HANDLER(IDOK, OnOk)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_RANGE_HANDLER(1000, 2999, OnControl)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        // 77 in the hook-driven test and 5 in the test without a hook.
        m_initParam = lParam;
        // The wrappers are attached before anything else reads them; OnOk reads through
        // m_editAddress and m_comboBox.
        m_editAddress = GetDlgItem(IDC_EDIT);
        m_output = GetDlgItem(IDC_OUTPUT);
        m_progress = GetDlgItem(IDC_PROGRESS);
        m_comboBox = GetDlgItem(IDC_COMBO);
        // The strings are added unsorted, and CBS_SORT orders them Alpha, beta, gamma. The first
        // test therefore expects index 1 to read "beta".
        for (const char16_t* s : { u"gamma", u"Alpha", u"beta" })
            m_comboBox.AddString(QString::fromUtf16(s));
        if (m_bigIcon)
            SetIcon(m_bigIcon, TRUE);
        // The centring test expects the owner's rectangle when the owner is visible, and the work
        // area when it is hidden.
        CenterWindow(GetParent());
        // The callback runs last, so it sees the filled combo, the icon and the final position.
        if (onInit)
            onInit(*this);
        // TRUE from WM_INITDIALOG leaves the choice of first focus to the dialog framework.
        return TRUE;
    }
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        // lParam must point to an NMHDR; the only notification the tests send is one built by
        // hand.
        m_notifies.push_back(reinterpret_cast<LPNMHDR>(lParam)->code);
        return 0;
    }
    LRESULT OnControl(WORD code, WORD id, HWND hwndCtl, BOOL&)
    {
        // For every control command, the handle in the message must be the dialog's item for that
        // id.
        EXPECT_EQ(hwndCtl, GetDlgItem(id));
        // Count reads these pairs later.
        m_commands.emplace_back(id, code);
        return 0;
    }
    LRESULT OnOk(WORD, WORD, HWND, BOOL&)
    {
        // The controls are read here while they still exist, because the window is gone once
        // DoModal returns.
        m_address = m_editAddress.GetWindowText();
        m_upper = GetDlgItemText(IDC_UPPER);
        // The cast lets the results compare with the BST_ constants and with the -1 sentinel.
        m_check = static_cast<int>(IsDlgButtonChecked(IDC_CHECK));
        m_radio1 = static_cast<int>(IsDlgButtonChecked(IDC_RADIO1));
        m_radio2 = static_cast<int>(IsDlgButtonChecked(IDC_RADIO2));
        // CB_ERR when nothing is selected, which stays distinct from the -2 sentinel.
        m_combo = m_comboBox.GetCurSel();
        m_comboText = m_comboBox.GetWindowText();
        EndDialog(IDOK);
        return 0;
    }
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&)
    {
        // Escape, the close box, WM_CLOSE and the Cancel button all end here in the second test.
        EndDialog(IDCANCEL);
        return 0;
    }
    int Count(int id, int code) const
    {
        return static_cast<int>(std::count(m_commands.begin(), m_commands.end(), std::make_pair(id, code)));
    }
};

class UiDialogTest : public ::testing::Test {
protected:
    // Each test needs the UI application before it creates any window.
    void SetUp() override { taluvo::test::EnsureUiApplication(); }
};

TEST_F(UiDialogTest, TemplateDialogDrivenThroughTheHooks)
{
    CAllDlg dlg;
    std::map<int, QString> classes;
    // The hook receives the open dialog and its template id, and drives the dialog as a user
    // would. The final Enter ends it, so DoModal returns only after all of this.
    uitest::ScopedDialogHook hook([&](HWND hwnd, WORD templateId) {
        EXPECT_EQ(templateId, IDD_ALL);
        // Every control of the template is there by its id, of its class.
        for (int id : std::initializer_list<int> { IDC_LABEL, IDC_EDIT, IDC_UPPER, IDC_OUTPUT, IDC_PROGRESS, IDC_ICON,
                 IDC_LINE, IDC_GROUP, IDC_RADIO1, IDC_RADIO2, IDC_RADIO3, IDC_CHECK, IDC_MANUAL, IDC_COMBO, IDC_TEST,
                 IDOK, IDCANCEL }) {
            HWND item = GetDlgItem(hwnd, id);
            // A failing ASSERT returns from the lambda only, which skips the rest of the driving
            // but not the test.
            ASSERT_NE(item, nullptr) << id;
            EXPECT_EQ(GetDlgCtrlID(item), id);
            char16_t name[64];
            // The class names are stored, because the checks run after the dialog is gone.
            GetClassName(item, name, 64);
            classes[id] = QString::fromUtf16(name);
        }
        // One EN_CHANGE per typed character.
        uitest::TypeText(GetDlgItem(hwnd, IDC_EDIT), QStringLiteral("http://a.example/"));
        // ES_UPPERCASE stores the letters as "USD".
        uitest::TypeText(GetDlgItem(hwnd, IDC_UPPER), QStringLiteral("usd"));
        uitest::TypeText(GetDlgItem(hwnd, IDC_OUTPUT), QStringLiteral("ignored")); // read-only
        // The auto checkbox starts unchecked and becomes checked, with one BN_CLICKED.
        uitest::Click(GetDlgItem(hwnd, IDC_CHECK));
        uitest::Click(GetDlgItem(hwnd, IDC_MANUAL)); // notifies, but only the program checks it
        uitest::Click(GetDlgItem(hwnd, IDC_RADIO1));
        uitest::Click(GetDlgItem(hwnd, IDC_RADIO3)); // another group: the first keeps its check
        uitest::Click(GetDlgItem(hwnd, IDC_RADIO2)); // same group as the first: it clears it
        // Index 1 of the sorted list is "beta"; the selection is expected to send one
        // CBN_SELCHANGE.
        EXPECT_TRUE(uitest::SelectComboItem(GetDlgItem(hwnd, IDC_COMBO), 1));
        // An ordinary push button, recorded by OnControl and not handled further.
        uitest::Click(GetDlgItem(hwnd, IDC_TEST));
        // The fields are hwndFrom, idFrom and code. SendMessage is synchronous, so the local nm
        // outlives the call.
        NMHDR nm { GetDlgItem(hwnd, IDC_COMBO), IDC_COMBO, NM_SETFOCUS };
        SendMessage(hwnd, WM_NOTIFY, IDC_COMBO, reinterpret_cast<LPARAM>(&nm));
        uitest::PressKey(GetDlgItem(hwnd, IDC_EDIT), VK_RETURN); // the default button
    });
    // No owner, with 77 as the initialisation parameter.
    EXPECT_EQ(dlg.DoModal(nullptr, 77), IDOK);
    EXPECT_EQ(dlg.m_initParam, 77);
    // DoModal destroys the window before it returns.
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_EQ(classes[IDC_EDIT], QStringLiteral("Edit"));
    EXPECT_EQ(classes[IDC_COMBO], QStringLiteral("ComboBox"));
    EXPECT_EQ(classes[IDC_GROUP], QStringLiteral("Button"));
    EXPECT_EQ(classes[IDC_LINE], QStringLiteral("Static"));

    EXPECT_EQ(dlg.m_address, QStringLiteral("http://a.example/"));
    EXPECT_EQ(dlg.Count(IDC_EDIT, EN_CHANGE), 17); // one per typed character
    EXPECT_EQ(dlg.m_upper, QStringLiteral("USD"));
    // Typing into the read-only edit changes nothing and notifies nothing.
    EXPECT_EQ(dlg.Count(IDC_OUTPUT, EN_CHANGE), 0);
    EXPECT_EQ(dlg.m_check, BST_CHECKED);
    EXPECT_EQ(dlg.Count(IDC_CHECK, BN_CLICKED), 1);
    EXPECT_EQ(dlg.Count(IDC_MANUAL, BN_CLICKED), 1);
    // Clicking IDC_RADIO2, which is in the same group, cleared IDC_RADIO1.
    EXPECT_EQ(dlg.m_radio1, BST_UNCHECKED);
    EXPECT_EQ(dlg.m_radio2, BST_CHECKED);
    EXPECT_EQ(dlg.Count(IDC_TEST, BN_CLICKED), 1);
    EXPECT_EQ(dlg.Count(IDC_COMBO, CBN_SELCHANGE), 1);
    EXPECT_EQ(dlg.m_combo, 1); // sorted: Alpha, beta, gamma
    EXPECT_EQ(dlg.m_comboText, QStringLiteral("beta"));
    // Only the hand-sent notification arrives.
    EXPECT_EQ(dlg.m_notifies, std::vector<UINT> { NM_SETFOCUS });
}

TEST_F(UiDialogTest, EscapeAndCloseBoxCancelAndEnterWithoutDefaultSendsOk)
{
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        INT_PTR expected;
    };
    // Five ways to end the dialog: Enter ends it with IDOK and every other way with IDCANCEL.
    // WM_CLOSE is posted rather than sent, so it reaches the dialog through its modal loop.
    const Case cases[] = {
        { "escape", [](HWND h) { uitest::PressKey(GetDlgItem(h, IDC_EDIT), VK_ESCAPE); }, IDCANCEL },
        { "close box", [](HWND h) { SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL },
        { "close event", [](HWND h) { PostMessage(h, WM_CLOSE, 0, 0); }, IDCANCEL },
        { "enter", [](HWND h) { uitest::PressKey(GetDlgItem(h, IDC_EDIT), VK_RETURN); }, IDOK },
        { "cancel click", [](HWND h) { uitest::Click(GetDlgItem(h, IDCANCEL)); }, IDCANCEL },
    };
    for (const auto& c : cases) {
        // A fresh dialog and hook for each case; the hook goes out of scope before the next case
        // installs its own.
        CAllDlg dlg;
        uitest::ScopedDialogHook hook([&](HWND h, WORD) { c.act(h); });
        EXPECT_EQ(dlg.DoModal(nullptr), c.expected) << c.what;
    }
}

// Every control of a closed dialog goes, with what Qt made for it: the accessibility interface of a
// control whose text is set lives until the control tells of its end, so a dialog that let go of its
// controls' signals without that one kept an interface per control for the life of the process.
TEST_F(UiDialogTest, AClosedDialogLeavesNoWidgetNorAccessibilityInterfaceBehind)
{
    // Three openings show that the remains of one opening are freed before the next, not merely
    // counted once.
    for (int opening = 0; opening < 3; ++opening) {
        CAllDlg dlg;
        // The snapshot has to be taken inside the hook while the window is open, so it is kept
        // outside it.
        std::unique_ptr<taluvo::test::CQtRemains> remains;
        uitest::ScopedDialogHook hook([&](HWND h, WORD) {
            // Taken before Escape closes the dialog.
            remains = std::make_unique<taluvo::test::CQtRemains>(h);
            uitest::PressKey(GetDlgItem(h, IDC_EDIT), VK_ESCAPE);
        });
        ASSERT_EQ(dlg.DoModal(nullptr), IDCANCEL);
        ASSERT_TRUE(remains);
        EXPECT_GE(remains->Interfaces(), 17u); // the dialog and its controls at least
        // WidgetsLeft and InterfacesLeft first delete the buried widgets, so a nonzero count means
        // something survived that deletion.
        EXPECT_EQ(remains->WidgetsLeft(), 0) << "opening " << opening;
        EXPECT_EQ(remains->InterfacesLeft(), 0) << "opening " << opening;
    }
}

TEST_F(UiDialogTest, WithoutDisplayOrHookADialogIsCancelledAtOnce)
{
    // The capture must start before DoModal, so that anything the dialog writes to stderr is
    // caught; GetCapturedStderr ends the capture.
    testing::internal::CaptureStderr();
    CAllDlg dlg;
    EXPECT_EQ(dlg.DoModal(nullptr, 5), IDCANCEL);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dlg.m_initParam, 5); // it was made and initialised like any other
    // The stderr text names the dialog by its caption from IDD_ALL.
    EXPECT_NE(err.find("Every control"), std::string::npos) << err;
}

TEST_F(UiDialogTest, MissingTemplateFails)
{
    // 4711 is not in kTemplates, so the call returns -1 and sets the last error.
    EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(4711), nullptr, nullptr, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(UiDialogTest, FiltersOfTheMainLoopDoNotRunInsideAModalDialog)
{
    class CKeyLog : public CMessageFilter {
    public:
        int keys = 0;
        BOOL PreTranslateMessage(MSG* pMsg) override
        {
            // Only key-downs are counted. FALSE lets every message go on to normal dispatch.
            keys += pMsg->message == WM_KEYDOWN;
            return FALSE;
        }
    } filter;
    // The loop keeps a pointer to the filter, and both live until the end of the test.
    CMessageLoop loop;
    loop.AddMessageFilter(&filter);
    CAllDlg dlg;
    uitest::ScopedDialogHook hook([&](HWND h, WORD) {
        // These keystrokes reach the edit through the dialog's modal loop; the filter must count
        // none of them.
        uitest::TypeText(GetDlgItem(h, IDC_EDIT), QStringLiteral("abc"));
        uitest::Click(GetDlgItem(h, IDOK));
    });
    // The dialog runs from a message the main loop dispatches.
    class CRunner : public CWindowImpl<CRunner> {
    public:
        std::function<void()> run;
        // The runner's message map handles WM_APP only.
        BEGIN_MSG_MAP(CRunner)
        MESSAGE_HANDLER(WM_APP, OnApp)
        END_MSG_MAP()
        LRESULT OnApp(UINT, WPARAM, LPARAM, BOOL&)
        {
            run();
            return 0;
        }
    } runner;
    ASSERT_TRUE(runner.Create(nullptr));
    // run is set before WM_APP is posted, so OnApp never calls an empty function.
    runner.run = [&] {
        EXPECT_EQ(dlg.DoModal(runner), IDOK);
        // After the dialog returns, the quit message ends loop.Run.
        PostQuitMessage(0);
    };
    // Posted so that the dialog starts from inside loop.Run's dispatch and not directly from the
    // test.
    runner.PostMessage(WM_APP);
    loop.Run();
    EXPECT_EQ(dlg.m_address, QStringLiteral("abc"));
    EXPECT_EQ(filter.keys, 0);
    runner.DestroyWindow();
}

TEST_F(UiDialogTest, WorkerSendIsServedWhileAModalDialogRuns)
{
    // The dialog stays open until the worker's message ends it from inside the modal loop.
    class CWaitDlg : public CDialogImpl<CWaitDlg> {
    public:
        enum { IDD = IDD_SMALL };
        BEGIN_MSG_MAP(CWaitDlg)
        MESSAGE_HANDLER(WM_APP + 5, OnWorker)
        END_MSG_MAP()
        LRESULT OnWorker(UINT, WPARAM wParam, LPARAM, BOOL&)
        {
            // The dialog ends, and the reply to the worker is wParam + 1: 41 becomes 42.
            EndDialog(IDOK);
            return static_cast<LRESULT>(wParam + 1);
        }
    } dlg;
    // Atomic because the worker writes it; -1 shows a send that never returned a value.
    std::atomic<LRESULT> result { -1 };
    std::thread worker;
    uitest::ScopedDialogHook hook(
        [&](HWND h, WORD) { worker = std::thread([&, h] { result = SendMessage(h, WM_APP + 5, 41, 0); }); });
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    // The join comes before the result is read, and before the std::thread is destroyed, since
    // destroying a joinable thread calls std::terminate.
    worker.join();
    EXPECT_EQ(result.load(), 42);
}

TEST_F(UiDialogTest, CentringOverTheOwnerOrTheWorkAreaAndTheBigIcon)
{
    taluvo::test::TempDir dir;
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // A 32 by 32 red image in a temporary directory, registered below as icon resource 128.
    ASSERT_TRUE(image.save(QString::fromStdString(dir.File("icon.png"))));
    taluvo::ui::RegisterIconResource(128, QString::fromStdString(dir.File("icon.png")));
    HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(128));
    ASSERT_NE(icon, nullptr);
    // An id that was never registered loads no icon.
    EXPECT_EQ(LoadIcon(nullptr, MAKEINTRESOURCE(129)), nullptr);

    // NOLINTBEGIN(bugprone-branch-clone): an empty map passes every message on, its own case as the default
    // A local class with a message map would be laid out on one line.
    // clang-format off
    class COwner : public CWindowImpl<COwner> {
    public:
        BEGIN_MSG_MAP(COwner)
        END_MSG_MAP()
    } owner;
    // clang-format on
    // NOLINTEND(bugprone-branch-clone)
    RECT ownerRect { 100, 80, 500, 380 };
    // The owner spans 100,80 to 500,380, so its centre is 300,230.
    ASSERT_TRUE(owner.Create(nullptr, &ownerRect, QStringLiteral("owner"), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    const RECT work = GetWorkArea(nullptr);
    // First with a visible owner, then with a hidden one, where the work area is the expected
    // centre.
    for (bool ownerVisible : { true, false }) {
        owner.ShowWindow(ownerVisible ? SW_SHOW : SW_HIDE);
        CAllDlg dlg;
        dlg.m_bigIcon = icon;
        RECT placed {};
        HICON seen = nullptr;
        uitest::ScopedDialogHook hook([&](HWND h, WORD) {
            // Read inside the hook while the dialog is placed and open.
            GetWindowRect(h, &placed);
            seen = CWindow(h).GetIcon(TRUE);
            EndDialog(h, IDCANCEL);
        });
        // The return value is not checked; the hook always cancels.
        dlg.DoModal(owner);
        RECT area = work;
        if (ownerVisible)
            owner.GetWindowRect(&area);
        // Integer centres, compared within 2 pixels to allow for rounding.
        const int cx = (placed.left + placed.right) / 2;
        const int cy = (placed.top + placed.bottom) / 2;
        // NOLINTNEXTLINE(bugprone-integer-division): whole pixels
        EXPECT_NEAR(cx, (area.left + area.right) / 2, 2) << ownerVisible;
        // NOLINTNEXTLINE(bugprone-integer-division): whole pixels
        EXPECT_NEAR(cy, (area.top + area.bottom) / 2, 2) << ownerVisible;
        // In both cases the dialog stays inside the work area's top-left corner.
        EXPECT_GE(placed.left, work.left);
        EXPECT_GE(placed.top, work.top);
        EXPECT_EQ(seen, icon);
    }
    owner.DestroyWindow();
}

TEST_F(UiDialogTest, DialogUnitsFollowTheFont)
{
    class CSmallDlg : public CDialogImpl<CSmallDlg> {
    public:
        enum { IDD = IDD_SMALL };
        BEGIN_MSG_MAP(CSmallDlg) // NOLINT(bugprone-branch-clone): an empty map passes every message on, its own case as
                                 // the default
        END_MSG_MAP()
    } dlg;
    // 4 by 8 dialog units, which MapDialogRect turns into pixels in place.
    RECT units { 0, 0, 4, 8 };
    RECT edit {};
    RECT client {};
    uitest::ScopedDialogHook hook([&](HWND h, WORD) {
        MapDialogRect(h, &units);
        GetClientRect(GetDlgItem(h, IDC_EDIT), &edit);
        GetClientRect(h, &client);
        EndDialog(h, IDOK);
    });
    dlg.DoModal(nullptr);
    // Four horizontal units are one average character, eight vertical ones a line.
    EXPECT_GE(units.right, 4);
    // Sanity bounds for an average character width of 4 to 12 pixels and a line height of 10 to
    // 30.
    EXPECT_LE(units.right, 12);
    EXPECT_GE(units.bottom, 10);
    EXPECT_LE(units.bottom, 30);
    // The width of 120 units is rounded to the nearest pixel: with 7 pixels per 4 units, (840 + 2)
    // / 4 gives 210.
    EXPECT_EQ(client.right, (120 * units.right + 2) / 4);
    // The edit is 106 units wide: with 8 pixels per 4 units, 212 pixels, within 1.
    EXPECT_NEAR(
        edit.right, 106 * units.right / 4, 1); // NOLINT(bugprone-integer-division): dialog units map to whole pixels
}

TEST_F(UiDialogTest, ShutdownEndsModalLoopsAsIfCancelled)
{
    // A message box inside a dialog: ending every modal loop cancels both, innermost first.
    CAllDlg dlg;
    int boxAnswer = 0;
    // The box returns no answer of its own here. The zero-delay timer fires inside the box's modal
    // loop and ends every loop, and the test expects IDCANCEL for both the box and the dialog.
    uitest::ScopedMessageBoxHook boxHook([](const uitest::MessageBoxRequest&) {
        QTimer::singleShot(0, [] { taluvo::ui::EndAllModalLoops(); });
        return 0;
    });
    uitest::ScopedDialogHook hook([&](HWND h, WORD) {
        // Blocks inside the hook until EndAllModalLoops ends the box.
        boxAnswer = MessageBox(h, QStringLiteral("Sure?"), QStringLiteral("Confirmation."), MB_YESNOCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
    EXPECT_EQ(boxAnswer, IDCANCEL);
}

TEST_F(UiDialogTest, QuitPostedInsideADialogEndsItAndReachesTheMainLoop)
{
    CAllDlg dlg;
    // Posted from inside the dialog with exit code 4.
    uitest::ScopedDialogHook hook([](HWND, WORD) { PostQuitMessage(4); });
    EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
    MSG msg;
    // GetMessage returns FALSE for WM_QUIT, so the quit message and its code 4 survived the
    // dialog's end and reached this loop.
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 4u);
}

// Controls outside a dialog's run: the operations program code performs on them.
class UiControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        taluvo::test::EnsureUiApplication();
        // A modeless dialog from IDD_ALL, with no CAllDlg and no DoModal.
        m_dlg = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_ALL), nullptr, &UiControlsTest::Proc, 0);
        ASSERT_NE(m_dlg, nullptr);
        // Cleared after creation, so any commands sent while the dialog was being made are dropped
        // and each test starts empty.
        s_commands.clear();
    }
    // Child controls that tests create go away with the dialog.
    void TearDown() override { DestroyWindow(m_dlg); }
    // Records each WM_COMMAND as (id, code) from LOWORD and HIWORD, and returns TRUE only for
    // WM_INITDIALOG.
    static INT_PTR Proc(HWND, UINT message, WPARAM wParam, LPARAM)
    {
        if (message == WM_COMMAND)
            s_commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return message == WM_INITDIALOG;
    }
    // Static because Proc is static and has no instance; SetUp clears it for each test.
    static inline std::vector<std::pair<int, int>> s_commands;
    HWND m_dlg = nullptr;
};

TEST_F(UiControlsTest, EditSelectionReplaceAppendAndLimit)
{
    CEdit edit = GetDlgItem(m_dlg, IDC_EDIT);
    edit.SetWindowText(QStringLiteral("hello world"));
    edit.SetWindowText(QStringLiteral("hello world"));
    // Programmatic text notifies too, also when it is the same text.
    EXPECT_EQ(s_commands, (std::vector<std::pair<int, int>> { { IDC_EDIT, EN_CHANGE }, { IDC_EDIT, EN_CHANGE } }));
    // An end of -1 selects to the end of the text: 6 to 11 for the 11 characters of "hello world".
    edit.SetSel(6, -1);
    int start = 0, end = 0;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 11);
    // "world" becomes "there".
    edit.ReplaceSel(QStringLiteral("there"));
    EXPECT_EQ(edit.GetWindowText(), QStringLiteral("hello there"));
    edit.SetSel(-1, 0); // removes the selection
    // "hello there" has 11 characters, so of "!?" only one fits the limit of 12.
    edit.SetLimitText(12);
    uitest::TypeText(edit, QStringLiteral("!?"));
    EXPECT_EQ(edit.GetWindowText().size(), 12);
    EXPECT_EQ(edit.GetLimitText(), 12u);

    // The multi-line output edit speaks Windows line breaks and is appended to at the end.
    CEdit output = GetDlgItem(m_dlg, IDC_OUTPUT);
    // "first\r\n" plus "second\r\nthird" comes to 5 + 2 + 6 + 2 + 5 = 20 units.
    output.SetWindowText(QStringLiteral("first\r\n"));
    output.AppendText(QStringLiteral("second\r\nthird"));
    EXPECT_EQ(output.GetWindowText(), QStringLiteral("first\r\nsecond\r\nthird"));
    EXPECT_EQ(output.GetWindowTextLength(), 20);
    output.GetSel(start, end);
    EXPECT_EQ(start, 20); // caret after the appended text, counted with two-unit line breaks
    EXPECT_EQ(output.GetLineCount(), 3);
    // "first\r\n" takes 7 units, so 7 to 13 selects "second".
    output.SetSel(7, 13);
    output.ReplaceSel(QStringLiteral("2nd"));
    EXPECT_EQ(output.GetWindowText(), QStringLiteral("first\r\n2nd\r\nthird"));
}

TEST_F(UiControlsTest, CheckBoxRadioAndStatic)
{
    CButton check = GetDlgItem(m_dlg, IDC_CHECK);
    // Pairs of the value set and the state expected. On this two-state auto checkbox, 2
    // (BST_INDETERMINATE) and an out-of-range 5 both read back as unchecked.
    const std::pair<WPARAM, int> states[] = { { BST_CHECKED, BST_CHECKED }, { BST_UNCHECKED, BST_UNCHECKED },
        { 2, BST_UNCHECKED }, { 5, BST_UNCHECKED } };
    for (auto [set, expected] : states) {
        check.SetCheck(static_cast<int>(set));
        EXPECT_EQ(check.GetCheck(), expected) << set;
    }
    EXPECT_TRUE(s_commands.empty()); // setting a check is silent
    CButton manual = GetDlgItem(m_dlg, IDC_MANUAL);
    // BS_CHECKBOX does not toggle itself; the click only notifies.
    uitest::Click(manual);
    EXPECT_EQ(manual.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(s_commands, (std::vector<std::pair<int, int>> { { IDC_MANUAL, BN_CLICKED } }));
    // Checks IDC_RADIO2 and clears the other buttons from IDC_RADIO1 to IDC_RADIO2.
    CheckRadioButton(m_dlg, IDC_RADIO1, IDC_RADIO2, IDC_RADIO2);
    EXPECT_EQ(IsDlgButtonChecked(m_dlg, IDC_RADIO1), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(m_dlg, IDC_RADIO2), BST_CHECKED);

    CStatic label = GetDlgItem(m_dlg, IDC_LABEL);
    // The ampersand is kept in the stored text.
    EXPECT_EQ(label.GetWindowText(), QStringLiteral("&Address:"));
    SetDlgItemText(m_dlg, IDC_PROGRESS, QStringLiteral("Connecting..."));
    EXPECT_EQ(GetDlgItemText(m_dlg, IDC_PROGRESS), QStringLiteral("Connecting..."));
    SetDlgItemText(m_dlg, IDC_GROUP, QStringLiteral("Log"));
    EXPECT_EQ(GetDlgItemText(m_dlg, IDC_GROUP), QStringLiteral("Log"));
    // A static with SS_NOTIFY reports clicks; a plain one does not.
    HWND link = CreateWindowEx(0, u"Static", u"link", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 5, 5, 60, 12, m_dlg,
        reinterpret_cast<HMENU>(1063), nullptr, nullptr);
    // Cleared so that only the two clicks below are counted.
    s_commands.clear();
    uitest::Click(link);
    // A plain static without SS_NOTIFY sends no command.
    uitest::Click(label);
    EXPECT_EQ(s_commands, (std::vector<std::pair<int, int>> { { 1063, STN_CLICKED } }));

    CStatic icon = GetDlgItem(m_dlg, IDC_ICON);
    HICON handle = reinterpret_cast<HICON>(static_cast<uintptr_t>(0x123));
    // SetIcon returns the previous icon, which is none here; GetIcon returns the handle just
    // given.
    EXPECT_EQ(icon.SetIcon(handle), nullptr);
    EXPECT_EQ(icon.GetIcon(), handle);
}

TEST_F(UiControlsTest, ComboBoxListOperations)
{
    // Proc fills nothing, so the sorted combo of IDD_ALL starts empty.
    CComboBox combo = GetDlgItem(m_dlg, IDC_COMBO);
    // Sorted case-insensitively as Apple, fig, pear.
    for (const char* s : { "pear", "Apple", "fig" })
        combo.AddString(QString::fromLatin1(s));
    EXPECT_EQ(combo.GetCount(), 3);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR); // adding selects nothing
    QString text;
    // GetLBText returns the length of the text, 5 for "Apple".
    EXPECT_EQ(combo.GetLBText(0, text), 5);
    EXPECT_EQ(text, QStringLiteral("Apple"));
    // A start of -1 searches the whole list; the match ignores case, so "FIG" finds index 1.
    EXPECT_EQ(combo.FindStringExact(-1, QStringLiteral("FIG")), 1);
    // SetCurSel returns the index; a drop-down list shows the selected item as its window text.
    EXPECT_EQ(combo.SetCurSel(2), 2);
    EXPECT_EQ(combo.GetWindowText(), QStringLiteral("pear"));
    EXPECT_EQ(combo.SetCurSel(7), CB_ERR); // outside: nothing selected
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_TRUE(s_commands.empty()); // CB_SETCURSEL is silent
    // Index 1 is "fig".
    EXPECT_EQ(combo.SetItemData(1, 0xABCDEF), CB_OKAY);
    EXPECT_EQ(combo.GetItemData(1), 0xABCDEFu);
    // An index outside the list reads back CB_ERR as item data.
    EXPECT_EQ(combo.GetItemData(9), static_cast<DWORD_PTR>(CB_ERR));
    // DeleteString returns the count of items left: 2.
    EXPECT_EQ(combo.DeleteString(0), 2);
    EXPECT_EQ(combo.GetLBText(5, text), CB_ERR);
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
}

TEST_F(UiControlsTest, UppercaseComboStoresCapitals)
{
    // The HMENU argument carries the child's id, 3000, which GetDlgItem finds below.
    HWND combo = CreateWindowEx(0, u"ComboBox", nullptr, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_UPPERCASE, 0, 0,
        80, 100, m_dlg, reinterpret_cast<HMENU>(3000), nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    CComboBox box = combo;
    box.AddString(QStringLiteral("Bookmarks"));
    QString text;
    box.GetLBText(0, text);
    EXPECT_EQ(text, QStringLiteral("BOOKMARKS"));
    EXPECT_EQ(GetDlgItem(m_dlg, 3000), combo);
}

} // namespace
