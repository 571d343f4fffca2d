// The program as a user runs it: the `taluvo` executable started on a prepared database, its CPU
// read from outside (its CPU clock, /proc). Three figures, each over three runs (min / median):
//
//   start   exec until the toolbar port accepts, trees of 10,000 and 50,000 pages (100 pages a
//           group, half the groups in user order), none New, nothing due: process start included.
//   idle    CPU of the process while it sits idle with 50,000 pages, nothing due, none New (after
//           the start has settled), as a share of one core.
//   check   CPU per check at the first minute tick: 200 due pages of 90 KB on a loopback server in
//           this process, in trees of 1,000 and 50,000 pages, none New, for each way of sorting the
//           groups (--sort): "today" (one group in six by status, the others by name or in user
//           order), "status" (every group by status) and "none" (no group by status). The CPU from
//           just before the first request to the moment the 200th result is in the database, over
//           200; the idle handler runs after every message meanwhile, as it does for a user. A
//           check should cost the same in any tree: the 50,000 figure is at most 1.5 times the
//           1,000 one.
//   group   the same 200 checks in a tree of one group of 2,000 pages sorted by status, with the
//           CPU of the window's thread (the process's main thread) per check beside the process's.
//   compare today's build (--baseline PATH, its executable) beside this one, their runs taken in
//           turn so that both meet the same machine, with the ratio of the new to today's:
//           - exec until the toolbar port accepts at 50,000 and 100,000 pages (as for start; page
//             ids above 65,535 address no item, so the tree of 100,000 holds 65,535 of them);
//           - the window's longest turn away from its loop during the round of 200 checks in one
//             group of 2,000 pages by status (as for group): from the window thread's return from
//             its poll to its next poll, from 300 ms before the first request (the tick's choice
//             of the due pages) to the last result stored (CLoopTurnWatch: perf's system-call
//             events of the thread, exact; where perf may not record them, the thread's
//             /proc/<pid>/task/<tid>/syscall sampled every millisecond). The method is printed.
//
// The stored settings turn the online detection off (a private network namespace has no link but
// loopback, which would count as offline) and leave the rest at their defaults.
//
//   startup_bench [--program PATH] [--only start|idle|check|group|compare] [--sort today|status|none]
//                 [--baseline PATH] [--alerts on]
//
// The settings' alerts are the defaults; with --alerts on the program runs on a virtual X desktop
// with a tray instead of Qt's offscreen platform, and every check finds a change
// (bench/support/DesktopAlerts.h).
//
// PATH is the executable to measure (the one built beside this benchmark by default), so two builds
// can be compared on the same machine. The toolbar port is the fixed 6790: run in a private network
// namespace (unshare -rn sh -c 'ip link set lo up && ./startup_bench'). perf records the scheduler's
// events for a user with the right to (root, or perf_event_paranoid -1); root keeps it in a network
// namespace of its own without a user namespace (unshare -n).
#include "bench/support/DesktopAlerts.h"
#include "bench/support/LoopStretches.h"
#include "bench/support/LoopbackPageServer.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "core/db/SqlBinary.h"
#include "core/db/SqlWrapper.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace taluvo::bench;

namespace {

constexpr int kPagesPerGroup = 100;
constexpr int kBigGroup = 2000;
constexpr int kRuns = 3;
constexpr int kDuePages = 200;
constexpr size_t kPageBytes = size_t { 90 } * 1024;

constexpr auto kIdleSettle = std::chrono::seconds(3);
constexpr auto kIdleWindow = std::chrono::seconds(15);

// How the groups of a tree are sorted.
enum class ESort { Today, Status, None };

struct SSortOption {
    ESort sort;
    const char* name;
    const char* caption;
};
constexpr SSortOption kSorts[] = {
    { ESort::Today, "today", "groups as today (1 in 6 by status)" },
    { ESort::Status, "status", "every group by status" },
    { ESort::None, "none", "no group by status" },
};

// Half the groups in user order; of the others, a third each by name ascending, descending and by
// status (today), all by status, or none by status.
int SortTypeOf(ESort sort, int group)
{
    switch (sort) {
    case ESort::Status:
        return 3;
    case ESort::None:
        return group % 2 == 0 ? 4 : 1 + group % 2;
    case ESort::Today:
        break;
    }
    return group % 2 == 0 ? 4 : 1 + group % 3;
}

// A tree of `pages` pages in groups of `perGroup`, none New; the first `due` of them (spread over
// the groups) are due at the first tick and fetch from the loopback server, the others were
// checked a minute ago.
void MakeDatabase(
    const std::string& path, int pages, int due, int port, ESort sort = ESort::Today, int perGroup = kPagesPerGroup)
{
    CSqlDatabase db;
    CreateProgramDatabase(db, path);
    db.execDML("BEGIN;");
    CSqlBuffer sql;
    const long long checked = QDateTime::currentSecsSinceEpoch() - 60;
    const int groups = pages / perGroup;
    const int dueEvery = due > 0 ? pages / due : 0;
    int pageId = 1;
    for (int group = 1; group <= groups; ++group) {
        const int sortType = SortTypeOf(sort, group);
        std::vector<unsigned char> order;
        for (int i = 0; i < perGroup; ++i, ++pageId) {
            const bool isDue = dueEvery > 0 && pageId % dueEvery == 0 && pageId / dueEvery <= due;
            std::string url = "http://example.test/" + std::to_string(pageId);
            if (isDue)
                url = "http://127.0.0.1:" + std::to_string(port) + "/page/" + std::to_string(pageId);
            // Due pages were never given a checksum: their first check stores one and stays Ordinary
            // (with the alerts on, they hold one they will not find: their check is a change).
            db.execDML(sql.format("INSERT INTO PAGES VALUES(%d, %d, %Q, %Q, '', '', 'Page %05d of group %d', %lld, "
                                  "4294967295, %u, 1, 600, 3, 0, 200);",
                pageId, group, url.c_str(), url.c_str(), (pageId * 7919) % 100000, group, isDue ? 0LL : checked,
                isDue ? StoredChecksum(0xFFFFFFFFu) : static_cast<unsigned>(pageId * 2654435761u)));
            // The user order runs backwards, so it differs from the id order.
            order.insert(
                order.begin(), { static_cast<unsigned char>(pageId & 0xFF), static_cast<unsigned char>(pageId >> 8) });
        }
        CSqlBinary binary;
        binary.assignBinary(order.data(), static_cast<int>(order.size()));
        db.execDML(sql.format("INSERT INTO GROUPS VALUES(%d, 'GROUP %d', 1, %d, %Q);", group, group, sortType,
            sortType == 4 ? binary.encodedText() : nullptr));
    }
    db.execDML("COMMIT;");
    db.close();
}

int CountChecked(const std::string& path)
{
    try {
        CSqlDatabase db;
        db.open(path.c_str());
        CSqlQuery row
            = db.runQuery("SELECT count(*) AS n FROM PAGES WHERE lastChecked > 0 AND url LIKE 'http://127.%';");
        return row.getIntField("n");
    } catch (const CSqlException&) {
        return -1; // busy for a moment: asked again
    }
}

// Starts the program on the folder's database and gives the time from exec until its toolbar port
// accepts in startMs; null when the port never did.
std::unique_ptr<CRunningProgram> StartTimed(const std::string& program, const CProgramFolder& folder, double& startMs)
{
    const auto start = Clock::now();
    auto taluvo = std::make_unique<CRunningProgram>(program, folder);
    if (!WaitFor(ToolbarPortAccepts, std::chrono::seconds(60), std::chrono::milliseconds(1))) {
        std::fprintf(stderr, "the toolbar port never accepted\n");
        return nullptr;
    }
    startMs = Ms(Clock::now() - start);
    return taluvo;
}

bool MeasureStart(
    const std::string& program, int pages, bool idle, std::vector<double>& startMs, std::vector<double>& idlePercent)
{
    for (int run = 0; run < kRuns; ++run) {
        // A fresh database each time: the program's exit compacts the file it leaves.
        CProgramFolder folder;
        MakeDatabase(folder.Database(), pages, 0, 0);
        double ms = 0;
        const auto taluvo = StartTimed(program, folder, ms);
        if (!taluvo)
            return false;
        startMs.push_back(ms);
        if (!idle)
            continue;
        std::this_thread::sleep_for(kIdleSettle);
        const double cpu0 = ProcessCpuMs(taluvo->Pid());
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(kIdleWindow);
        const double cpu1 = ProcessCpuMs(taluvo->Pid());
        idlePercent.push_back((cpu1 - cpu0) / Ms(Clock::now() - idleStart) * 100.0);
    }
    return true;
}

// CPU per check of the process and of its window's thread, one figure of each per run.
struct SCheckFigures {
    std::vector<double> process;
    std::vector<double> window;
};

bool MeasureChecks(const std::string& program, int pages, ESort sort, int perGroup, SCheckFigures& figures)
{
    for (int run = 0; run < kRuns; ++run) {
        taluvo::bench::PageServer server(kPageBytes);
        CProgramFolder folder;
        MakeDatabase(folder.Database(), pages, kDuePages, server.Port(), sort, perGroup);
        CRunningProgram taluvo(program, folder);
        if (!WaitForWindow(taluvo))
            return false;
        SRoundCpu round;
        if (!MeasureRoundCpu(
                taluvo.Pid(), kDuePages, [&] { return server.Answered() > 0; }, [&] { return server.Answered(); },
                [&] { return CountChecked(folder.Database()) >= kDuePages; }, std::chrono::seconds(90), round))
            return false;
        figures.process.push_back(round.processMs);
        figures.window.push_back(round.windowMs);
    }
    return true;
}

// The window's longest stretch away from its loop, in ms, during the round of 200 checks in one
// group of 2,000 pages by status; negative when the round did not run. method says how it was
// measured.
double LongestStretchInRound(const std::string& program, std::string& method)
{
    taluvo::bench::PageServer server(kPageBytes);
    CProgramFolder folder;
    MakeDatabase(folder.Database(), kBigGroup, kDuePages, server.Port(), ESort::Status, kBigGroup);
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo))
        return -1;
    CLoopTurnWatch watch(taluvo.Pid(), taluvo.Pid(), folder.Runtime());
    if (!WaitFor([&] { return server.Answered() > 0; }, std::chrono::seconds(90), std::chrono::milliseconds(1))) {
        std::fprintf(stderr, "no check started within 90 s\n");
        return -1;
    }
    const auto firstRequest = Clock::now();
    if (!WaitFor([&] { return server.Answered() >= kDuePages && CountChecked(folder.Database()) >= kDuePages; },
            std::chrono::seconds(600), std::chrono::milliseconds(20))) {
        std::fprintf(stderr, "the %d checks did not all end\n", kDuePages);
        return -1;
    }
    const auto end = Clock::now();
    watch.Stop();
    method = watch.Method();
    const double longest = watch.LongestBetween(firstRequest - std::chrono::milliseconds(300), end);
    if (longest < 0)
        std::fprintf(stderr, "the record of the window's turns could not be read\n");
    return longest;
}

void Print(const char* what, const std::vector<double>& v, const char* unit, const std::string& target)
{
    std::printf("%-80s %9.2f / %9.2f %-4s  %s\n", what, Min(v), Median(v), unit, target.c_str());
    std::fflush(stdout);
}

// Today's build and the new one, measured in turn; each figure of both, and the new one's ratio to
// today's beside its target.
bool Compare(const std::string& baseline, const std::string& program)
{
    struct SFigures {
        std::vector<double> start50, start100, stretch;
    };
    SFigures today, now;
    const std::pair<const std::string*, SFigures*> builds[] = { { &baseline, &today }, { &program, &now } };
    for (int run = 0; run < kRuns; ++run) {
        for (const auto& [path, figures] : builds) {
            for (const auto& [pages, into] :
                { std::pair { 50000, &figures->start50 }, { 100000, &figures->start100 } }) {
                CProgramFolder folder;
                MakeDatabase(folder.Database(), pages, 0, 0);
                double ms = 0;
                if (!StartTimed(*path, folder, ms))
                    return false;
                into->push_back(ms);
            }
        }
    }
    std::printf("load average after the starts: %s\n", LoadAverage().c_str());
    std::string method;
    for (int run = 0; run < kRuns; ++run) {
        for (const auto& [path, figures] : builds) {
            const double longest = LongestStretchInRound(*path, method);
            if (longest < 0)
                return false;
            figures->stretch.push_back(longest);
        }
    }
    std::printf("load average after the rounds: %s\nstretches measured by %s\n", LoadAverage().c_str(), method.c_str());
    auto both = [](const char* what, const std::vector<double>& before, const std::vector<double>& after,
                    const char* unit, double target) {
        Print((std::string(what) + ", today's build").c_str(), before, unit, "");
        char ratio[120];
        std::snprintf(ratio, sizeof ratio, "ratio to today's: %.2f / %.2f (min / median), target <= %.2f",
            Min(after) / Min(before), Median(after) / Median(before), target);
        Print((std::string(what) + ", this build").c_str(), after, unit, ratio);
    };
    both("exec until the toolbar port accepts, 50,000 pages", today.start50, now.start50, "ms", 0.8);
    both("exec until the toolbar port accepts, 100,000 pages", today.start100, now.start100, "ms", 0.8);
    both("window's longest stretch away from its loop, 200 checks, group of 2,000 by status", today.stretch,
        now.stretch, "ms", 0.25);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    const std::string& program = arguments.program;
    const std::string& baseline = arguments.baseline;
    const std::string only = arguments.Option("--only");
    const std::string sortName = arguments.Option("--sort");
    if (!ToolbarPortFree())
        return 1;
    std::printf("program: %s\nload average at start: %s\n%d runs each; min / median\n", program.c_str(),
        LoadAverage().c_str(), kRuns);
    const bool all = only.empty();
    if (only == "compare") {
        if (baseline.empty()) {
            std::fprintf(stderr, "compare needs --baseline PATH (the executable of today's build)\n");
            return 1;
        }
        std::printf("today's build: %s\n", baseline.c_str());
        const bool done = Compare(baseline, program);
        std::printf("load average at end: %s\n", LoadAverage().c_str());
        return done ? 0 : 1;
    }

    if (all || only == "start" || only == "idle") {
        std::vector<double> start10, start50, idle10, idle50;
        if (!MeasureStart(program, 10000, false, start10, idle10)
            || !MeasureStart(program, 50000, all || only == "idle", start50, idle50))
            return 1;
        Print("exec until the toolbar port accepts, 10,000 pages", start10, "ms", "");
        Print("exec until the toolbar port accepts, 50,000 pages", start50, "ms", "target: min < 1000 ms");
        if (!idle50.empty())
            Print("idle CPU, 50,000 pages, nothing due, none New", idle50, "%", "target: <= 1 % of a core");
    }
    if (all || only == "check") {
        for (const SSortOption& option : kSorts) {
            if (!sortName.empty() && sortName != option.name)
                continue;
            SCheckFigures small, large;
            if (!MeasureChecks(program, 1000, option.sort, kPagesPerGroup, small)
                || !MeasureChecks(program, 50000, option.sort, kPagesPerGroup, large))
                return 1;
            std::printf("load average now: %s\n", LoadAverage().c_str());
            const std::string what = std::string("CPU per check, 200 due of 90 KB, ") + option.caption;
            Print((what + ", 1,000 pages").c_str(), small.process, "ms", "");
            char target[120];
            std::snprintf(target, sizeof target, "ratio to 1,000: %.2f / %.2f (min / median), target <= 1.5",
                Min(large.process) / Min(small.process), Median(large.process) / Median(small.process));
            Print((what + ", 50,000 pages").c_str(), large.process, "ms", target);
        }
    }
    if (all || only == "group") {
        SCheckFigures group;
        if (!MeasureChecks(program, kBigGroup, ESort::Status, kBigGroup, group))
            return 1;
        std::printf("load average now: %s\n", LoadAverage().c_str());
        Print("CPU per check, one group of 2,000 by status, process", group.process, "ms", "");
        Print("CPU per check, one group of 2,000 by status, window", group.window, "ms", "");
    }
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}
