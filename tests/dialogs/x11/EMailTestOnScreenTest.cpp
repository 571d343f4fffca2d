// The e-mail test dialog on a real X server while a slow mail server takes seconds over each step:
// the dialog shows the dialogue as it comes, repaints what another window covered and takes typing
// while the test runs, and Escape ends it at once; the server sees the connection close, with no
// QUIT, while it is still holding back its answer. Kept as a screenshot.
#include "tests/mail/MailTestSupport.h"
#include "tests/platform/ui/x11/X11TestSupport.h"

#include "dialogs/EMailTestDlg.h"
#include "platform/ui/TestHooks.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

using namespace taluvo::test;
using namespace taluvo::test::x11;
using namespace std::chrono_literals;

namespace {

POINT CentreOnScreen(HWND control)
{
    RECT rect;
    GetClientRect(control, &rect);
    POINT centre { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 };
    ClientToScreen(control, &centre);
    return centre;
}

// The colour of the covering window: nothing of the dialog shows it.
constexpr COLORREF kCover = RGB(0xE0, 0x10, 0xC0);

int CoverPixels(const QImage& shot, const RECT& screenRect)
{
    int count = 0;
    for (int y = screenRect.top; y < screenRect.bottom; y += 2)
        for (int x = screenRect.left; x < screenRect.right; x += 2)
            count += ScreenColor(shot, x, y) == kCover;
    return count;
}

TEST(EMailTestOnScreen, TheDialogAnswersWhileASlowServerTakesItsTimeAndEscapeEndsTheTest)
{
    EnsureUiApplication();
    taluvo::res::RegisterResources();
    ASSERT_TRUE(WindowManagerRuns()) << "the session has no window manager";

    // Greets after three seconds, answers HELO after three more, then holds MAIL's answer for far
    // longer than the test may run: only the client's close ends that wait early.
    std::atomic<bool> heldBack { false };
    std::chrono::steady_clock::duration held {};
    mailtest::ScriptedServer server([&](mailtest::ScriptPeer& peer) {
        peer.Pause(3s);
        peer.Send("220 slow server\r\n");
        peer.ReadLine(30s);
        peer.Pause(3s);
        peer.Send("250 hello, eventually\r\n");
        peer.ReadLine(30s);
        heldBack = true;
        const auto start = std::chrono::steady_clock::now();
        peer.ReadLine(100s);
        held = std::chrono::steady_clock::now() - start;
    });

    CEMailTestDlg dlg;
    dlg.m_strSmtpServer = QStringLiteral("127.0.0.1");
    dlg.m_strFromName = dlg.m_strToName = QStringLiteral("Taluvo");
    dlg.m_strFromAddress = dlg.m_strToAddress = QStringLiteral("me@example.org");
    dlg.m_strSubject = QStringLiteral("This is a test message from Taluvo");
    dlg.m_strMessage = QStringLiteral("Simple text");
    dlg.m_nPort = server.Port();
    std::vector<QString> boxes;
    taluvo::ui::test::ScopedMessageBoxHook answer([&](const taluvo::ui::test::MessageBoxRequest& box) {
        boxes.push_back(box.caption + QStringLiteral(": ") + box.text);
        return IDOK;
    });
    bool reached = false;
    taluvo::ui::test::ScopedDialogHook hook([&](HWND dialog, WORD id) {
        ASSERT_EQ(id, IDD_EMAIL_TEST);
        ASSERT_TRUE(WaitOnScreen(dialog));
        const HWND tryButton = GetDlgItem(dialog, IDC_TEST_TRY);
        const POINT tryCentre = CentreOnScreen(tryButton);
        ASSERT_EQ(RunXdotool({ "mousemove", std::to_string(tryCentre.x), std::to_string(tryCentre.y) }), 0);
        ASSERT_EQ(RunXdotool({ "click", "1" }), 0);
        ASSERT_TRUE(PumpUntil([&] { return dlg.IsSending(); }, 5000)) << "Try starts the test";

        // While the server takes its seconds, the dialogue shows as it comes.
        ASSERT_TRUE(PumpUntil(
            [&] { return GetDlgItemText(dialog, IDC_TEST_OUTPUT).contains(QStringLiteral("250 hello, eventually")); },
            20000))
            << GetDlgItemText(dialog, IDC_TEST_OUTPUT).toStdString();
        ASSERT_TRUE(PumpUntil([&] { return heldBack.load(); }, 10000));
        EXPECT_FALSE(IsWindowEnabled(tryButton)) << "Try is greyed while the test runs";
        EXPECT_EQ(GetDlgItemText(dialog, IDC_TEST_PROGRESS), QStringLiteral("Sending..."));

        // A window laid over the dialog and taken away again: the dialog paints itself back.
        RECT frame;
        GetWindowRect(dialog, &frame);
        {
            CColourWindow cover(kCover);
            ASSERT_TRUE(cover.Open(0, 0, 10, 10, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
            ASSERT_TRUE(SetWindowPos(cover, nullptr, frame.left, frame.top, frame.right - frame.left,
                frame.bottom - frame.top, SWP_SHOWWINDOW | SWP_NOACTIVATE));
            ASSERT_TRUE(WaitForScreen([&](const QImage& shot) { return CoverPixels(shot, frame) > 1000; }));
        }
        QImage shot;
        EXPECT_TRUE(WaitForScreen([&](const QImage& screen) {
            shot = screen;
            return CoverPixels(screen, frame) == 0;
        })) << "the dialog repaints while the test runs";
        SaveArtefact(shot.copy(QRect(frame.left - 10, frame.top - 30, frame.right - frame.left + 20,
                         frame.bottom - frame.top + 40)),
            "email-test-sending.png");

        // It takes typing meanwhile.
        const HWND subject = GetDlgItem(dialog, IDC_TEST_SUBJECT);
        const POINT subjectCentre = CentreOnScreen(subject);
        ASSERT_EQ(RunXdotool({ "mousemove", std::to_string(subjectCentre.x), std::to_string(subjectCentre.y) }), 0);
        ASSERT_EQ(RunXdotool({ "click", "1" }), 0);
        ASSERT_EQ(RunXdotool({ "key", "End" }), 0);
        ASSERT_EQ(RunXdotool({ "type", "--delay", "20", " typed" }), 0);
        EXPECT_TRUE(PumpUntil([&] { return GetWindowText(subject).endsWith(QStringLiteral(" typed")); }, 5000))
            << GetWindowText(subject).toStdString();

        // Escape ends the dialog, and the test with it, while the server still holds its answer.
        ASSERT_EQ(RunXdotool({ "key", "Escape" }), 0);
        EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(dialog); }, 10000)) << "Escape ends the dialog";
        reached = true;
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(reached);
    EXPECT_FALSE(dlg.IsSending());
    const std::vector<std::string> heard = server.Join();
    // HELO and MAIL, then the close: no QUIT, and the held answer's wait ended long before its bound.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].substr(0, 4), "HELO");
    EXPECT_EQ(heard[1].substr(0, 4), "MAIL");
    EXPECT_LT(held, 60s) << "the server saw the connection close";
    EXPECT_TRUE(boxes.empty()) << "a test ended by the user reports nothing";
}

} // namespace
