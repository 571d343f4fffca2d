// What opening the program's dialogs leaves in its memory, measured from outside on a virtual X
// server as a user opens them: the `taluvo` executable's window is given the focus, and each
// dialog's key (the program's own accelerators) and Escape are pressed with xdotool, --times times
// per dialog. The program's anonymous memory (smaps_rollup) is read before and after each dialog's
// openings; the openings are counted in the program's trace (its command handlers' ENTRY lines),
// so a key that came while a dialog was still closing is not counted as an opening.
//
//   dialog_memory_bench --before PATH [--program PATH] [--times 1000] [--rounds 1]
//
// The same desktop as popup_burst_bench (a window manager and a tray host). The dialogs: page add (Ctrl+N), page modify
// (Ctrl+M), page properties (Alt+Enter), preferences (Ctrl+P) with the group's one page selected; group add
// (Ctrl+Shift+N), group modify (Ctrl+Shift+M) with the group selected (with a page selected, group modify only says
// "Please select group."). With --rounds R each dialog is opened R times --times times, the memory printed after each
// round: memory a bounded cache takes levels off from round to round, memory kept per opening does not.
#include "bench/support/LoopbackPageServer.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "bench/support/VirtualDisplay.h"
#include "core/db/SqlWrapper.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_DIALOG_MEMORY_BENCH_INSIDE";

struct SDialog {
    const char* name;
    const char* key;
    const char* handler; // the command handler whose ENTRY lines count the openings
    bool onGroup; // opened with the group selected, else with its page
};
constexpr SDialog kDialogs[] = {
    { "page add", "ctrl+n", "CMainFrame::OnPageAdd", false },
    { "page modify", "ctrl+m", "CMainFrame::OnPageModify", false },
    { "page properties", "alt+Return", "CMainFrame::OnPageProperties", false },
    { "preferences", "ctrl+p", "CMainFrame::OnToolsPreferences", false },
    { "group add", "ctrl+shift+n", "CMainFrame::OnGroupAdd", true },
    { "group modify", "ctrl+shift+m", "CMainFrame::OnGroupModify", true },
};

void MakeDatabase(const std::string& path, int port)
{
    CSqlDatabase db;
    CreateProgramDatabase(db, path, TurnOffDesktopAlerts);
    CSqlBuffer sql;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page";
    db.execDML("INSERT INTO GROUPS VALUES(1, 'GROUP 1', 1, 1, NULL);");
    db.execDML(sql.format("INSERT INTO PAGES VALUES(1, 1, %Q, %Q, '', '', 'Page', %u, 4294967295, 1, 1, 86400, 3, 0, "
                          "0);",
        url.c_str(), url.c_str(), static_cast<unsigned>(std::time(nullptr)) - 100));
    db.close();
}

// The trace of the main window's scopes (its command handlers among them), into the program's
// folder's trace file.
std::string WriteTraceSettings(const CProgramFolder& folder)
{
    std::ofstream(folder.Home() + "/taluvo.ini") << "[Output]\nType=File\n[TraceLevel]\nCMainFrame=16\n";
    return folder.Home() + "/taluvo.trc";
}

int CountEntries(const std::string& trace, const char* handler)
{
    std::ifstream in(trace);
    const std::string entry = std::string("[+] ") + handler;
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        const size_t at = line.find(entry);
        count += at != std::string::npos && at + entry.size() == line.size() ? 1 : 0;
    }
    return count;
}

struct SDialogFigure {
    int opened = 0;
    double beforeMb = 0;
    double afterMb = 0;
};

// Opens and closes the dialog --times times; false when xdotool or the program stopped.
bool OpenAndClose(const SDialog& dialog, const CVirtualDisplay& display, const CRunningProgram& taluvo, int times)
{
    // Keys in batches of 50 openings: one xdotool each, a dialog's key and Escape in turn.
    for (int done = 0; done < times; done += 50) {
        std::vector<std::string> keys { "key", "--delay", "40" };
        for (int n = done; n < std::min(times, done + 50); ++n) {
            keys.push_back(dialog.key);
            keys.push_back("Escape");
        }
        if (display.Xdotool(keys) != 0 || !taluvo.Running()) {
            std::fprintf(stderr, "xdotool or the program stopped\n");
            return false;
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    display.Xdotool({ "key", "Escape" });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return true;
}

bool MeasureBuild(const std::string& program, const CVirtualDisplay& display, int times, int rounds,
    std::vector<SDialogFigure>& figures)
{
    PageServer server(size_t { 4 } * 1024);
    CProgramFolder folder;
    MakeDatabase(folder.Database(), server.Port());
    const std::string trace = WriteTraceSettings(folder);
    CRunningProgram taluvo(program, folder, std::string(), display.Name());
    if (!WaitForWindow(taluvo) || !display.Activate(taluvo.Pid())) {
        std::fprintf(stderr, "the window of %s did not come up\n", program.c_str());
        return false;
    }
    for (const SDialog& dialog : kDialogs) {
        // The tree has the focus: the group, or its page.
        if (dialog.onGroup)
            display.Xdotool({ "key", "--delay", "100", "Home" });
        else
            display.Xdotool({ "key", "--delay", "100", "Home", "Down" });
        SDialogFigure figure;
        figure.beforeMb = ProcessMemory(taluvo.Pid()).anonymousMb;
        const int before = CountEntries(trace, dialog.handler);
        double roundStartMb = figure.beforeMb;
        int roundStartOpened = 0;
        for (int round = 1; round <= rounds; ++round) {
            if (!OpenAndClose(dialog, display, taluvo, times))
                return false;
            figure.opened = CountEntries(trace, dialog.handler) - before;
            figure.afterMb = ProcessMemory(taluvo.Pid()).anonymousMb;
            if (rounds > 1) {
                const int opened = figure.opened - roundStartOpened;
                std::printf("  %-16s round %d: %5d openings, %5d in all: anonymous %.1f MB (%.2f KB per opening in "
                            "this round)\n",
                    dialog.name, round, opened, figure.opened, figure.afterMb,
                    opened > 0 ? (figure.afterMb - roundStartMb) * 1024.0 / opened : 0.0);
                std::fflush(stdout);
            }
            roundStartMb = figure.afterMb;
            roundStartOpened = figure.opened;
        }
        std::printf("  %-16s opened %5d times: anonymous %.1f -> %.1f MB (%+.2f MB, %.2f KB per opening)\n",
            dialog.name, figure.opened, figure.beforeMb, figure.afterMb, figure.afterMb - figure.beforeMb,
            figure.opened > 0 ? (figure.afterMb - figure.beforeMb) * 1024.0 / figure.opened : 0.0);
        std::fflush(stdout);
        figures.push_back(figure);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    std::string before;
    int times = 1000;
    int rounds = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--before") == 0)
            before = argv[i + 1];
        else if (std::strcmp(argv[i], "--times") == 0)
            times = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (before.empty()) {
        std::fprintf(stderr, "usage: dialog_memory_bench --before PATH [--program PATH] [--times 1000] [--rounds 1]\n");
        return 2;
    }
    const int status = RunInPrivateNetwork(argc, argv, kInside);
    if (status >= 0)
        return status;
    const std::unique_ptr<CVirtualDisplay> desktop = OpenMeasuringDesktop();
    if (!desktop)
        return 1;
    const CVirtualDisplay& display = *desktop;
    std::printf("virtual X server %s with openbox and trayer; each dialog opened and closed with its keys, %d times "
                "in each of %d rounds\n"
                "load average at start: %s\n",
        display.Name().c_str(), times, rounds, LoadAverage().c_str());
    const std::string* programs[] = { &before, &arguments.program };
    const char* names[] = { "before", "this build" };
    for (int which = 0; which < 2; ++which) {
        std::printf("%s: %s\n", names[which], programs[which]->c_str());
        std::vector<SDialogFigure> figures;
        if (!MeasureBuild(*programs[which], display, times, rounds, figures))
            return 1;
        std::printf("%s: anonymous %.1f MB before the first dialog, %.1f MB after the last (%+.1f MB)\n", names[which],
            figures.front().beforeMb, figures.back().afterMb, figures.back().afterMb - figures.front().beforeMb);
        std::fflush(stdout);
    }
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}
