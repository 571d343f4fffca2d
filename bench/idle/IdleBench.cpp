// The program as a user leaves it: the `taluvo` executable started on a prepared database of up to
// 65,534 pages (groups of 100, none New, every page checked a minute ago, nothing due) and the
// default settings (online detection and alerts on), on a virtual X desktop with a window manager
// and a tray, in a network namespace with a link up besides loopback, as a user's machine has; left
// to settle, then watched from outside through /proc for a while. Two figures per run:
//
//   wake-ups  context switches a second over all its threads (voluntary ones, when a thread goes
//             to sleep and is woken again, and involuntary ones, which follow the machine's load),
//             printed beside the voluntary ones alone; target: at most 2 a second.
//   CPU       the process's CPU over the same time, as a share of one core.
//
// The threads that switched the most are named in each run's line, so a wake-up that returns can
// be traced to its thread.
//
//   idle_bench [--program PATH] [--compare PATH] [--runs N] [--seconds N] [--pages N (65534)]
//
// PATH is the executable to measure (the one built beside this benchmark by default); --compare
// measures a second executable in the same run, its runs taking turns with the first one's, so
// that a before and after come from one run on one machine. The program's toolbar port is the
// fixed 6790: the benchmark runs itself again in a private network namespace where it can. Without
// Xvfb, openbox and trayer it measures nothing and says so.
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "bench/support/VirtualDisplay.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_IDLE_BENCH_INSIDE";
constexpr int kMostPages = 65534;
constexpr int kPagesPerGroup = 100;
constexpr double kTargetWakeUps = 2.0;
constexpr auto kSettle = std::chrono::seconds(5);

// pages pages in groups of kPagesPerGroup, sorted by name; every page was checked a minute ago
// and is checked every 600 minutes, so none is due while the benchmark watches. The settings are
// the defaults, the online detection included.
void MakeIdleDatabase(const std::string& path, int pages)
{
    CSqlDatabase db;
    CreateProgramDatabase(db, path, [](CPreferences& prefs) { prefs.GetParam("AutoDetectOnline")->SetBool(true); });
    db.execDML("BEGIN;");
    CSqlBuffer sql;
    const long long checked = QDateTime::currentSecsSinceEpoch() - 60;
    for (int group = 1; group <= (pages + kPagesPerGroup - 1) / kPagesPerGroup; ++group)
        db.execDML(sql.format("INSERT INTO GROUPS VALUES(%d, 'Group %d', 1, 1, NULL);", group, group));
    for (int page = 1; page <= pages; ++page) {
        const std::string url = "http://example.test/" + std::to_string(page);
        const int group = 1 + (page - 1) / kPagesPerGroup;
        db.execDML(sql.format("INSERT INTO PAGES(id, groupId, url, urlBrowser, startCheckMask, stopCheckMask, descr, "
                              "lastChecked, lastModified, checkSum, enable, interval, status, errorCode, "
                              "httpStatusCode) VALUES(%d, %d, %Q, %Q, '', '', 'Page %d', %lld, 4294967295, %u, 1, "
                              "600, 3, 0, 200);",
            page, group, url.c_str(), url.c_str(), page, checked, static_cast<unsigned>(page * 2654435761u)));
    }
    db.execDML("COMMIT;");
    db.close();
}

std::string ThreadName(pid_t pid, long tid)
{
    std::string name = ReadSmallFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm");
    name = name.substr(0, name.find('\n'));
    return name.empty() ? "(ended)" : name;
}

struct SIdleRun {
    double wakeUps = 0; // voluntary and involuntary switches a second, all threads
    double voluntary = 0; // voluntary switches a second
    double cpuPercent = 0;
    std::string busiest; // the threads that switched the most, with their switches a second
};

struct SSetting {
    const CVirtualDisplay* desktop = nullptr;
    int pages = kMostPages;
    std::chrono::seconds window { 20 };
};

bool MeasureIdle(const std::string& program, const SSetting& setting, SIdleRun& run)
{
    const std::chrono::seconds window = setting.window;
    CProgramFolder folder;
    MakeIdleDatabase(folder.Database(), setting.pages);
    CRunningProgram taluvo(program, folder, {}, setting.desktop->Name());
    if (!WaitForWindow(taluvo, std::chrono::seconds(180)))
        return false;
    std::this_thread::sleep_for(kSettle);
    CThreadsWatch watch(taluvo.Pid());
    const double cpu0 = ProcessCpuMs(taluvo.Pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(window);
    std::map<long, SThreadFigures> byThread;
    const SThreadFigures total = watch.Now(&byThread);
    const double cpu1 = ProcessCpuMs(taluvo.Pid());
    const double seconds = Ms(Clock::now() - start) / 1000.0;
    if (!taluvo.Running() || cpu0 < 0 || cpu1 < 0) {
        std::fprintf(stderr, "%s ended while it was watched\n", program.c_str());
        return false;
    }
    run.wakeUps = (total.voluntary + total.involuntary) / seconds;
    run.voluntary = total.voluntary / seconds;
    run.cpuPercent = (cpu1 - cpu0) / (seconds * 10.0);

    std::vector<std::pair<double, long>> switches;
    for (const auto& [tid, figures] : byThread)
        if (figures.voluntary + figures.involuntary > 0)
            switches.emplace_back((figures.voluntary + figures.involuntary) / seconds, tid);
    std::sort(switches.rbegin(), switches.rend());
    switches.resize(std::min<size_t>(switches.size(), 4));
    for (const auto& [perSecond, tid] : switches) {
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.2f", run.busiest.empty() ? "" : ", ",
            ThreadName(taluvo.Pid(), tid).c_str(), perSecond);
        run.busiest += part;
    }
    if (run.busiest.empty())
        run.busiest = "none";
    return true;
}

struct SProgram {
    std::string label;
    std::string path;
    std::vector<SIdleRun> runs;
};

void PrintSummary(const SProgram& program)
{
    const auto wakeUps = Column(program.runs, &SIdleRun::wakeUps);
    const auto voluntary = Column(program.runs, &SIdleRun::voluntary);
    const auto cpu = Column(program.runs, &SIdleRun::cpuPercent);
    std::printf("%s (%s), %zu run%s, min / median:\n", program.label.c_str(), program.path.c_str(), program.runs.size(),
        program.runs.size() == 1 ? "" : "s");
    std::printf("  wake-ups a second, all threads          %7.2f / %7.2f   target: <= %.0f\n", Min(wakeUps),
        Median(wakeUps), kTargetWakeUps);
    std::printf("    of them voluntary                     %7.2f / %7.2f\n", Min(voluntary), Median(voluntary));
    std::printf("  idle CPU, share of one core             %7.3f / %7.3f %%\n", Min(cpu), Median(cpu));
}

int Measure(std::vector<SProgram>& programs, int runs, const SSetting& setting)
{
    std::printf("idle with %d pages, nothing due, default settings, on X with a tray (%s) and a link up; settle %lld "
                "s, watch %lld s\nload average at start: %s\n",
        setting.pages, setting.desktop->Name().c_str(), static_cast<long long>(kSettle.count()),
        static_cast<long long>(setting.window.count()), LoadAverage().c_str());
    std::fflush(stdout);
    for (int run = 1; run <= runs; ++run) {
        for (SProgram& program : programs) {
            SIdleRun figures;
            if (!MeasureIdle(program.path, setting, figures))
                return 1;
            std::printf("run %d, %s: %.2f wake-ups a second (%.2f voluntary), CPU %.3f %%; busiest threads: %s; "
                        "load %s\n",
                run, program.label.c_str(), figures.wakeUps, figures.voluntary, figures.cpuPercent,
                figures.busiest.c_str(), LoadAverage().c_str());
            std::fflush(stdout);
            program.runs.push_back(figures);
        }
    }
    std::printf("\n");
    for (const SProgram& program : programs)
        PrintSummary(program);
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    const std::string compare = arguments.Option("--compare", arguments.baseline);
    SSetting setting;
    setting.window = std::chrono::seconds(std::max(1, std::atoi(arguments.Option("--seconds", "20").c_str())));
    setting.pages
        = std::clamp(std::atoi(arguments.Option("--pages", std::to_string(kMostPages)).c_str()), 1, kMostPages);
    const int status = RunInPrivateNetwork(argc, argv, kInside, ENetworkLink::Up);
    if (status >= 0)
        return status;
    const std::unique_ptr<CVirtualDisplay> desktop = OpenMeasuringDesktop();
    if (!desktop)
        return 1;
    setting.desktop = desktop.get();
    std::vector<SProgram> programs { { "this build", arguments.program, {} } };
    if (!compare.empty())
        programs.push_back({ "compared build", compare, {} });
    return Measure(programs, arguments.runs, setting);
}
