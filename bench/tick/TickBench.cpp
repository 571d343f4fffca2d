// The minute tick at 50,000 pages, and what a check costs by the size of the tree, on the `taluvo`
// executable as a user runs it, this build beside today's (--baseline PATH) in one run, their runs
// taken in turn so that both meet the same machine:
//
//   tick, nothing due   50,000 pages in 500 groups, none due: the window's longest turn away from
//                       its loop (poll return to next poll, bench/support/LoopStretches.h) from
//                       40 to 75 s after its window came up (the first tick comes 60 s after it),
//                       and the allocations (malloc calls) the window's thread made in that turn.
//                       Target: no turn over 16 ms.
//   tick, 5,000 due     the same tree with 5,000 pages due, spread over the groups: the longest
//                       turn from 2 s before the first request to 0.5 s after it (the tick's
//                       selection, and the start of its first check), its allocations, and the
//                       longest turn of the 20 s of checks that follow. Target: no turn over 16 ms.
//   CPU per check       200 due pages of 10 KB in a tree of 1,000 and of 50,000 pages, every
//                       group of one sort type, for each sort type (name ascending, descending,
//                       status, user order): the process's CPU from about 200 ms before the first
//                       request (the tick's choice of the due pages counts) to the last stored
//                       result, per check, beside the window thread's share and the round's length.
//                       Target: at 50,000 within 1.5 times the figure at 1,000 in every sort.
//
// The CPU is read from the process's CPU clock (clock_getcpuclockid): the kernel's sum of every
// thread's time on a processor in nanoseconds, the threads that ended in the round included, read
// from outside at any moment. /proc/<pid>/stat counts in 10 ms clock ticks (a round of 200 checks
// costs 90-270 ms, so one tick was 4-11 % of it), a thread's schedstat goes with the thread, and
// the rusage of the reaped process holds its whole life. The window thread's own figure comes
// from its schedstat (it lives as long as the process). Every figure prints min / median / max of
// the runs, and the ratio of the medians beside the lowest and highest of the runs' own ratios.
// --profile FOLDER keeps perf's call graphs (perf record --call-graph dwarf: the program is built
// without frame pointers) of each CPU round's process, from its window's coming up to the round's
// end, as FOLDER/<build>-<pages>-<sort>-<run>.data; --sort measures one sort type's rounds alone.
//
//   memory              the tree of 50,000 pages in a database of about 233 MB (each row carries
//                       4.6 KB more in its browser address, as long start and stop texts would),
//                       nothing due: RssAnon and RssFile of the process (/proc/<pid>/status) 3 s
//                       after its window came up and after its first tick (75 s), and the window's
//                       longest turn in that tick (40 to 75 s). Only with --only memory.
//
// The allocations are counted by a uprobe on libc's malloc, recorded by perf with the monotonic
// clock for the window's thread alone, in runs of their own: each probed call traps into the
// kernel, so a turn timed while they are counted would be mostly the probe's. Without perf (or the
// right to add a probe) they are not counted, and the bench says so. Every desktop alert is off
// (the popup and the sounds have benches of their own), so the round after the tick is the checks'.
//
//   tick_bench [--program PATH] [--baseline PATH] [--runs N (3)] [--only tick|cpu|memory] [--profile FOLDER]
//              [--sort ascending|descending|status|user] [--alerts on]
//
// With --alerts on the program runs on a virtual X desktop with a tray, its alerts at their
// defaults, and every check finds a change (bench/support/DesktopAlerts.h).
//
// The program's toolbar server needs the fixed port 6790, so the bench runs itself again in a
// private network namespace (unshare -rn, loopback up) when it can.
#include "bench/support/ChildProcess.h"
#include "bench/support/LoopStretches.h"
#include "bench/support/LoopbackPageServer.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "core/db/SqlWrapper.h"

#include <QDateTime>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_TICK_BENCH_INSIDE";
constexpr int kPagesPerGroup = 100;
constexpr int kCpuDue = 200;
constexpr size_t kPageBytes = size_t { 10 } * 1024;

// A tree of `pages` pages in groups of 100, sorted by sortType (0: the four in turn); `due` of them
// (spread over the groups) due at the first tick and fetched from the loopback server, the others
// checked a minute ago with a day's interval.
void MakeDatabase(const std::string& path, int pages, int due, int port, int sortType)
{
    const long long checked = QDateTime::currentSecsSinceEpoch() - 60;
    const unsigned dueAt = DueAtFirstTick();
    const int dueEvery = due > 0 ? pages / due : 0;
    MakeAlertlessDatabase(
        path, pages / kPagesPerGroup, [&](int group) { return sortType != 0 ? sortType : 1 + group % 4; },
        [](int) { return kPagesPerGroup; },
        [&](int, int id) {
            const bool isDue = dueEvery > 0 && id % dueEvery == 0 && id / dueEvery <= due;
            SBenchPage page;
            page.url = isDue ? "http://127.0.0.1:" + std::to_string(port) + "/page/" + std::to_string(id)
                             : "http://example.test/" + std::to_string(id);
            page.nameNumber = (id * 7919) % 100000;
            page.lastChecked = isDue ? static_cast<long long>(dueAt) : checked;
            page.checkSum = static_cast<unsigned>(id * 2654435761u);
            page.interval = 86400;
            page.httpStatus = 200;
            return page;
        });
}

int CountChecked(const std::string& path, long long since)
{
    try {
        CSqlDatabase db;
        db.open(path.c_str());
        CSqlBuffer sql;
        CSqlQuery row = db.runQuery(sql.format(
            "SELECT count(*) AS n FROM PAGES WHERE lastChecked >= %lld AND url LIKE 'http://127.%%';", since));
        return row.getIntField("n");
    } catch (const CSqlException&) {
        return -1; // busy for a moment: asked again
    }
}

// The uprobe on libc's malloc, added for the bench and taken away at its end.
class CMallocProbe {
public:
    CMallocProbe()
    {
        const std::string maps = ReadSmallFile("/proc/self/maps");
        const size_t at = maps.find("libc.so.6");
        if (at == std::string::npos)
            return;
        const size_t start = maps.rfind(' ', at) + 1;
        const std::string libc = maps.substr(start, at + 9 - start);
        // Named for this bench alone: another one running beside it has its own, and takes only
        // its own away.
        m_added = RunQuiet({ "perf", "probe", "-q", "-x", libc, "--add", m_name + "=malloc" }) == 0;
    }
    ~CMallocProbe()
    {
        if (m_added)
            RunQuiet({ "perf", "probe", "-q", "--del", Event() });
    }
    bool Added() const { return m_added; }
    std::string Event() const { return "probe_libc:" + m_name; }

private:
    std::string m_name = "taluvo_tick_malloc_" + std::to_string(::getpid());
    bool m_added = false;
};

// The malloc calls of one thread, each with its time.
class CMallocRecord {
public:
    CMallocRecord(const CMallocProbe& probe, pid_t tid, const std::string& folder)
        : m_file(folder + "/malloc.data")
    {
        if (!probe.Added())
            return;
        m_perf = StartPerfRecord({ "-k", "CLOCK_MONOTONIC", "-t", std::to_string(tid), "-e", probe.Event() }, m_file);
    }
    ~CMallocRecord() { Stop(); }
    void Stop()
    {
        if (m_perf <= 0)
            return;
        ::kill(m_perf, SIGINT);
        ::waitpid(m_perf, nullptr, 0);
        m_perf = 0;
        const std::string command = "perf script -F time -i '" + m_file + "' 2>/dev/null";
        if (FILE* lines = ::popen(command.c_str(), "r")) {
            char line[128];
            while (std::fgets(line, sizeof line, lines))
                m_times.push_back(std::atof(line));
            ::pclose(lines);
            m_read = true;
        }
    }
    // The calls between from and to; -1 when none were recorded.
    long Between(Clock::time_point from, Clock::time_point to) const
    {
        if (!m_read)
            return -1;
        const double a = std::chrono::duration<double>(from.time_since_epoch()).count();
        const double b = std::chrono::duration<double>(to.time_since_epoch()).count();
        long count = 0;
        for (double t : m_times)
            count += t >= a && t <= b ? 1 : 0;
        return count;
    }

private:
    std::string m_file;
    pid_t m_perf = -1;
    bool m_read = false;
    std::vector<double> m_times;
};

struct STickFigures {
    std::vector<double> idleTurnMs, idleMallocs, dueTurnMs, dueMallocs, beforeAnswerTurnMs, roundTurnMs;
};

std::string g_method;

// The tree of 50,000 pages with nothing due, its rows grown until the file is about 233 MB: made
// once, copied for every start (a start writes to it).
class CLargeDatabase {
public:
    CLargeDatabase()
    {
        MakeDatabase(Path(), 50000, 0, 0, 0);
        CSqlDatabase db;
        db.open(Path().c_str());
        db.execDML("UPDATE PAGES SET urlBrowser = url || '#' || hex(randomblob(2300));");
        db.close();
        struct stat status { };
        if (::stat(Path().c_str(), &status) == 0)
            m_mb = static_cast<double>(status.st_size) / (1 << 20);
    }
    std::string Path() const { return m_folder.Database(); }
    double Mb() const { return m_mb; }

private:
    CProgramFolder m_folder;
    double m_mb = 0;
};

struct SMemoryFigures {
    std::vector<double> upAnonMb, upFileMb, tickAnonMb, tickFileMb, tickTurnMs;
};

// A field of /proc/<pid>/status in MB ("RssAnon:  1234 kB"); negative when it cannot be read.
double StatusMb(pid_t pid, const char* field)
{
    const std::string status = ReadSmallFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find(std::string(field) + ":");
    return at == std::string::npos ? -1 : std::atof(status.c_str() + at + std::strlen(field) + 1) / 1024;
}

bool MeasureMemory(const std::string& program, const CLargeDatabase& large, SMemoryFigures& figures)
{
    CProgramFolder folder;
    if (std::system(("cp '" + large.Path() + "' '" + folder.Database() + "'").c_str()) != 0) {
        std::fprintf(stderr, "the large database could not be copied\n");
        return false;
    }
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo, std::chrono::seconds(120)))
        return false;
    const auto up = Clock::now();
    CLoopTurnWatch watch(taluvo.Pid(), taluvo.Pid(), folder.Runtime());
    std::this_thread::sleep_until(up + std::chrono::seconds(3));
    figures.upAnonMb.push_back(StatusMb(taluvo.Pid(), "RssAnon"));
    figures.upFileMb.push_back(StatusMb(taluvo.Pid(), "RssFile"));
    std::this_thread::sleep_until(up + std::chrono::seconds(75));
    figures.tickAnonMb.push_back(StatusMb(taluvo.Pid(), "RssAnon"));
    figures.tickFileMb.push_back(StatusMb(taluvo.Pid(), "RssFile"));
    watch.Stop();
    figures.tickTurnMs.push_back(
        watch.LongestTurnBetween(up + std::chrono::seconds(40), up + std::chrono::seconds(75)).ms);
    g_method = watch.Method();
    return true;
}

// One run of the tick at 50,000 pages with `due` pages due. With mallocs (a probe that was added),
// the run counts the allocations of its longest turn and times nothing: each probed call traps
// into the kernel, which makes the turn many times longer than it is.
bool MeasureTick(const std::string& program, const CMallocProbe* mallocs, int due, STickFigures& figures)
{
    taluvo::bench::PageServer server(kPageBytes);
    CProgramFolder folder;
    MakeDatabase(folder.Database(), 50000, due, server.Port(), 0);
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo, std::chrono::seconds(120)))
        return false;
    const auto up = Clock::now();
    CLoopTurnWatch watch(taluvo.Pid(), taluvo.Pid(), folder.Runtime());
    std::unique_ptr<CMallocRecord> record;
    if (mallocs)
        record = std::make_unique<CMallocRecord>(*mallocs, taluvo.Pid(), folder.Runtime());
    const auto stop = [&] {
        watch.Stop();
        if (record)
            record->Stop();
    };
    if (due == 0) {
        std::this_thread::sleep_until(up + std::chrono::seconds(75));
        stop();
        const auto turn = watch.LongestTurnBetween(up + std::chrono::seconds(40), up + std::chrono::seconds(75));
        if (record)
            figures.idleMallocs.push_back(static_cast<double>(record->Between(turn.start, turn.end)));
        else
            figures.idleTurnMs.push_back(turn.ms);
    } else {
        if (!WaitFor([&] { return server.Answered() > 0; }, std::chrono::seconds(120), std::chrono::milliseconds(1))) {
            std::fprintf(stderr, "no check started within 120 s\n");
            return false;
        }
        const auto first = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(20));
        stop();
        // The tick's turns: from 2 s before the first answer (the tick's selection, its first
        // slice and the start of its first check) to 0.5 s after it (its later slices, among the
        // first results); and those that ended before any answer, which no result can be in.
        const auto from = first - std::chrono::seconds(2);
        const auto to = first + std::chrono::milliseconds(500);
        const auto turn = watch.LongestTurnBetween(from, to);
        if (record) {
            figures.dueMallocs.push_back(static_cast<double>(record->Between(turn.start, turn.end)));
        } else {
            figures.dueTurnMs.push_back(turn.ms);
            figures.beforeAnswerTurnMs.push_back(watch.LongestBetween(from, first));
            figures.roundTurnMs.push_back(watch.LongestBetween(to, Clock::now()));
        }
        std::printf("  %d checks answered in the 20 s after the first\n", server.Answered());
    }
    g_method = watch.Method();
    return true;
}

// The process's CPU per check over a round of kCpuDue checks, read from its CPU clock (every
// thread, those that ended in the round included). With profile (a file), perf records the
// process's call graphs from the window's coming up to the round's end.
bool MeasureCpu(
    const std::string& program, int pages, int sortType, const std::string& profile, std::vector<SRoundCpu>& rounds)
{
    taluvo::bench::PageServer server(kPageBytes);
    CProgramFolder folder;
    MakeDatabase(folder.Database(), pages, kCpuDue, server.Port(), sortType);
    const long long since = QDateTime::currentSecsSinceEpoch();
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo, std::chrono::seconds(120)))
        return false;
    const pid_t perf = profile.empty()
        ? -1
        : StartPerfRecord({ "--call-graph", "dwarf", "-p", std::to_string(taluvo.Pid()) }, profile);
    SRoundCpu round;
    const bool measured = MeasureRoundCpu(
        taluvo.Pid(), kCpuDue, [&] { return server.Answered() > 0; }, [&] { return server.Answered(); },
        [&] { return CountChecked(folder.Database(), since) >= kCpuDue; }, std::chrono::seconds(120), round);
    if (perf > 0) {
        ::kill(perf, SIGINT);
        ::waitpid(perf, nullptr, 0);
    }
    if (measured)
        rounds.push_back(round);
    return measured;
}

// min / median / max of the runs.
void Print(const char* what, const std::vector<double>& v, const char* unit, const std::string& note)
{
    std::printf("%-68s %8.3f / %8.3f / %8.3f %-5s %s\n", what, Min(v), Median(v), Max(v), unit, note.c_str());
    std::fflush(stdout);
}

struct SBuild {
    const char* name;
    std::string program;
    STickFigures tick;
    SMemoryFigures memory;
    std::vector<SRoundCpu> cpu[2][4]; // [1,000 | 50,000][sort type - 1]
};

const char* kSortNames[] = { "name ascending", "name descending", "status", "user order" };
const char* kSortFiles[] = { "ascending", "descending", "status", "user" };

struct SOptions {
    int runs = 3;
    std::string only; // "tick", "cpu", "memory" or empty for the tick and the CPU
    std::string profile; // a folder for perf's records of the CPU rounds, or empty
    std::string sort; // the one sort type of the CPU rounds (kSortFiles), or empty for all
};

void MeasureTicks(SBuild& build, const CMallocProbe& probe)
{
    // Timed first, then (when the probe is there) counted.
    const CMallocProbe* const passes[] = { nullptr, probe.Added() ? &probe : nullptr };
    for (size_t pass = 0; pass < (probe.Added() ? 2u : 1u); ++pass) {
        const CMallocProbe* mallocs = passes[pass];
        if (!MeasureTick(build.program, mallocs, 0, build.tick)
            || !MeasureTick(build.program, mallocs, 5000, build.tick))
            std::exit(1);
    }
}

void MeasureCpuRounds(SBuild& build, size_t buildIndex, int run, const SOptions& options)
{
    for (int sort = 1; sort <= 4; ++sort) {
        if (!options.sort.empty() && options.sort != kSortFiles[sort - 1])
            continue;
        for (int size = 0; size < 2; ++size) {
            const int pages = size == 0 ? 1000 : 50000;
            const std::string profile = options.profile.empty()
                ? std::string()
                : options.profile + "/" + std::to_string(buildIndex) + "-" + std::to_string(pages) + "-"
                    + kSortFiles[sort - 1] + "-" + std::to_string(run + 1) + ".data";
            if (!MeasureCpu(build.program, pages, sort, profile, build.cpu[size][sort - 1]))
                std::exit(1);
            const SRoundCpu& round = build.cpu[size][sort - 1].back();
            std::printf("  %s, %d pages by %s: %.3f ms per check (window %.3f), round %.1f s, load %s\n", build.name,
                pages, kSortNames[sort - 1], round.processMs, round.windowMs, round.roundS, LoadAverage().c_str());
        }
    }
}

void PrintTicks(const STickFigures& t, bool mallocsCounted)
{
    Print("tick at 50,000 pages, nothing due: window's longest turn", t.idleTurnMs, "ms", "target <= 16 ms");
    if (mallocsCounted)
        Print("tick at 50,000 pages, nothing due: allocations in that turn", t.idleMallocs, "calls", "");
    Print("tick at 50,000 pages, 5,000 due: window's longest turn", t.dueTurnMs, "ms", "target <= 16 ms");
    if (mallocsCounted)
        Print("tick at 50,000 pages, 5,000 due: allocations in that turn", t.dueMallocs, "calls", "");
    Print("5,000 due: longest turn that ended before the first answer", t.beforeAnswerTurnMs, "ms", "");
    Print("5,000 due: window's longest turn in the 20 s of checks after", t.roundTurnMs, "ms", "");
}

// Each sort's figures at both sizes, and the ratio of 50,000 to 1,000: of the medians, and the
// lowest and highest of the runs' own ratios (the two sizes of a run were measured one after the
// other, so they met the same machine).
void PrintCpu(const std::vector<SRoundCpu> (&cpu)[2][4])
{
    for (int sort = 0; sort < 4 && !cpu[0][sort].empty(); ++sort) {
        const std::vector<SRoundCpu>&small = cpu[0][sort], &large = cpu[1][sort];
        const std::string what = std::string("CPU per check, by ") + kSortNames[sort];
        std::vector<double> ratios;
        for (size_t run = 0; run < small.size() && run < large.size(); ++run)
            ratios.push_back(large[run].processMs / small[run].processMs);
        char ratio[120];
        std::snprintf(ratio, sizeof ratio, "ratio %.2f (runs %.2f-%.2f), target <= 1.5",
            Median(Column(large, &SRoundCpu::processMs)) / Median(Column(small, &SRoundCpu::processMs)), Min(ratios),
            Max(ratios));
        for (int size = 0; size < 2; ++size) {
            const std::vector<SRoundCpu>& rounds = cpu[size][sort];
            const std::string at = what + (size == 0 ? ", 1,000 pages" : ", 50,000 pages");
            Print((at + ": process").c_str(), Column(rounds, &SRoundCpu::processMs), "ms", size == 1 ? ratio : "");
            Print((at + ": window's thread").c_str(), Column(rounds, &SRoundCpu::windowMs), "ms", "");
            Print((at + ": round, first request to last result").c_str(), Column(rounds, &SRoundCpu::roundS), "s", "");
        }
    }
}

int Measure(std::vector<SBuild>& builds, const SOptions& options)
{
    CMallocProbe probe;
    std::printf("load average at start: %s\n%d runs each; min / median / max\nallocations: %s\n", LoadAverage().c_str(),
        options.runs,
        probe.Added() ? "malloc calls of the window's thread, by a uprobe recorded with perf"
                      : "not counted (no uprobe on malloc could be added)");
    if (!options.profile.empty())
        std::printf("CPU rounds' call graphs recorded by perf into %s (the figures include perf's own cost)\n",
            options.profile.c_str());
    std::unique_ptr<CLargeDatabase> large;
    if (options.only == "memory") {
        large = std::make_unique<CLargeDatabase>();
        std::printf("large database: %.1f MB\n", large->Mb());
    }
    for (int run = 0; run < options.runs; ++run) {
        for (size_t index = 0; index < builds.size(); ++index) {
            if (large && !MeasureMemory(builds[index].program, *large, builds[index].memory))
                return 1;
            if (options.only.empty() || options.only == "tick")
                MeasureTicks(builds[index], probe);
            if (options.only.empty() || options.only == "cpu")
                MeasureCpuRounds(builds[index], index, run, options);
        }
        std::printf("run %d done, load average %s\n", run + 1, LoadAverage().c_str());
    }
    if (!g_method.empty())
        std::printf("turns measured by %s\n", g_method.c_str());
    std::printf("CPU read from the process's CPU clock (all its threads, ended ones included, in ns); the window's "
                "from its thread's schedstat\n");
    for (const SBuild& build : builds) {
        std::printf("\n%s: %s\n", build.name, build.program.c_str());
        if (!build.tick.idleTurnMs.empty())
            PrintTicks(build.tick, probe.Added());
        if (!build.memory.upAnonMb.empty()) {
            const SMemoryFigures& m = build.memory;
            Print("233 MB database, window up 3 s: RssAnon", m.upAnonMb, "MB", "");
            Print("233 MB database, window up 3 s: RssFile", m.upFileMb, "MB", "");
            Print("233 MB database, after the first tick: RssAnon", m.tickAnonMb, "MB", "");
            Print("233 MB database, after the first tick: RssFile", m.tickFileMb, "MB", "");
            Print("233 MB database, nothing due: window's longest turn in the tick", m.tickTurnMs, "ms", "");
        }
        PrintCpu(build.cpu);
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
    const SOptions options { arguments.runs, arguments.Option("--only"), arguments.Option("--profile"),
        arguments.Option("--sort") };
    if (!ToolbarPortFree())
        return 1;
    std::vector<SBuild> builds;
    if (!arguments.baseline.empty())
        builds.push_back({ "today's build", arguments.baseline, {}, {}, {} });
    builds.push_back({ "this build", arguments.program, {}, {}, {} });
    return Measure(builds, options);
}
