// Runs on a real X server: the main window over the prepared database of its program folder gets
// the group and page commands' keys from xdotool, each once while the command is available and
// where it matters while it is disabled in the menus (the handler then says why it does nothing).
// The dialogs the keys open are saved as screenshots into the folder TALUVO_PROBE_ARTEFACTS names. One
// line per key is printed; exit code 0 when every key reached its command.
#include "core/Globals.h"
#include "core/prefs/Preferences.h"
#include "frame/mainfrm.h"
#include "platform/ui/Application.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/detail/Core.h"
#include "res/resource.h"
#include "tests/frame/ProbeWindow.h"
#include "tests/platform/ui/TrayTestSupport.h"
#include "tests/support/ProbeMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <iterator>
#include <string>

using namespace taluvo::test::tray;
namespace uitest = taluvo::ui::test;

namespace {

// Folder the screenshots go to; Probe fills it from TALUVO_PROBE_ARTEFACTS before any dialog can
// open, and SaveShot builds its paths from it.
QString g_artefacts;

// Grabs the widget behind a dialog handle as a PNG under g_artefacts, making the folder first if
// it is missing, and prints whether the file was written; a handle with no widget returns false
// and prints nothing.
bool SaveShot(HWND window, const char* name)
{
    QWidget* widget = taluvo::ui::detail::WidgetOf(window);
    if (!widget)
        return false;
    QDir().mkpath(g_artefacts);
    const QString path = g_artefacts + QLatin1Char('/') + QLatin1String(name);
    const bool saved = widget->grab().toImage().save(path, "PNG");
    std::printf("screenshot %s: %s\n", saved ? "saved" : "NOT saved", qPrintable(path));
    return saved;
}

} // namespace

// Shows the main window, waits for it to hold the keyboard focus, answers boxes and dialogs
// through hooks, then presses each key from a timer while the main loop runs. It returns 2 with no
// artefacts folder, 5 without the focus, ShowProbeWindow's own code when that fails, otherwise 0
// or 1 by the count of missed keys.
int Probe()
{
    g_artefacts = QString::fromLocal8Bit(qgetenv("TALUVO_PROBE_ARTEFACTS"));
    if (g_artefacts.isEmpty()) {
        std::printf("TALUVO_PROBE_ARTEFACTS names no folder\n");
        return 2;
    }
    CMessageLoop loop;
    CMainFrame frame;
    if (const int failed = ShowProbeWindow(loop, frame))
        return failed;
    // The keys go to the window with the keyboard focus, as the user's would.
    QWidget* window = taluvo::ui::detail::WidgetOf(frame);
    // Each poll asks for activation again and has xdotool focus the window by its X id, until Qt
    // reports it as the active window or 10 seconds pass.
    const bool active = PumpUntil(
        [&] {
            if (QApplication::activeWindow() == window)
                return true;
            window->activateWindow();
            RunXdotool({ "windowfocus", std::to_string(window->winId()) });
            return false;
        },
        10000);
    if (!active) {
        std::printf("the window did not get the focus\n");
        return 5;
    }

    // Boxes are answered and remembered; dialogs are shot and closed.
    QString lastBox;
    // Every box is answered with OK and its text kept, so a key's check can compare it with the
    // refusal the handler shows when the wrong kind of item is selected.
    uitest::ScopedMessageBoxHook boxes([&](const uitest::MessageBoxRequest& r) {
        lastBox = r.text;
        return IDOK;
    });
    WORD lastDialog = 0;
    // Dialogs 202 and 207 are shot under their own names; every dialog is ended with IDCANCEL, so
    // none of them changes the data and the loop goes on.
    uitest::ScopedDialogHook dialogs([&](HWND dlg, WORD id) {
        lastDialog = id;
        if (id == 202)
            SaveShot(dlg, "group-dialog.png");
        else if (id == 207)
            SaveShot(dlg, "page-properties-dialog.png");
        ::EndDialog(dlg, IDCANCEL);
    });

    auto selectGroup = [&] { Inside(frame).m_mainTree.SelectItem(Inside(frame).FindGroup(1)); };
    auto selectPage = [&] { Inside(frame).m_mainTree.SelectItem(Inside(frame).FindPage(1, 1)); };
    // The enabled state is the TREE_IS_ENABLED bit of the tree item's data.
    auto pageEnabled
        = [&] { return (Inside(frame).m_mainTree.GetItemData(Inside(frame).FindPage(1, 1)) & TREE_IS_ENABLED) != 0; };
    auto groupEnabled
        = [&] { return (Inside(frame).m_mainTree.GetItemData(Inside(frame).FindGroup(1)) & TREE_IS_ENABLED) != 0; };
    auto disabled = [&](UINT id) { return (frame.UIGetState(static_cast<int>(id)) & UPDUI_DISABLED) != 0; };

    struct Key {
        const char* keys;
        UINT command;
        std::function<void()> select;
        std::function<bool()> reached;
    };
    // Work offline by its key: automatic detection is switched off first, as the preferences leave it.
    g_prefs.GetParam(kAutoDetectOnline)->SetBool(false);
    // With the online-check timer stopped, only the F12 presses change the work-offline setting
    // while it is probed.
    frame.KillTimer(g_iCheckOnlineTimerId);
    frame.UIEnable(ID_FILE_WORK_OFFLINE, TRUE);
    auto offline = [&] { return g_prefs.GetParam(kWorkOffline)->GetBool(); };
    auto offlineChecked = [&] { return (frame.UIGetState(ID_FILE_WORK_OFFLINE) & UPDUI_CHECKED) != 0; };
    // The two F12 entries depend on their order: the first must move the setting away from this
    // value, the second back to it, each time with the menu's check mark matching.
    const bool offlineWas = offline();
    auto nothing = [] {};

    // Taken once before any key, so a toggle is judged against the state at the start; the refusal
    // entries that follow leave that state alone.
    const bool pageWas = pageEnabled();
    const bool groupWas = groupEnabled();
    const Key keys[] = {
        { "ctrl+shift+n", ID_GROUP_ADD, selectPage, [&] { return lastDialog == 202; } },
        { "ctrl+shift+m", ID_GROUP_MODIFY, selectGroup, [&] { return lastDialog == 202; } },
        { "ctrl+shift+m", ID_GROUP_MODIFY, selectPage,
            [&] { return lastBox == QStringLiteral("Please select group."); } },
        { "ctrl+shift+d", ID_GROUP_DELETE, selectPage,
            [&] { return lastBox == QStringLiteral("Please select group."); } },
        { "ctrl+shift+t", ID_GROUP_TOGGLE, selectGroup, [&] { return groupEnabled() != groupWas; } },
        { "ctrl+shift+t", ID_GROUP_TOGGLE, selectPage,
            [&] { return lastBox == QStringLiteral("Please select group."); } },
        { "ctrl+d", ID_PAGE_DELETE, selectGroup, [&] { return lastBox == QStringLiteral("Please select page."); } },
        { "ctrl+t", ID_PAGE_TOGGLE, selectPage, [&] { return pageEnabled() != pageWas; } },
        { "ctrl+t", ID_PAGE_TOGGLE, selectGroup, [&] { return lastBox == QStringLiteral("Please select page."); } },
        { "ctrl+x", ID_PAGE_CANCEL_STATUS, selectPage,
            [&] { return Inside(frame).m_mainTree.GetItemData(Inside(frame).FindPage(1, 1)) >> 16 == 3; } },
        { "ctrl+x", ID_PAGE_CANCEL_STATUS, selectGroup,
            [&] { return lastBox == QStringLiteral("Please select page."); } },
        { "ctrl+c", ID_PAGE_COPY_ADDRESS, selectPage,
            [&] { return taluvo::ui::ClipboardText() == QStringLiteral("http://example.test/browser"); } },
        { "ctrl+c", ID_PAGE_COPY_ADDRESS, selectGroup,
            [&] { return lastBox == QStringLiteral("Please select page."); } },
        { "alt+Return", ID_PAGE_PROPERTIES, selectPage, [&] { return lastDialog == 207; } },
        { "alt+Return", ID_PAGE_PROPERTIES, selectGroup,
            [&] { return lastBox == QStringLiteral("Please select page."); } },
        { "F12", ID_FILE_WORK_OFFLINE, nothing,
            [&] { return offline() != offlineWas && offlineChecked() == offline(); } },
        { "F12", ID_FILE_WORK_OFFLINE, nothing,
            [&] { return offline() == offlineWas && offlineChecked() == offline(); } },
    };
    // The keys are pressed from a timer while the main message loop runs: accelerators belong to
    // that loop, as on the desktop.
    int failures = 0;
    size_t next = 0;
    // The key whose effect is awaited; null while the next key may be pressed.
    const Key* waiting = nullptr;
    const char* waitingState = "";
    QElapsedTimer since;
    // Keeps a tick that arrives while the previous tick is still running from acting on the shared
    // state.
    bool busy = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (busy)
            return;
        busy = true;
        // A pending key is polled on each tick until its check holds or 10 seconds pass, and a
        // miss counts as one failure.
        if (waiting) {
            const bool reached = waiting->reached();
            if (reached || since.elapsed() > 10000) {
                std::printf("%s (%s): %s\n", waiting->keys, waitingState, reached ? "reached" : "NOT reached");
                failures += reached ? 0 : 1;
                waiting = nullptr;
            }
        } else if (next < std::size(keys)) {
            // The item is selected and the last box and dialog are cleared before the press, so an
            // earlier key's result cannot satisfy this key's check.
            const Key& key = keys[next++];
            key.select();
            lastBox.clear();
            lastDialog = 0;
            // Read before the press, because the key itself may change the command's state.
            waitingState = disabled(key.command) ? "disabled" : "enabled";
            // --clearmodifiers keeps modifiers still held down out of the chord; when xdotool
            // fails, the key counts as failed and the next tick moves on.
            if (RunXdotool({ "key", "--clearmodifiers", key.keys }) == 0) {
                waiting = &key;
                since.start();
            } else {
                std::printf("%s: xdotool failed\n", key.keys);
                ++failures;
            }
        } else {
            // After the last key, destroying the frame is what lets loop.Run below return.
            driver.stop();
            frame.DestroyWindow();
        }
        busy = false;
    });
    driver.start(20);
    loop.Run();
    // The loop is removed from the module once Run has returned; any missed key makes the result
    // 1.
    _Module.RemoveMessageLoop();
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    // Unbuffered, so each result line appears at once, even when the probe is cut off midway.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return taluvo::test::RunProbe(argc, argv, &Probe);
}
