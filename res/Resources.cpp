// The program's resource tables.
#include "res/resource.h"

#include "res/DialogIds.h"
#include "res/templates/Templates.h"

#include "platform/shell/Sound.h"
#include "platform/ui/Gdi.h"

#include <mutex>

namespace {

using taluvo::ui::MenuTemplateItem;

// Builds one command entry: its text, its command id, no sub-items, and state flags that stay 0
// unless given, as with MF_DEFAULT on the tray's Restore. The braced order is text, id, children,
// state.
MenuTemplateItem Item(const char16_t* text, UINT id, UINT state = 0)
{
    return MenuTemplateItem { text, id, {}, state };
}
// A value-initialised entry has no text, id 0, no children and state 0. Each separator line in the
// menus below is written as this.
MenuTemplateItem Separator()
{
    return MenuTemplateItem {};
}
// Builds a submenu: it has id 0 and no state, and the list of entries is moved into it.
MenuTemplateItem Popup(const char16_t* text, std::vector<MenuTemplateItem> items)
{
    return MenuTemplateItem { text, 0, std::move(items), 0 };
}

// The text after a tab in a menu entry only shows its shortcut. The keys themselves are bound in
// RegisterAccelerators, so changing a shortcut means changing both tables. Import bookmarks and
// Check all pages in group show no shortcut and have none bound.
void RegisterMenus()
{
    taluvo::ui::RegisterMenuResource(IDR_MAINFRAME,
        {
            Popup(u"&File",
                {
                    Item(u"&Import bookmarks...", ID_FILE_IMPORT_BOOKMARKS),
                    Separator(),
                    Item(u"Work &offline\tF12", ID_FILE_WORK_OFFLINE),
                    Separator(),
                    Item(u"&Minimize to tray\tAlt+Shift+X", ID_FILE_MIN_TO_TRAY),
                    Item(u"E&xit\tAlt+X", ID_APP_EXIT),
                }),
            Popup(u"&Group",
                {
                    Item(u"&Add new group ...\tCtrl+Shift+N", ID_GROUP_ADD),
                    Item(u"&Modify ...\tCtrl+Shift+M", ID_GROUP_MODIFY),
                    Item(u"&Delete\tCtrl+Shift+D", ID_GROUP_DELETE),
                    Item(u"&Toggle Disable/Enable\tCtrl+Shift+T", ID_GROUP_TOGGLE),
                    Separator(),
                    Item(u"&Check all pages in group", ID_GROUP_CHECK_ALL),
                }),
            Popup(u"&Page",
                {
                    Item(u"&Add new ...\tCtrl+N", ID_PAGE_ADD),
                    Item(u"&Modify\tCtrl+M", ID_PAGE_MODIFY),
                    Item(u"&Delete\tCtrl+D", ID_PAGE_DELETE),
                    Item(u"&Toggle Disable/Enable\tCtrl+T", ID_PAGE_TOGGLE),
                    Item(u"Cancel '&new' status\tCtrl+X", ID_PAGE_CANCEL_STATUS),
                    Item(u"Copy &address\tCtrl+C", ID_PAGE_COPY_ADDRESS),
                    Item(u"&Open in browser\tCtrl+L", ID_PAGE_OPEN_IN_BROWSER),
                    Separator(),
                    Item(u"&Check for update\tF5", ID_PAGE_CHECK_UPDATE),
                    Separator(),
                    Item(u"&Properties...\tAlt+Enter", ID_PAGE_PROPERTIES),
                }),
            Popup(u"&Tools",
                {
                    Item(u"&Open log file ...", ID_TOOLS_OPEN_LOG_FILE),
                    Separator(),
                    Item(u"&Check all pages in all groups\tF6", ID_TOOLS_CHECK_ALL),
                    Item(u"Open all updated pages\tCtrl+U", ID_TOOLS_OPEN_ALL_UPDATED),
                    Separator(),
                    Item(u"&Preferences...\tCtrl+P", ID_TOOLS_PREFERENCES),
                }),
            Popup(u"&View",
                {
                    Item(u"&Toolbar", ID_VIEW_TOOLBAR),
                    Item(u"&Status Bar", ID_VIEW_STATUS_BAR),
                }),
            Popup(u"&Help", { Item(u"&About ...", ID_APP_ABOUT) }),
        });
    // The tray menu is one popup under its own resource id, and its entries show no shortcut
    // texts. Restore carries MF_DEFAULT, which makes it the menu's default item. It reuses the
    // main menu's command ids, so the same handlers serve both menus.
    taluvo::ui::RegisterMenuResource(IDR_TRAY_POPUP,
        {
            Popup(u"Tray popup",
                {
                    Item(u"&Check all pages in all groups", ID_TOOLS_CHECK_ALL),
                    Item(u"Open all updated pages", ID_TOOLS_OPEN_ALL_UPDATED),
                    Item(u"&Open log file ...", ID_TOOLS_OPEN_LOG_FILE),
                    Separator(),
                    Item(u"Work &offline", ID_FILE_WORK_OFFLINE),
                    Separator(),
                    Item(u"&Restore", ID_RESTORE_FROM_TRAY, MF_DEFAULT),
                    Item(u"&Exit", ID_APP_EXIT),
                }),
        });
}

// Binds keys under IDR_MAINFRAME, the same id as the main menu and the toolbar.
void RegisterAccelerators()
{
    // Every entry is a virtual-key binding. With FVIRTKEY, letters are written as their uppercase
    // characters, whose codes equal the virtual-key codes of 'A' to 'Z'.
    constexpr BYTE V = FVIRTKEY;
    // ACCEL holds the key and the command as WORD values, so both the key code and every command
    // id bound here must fit in 16 bits.
    auto key = [](BYTE flags, UINT vk, UINT command) {
        return ACCEL { flags, static_cast<WORD>(vk), static_cast<WORD>(command) };
    };
    // Each combination appears once. The same letter serves different commands by modifier: 'X'
    // alone with Ctrl is the page's cancel-status command, with Alt it is exit, and with Alt+Shift
    // it is minimize to tray.
    taluvo::ui::RegisterAcceleratorResource(IDR_MAINFRAME,
        {
            key(V, VK_F12, ID_FILE_WORK_OFFLINE),
            key(V | FALT | FSHIFT, 'X', ID_FILE_MIN_TO_TRAY),
            key(V | FALT, 'X', ID_APP_EXIT),
            key(V | FCONTROL | FSHIFT, 'N', ID_GROUP_ADD),
            key(V | FCONTROL | FSHIFT, 'M', ID_GROUP_MODIFY),
            key(V | FCONTROL | FSHIFT, 'D', ID_GROUP_DELETE),
            key(V | FCONTROL | FSHIFT, 'T', ID_GROUP_TOGGLE),
            key(V | FCONTROL, 'N', ID_PAGE_ADD),
            key(V | FCONTROL, 'M', ID_PAGE_MODIFY),
            key(V | FCONTROL, 'D', ID_PAGE_DELETE),
            key(V | FCONTROL, 'T', ID_PAGE_TOGGLE),
            key(V | FCONTROL, 'X', ID_PAGE_CANCEL_STATUS),
            key(V | FCONTROL, 'C', ID_PAGE_COPY_ADDRESS),
            key(V | FCONTROL, 'L', ID_PAGE_OPEN_IN_BROWSER),
            key(V, VK_F5, ID_PAGE_CHECK_UPDATE),
            key(V | FALT, VK_RETURN, ID_PAGE_PROPERTIES),
            key(V, VK_F6, ID_TOOLS_CHECK_ALL),
            key(V | FCONTROL, 'U', ID_TOOLS_OPEN_ALL_UPDATED),
            key(V | FCONTROL, 'P', ID_TOOLS_PREFERENCES),
        });
}

// For a command id, the text before '\n' is the status-bar prompt and the text after it is the
// tooltip, following the ATL/WTL convention that ATL_IDS_IDLEMESSAGE belongs to.
// ATL_IDS_IDLEMESSAGE is the status bar's resting text.
void RegisterStrings()
{
    // IDS_NOT_WEB_ADDRESS holds one %s, so whoever formats it must pass exactly one string
    // argument.
    taluvo::ui::RegisterStringResources({
        { IDS_APP_TITLE, u"Taluvo" },
        { ATL_IDS_IDLEMESSAGE, u"Ready" },
        { IDS_NOT_WEB_ADDRESS, u"Not opened: only web addresses (http and https) open in the browser.\n%s" },
        { ID_FILE_IMPORT_BOOKMARKS, u"Import bookmarks\nImport IE, FireFox bookmarks" },
        { ID_FILE_WORK_OFFLINE, u"Work offline\nWork offline" },
        { ID_FILE_MIN_TO_TRAY, u"Minimize to tray\nMinimize to tray" },
        { ID_APP_EXIT, u"Quit the application\nExit" },
        { ID_GROUP_ADD, u"Add new group\nAdd new group" },
        { ID_GROUP_MODIFY, u"Modify group\nModify group" },
        { ID_GROUP_DELETE, u"Delete group\nDelete group" },
        { ID_GROUP_TOGGLE, u"Toggle Disable/Enable\nToggle Disable/Enable" },
        { ID_GROUP_CHECK_ALL, u"Check all enabled pages in group\nCheck all enabled pages in group" },
        { ID_PAGE_ADD, u"Add new page\nAdd new page" },
        { ID_PAGE_MODIFY, u"Modify page\nModify page" },
        { ID_PAGE_DELETE, u"Delete page\nDelete page" },
        { ID_PAGE_TOGGLE, u"Toggle Disable/Enable\nToggle Disable/Enable" },
        { ID_PAGE_CANCEL_STATUS, u"Cancel 'new' status\nCancel 'new' status" },
        { ID_PAGE_COPY_ADDRESS, u"Copy page address in buffer\nCopy address" },
        { ID_PAGE_OPEN_IN_BROWSER, u"Open page in web browser\nOpen in browser" },
        { ID_PAGE_CHECK_UPDATE, u"Check page for update\nCheck for update" },
        { ID_PAGE_PROPERTIES, u"Show page properties\nProperties" },
        { ID_PAGE_MOVE_UP, u"Move up page\nMove up page" },
        { ID_PAGE_MOVE_DOWN, u"Move down page\nMove down page" },
        { ID_TOOLS_OPEN_LOG_FILE, u"Open log file in text editor\nOpen log file" },
        { ID_TOOLS_CHECK_ALL, u"Check all pages in all groups\nCheck all pages in all groups" },
        { ID_TOOLS_OPEN_ALL_UPDATED, u"Open all updated pages\nOpen all updated pages" },
        { ID_TOOLS_PREFERENCES, u"Change application preferences\nPreferences" },
        { ID_TOOLS_CANCEL_CHECKS, u"Cancel current check(s)\nCancel current check(s)" },
        { ID_VIEW_TOOLBAR, u"Show or hide the toolbar\nToggle ToolBar" },
        { ID_VIEW_STATUS_BAR, u"Show or hide the status bar\nToggle StatusBar" },
    });
}

// Buttons are 16 by 16. The items list holds command ids in display order, and each 0 is a
// separator, as in a toolbar resource. That gives 17 buttons in 7 runs split by 6 separators.
void RegisterToolBar()
{
    taluvo::ui::ToolBarTemplate toolBar;
    toolBar.id = IDR_MAINFRAME;
    toolBar.width = 16;
    toolBar.height = 16;
    toolBar.items = {
        ID_GROUP_ADD,
        ID_GROUP_DELETE,
        ID_GROUP_MODIFY,
        ID_GROUP_CHECK_ALL,
        0,
        ID_PAGE_ADD,
        ID_PAGE_DELETE,
        ID_PAGE_MODIFY,
        ID_PAGE_TOGGLE,
        ID_PAGE_PROPERTIES,
        0,
        ID_PAGE_CHECK_UPDATE,
        ID_TOOLS_CANCEL_CHECKS,
        0,
        ID_PAGE_MOVE_UP,
        ID_PAGE_MOVE_DOWN,
        0,
        ID_TOOLS_PREFERENCES,
        0,
        ID_TOOLS_CHECK_ALL,
        ID_TOOLS_OPEN_ALL_UPDATED,
        0,
        ID_APP_EXIT,
    };
    // Moved in: toolBar is not used after this call.
    taluvo::ui::RegisterToolBarResource(std::move(toolBar));
}

// Icons in the loop take their file name from their id's decimal value; an id of 5, for example,
// would load ":/res/images/icon5.png" from the Qt resources. The remaining files are named
// outright, so changing their ids does not move their files.
void RegisterImagesAndSounds()
{
    for (WORD id : { IDR_MAINFRAME, IDI_TRAY_PROBE, IDI_PAGE_16x16, IDI_PAGE_NEW_16x16, IDI_CRASH })
        taluvo::ui::RegisterIconResource(id, QStringLiteral(":/res/images/icon%1.png").arg(id));
    // Fixed name: the about logo's file does not follow the value of IDI_ABOUT_LOGO.
    taluvo::ui::RegisterIconResource(IDI_ABOUT_LOGO, QStringLiteral(":/res/images/icon226.png"));
    taluvo::ui::RegisterBitmapResource(IDB_TREE_IMAGES, QStringLiteral(":/res/images/bitmap201.png"));
    taluvo::ui::RegisterBitmapResource(IDB_ABOUT_CLOSE, QStringLiteral(":/res/images/bitmap249.png"));
    taluvo::shell::RegisterSoundResource(IDR_WAVE_UPDATE, QStringLiteral(":/res/sounds/wave242.wav"));
    taluvo::shell::RegisterSoundResource(IDR_WAVE_ERROR, QStringLiteral(":/res/sounds/wave243.wav"));
}

} // namespace

namespace taluvo::res {

// The registrations run at most once per process. A concurrent caller waits until the first call
// finishes. If a registration throws, std::call_once leaves the flag unset, so the next call runs
// the whole list again.
void RegisterResources()
{
    static std::once_flag once;
    // Menus, keys, strings, toolbar and media come first, then each dialog template group. Each
    // call registers under its own ids, independently of the others.
    std::call_once(once, [] {
        RegisterMenus();
        RegisterAccelerators();
        RegisterStrings();
        RegisterToolBar();
        RegisterImagesAndSounds();
        taluvo::res::templates::RegisterOptionPageTemplates();
        taluvo::res::templates::RegisterPageDialogTemplates();
        taluvo::res::templates::RegisterMailTemplates();
        taluvo::res::templates::RegisterImportTemplates();
        taluvo::res::templates::RegisterCrashTemplates();
    });
}

} // namespace taluvo::res
