// Helpers of the dialogs' checks on a real X server: where a window is on the screen, its
// screenshot with a margin, the dark pixels inside an area, and a dialog run with a step of the
// test once it is on the screen, the content dialog among them.
#pragma once

#include "tests/platform/ui/x11/X11TestSupport.h"

#include "dialogs/PageModifyDlg.h"
#include "dialogs/SearchContentDlg.h"
#include "platform/ui/TestHooks.h"
#include "res/DialogIds.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <functional>

namespace taluvo::test::x11 {

inline POINT ToScreen(HWND hwnd, POINT client)
{
    ClientToScreen(hwnd, &client);
    return client;
}

inline QRect ScreenRect(HWND hwnd)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The window with a margin of the screen around it, as the user sees it.
inline void Keep(const QImage& shot, HWND window, const char* name)
{
    SaveArtefact(shot.copy(ScreenRect(window).adjusted(-30, -50, 30, 30)), name);
}

inline bool IsInk(QRgb p)
{
    return qRed(p) < 0x80 && qGreen(p) < 0x80 && qBlue(p) < 0x80;
}

// The bounding box (screen pixels) of the dark pixels inside a window; empty when there are none.
inline QRect InkBox(const QImage& shot, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (x >= 0 && y >= 0 && x < shot.width() && y < shot.height() && IsInk(shot.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Runs a dialog class's DoModal with act called once the dialog is on the screen; the dialog is
// cancelled after act unless act ended it.
template <class Dialog, class... Args>
void RunOnScreen(Dialog& dlg, WORD id, const std::function<void(HWND)>& act, Args... args)
{
    bool reached = false;
    taluvo::ui::test::ScopedDialogHook hook([&](HWND dialog, WORD templateId) {
        if (templateId != id)
            return;
        reached = true;
        ASSERT_TRUE(WaitOnScreen(dialog));
        act(dialog);
        if (IsWindow(dialog) && IsWindowVisible(dialog))
            EndDialog(dialog, IDCANCEL);
    });
    dlg.DoModal(nullptr, args...);
    EXPECT_TRUE(reached) << "dialog " << id;
}

// The dialogs' checks start with the application and its resources, and a window manager on the
// screen.
class DialogsOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        taluvo::test::EnsureUiApplication();
        taluvo::res::RegisterResources();
        ASSERT_TRUE(WindowManagerRuns()) << "the session has no window manager";
    }
};

// Runs the content dialog over a page whose text is html, opened from the page dialog as the user
// opens it, with act called once it is on the screen.
inline void RunContentDialogOnScreen(const QString& html, const std::function<void(HWND)>& act)
{
    SPageCtx ctx;
    ctx.Reset();
    ctx.m_strHtml = html;
    CPageModifyDlg owner;
    owner.m_pPageCtx = &ctx;
    CSearchContentDlg dlg(&ctx);
    RunOnScreen(dlg, IDD_SEARCH_CONTENT, act, reinterpret_cast<LPARAM>(&owner));
}

} // namespace taluvo::test::x11
