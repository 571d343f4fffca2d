// What handing work from the checks' threads to the window costs, and how long the window stays
// away from its loop while many checks end, on the `taluvo` executable as a user runs it, this
// build beside today's (--baseline PATH) in one run, their runs taken in turn so that both meet
// the same machine.
//
// 2,000 pages of 100 KB in 20 groups, due at the program's first minute tick, answered by ten
// loopback page servers in this process, each on a port of its own and so a host of its own to the
// program: a build that checks side by side runs ten at once, one that checks one at a time runs
// them in turn. Measured from outside, from the servers' 100th answer to their 1,950th (the tick's
// selection and the round's last results left out):
//
//   CPU per check          every thread of the process, from /proc/<pid>/task/*/schedstat
//                          (bench/support/ProcessFigures.h: threads that end keep their figures)
//   voluntary switches     per check, all threads, and the window's thread beside the others: a
//                          thread that sleeps on a hand-over and is woken counts one each time
//   involuntary switches   beside them: they follow the machine's load
//   the window's longest   its longest turn away from its loop, poll return to the next poll
//   turn                   (bench/support/LoopStretches.h: perf's system-call events where it may,
//                          else /proc/<pid>/task/<tid>/syscall sampled every millisecond)
//
// Each figure prints min / median / max of the runs. Every desktop alert is off, so what the
// window does in the round is the checks' notices and results.
//
// Then, once a build, ten pages of 10 MB due together on the ten hosts: the process's anonymous
// memory (its heaps) before the tick, its peak while the ten are checked (sampled every 20 ms), and
// after the round, once the ten results are stored and the process has had a few seconds to give
// back what the checks held.
//
//   handover_bench [--program PATH] [--baseline PATH] [--runs N (3)]
//
// The program's toolbar server needs the fixed port 6790, so the bench runs itself again in a
// private network namespace (unshare -rn, loopback up) when it can.
#include "bench/support/LoopStretches.h"
#include "bench/support/LoopbackPageServer.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "core/db/SqlWrapper.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_HANDOVER_BENCH_INSIDE";

constexpr int kGroups = 20;
constexpr int kPagesPerGroup = 100;
constexpr int kPages = kGroups * kPagesPerGroup;
constexpr int kFrom = 100; // the answer the measurement starts at
constexpr int kTo = 1950; // and the one it ends at
constexpr size_t kPageBytes = size_t { 100 } * 1024;
constexpr int kHosts = 10;
constexpr size_t kLargePageBytes = size_t { 10 } * 1024 * 1024;

struct SRun {
    double cpuMs = 0; // per check, all threads
    double voluntary = 0; // per check, all threads
    double windowVoluntary = 0; // per check, the window's thread
    double othersVoluntary = 0;
    double involuntary = 0;
    double longestTurnMs = 0;
    double checksPerSecond = 0;
};

struct SMark {
    SThreadFigures all;
    std::map<long, SThreadFigures> threads;
    Clock::time_point at;
};

// One page server a host, each on a port of its own.
class CHostServers {
public:
    explicit CHostServers(size_t pageBytes)
    {
        for (int i = 0; i < kHosts; ++i)
            m_servers.push_back(std::make_unique<PageServer>(pageBytes));
    }
    // The page's address: the pages of a group take the hosts in turn.
    SBenchPage Page(int group, int id) const
    {
        return DueServerPage(m_servers[static_cast<size_t>(id % kHosts)]->Port(), group, id);
    }
    int Answered() const
    {
        int answered = 0;
        for (const auto& server : m_servers)
            answered += server->Answered();
        return answered;
    }

private:
    std::vector<std::unique_ptr<PageServer>> m_servers;
};

// Waits for the servers' answer number `answer` and reads the process then.
bool MarkAt(const CHostServers& servers, CThreadsWatch& watch, int answer, SMark& mark)
{
    if (!WaitFor(
            [&] { return servers.Answered() >= answer; }, std::chrono::seconds(240), std::chrono::milliseconds(1))) {
        std::fprintf(stderr, "the checks did not reach answer %d (%d answered)\n", answer, servers.Answered());
        return false;
    }
    mark.all = watch.Now(&mark.threads);
    mark.at = Clock::now();
    return true;
}

double WindowsShare(const SMark& from, const SMark& to, pid_t window)
{
    const auto last = to.threads.find(window);
    const auto first = from.threads.find(window);
    if (last == to.threads.end() || first == from.threads.end())
        return 0;
    return last->second.voluntary - first->second.voluntary;
}

bool MeasureRun(const std::string& program, SRun& run, std::string& method)
{
    const CHostServers servers(kPageBytes);
    CProgramFolder folder;
    MakeAlertlessDatabase(
        folder.Database(), kGroups, [](int) { return 1; }, [](int) { return kPagesPerGroup; },
        [&](int group, int id) { return servers.Page(group, id); });
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo, std::chrono::seconds(120)))
        return false;
    CThreadsWatch threads(taluvo.Pid());
    CLoopTurnWatch turns(taluvo.Pid(), taluvo.Pid(), folder.Runtime());
    SMark from, to;
    const bool marked = MarkAt(servers, threads, kFrom, from) && MarkAt(servers, threads, kTo, to);
    turns.Stop();
    if (!marked)
        return false;
    const double checks = kTo - kFrom;
    run.cpuMs = (to.all.cpuMs - from.all.cpuMs) / checks;
    run.voluntary = (to.all.voluntary - from.all.voluntary) / checks;
    run.windowVoluntary = WindowsShare(from, to, taluvo.Pid()) / checks;
    run.othersVoluntary = run.voluntary - run.windowVoluntary;
    run.involuntary = (to.all.involuntary - from.all.involuntary) / checks;
    run.longestTurnMs = turns.LongestBetween(from.at, to.at);
    run.checksPerSecond = checks / (Ms(to.at - from.at) / 1000);
    method = turns.Method();
    return true;
}

struct SLargePages {
    double beforeMb = 0; // anonymous memory before the tick
    double peakMb = 0; // its peak while the ten pages are checked
    double afterMb = 0; // after the round
};

// The stored results: every page's row has its check's time once its result is in the database.
int StoredResults(const std::string& database)
{
    CSqlDatabase db;
    try {
        db.open(database.c_str());
        CSqlQuery rows = db.runQuery("SELECT count(*) FROM PAGES WHERE lastChecked > 0;");
        return rows.eof() ? 0 : rows.getIntField(0, 0);
    } catch (const CSqlException&) {
        return 0; // busy or not there yet: asked again
    }
}

bool MeasureLargePages(const std::string& program, SLargePages& figures)
{
    const CHostServers servers(kLargePageBytes);
    CProgramFolder folder;
    MakeAlertlessDatabase(
        folder.Database(), 1, [](int) { return 1; }, [](int) { return kHosts; },
        [&](int group, int id) { return servers.Page(group, id); });
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo, std::chrono::seconds(120)))
        return false;
    figures.beforeMb = ProcessMemory(taluvo.Pid()).anonymousMb;
    CMemoryWatch memory(taluvo.Pid());
    const bool stored = WaitFor([&] { return StoredResults(folder.Database()) >= kHosts; }, std::chrono::seconds(240),
        std::chrono::milliseconds(100));
    memory.Stop();
    if (!stored) {
        std::fprintf(stderr, "the ten large pages were not stored (%d answered)\n", servers.Answered());
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    figures.peakMb = memory.AnonymousPeakMb();
    figures.afterMb = ProcessMemory(taluvo.Pid()).anonymousMb;
    return true;
}

struct SBuild {
    const char* name;
    std::string program;
    std::vector<SRun> runs;
    SLargePages large;
};

void Print(const char* what, const std::vector<double>& v, const char* unit)
{
    std::printf("  %-58s %9.3f / %9.3f / %9.3f %s\n", what, Min(v), Median(v), Max(v), unit);
}

int Measure(std::vector<SBuild>& builds, int runs)
{
    std::printf("%d pages of %zu KB due at the first tick, measured from answer %d to %d\nload average at start: %s\n",
        kPages, kPageBytes / 1024, kFrom, kTo, LoadAverage().c_str());
    std::string method;
    for (int i = 1; i <= runs; ++i) {
        for (SBuild& build : builds) {
            SRun run;
            if (!MeasureRun(build.program, run, method))
                return 1;
            std::printf("run %d, %s: CPU %.3f ms, voluntary %.2f (window %.2f, others %.2f), involuntary %.2f per "
                        "check; longest turn %.1f ms; %.0f checks/s\n",
                i, build.name, run.cpuMs, run.voluntary, run.windowVoluntary, run.othersVoluntary, run.involuntary,
                run.longestTurnMs, run.checksPerSecond);
            std::fflush(stdout);
            build.runs.push_back(run);
        }
    }
    std::printf("\nloop turns read by: %s\nmin / median / max of %d runs:\n", method.c_str(), runs);
    for (const SBuild& build : builds) {
        std::printf("%s (%s)\n", build.name, build.program.c_str());
        Print("CPU per 100 KB check, all threads", Column(build.runs, &SRun::cpuMs), "ms");
        Print("voluntary context switches per check, all threads", Column(build.runs, &SRun::voluntary), "");
        Print("  the window's thread", Column(build.runs, &SRun::windowVoluntary), "");
        Print("  the other threads", Column(build.runs, &SRun::othersVoluntary), "");
        Print("involuntary switches per check (the machine's load)", Column(build.runs, &SRun::involuntary), "");
        Print("the window's longest turn away from its loop", Column(build.runs, &SRun::longestTurnMs), "ms");
        Print("checks per second", Column(build.runs, &SRun::checksPerSecond), "");
    }
    std::printf("\nten pages of %zu MB due together on %d hosts: anonymous memory before the tick / peak / after\n",
        kLargePageBytes >> 20, kHosts);
    for (SBuild& build : builds) {
        if (!MeasureLargePages(build.program, build.large))
            return 1;
        std::printf("  %-58s %9.1f / %9.1f / %9.1f MB\n", build.name, build.large.beforeMb, build.large.peakMb,
            build.large.afterMb);
    }
    if (builds.size() == 2) {
        const auto ratio = [&](double SRun::*field) {
            const double before = Median(Column(builds[0].runs, field));
            return before > 0 ? Median(Column(builds[1].runs, field)) / before : 0;
        };
        std::printf("this build over today's (medians): CPU per check x%.2f, voluntary switches x%.2f, longest turn "
                    "x%.2f\n",
            ratio(&SRun::cpuMs), ratio(&SRun::voluntary), ratio(&SRun::longestTurnMs));
    }
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int outside = RunInPrivateNetwork(argc, argv, kInside);
    if (outside >= 0)
        return outside;
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    if (!ToolbarPortFree())
        return 1;
    std::vector<SBuild> builds;
    if (!arguments.baseline.empty())
        builds.push_back({ "today's build", arguments.baseline, {}, {} });
    builds.push_back({ "this build", arguments.program, {}, {} });
    return Measure(builds, arguments.runs);
}
