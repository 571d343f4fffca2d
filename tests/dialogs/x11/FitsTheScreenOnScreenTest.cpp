// Dialogs on the screen the session gives (1024x768; with a font one and a half times as large;
// twice the scale on 2560x1600), through the X server: each opens within the work area, frame
// included, and its OK is on the screen and takes a click of the pointer. Kept as screenshots named
// after the session.
#include "tests/dialogs/x11/DialogsOnScreenSupport.h"
#include "tests/dialogs/x11/ShotVariant.h"

#include "core/prefs/Preferences.h"
#include "dialogs/PreferencesDlg.h"
#include "dialogs/SearchContentDlg.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/TestHooks.h"
#include "res/DialogIds.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>

#include <string>

using namespace taluvo::test::x11;

namespace {

using FitsTheScreen = DialogsOnScreenTest;

// Within the work area, and OK on the screen where the pointer can press it.
void ExpectWithinAndClickOk(HWND dialog, const std::string& shot)
{
    // In the program's own pixels (the screen's, divided by the scale).
    QWidget* window = Widget(dialog)->window();
    const QRect frame = window->frameGeometry();
    const QRect work = window->screen()->availableGeometry();
    std::printf("%s: frame %d,%d %dx%d in work area %dx%d\n", shot.c_str(), frame.x(), frame.y(), frame.width(),
        frame.height(), work.width(), work.height());
    EXPECT_TRUE(work.contains(frame)) << "the dialog, frame included, within the work area";
    const HWND ok = GetDlgItem(dialog, IDOK);
    ASSERT_TRUE(ok);
    QWidget* button = Widget(ok);
    const QRect okRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_TRUE(work.contains(okRect)) << "OK on the screen";
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->visibleRegion().isEmpty()) << "OK not covered";
    // The screenshot counts the screen's pixels.
    const qreal pixels = window->devicePixelRatioF();
    const QRect kept = frame.adjusted(-20, -20, 20, 20);
    SaveArtefact(Screenshot().copy(QRect(kept.topLeft() * pixels, kept.size() * pixels)), shot.c_str());
    // The pointer moves in the screen's pixels.
    const qreal scale = button->devicePixelRatioF();
    RunXdotool({ "mousemove", std::to_string(int(okRect.center().x() * scale)),
        std::to_string(int(okRect.center().y() * scale)), "click", "1" });
    PumpUntil([dialog] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 5000);
}

TEST_F(FitsTheScreen, PreferencesFitsAndItsOkTakesAClick)
{
    CPreferences source;
    CPreferencesDlg sheet(&source, QStringLiteral("Preferences"), 0);
    bool reached = false;
    taluvo::ui::test::ScopedDialogHook hook([&](HWND dialog, WORD id) {
        if (id != 0)
            return;
        reached = true;
        ASSERT_TRUE(WaitOnScreen(dialog));
        ExpectWithinAndClickOk(dialog, ShotName("preferences"));
        if (IsWindow(dialog) && IsWindowVisible(dialog))
            taluvo::ui::test::PressSheetButton(dialog, PSBTN_CANCEL);
    });
    EXPECT_EQ(sheet.DoModal(nullptr), 1) << "closed by the click on OK";
    EXPECT_TRUE(reached);
}

TEST_F(FitsTheScreen, ContentDialogFitsAndItsOkTakesAClick)
{
    SPageCtx ctx;
    ctx.Reset();
    ctx.m_strHtml = QStringLiteral("<html><body><h1>Prices</h1><p>tea 3.20</p><p>milk 1.10</p></body></html>");
    CPageModifyDlg owner;
    owner.m_pPageCtx = &ctx;
    CSearchContentDlg dlg(&ctx);
    INT_PTR result = 0;
    bool reached = false;
    taluvo::ui::test::ScopedDialogHook hook([&](HWND dialog, WORD id) {
        if (id != IDD_SEARCH_CONTENT)
            return;
        reached = true;
        ASSERT_TRUE(WaitOnScreen(dialog));
        ExpectWithinAndClickOk(dialog, ShotName("content-dialog"));
        if (IsWindow(dialog) && IsWindowVisible(dialog))
            EndDialog(dialog, IDCANCEL);
    });
    result = dlg.DoModal(nullptr, reinterpret_cast<LPARAM>(&owner));
    EXPECT_EQ(result, IDOK) << "closed by the click on OK";
    EXPECT_TRUE(reached);
}

} // namespace
