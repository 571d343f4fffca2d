// Runs on a real X server over the database the test prepared (TALUVO_PROBE_DATABASE): with the
// tree focused and an item selected, the menu key and Shift+F10, pressed through xdotool, open the
// item's own menu (the page's or the group's, as a right click on it does) beside the item. Each
// menu is kept as a screenshot. One line per check; exit code 0 when every check held.
#include "core/Globals.h"
#include "frame/mainfrm.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/detail/Core.h"
#include "res/resource.h"
#include "tests/frame/ProbeWindow.h"
#include "tests/platform/ui/TrayTestSupport.h"
#include "tests/support/ProbeMain.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace taluvo::test::tray;

namespace {

// The first command of the main menu's submenu, as a menu shows it: without its '&' and the key
// after the tab.
QString FirstCommand(int submenu)
{
    HMENU menu = ::LoadMenu(_Module.GetResourceInstance(), MAKEINTRESOURCE(IDR_MAINFRAME));
    QString text = ::GetMenuString(::GetSubMenu(menu, submenu), 0, MF_BYPOSITION);
    ::DestroyMenu(menu);
    return text.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
}

bool ShowsCommand(QWidget* popup, const QString& command)
{
    auto* menu = qobject_cast<QMenu*>(popup);
    if (!menu || menu->actions().isEmpty())
        return false;
    return menu->actions().first()->text().remove(QLatin1Char('&')).startsWith(command);
}

} // namespace

int Probe()
{
    CMessageLoop loop;
    CMainFrame frame;
    if (const int failed = ShowProbeTree(loop, frame))
        return failed;
    CTreeViewCtrl& tree = Inside(frame).m_mainTree;

    int failures = 0;
    auto check = [&failures](bool ok, const std::string& what) {
        std::printf("%s: %s\n", what.c_str(), ok ? "yes" : "NO");
        failures += ok ? 0 : 1;
    };
    // The submenus of the main menu that are the tree's menus: Group, then Page.
    const QString groupCommand = FirstCommand(1);
    const QString pageCommand = FirstCommand(2);

    struct Case {
        const char* name;
        std::function<HTREEITEM()> item;
        const char* keys;
        bool group;
        const char* shot;
    };
    const Case cases[] = {
        { "menu key on a page", [&] { return Inside(frame).FindPage(1, 2); }, "Menu", false, "tree-menu-key-page.png" },
        { "Shift+F10 on a group", [&] { return Inside(frame).FindGroup(2); }, "shift+F10", true,
            "tree-shift-f10-group.png" },
    };

    std::vector<std::function<bool()>> steps;
    QWidget* window = taluvo::ui::detail::WidgetOf(frame)->window();
    QRect label;
    QElapsedTimer shown;
    for (const Case& c : cases) {
        steps.push_back([&, c] {
            tree.SelectItem(c.item());
            window->activateWindow();
            ::SetFocus(tree);
            return true;
        });
        steps.push_back([&, c] {
            if (!window->isActiveWindow() || ::GetFocus() != tree)
                return false;
            RECT r {};
            tree.GetItemRect(c.item(), &r, TRUE);
            POINT corner { r.left, r.top };
            tree.ClientToScreen(&corner);
            label = QRect(corner.x, corner.y, r.right - r.left, r.bottom - r.top);
            check(RunXdotool({ "key", c.keys }) == 0, std::string(c.name) + ": key pressed");
            return true;
        });
        steps.push_back([&] {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup || !popup->isVisible())
                return false;
            shown.start();
            return true;
        });
        // Once drawn (its frame settled for a moment), the menu is kept and looked at.
        steps.push_back([&, c] {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup || shown.elapsed() < 300)
                return false;
            const QRect menu = popup->geometry();
            SaveProbeScreenshot(
                ProbeScreenshot().copy((window->frameGeometry() | menu).adjusted(-20, -20, 20, 20)), c.shot);
            std::printf("%s: label %d,%d %dx%d, menu at %d,%d\n", c.name, label.x(), label.y(), label.width(),
                label.height(), menu.x(), menu.y());
            check(std::abs(menu.left() - label.left()) <= 8 && menu.top() >= label.bottom() - 2
                    && menu.top() <= label.bottom() + 8,
                std::string(c.name) + ": menu beside the item");
            check(ShowsCommand(popup, c.group ? groupCommand : pageCommand),
                std::string(c.name) + (c.group ? ": the group's menu" : ": the page's menu"));
            check(tree.GetSelectedItem() == c.item(), std::string(c.name) + ": the item stays selected");
            popup->close();
            return true;
        });
        steps.push_back([] { return QApplication::activePopupWidget() == nullptr; });
    }
    steps.push_back([&] {
        frame.DestroyWindow();
        return true;
    });

    QElapsedTimer since;
    return RunProbeSteps(loop, frame, steps, since, failures);
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return taluvo::test::RunProbe(argc, argv, &Probe);
}
