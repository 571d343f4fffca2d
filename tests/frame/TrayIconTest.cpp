// The tray icon object: shown and hidden states, tip limits, the icon list, the clicks and the
// icon put back when a tray (re)appears.
#include "tests/platform/ui/UiTestSupport.h"

#include "Controls/TrayIcon.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/SystemIcons.h"
#include "platform/ui/detail/Core.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QStyle>
#include <QTemporaryDir>

#include <vector>

namespace {

// Callback message every tray icon in these tests is created with. The last test sends it to the
// hidden window, which must hand it on to the icon.
constexpr UINT kCallback = WM_APP + 0x100;

// Owner window that records each WM_COMMAND id it receives, so tests can compare the commands a
// click produced after Deliver.
class COwner : public CWindowImpl<COwner> {
public:
    // Ids in the order they arrived; tests clear it before a click when one object makes several.
    std::vector<UINT> commands;
    BEGIN_MSG_MAP(COwner)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        commands.push_back(LOWORD(wParam));
        return 0;
    }
};

// True when the tray layer holds the icon (a change of it succeeds only then).
bool InTray(HWND owner, UINT id)
{
    // Only the window and id are filled in. A modify succeeds only for a pair the tray layer
    // knows, so the result tells whether the icon is present.
    NOTIFYICONDATA data;
    data.hWnd = owner;
    data.uID = id;
    return Shell_NotifyIcon(NIM_MODIFY, &data) != FALSE;
}

class TrayIconTest : public ::testing::Test {
protected:
    // The UI application and the resources must exist before the owner window is made and before
    // any icon resource is loaded.
    void SetUp() override
    {
        taluvo::test::EnsureUiApplication();
        taluvo::res::RegisterResources();
        ASSERT_TRUE(owner.Create(nullptr, nullptr, QString(), WS_POPUP));
    }
    void TearDown() override
    {
        if (owner.IsWindow())
            owner.DestroyWindow();
    }
    // Commands the tray posts reach the owner only when dispatched, so tests call this before
    // reading owner.commands.
    void Deliver()
    {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
    }
    COwner owner;
};

TEST_F(TrayIconTest, HiddenCreationShowsNothingUntilAsked)
{
    CTrayIcon tray;
    // The last argument, TRUE, creates the icon hidden: the object exists, but nothing is added to
    // the tray.
    ASSERT_TRUE(tray.Create(nullptr, owner, kCallback, QStringLiteral("Taluvo"), nullptr, IDR_TRAY_POPUP, TRUE));
    EXPECT_TRUE(tray.m_bHidden);
    EXPECT_FALSE(InTray(owner, IDR_TRAY_POPUP));
    EXPECT_TRUE(tray.HideIcon()); // never shown: nothing to do

    EXPECT_TRUE(tray.ShowIcon());
    EXPECT_FALSE(tray.m_bHidden);
    EXPECT_TRUE(InTray(owner, IDR_TRAY_POPUP));
    EXPECT_TRUE(tray.ShowIcon()); // shown already

    // RemoveIcon leaves the object marked hidden, as HideIcon does.
    EXPECT_TRUE(tray.RemoveIcon());
    EXPECT_TRUE(tray.m_bHidden);
    EXPECT_FALSE(InTray(owner, IDR_TRAY_POPUP));
    EXPECT_TRUE(tray.RemoveIcon()); // removed before
}

TEST_F(TrayIconTest, TipLimits)
{
    const QString longTip(100, QLatin1Char('t'));
    CTrayIcon tray;
    ASSERT_TRUE(tray.Create(nullptr, owner, kCallback, longTip, nullptr, IDR_TRAY_POPUP, TRUE));
    // Creation cuts the 100-character tip just as SetTipText does, so reading gives 62.
    EXPECT_EQ(tray.GetTipText().size(), 62);
    EXPECT_TRUE(tray.SetTipText(longTip));
    // 63 characters are stored; reading gives at most 62.
    EXPECT_EQ(tray.GetTipText().size(), 62);
    EXPECT_TRUE(tray.SetTipText(QStringLiteral("short")));
    EXPECT_EQ(tray.GetTipText(), QStringLiteral("short"));
}

TEST_F(TrayIconTest, IconListStepsRoundAndRefusesAReversedRange)
{
    CTrayIcon tray;
    ASSERT_TRUE(tray.Create(nullptr, owner, kCallback, QStringLiteral("Taluvo"), nullptr, IDR_TRAY_POPUP, TRUE));
    EXPECT_FALSE(tray.ShowNextIcon()); // no list yet
    ASSERT_TRUE(tray.SetIconList(IDI_PAGE_16x16, IDI_PAGE_NEW_16x16));
    // A new list starts before its first entry, so the first ShowNextIcon gives index 0.
    EXPECT_EQ(tray.GetCurrentIconIndex(), -1);
    // Each entry is loaded once: stepping round gives the same handles again.
    std::vector<HICON> shown;
    // The range has two entries, so stepping gives 0, 1 and wraps back to 0.
    for (int index : { 0, 1, 0 }) {
        EXPECT_TRUE(tray.ShowNextIcon());
        EXPECT_EQ(tray.GetCurrentIconIndex(), index);
        shown.push_back(tray.GetIcon());
    }
    EXPECT_TRUE(shown[0] && shown[1]);
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_EQ(shown[0], shown[2]);
    const HICON second = shown[1];
    // A range whose first id lies after its last is refused, and the current index and loaded
    // icons are kept.
    EXPECT_FALSE(tray.SetIconList(IDI_PAGE_NEW_16x16, IDI_PAGE_16x16));
    EXPECT_EQ(tray.GetCurrentIconIndex(), 0); // the list stays as it was
    // Stepping on from index 0 gives the same handle as the earlier index 1, so the refused call
    // released nothing.
    EXPECT_TRUE(tray.ShowNextIcon());
    EXPECT_EQ(tray.GetIcon(), second);
}

TEST_F(TrayIconTest, IconsFromAFileOrTheSystemAreShownAndKeptWhileInUse)
{
    QTemporaryDir folder;
    const QString red = folder.filePath(QStringLiteral("red.png"));
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(QColor(220, 20, 20));
    ASSERT_TRUE(picture.save(red, "PNG"));
    // Colour at the middle of a 16-pixel rendering. A handle with no image gives a null image and
    // an invalid colour, which fails any comparison.
    auto centre = [](HICON icon) {
        const QImage shown = taluvo::ui::detail::IconOf(icon).pixmap(16, 16).toImage();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    // Compares 32-pixel renderings of the tray's icon and the style's standard icon, pixel for
    // pixel.
    auto sameImage = [](HICON icon, const QIcon& expected) {
        return taluvo::ui::detail::IconOf(icon).pixmap(32, 32).toImage() == expected.pixmap(32, 32).toImage();
    };

    CTrayIcon tray;
    ASSERT_TRUE(tray.Create(nullptr, owner, kCallback, QStringLiteral("Taluvo"), nullptr, IDR_TRAY_POPUP));
    EXPECT_TRUE(tray.SetIconFromFile(red));
    const HICON fromFile = tray.GetIcon();
    EXPECT_EQ(centre(fromFile), QColor(220, 20, 20));
    // A file that cannot be loaded changes nothing.
    EXPECT_FALSE(tray.SetIconFromFile(folder.filePath(QStringLiteral("missing.ico"))));
    EXPECT_EQ(tray.GetIcon(), fromFile);
    EXPECT_EQ(centre(fromFile), QColor(220, 20, 20)) << "the icon shown is still there";

    QStyle* style = QApplication::style();
    const struct {
        LPCWSTR name;
        QStyle::StandardPixmap picture;
    } system[] = { { IDI_WARNING, QStyle::SP_MessageBoxWarning }, { IDI_ERROR, QStyle::SP_MessageBoxCritical },
        { IDI_INFORMATION, QStyle::SP_MessageBoxInformation }, { IDI_QUESTION, QStyle::SP_MessageBoxQuestion } };
    // Each named system icon must render like the matching standard icon of the application's
    // style.
    for (const auto& s : system) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(s.name));
        EXPECT_TRUE(tray.SetSystemIcon(s.name));
        EXPECT_TRUE(sameImage(tray.GetIcon(), style->standardIcon(s.picture)));
    }
    EXPECT_TRUE(taluvo::ui::detail::IconOf(fromFile).isNull()) << "the file's icon went once it was replaced";
    EXPECT_TRUE(tray.SetSystemIcon(32512u)); // IDI_APPLICATION by its number
    EXPECT_TRUE(tray.GetIcon() != nullptr);
    const HICON application = tray.GetIcon();
    EXPECT_FALSE(tray.SetSystemIcon(32600u)); // no system icon has this number
    EXPECT_EQ(tray.GetIcon(), application);
    EXPECT_TRUE(tray.ShowIcon());
    EXPECT_TRUE(InTray(owner, IDR_TRAY_POPUP));
}

TEST_F(TrayIconTest, LoadIconGivesOneSharedIconPerIdThatTheTrayChangesAndLetsGo)
{
    // One icon per id however often it is loaded (a dialog at each opening, the locator's probe at
    // each search): nothing piles up.
    for (LPCWSTR name : { MAKEINTRESOURCE(IDR_MAINFRAME), MAKEINTRESOURCE(IDI_TRAY_PROBE), IDI_WARNING }) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(name));
        // Loading the same id twice returns the same handle.
        const HICON first = LoadIcon(nullptr, name);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(LoadIcon(nullptr, name), first);
        // Destroying it leaves it to the others who hold it.
        EXPECT_TRUE(DestroyIcon(first));
        EXPECT_FALSE(taluvo::ui::detail::IconOf(first).isNull());
        EXPECT_EQ(LoadIcon(nullptr, name), first);
    }
    EXPECT_NE(LoadIcon(nullptr, MAKEINTRESOURCE(IDI_PAGE_16x16)), LoadIcon(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME)));
    // A resource's icon at a size (the popup's rows load theirs at every showing): one per size.
    auto sized = [](int size) {
        return static_cast<HICON>(
            LoadImage(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    };
    // Sized loads share one handle per size: 16 twice gives the same icon, 24 a different one.
    const HICON small = sized(16);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(sized(16), small);
    EXPECT_NE(sized(24), small);
    EXPECT_TRUE(DestroyIcon(small));
    // Even after DestroyIcon, the shared 16-pixel icon still renders at its size.
    EXPECT_EQ(taluvo::ui::detail::IconOf(small).pixmap(16, 16).size(), QSize(16, 16));
    // An icon made by other means is the caller's to free.
    const HICON copy = CopyIcon(LoadIcon(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME)));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(DestroyIcon(copy));
    EXPECT_TRUE(taluvo::ui::detail::IconOf(copy).isNull());
    EXPECT_FALSE(DestroyIcon(copy));

    // The tray destroys each loaded icon it replaces, and the last when it goes: a shared one
    // stays for the next load.
    const HICON warning = LoadIcon(nullptr, IDI_WARNING);
    const HICON error = LoadIcon(nullptr, IDI_ERROR);
    {
        CTrayIcon tray;
        ASSERT_TRUE(tray.Create(nullptr, owner, kCallback, QStringLiteral("Taluvo"), nullptr, IDR_TRAY_POPUP));
        // Switching between shared system icons returns the same handles each time; the tray's
        // destroy on replacement never invalidates them.
        EXPECT_TRUE(tray.SetSystemIcon(IDI_WARNING));
        EXPECT_EQ(tray.GetIcon(), warning);
        EXPECT_TRUE(tray.SetSystemIcon(IDI_ERROR));
        EXPECT_EQ(tray.GetIcon(), error);
        EXPECT_TRUE(tray.SetSystemIcon(IDI_WARNING));
        EXPECT_EQ(tray.GetIcon(), warning);
        EXPECT_FALSE(taluvo::ui::detail::IconOf(warning).isNull());
        EXPECT_TRUE(tray.SetIconFromResource(IDI_PAGE_NEW_16x16));
        EXPECT_EQ(tray.GetIcon(), LoadIcon(nullptr, MAKEINTRESOURCE(IDI_PAGE_NEW_16x16)));
        EXPECT_TRUE(tray.ShowIcon());
        EXPECT_TRUE(InTray(owner, IDR_TRAY_POPUP));
    }
    EXPECT_FALSE(InTray(owner, IDR_TRAY_POPUP)) << "the icon goes with the tray object";
    EXPECT_FALSE(taluvo::ui::detail::IconOf(warning).isNull());
    EXPECT_FALSE(taluvo::ui::detail::IconOf(error).isNull());
    EXPECT_EQ(LoadIcon(nullptr, IDI_WARNING), warning);
}

TEST_F(TrayIconTest, LeftClickPostsTheDefaultCommand)
{
    // item and byPosition go to SetMenuDefaultItem, and command is what a left click must post.
    struct Case {
        UINT item;
        BOOL byPosition;
        UINT command;
    };
    const Case cases[] = { { ID_RESTORE_FROM_TRAY, FALSE, ID_RESTORE_FROM_TRAY }, { 0, TRUE, ID_TOOLS_CHECK_ALL } };
    for (const Case& c : cases) {
        CTrayIcon tray;
        ASSERT_TRUE(tray.Create(nullptr, owner, kCallback, QStringLiteral("Taluvo"), nullptr, IDR_TRAY_POPUP, TRUE));
        // The pair 0 and TRUE is never set, so that case checks the click with no default chosen,
        // which must post ID_TOOLS_CHECK_ALL.
        if (c.item || !c.byPosition) {
            EXPECT_TRUE(tray.SetMenuDefaultItem(c.item, c.byPosition));
        }
        owner.commands.clear();
        // The handler returns 1 when it took the notification; the command arrives only after
        // Deliver dispatches it.
        EXPECT_EQ(tray.OnTrayNotification(IDR_TRAY_POPUP, WM_LBUTTONUP), 1);
        Deliver();
        EXPECT_EQ(owner.commands, std::vector<UINT>({ c.command }));
    }
}

TEST_F(TrayIconTest, RightClickShowsTheMenuOfItsOwnIconOnly)
{
    CTrayIcon tray;
    ASSERT_TRUE(tray.Create(nullptr, owner, kCallback, QStringLiteral("Taluvo"), nullptr, IDR_TRAY_POPUP, TRUE));
    ASSERT_TRUE(tray.SetMenuDefaultItem(ID_RESTORE_FROM_TRAY, FALSE));
    int shown = 0;
    UINT defaultItem = 0;
    // The hook stands in for the popup menu. It counts showings, checks that the menu opens over
    // the owner, records the default item and returns ID_APP_EXIT as the choice.
    taluvo::ui::test::ScopedPopupMenuHook pick([&](HMENU menu, HWND at, POINT) -> UINT {
        ++shown;
        EXPECT_EQ(at, owner.m_hWnd);
        defaultItem = GetMenuDefaultItem(menu, FALSE, 0);
        return ID_APP_EXIT;
    });
    // A notification for another id returns 0 and opens no menu.
    EXPECT_EQ(tray.OnTrayNotification(IDR_TRAY_POPUP + 1, WM_RBUTTONUP), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(tray.OnTrayNotification(IDR_TRAY_POPUP, WM_RBUTTONUP), 1);
    Deliver();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(defaultItem, ID_RESTORE_FROM_TRAY);
    EXPECT_EQ(owner.commands, std::vector<UINT>({ ID_APP_EXIT }));
}

TEST_F(TrayIconTest, ANewTrayGetsTheIconWheneverTheProgramShowsIt)
{
    CTrayIcon tray;
    ASSERT_TRUE(tray.Create(nullptr, owner, kCallback, QStringLiteral("Taluvo"), nullptr, IDR_TRAY_POPUP, TRUE));
    // Hidden: a new tray gets nothing.
    SendMessage(tray.GetHiddenWindow(), WM_TRAY_TASKBAR_CREATED, 0, 0);
    EXPECT_FALSE(InTray(owner, IDR_TRAY_POPUP));

    ASSERT_TRUE(tray.ShowIcon());
    // The tray went away and took the icon with it, although its last add had succeeded.
    NOTIFYICONDATA data;
    data.hWnd = owner;
    data.uID = IDR_TRAY_POPUP;
    // Deleting it directly mimics a tray that went away; the object still counts its icon as
    // shown.
    ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &data));
    SendMessage(tray.GetHiddenWindow(), WM_TRAY_TASKBAR_CREATED, 0, 0);
    EXPECT_TRUE(InTray(owner, IDR_TRAY_POPUP));
    EXPECT_FALSE(tray.m_bHidden);
    // The work area changing is taken the same way; an icon that is there already stays.
    SendMessage(tray.GetHiddenWindow(), WM_SETTINGCHANGE, 47, 0);
    EXPECT_TRUE(InTray(owner, IDR_TRAY_POPUP));

    EXPECT_TRUE(tray.HideIcon());
    // After HideIcon, a tray restart leaves the icon out again.
    SendMessage(tray.GetHiddenWindow(), WM_TRAY_TASKBAR_CREATED, 0, 0);
    EXPECT_FALSE(InTray(owner, IDR_TRAY_POPUP));
}

TEST_F(TrayIconTest, CallbackToTheHiddenWindowReachesTheIcon)
{
    CTrayIcon tray;
    // With no owner given, callbacks go to the object's hidden window; SetCommandWindow then names
    // where commands go.
    ASSERT_TRUE(tray.Create(nullptr, nullptr, kCallback, QStringLiteral("Taluvo"), nullptr, IDR_TRAY_POPUP, TRUE));
    ASSERT_TRUE(tray.SetMenuDefaultItem(ID_RESTORE_FROM_TRAY, FALSE));
    EXPECT_EQ(tray.GetCallbackWindow(), tray.GetHiddenWindow());
    ASSERT_TRUE(tray.SetCommandWindow(owner));
    // The result 1 shows that the hidden window passed the callback to the icon's handler, with
    // the id in wParam and the mouse message in lParam.
    EXPECT_EQ(SendMessage(tray.GetHiddenWindow(), kCallback, IDR_TRAY_POPUP, WM_LBUTTONUP), 1);
    Deliver();
    EXPECT_EQ(owner.commands, std::vector<UINT>({ ID_RESTORE_FROM_TRAY }));
}

} // namespace
