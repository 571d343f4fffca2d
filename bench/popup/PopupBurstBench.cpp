// What a burst of changed pages costs the `taluvo` executable with its update popup, measured from
// outside on a virtual X server with a tray host, as a user runs it: the program starts on a
// prepared database of pages that change at every check (a loopback server numbers each answer),
// its window is given the focus and F6 (check all pages) is pressed with xdotool.
//
//   round            from the key to the last page's result in the database (read through SQLite,
//                    as any reader could), with the popup off and on (20 rows, 10 s)
//   longest stretch  the window thread's longest time away from its loop meanwhile
//                    (CLoopStretchWatch)
//   memory           the program's anonymous memory (smaps_rollup) after rounds of 1,000 changed
//                    pages with the popup on: after 1,000 alerts and after --alerts of them
//
// Each figure for the build before the change (--before) and this one (--program), taking turns.
//
//   popup_burst_bench --before PATH [--program PATH] [--runs 1] [--pages 600,2000] [--alerts 10000]
//                     [--before-alerts N] [--round-bound 300]
//
// A round still under way at --round-bound seconds is reported as unfinished, with the pages
// stored by then.
//
// The program's toolbar server needs the fixed port 6790, so the benchmark runs itself again in a
// private network namespace (unshare -rn, loopback up) when it can, and its X server there.
#include "bench/support/LoopStretches.h"
#include "bench/support/LoopbackPageServer.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "bench/support/VirtualDisplay.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_POPUP_BURST_BENCH_INSIDE";
constexpr size_t kPageBytes = size_t { 4 } * 1024;
constexpr int kMemoryRoundPages = 1000;

// One group sorted by name of pages checked a moment ago (so the minute tick leaves them alone),
// each with a checksum the server's first answer will not match: every check finds its page
// changed. Alerts: the popup alone, or none.
void MakeDatabase(const std::string& path, int port, int pages, bool popup)
{
    CSqlDatabase db;
    CreateProgramDatabase(db, path, [popup](CPreferences& prefs) {
        TurnOffDesktopAlerts(prefs);
        prefs.GetParam(kPopupAlertEnable)->SetBool(popup);
        prefs.GetParam(kPopupAlertItems)->SetInt(20);
        prefs.GetParam(kPopupAlertTimeout)->SetInt(10);
    });
    const unsigned checked = static_cast<unsigned>(std::time(nullptr)) - 100;
    db.execDML("BEGIN;");
    CSqlBuffer sql;
    db.execDML("INSERT INTO GROUPS VALUES(1, 'GROUP 1', 1, 1, NULL);");
    for (int id = 1; id <= pages; ++id) {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page/" + std::to_string(id);
        db.execDML(sql.format("INSERT INTO PAGES VALUES(%d, 1, %Q, %Q, '', '', 'Page %05d', %u, 4294967295, 1, 1, "
                              "86400, 3, 0, 0);",
            id, url.c_str(), url.c_str(), id, checked));
    }
    db.execDML("COMMIT;");
    db.close();
}

// The pages whose result was stored at or after the second since.
int StoredSince(CSqlDatabase& db, unsigned since)
{
    CSqlBuffer sql;
    try {
        CSqlQuery count = db.runQuery(sql.format("SELECT count(*) FROM PAGES WHERE lastChecked >= %u;", since));
        return count.eof() ? 0 : count.getIntField(0);
    } catch (const CSqlException&) {
        return -1; // busy for a moment: asked again
    }
}

// Waits for the clock's next second and gives it: every result stored before has an earlier time.
unsigned NextSecond()
{
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return static_cast<unsigned>(std::time(nullptr));
}

struct SRound {
    double seconds = 0;
    double longestMs = 0;
    int stored = 0; // less than the pages when the round did not end within its bound
};

// How long a round may take before it is reported as unfinished (the build before the change took
// minutes for a round of 600 pages with the popup on).
std::chrono::seconds g_roundBound(300);

// Presses F6 and waits until every page's result is stored, or the bound has passed.
bool Round(const CVirtualDisplay& display, const CRunningProgram& taluvo, CSqlDatabase& db, int pages, SRound& round)
{
    const unsigned since = NextSecond();
    CLoopStretchWatch stretches(taluvo.Pid(), taluvo.Pid());
    const auto start = Clock::now();
    if (display.Xdotool({ "key", "F6" }) != 0) {
        std::fprintf(stderr, "xdotool could not press F6\n");
        return false;
    }
    int stored = 0;
    // Asked five times a second: a reader of the write-ahead log holds up no writer.
    WaitFor([&] { return (stored = StoredSince(db, since)) >= pages || !taluvo.Running(); }, g_roundBound,
        std::chrono::milliseconds(200));
    if (!taluvo.Running()) {
        std::fprintf(stderr, "the program ended during the round\n");
        return false;
    }
    round.stored = stored;
    round.seconds = Ms(Clock::now() - start) / 1000.0;
    stretches.Stop();
    round.longestMs = stretches.LongestSince(start);
    return true;
}

// The program on the display, its window focused, the database open beside it.
struct SSession {
    PageServer server;
    CProgramFolder folder;
    std::unique_ptr<CRunningProgram> taluvo;
    CSqlDatabase db;
    SSession(const std::string& program, const CVirtualDisplay& display, int pages, bool popup)
        : server(kPageBytes, true)
    {
        MakeDatabase(folder.Database(), server.Port(), pages, popup);
        taluvo = std::make_unique<CRunningProgram>(program, folder, std::string(), display.Name());
        if (!WaitForWindow(*taluvo) || !display.Activate(taluvo->Pid())) {
            std::fprintf(stderr, "the window of %s did not come up\n", program.c_str());
            taluvo.reset();
            return;
        }
        db.open(folder.Database().c_str());
    }
    bool Ready() const { return taluvo != nullptr; }
};

bool MeasureRound(const std::string& program, const CVirtualDisplay& display, int pages, bool popup, SRound& round)
{
    SSession session(program, display, pages, popup);
    return session.Ready() && Round(display, *session.taluvo, session.db, pages, round);
}

struct SMemory {
    double afterFirstMb = 0;
    double afterAllMb = 0;
    int alerts = 0;
};

// Rounds of kMemoryRoundPages changed pages with the popup on, until alerts have been raised.
bool MeasureMemory(const std::string& program, const CVirtualDisplay& display, int alerts, SMemory& memory)
{
    SSession session(program, display, kMemoryRoundPages, true);
    if (!session.Ready())
        return false;
    while (memory.alerts < alerts) {
        SRound round;
        if (!Round(display, *session.taluvo, session.db, kMemoryRoundPages, round))
            return false;
        // The last popup's timer has gone too: what stays is what the alerts left.
        std::this_thread::sleep_for(std::chrono::seconds(11));
        const double anonymous = ProcessMemory(session.taluvo->Pid()).anonymousMb;
        if (memory.alerts == 0)
            memory.afterFirstMb = anonymous;
        memory.afterAllMb = anonymous;
        memory.alerts += round.stored;
        std::printf("  %6d alerts: anonymous %.1f MB (round %.1f s, longest stretch %.1f ms)\n", memory.alerts,
            anonymous, round.seconds, round.longestMs);
        std::fflush(stdout);
    }
    return true;
}

std::vector<int> Counts(const std::string& list)
{
    std::vector<int> counts;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (std::atoi(item.c_str()) > 0)
            counts.push_back(std::atoi(item.c_str()));
    return counts;
}

struct SOptions {
    std::string before;
    std::string after;
    int runs = 1;
    std::vector<int> pages { 600, 2000 };
    int alerts = 10000;
    int beforeAlerts = -1;
};

int Measure(const SOptions& options)
{
    const std::unique_ptr<CVirtualDisplay> desktop = OpenMeasuringDesktop();
    if (!desktop)
        return 1;
    const CVirtualDisplay& display = *desktop;
    std::printf("build before: %s\nthis build:   %s\nvirtual X server %s with openbox and trayer; pages of %zu KB "
                "that change at every check; popup 20 rows, 10 s\nload average at start: %s\n",
        options.before.c_str(), options.after.c_str(), display.Name().c_str(), kPageBytes / 1024,
        LoadAverage().c_str());
    std::fflush(stdout);
    const std::array<const std::string*, 2> programs { &options.before, &options.after };
    const char* names[] = { "before", "this build" };
    for (const int pages : options.pages) {
        for (const bool popup : { false, true }) {
            std::array<std::vector<double>, 2> seconds, longest;
            for (int run = 1; run <= options.runs; ++run) {
                for (size_t which = 0; which < programs.size(); ++which) {
                    SRound round;
                    if (!MeasureRound(*programs[which], display, pages, popup, round))
                        return 1;
                    seconds[which].push_back(round.seconds);
                    longest[which].push_back(round.longestMs);
                    std::printf("%5d pages, popup %-3s, %-10s run %d: round %7.2f s, longest stretch %8.1f ms%s; "
                                "load %s\n",
                        pages, popup ? "on" : "off", names[which], run, round.seconds, round.longestMs,
                        round.stored < pages ? (" (unfinished: " + std::to_string(round.stored) + " stored)").c_str()
                                             : "",
                        LoadAverage().c_str());
                    std::fflush(stdout);
                }
            }
            for (size_t which = 0; which < programs.size(); ++which)
                std::printf("%5d pages, popup %-3s, %-10s median: round %7.2f s, longest stretch %8.1f ms\n", pages,
                    popup ? "on" : "off", names[which], Median(seconds[which]), Median(longest[which]));
        }
    }
    for (size_t which = 0; which < programs.size(); ++which) {
        const int alerts = which == 0 && options.beforeAlerts > 0 ? options.beforeAlerts : options.alerts;
        std::printf("memory, %s, rounds of %d changed pages, popup on:\n", names[which], kMemoryRoundPages);
        SMemory memory;
        if (!MeasureMemory(*programs[which], display, alerts, memory))
            return 1;
        std::printf("memory, %s: anonymous %.1f MB after the first round, %.1f MB after %d alerts (%+.1f MB)\n",
            names[which], memory.afterFirstMb, memory.afterAllMb, memory.alerts,
            memory.afterAllMb - memory.afterFirstMb);
        std::fflush(stdout);
    }
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    SOptions options;
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    options.after = arguments.program;
    options.runs = arguments.runs;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--before") == 0)
            options.before = argv[i + 1];
        else if (std::strcmp(argv[i], "--pages") == 0)
            options.pages = Counts(argv[i + 1]);
        else if (std::strcmp(argv[i], "--alerts") == 0)
            options.alerts = std::max(kMemoryRoundPages, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--round-bound") == 0)
            g_roundBound = std::chrono::seconds(std::max(10, std::atoi(argv[i + 1])));
        else if (std::strcmp(argv[i], "--before-alerts") == 0)
            options.beforeAlerts = std::max(kMemoryRoundPages, std::atoi(argv[i + 1]));
    }
    if (options.before.empty()) {
        std::fprintf(stderr,
            "usage: popup_burst_bench --before PATH [--program PATH] [--runs 1] [--pages 600,2000] "
            "[--alerts 10000] [--before-alerts N] [--round-bound 300]\n");
        return 2;
    }
    const int status = RunInPrivateNetwork(argc, argv, kInside);
    if (status >= 0)
        return status;
    return Measure(options);
}
