// The address dialog on a real X server refuses an address its group already holds at its own OK:
// the warning box shows over it, and after the box the dialog is still open with what was typed,
// so nothing the user typed is lost. The page's own address, given again for a change, is no repeat.
#include "tests/dialogs/x11/DialogsOnScreenSupport.h"
#include "tests/dialogs/x11/ShotVariant.h"
#include "tests/support/TestEnvironment.h"

#include "core/ConnectionOwner.h"
#include "core/Globals.h"
#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"
#include "dialogs/PageAddDlg.h"
#include "platform/ui/TestHooks.h"
#include "res/DialogIds.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <vector>

using namespace taluvo::test::x11;
namespace uitest = taluvo::ui::test;

namespace {

class AddressRepeatOnScreen : public DialogsOnScreenTest {
protected:
    void SetUp() override
    {
        DialogsOnScreenTest::SetUp();
        ApplyFontScale();
        m_db.open(m_dir.File("database.db").c_str());
        CheckDb(m_db, g_dbMutex, g_prefs);
        m_db.execDML("INSERT INTO GROUPS VALUES (1, 'NEWS', 1, 1, NULL);");
        m_db.execDML("INSERT INTO GROUPS VALUES (2, 'OTHER', 1, 1, NULL);");
        m_db.execDML("INSERT INTO PAGES VALUES (7, 1, 'http://example.com/Prices', 'http://example.com/Prices', '', "
                     "'', 'Prices', 4294967295, 4294967295, 4294967295, 1, 3600, 4, 0, 0);");
        g_prefs.GetParam(kWorkOffline)->SetBool(true); // OK accepts at once, with no download
    }
    void TearDown() override { m_db.close(); }

    // The box on the screen, once it is there.
    static QMessageBox* ShownBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        return nullptr;
    }

    // Runs the dialog on the screen, active, with act called once; the dialog's result (IDCANCEL
    // when act left it open).
    static INT_PTR RunOnScreenWithResult(
        CPageAddDlg& dlg, const std::function<void(HWND)>& act, int mode = CPageAddDlg::modeAddPage)
    {
        return RunShown(dlg, IDD_PAGE_ADD, act, mode);
    }

    taluvo::test::TempDir m_dir;
};

TEST_F(AddressRepeatOnScreen, ARepeatIsRefusedAtTheAddressDialogWithTheTypedAddressKept)
{
    SPageCtx ctx;
    ctx.Reset();
    CPageAddDlg dlg;
    dlg.m_pPageCtx = &ctx;
    dlg.m_nGroupId = 1;
    QString boxText;
    bool answered = false;
    const INT_PTR result = RunOnScreenWithResult(dlg, [&](HWND dialog) {
        ASSERT_EQ(GetFocus(), GetDlgItem(dialog, IDC_PAGE_URL));
        // Typed as a user types it, and OK with Enter.
        ASSERT_EQ(RunXdotool({ "type", "--delay", "5", "Example.com/Prices" }), 0);
        ASSERT_TRUE(PumpUntil(
            [&] { return GetDlgItemText(dialog, IDC_PAGE_URL) == QStringLiteral("Example.com/Prices"); }, 5000))
            << qPrintable(GetDlgItemText(dialog, IDC_PAGE_URL));
        // The box runs a loop of its own: it is looked at and answered from a timer.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* box = ShownBox();
            if (!box || answered)
                return;
            answered = true;
            boxText = box->text();
            QImage shot;
            WaitForScreen([&](const QImage& screen) {
                shot = screen;
                return box->windowHandle() && box->windowHandle()->isExposed();
            });
            KeepArea(shot, ScreenRect(dialog).united(box->frameGeometry()), ShotName("address-repeat-box"));
            box->activateWindow();
            PumpUntil([box] { return box->isActiveWindow(); }, 3000);
            RunXdotool({ "key", "Return" });
        });
        poll.start();
        ASSERT_EQ(RunXdotool({ "key", "Return" }), 0);
        EXPECT_TRUE(PumpUntil([&] { return answered && !ShownBox(); }, 10000)) << "the warning came and went";
        poll.stop();
        EXPECT_EQ(boxText, QStringLiteral("Page with this url already exists in group."));
        // Still open, with the address as typed (in its accepted form), ready to be changed.
        ASSERT_TRUE(IsWindowVisible(dialog));
        EXPECT_EQ(GetDlgItemText(dialog, IDC_PAGE_URL), QStringLiteral("http://example.com/Prices"));
        EXPECT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(dialog, IDC_PAGE_URL); }, 3000));
        QImage kept;
        WaitForScreen([&](const QImage& screen) {
            kept = screen;
            return true;
        });
        KeepArea(kept, ScreenRect(dialog), ShotName("address-repeat-kept"));
        // The whole text is selected: typing replaces it, and another address is taken.
        ASSERT_EQ(RunXdotool({ "type", "--delay", "5", "example.com/Other" }), 0);
        ASSERT_TRUE(PumpUntil(
            [&] { return GetDlgItemText(dialog, IDC_PAGE_URL) == QStringLiteral("example.com/Other"); }, 5000))
            << qPrintable(GetDlgItemText(dialog, IDC_PAGE_URL));
        ASSERT_EQ(RunXdotool({ "key", "Return" }), 0);
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 5000));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_strUrl, QStringLiteral("http://example.com/Other"));
}

TEST_F(AddressRepeatOnScreen, ThePagesOwnAddressAndAnotherGroupsAreNoRepeat)
{
    struct Case {
        int mode;
        WORD contextGroup;
        WORD contextPage;
        int givenGroup;
        const char* why;
    };
    const Case cases[] = {
        { CPageAddDlg::modeModifyUrl, 1, 7, -1, "the page's own row" },
        { CPageAddDlg::modeAddPage, 0xFFFF, 0xFFFF, 2, "another group" },
        { CPageAddDlg::modeModifyBrowserUrl, 1, 8, -1, "a browser address" },
    };
    // A refusal would be a box: answered at once and counted, so a wrong one fails the case.
    std::vector<QString> boxes;
    uitest::ScopedMessageBoxHook answer([&](const uitest::MessageBoxRequest& box) {
        boxes.push_back(box.text);
        return IDOK;
    });
    for (const Case& c : cases) {
        boxes.clear();
        SPageCtx ctx;
        ctx.Reset();
        ctx.m_nGroupId = c.contextGroup;
        ctx.m_nPageId = c.contextPage;
        CPageAddDlg dlg;
        dlg.m_pPageCtx = &ctx;
        dlg.m_nGroupId = c.givenGroup;
        dlg.m_strUrl = QStringLiteral("http://example.com/Prices");
        const INT_PTR result = RunOnScreenWithResult(
            dlg,
            [&](HWND) {
                ASSERT_EQ(RunXdotool({ "key", "Return" }), 0);
            },
            c.mode);
        EXPECT_EQ(result, IDOK) << c.why;
        EXPECT_TRUE(boxes.empty()) << c.why;
    }
}

} // namespace
