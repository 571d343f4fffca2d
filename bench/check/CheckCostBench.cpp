// What a check costs the program by the size of its page: the `taluvo` executable as a user runs
// it, started on a prepared database whose due pages it checks at its first minute tick, one after
// the other, from a loopback server in this process. The pages come in groups that the tick takes
// in turn: 30 of 100 KB that carry the round's start (the tick's choice of the due pages, the first
// connection) and are not measured, then 300 of 100 KB, 200 of 90 KB, 40 of 1 MB, 8 of 10 MB, and
// a last page that only closes the group before it. Everything is read from outside through /proc, for all threads of
// the process (/proc/<pid>/task/*/, read every 5 ms so that a thread that ends keeps its figures): the context switches
// (status) and the CPU time (schedstat, in nanoseconds). A group's figures run from the server's first request of the
// group to its first request of the next, so each check's whole round counts once: the request, the reading, the stored
// result, the tree, and the start of the next check.
//
//   voluntary switches per 100 KB check, all threads (target: at most 16); the involuntary ones,
//       which follow the machine's load, beside them
//   CPU per check of a 1 MB page over CPU per check of a 90 KB page (target: at most 3)
//   CPU per MB of 10 MB pages (target: at most 4 ms)
//
// Each over three runs of the program, min / median, with the load average at start and end, and
// the switches the program makes per second while it waits, idle, for its tick.
//
// Beside the 100 KB checks, the floor (bench/support/FloorFetch.h: one thread, a kept libcurl
// easy handle and the program's own CRC-32 over the body as it arrives), run as a process of its
// own (bench_floor) on the same server and page, and read the same way: all its threads through
// /proc. The two take turns within the round, so that both meet the same load: the server holds the
// program's request at the start of each block of 50 checks of the 100 KB group, and after its
// last, while the floor fetches the page 50 times; a block's program figures run from the answer
// that ends the hold to the request that begins the next one. Each block is set beside the mean of
// the floor's turns before and after it; each run prints the spread of these ratios and the whole
// group's check over the whole floor, in CPU and voluntary switches, so that a change to the check
// path is seen against what fetching the page costs at least.
//
//   check_bench [--program PATH] [--runs 3] [--alerts on]
//
// With --alerts on the program runs on a virtual X desktop with a tray, its alerts at their
// defaults, and every check finds a change (bench/support/DesktopAlerts.h).
//
// The program's toolbar server needs the fixed port 6790, so the benchmark runs itself again in a
// private network namespace (unshare -rn, loopback up) when it can.
#include "bench/support/DesktopAlerts.h"
#include "bench/support/FloorFetch.h"
#include "bench/support/FloorProcess.h"
#include "bench/support/LoopbackServerProcess.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "core/db/SqlWrapper.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_CHECK_BENCH_INSIDE";

struct SKind {
    const char* label;
    size_t bytes;
    int pages;
};

// The groups in the order the tick checks them; the first carries the round's start, the last
// only ends the group before it.
constexpr std::array<SKind, 6> kKinds { {
    { "start", size_t { 100 } * 1024, 30 },
    { "100 KB", size_t { 100 } * 1024, 300 },
    { "90 KB", size_t { 90 } * 1024, 200 },
    { "1 MB", size_t { 1024 } * 1024, 40 },
    { "10 MB", size_t { 10 } * 1024 * 1024, 8 },
    { "end", size_t { 1024 }, 1 },
} };
constexpr size_t kSmall = 1, kNinety = 2, kOneMb = 3, kTenMb = 4, kMeasured = 5;

// The floor's requests, answered with the 100 KB page; its first fetches warm its connection, its
// caches and its code paths, and are not measured. It takes its turns between blocks of the 100 KB
// group's checks.
constexpr char kFloorPath[] = "/floor";
constexpr int kFloorWarmFetches = 30;
constexpr int kBlock = 50;
constexpr int kBlocks = 300 / kBlock;
static_assert(kKinds[kSmall].pages == kBlocks * kBlock);

constexpr double kTargetSwitches = 16;
constexpr double kTargetRatio = 3;
constexpr double kTargetCpuPerMb = 4;

// What a process had spent at a moment the server marks.
struct SMark {
    bool seen = false;
    SThreadFigures spent;
    std::map<long, SThreadFigures> threads; // by thread id
};

// What was spent between two marks, per item (check or fetch).
SThreadFigures Between(const SMark& from, const SMark& to, double items)
{
    return { (to.spent.voluntary - from.spent.voluntary) / items,
        (to.spent.involuntary - from.spent.involuntary) / items, (to.spent.cpuMs - from.spent.cpuMs) / items };
}

// A turn of the floor or a block of the program's checks: its first and last marks.
struct STurn {
    SMark from, to;
};

// Serves every group's pages (/g<group>/<page>) and the floor's (/floor) on keep-alive
// connections, takes the marks, and gives the floor its turns within the 100 KB group.
class CCheckServer {
public:
    CCheckServer()
    {
        for (const SKind& kind : kKinds) {
            std::string body;
            body.reserve(kind.bytes + 128);
            while (body.size() < kind.bytes)
                body += "<p>Line of a watched page with some text in it, number " + std::to_string(body.size())
                    + "</p>\n";
            body.resize(kind.bytes);
            m_answers.push_back("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
        m_listener = OpenLoopbackListener(m_port);
        if (m_listener < 0) {
            m_port = 0;
            return;
        }
        m_thread = std::thread([this] { Accept(); });
    }
    ~CCheckServer()
    {
        if (m_listener >= 0) {
            ::shutdown(m_listener, SHUT_RDWR);
            ::close(m_listener);
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    CCheckServer(const CCheckServer&) = delete;
    CCheckServer& operator=(const CCheckServer&) = delete;

    int Port() const { return m_port; }
    int Answered() const { return m_answered.load(); }
    // Watches the program pid and the floor from now on (none: pid -1): the program's marks are
    // taken at each group's first request and at the ends of its blocks, the floor's at its turns.
    void Watch(pid_t pid, CThreadsWatch* threads, CFloorProcess* floor, CThreadsWatch* floorThreads)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pid = pid;
        m_threads = threads;
        m_floor = floor;
        m_floorThreads = floorThreads;
        m_marks.fill(SMark {});
        m_answered.store(0);
        m_smallAnswered = 0;
        m_blocks.clear();
        m_floorTurns.clear();
        m_floorFailed = false;
        m_turn.notify_all();
    }
    // A turn of the floor, taken now and waited for up to bound: fetches + 1 fetches, marked at
    // the first request and the last (so the turn spans fetches whole fetches). False when the
    // floor did not make them.
    bool FloorTurn(int fetches, std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return FloorTurnLocked(lock, fetches, bound);
    }
    std::array<SMark, kKinds.size()> Marks()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_marks;
    }
    std::vector<STurn> Blocks()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_blocks;
    }
    // The floor's measured turns, the warming one left out.
    std::vector<STurn> FloorTurns()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_floorTurns.size() > 1 ? std::vector<STurn>(m_floorTurns.begin() + 1, m_floorTurns.end())
                                       : std::vector<STurn> {};
    }
    bool FloorFailed()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_floorFailed;
    }

private:
    void Accept()
    {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            std::thread([this, client] { Serve(client); }).detach();
        }
    }
    void Serve(int client)
    {
        std::string request;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
            size_t end;
            while ((end = request.find("\r\n\r\n")) != std::string::npos) {
                const bool floor = request.rfind(std::string("GET ") + kFloorPath + " ", 0) == 0;
                const size_t group = floor ? kSmall : GroupOf(request);
                request.erase(0, end + 4);
                if (group >= kKinds.size())
                    break;
                if (floor)
                    MarkFloor();
                else {
                    Mark(group);
                    ++m_answered;
                }
                if (!SendAll(client, m_answers[group].data(), m_answers[group].size()))
                    break;
            }
        }
        ::close(client);
    }
    static size_t GroupOf(const std::string& request)
    {
        const size_t at = request.find(" /g");
        return at == std::string::npos ? kKinds.size() : static_cast<size_t>(std::atoi(request.c_str() + at + 3) - 1);
    }
    // A program's request of group, before it is answered: the group's first request marks what the
    // process has spent up to the moment the check asks for its page; in the 100 KB group, and at
    // the first request after it, a block's end and the floor's turn come first.
    void Mark(size_t group)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_pid <= 0)
            return;
        const bool blockEdge
            = (group == kSmall && m_smallAnswered % kBlock == 0) || (group == kSmall + 1 && !m_marks[group].seen);
        if (group == kSmall)
            ++m_smallAnswered;
        if (blockEdge) {
            if (!m_blocks.empty())
                m_blocks.back().to.spent = m_threads->Now(&m_blocks.back().to.threads);
            // The program waits for its page meanwhile; it is not measured while it waits.
            if (!FloorTurnLocked(lock, kBlock, std::chrono::seconds(120)))
                m_floorFailed = true;
            if (group == kSmall) {
                m_blocks.emplace_back();
                m_blocks.back().from.seen = true;
                m_blocks.back().from.spent = m_threads->Now(&m_blocks.back().from.threads);
            }
        }
        if (m_marks[group].seen)
            return;
        m_marks[group].seen = true;
        m_marks[group].spent = m_threads->Now(&m_marks[group].threads);
    }
    bool FloorTurnLocked(std::unique_lock<std::mutex>& lock, int fetches, std::chrono::seconds bound)
    {
        if (!m_floor)
            return false;
        m_floorTurns.emplace_back();
        m_floorTurnLeft = fetches + 1;
        if (!m_floor->Fetch(fetches + 1))
            return false;
        return m_turn.wait_for(lock, bound, [&] { return m_floorTurnLeft == 0 || !m_floor; });
    }
    void MarkFloor()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_floorThreads || m_floorTurns.empty() || m_floorTurnLeft <= 0)
            return;
        STurn& turn = m_floorTurns.back();
        const bool first = !turn.from.seen, last = --m_floorTurnLeft == 0;
        if (first || last) {
            SMark& mark = first ? turn.from : turn.to;
            mark.seen = true;
            mark.spent = m_floorThreads->Now();
        }
        if (last)
            m_turn.notify_all();
    }

    std::vector<std::string> m_answers;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_answered { 0 };
    std::mutex m_lock;
    std::condition_variable m_turn;
    pid_t m_pid = -1;
    CThreadsWatch* m_threads = nullptr;
    CFloorProcess* m_floor = nullptr;
    CThreadsWatch* m_floorThreads = nullptr;
    std::array<SMark, kKinds.size()> m_marks {};
    int m_smallAnswered = 0;
    std::vector<STurn> m_blocks;
    std::vector<STurn> m_floorTurns;
    int m_floorTurnLeft = 0;
    bool m_floorFailed = false;
    std::thread m_thread;
};

// The server takes no mark once the measurement that watches a process has ended, however it ends.
class CWatching {
public:
    explicit CWatching(CCheckServer& server)
        : m_server(server)
    {
    }
    ~CWatching() { m_server.Watch(-1, nullptr, nullptr, nullptr); }
    CWatching(const CWatching&) = delete;
    CWatching& operator=(const CWatching&) = delete;

private:
    CCheckServer& m_server;
};

// One group per kind, its pages due at the first tick and never checked (their first check stores
// a checksum and stays Ordinary). Nothing reaches the desktop (no popups, sounds, log or command),
// unless the run has the alerts on: then every check is a change and raises them.
void MakeDatabase(const std::string& path, int port)
{
    MakeAlertlessDatabase(
        path, static_cast<int>(kKinds.size()), [](int) { return 1; },
        [](int group) { return kKinds[static_cast<size_t>(group) - 1].pages; },
        [&](int group, int id) { return DueServerPage(port, group, id); });
}

// One run's figures, per check unless said otherwise.
struct SRun {
    double voluntary = 0, involuntary = 0, cpuSmall = 0; // 100 KB checks
    double floorVoluntary = 0, floorInvoluntary = 0, floorCpu = 0; // the floor's fetches of that page
    double overFloor = 0; // the 100 KB check's CPU over the floor's
    // Each block of 100 KB checks over the mean of the floor's turns beside it, in CPU.
    double blockRatioMin = 0, blockRatioMedian = 0, blockRatioMax = 0;
    double floorTurnMin = 0, floorTurnMax = 0; // the floor's CPU per fetch in its turns
    double cpuNinety = 0, cpuOneMb = 0;
    double ratio = 0; // 1 MB over 90 KB
    double cpuPerMbTen = 0;
    double idleVoluntaryPerSecond = 0;
    int changed = 0; // pages the round reported changed (every one with the alerts on, none without)
    // Where a 100 KB check's voluntary switches go: the window's thread, then the others, most first.
    std::string byThread;
    std::string cpuByThread; // where a 1 MB check's CPU goes (ms), the same way
    std::string smallCpuByThread; // and a 100 KB check's
};

// A figure per check between two marks, by thread: the window's (the process's first thread), then
// the others, the largest first, leaving out those that hardly count.
std::string ByThread(
    const SMark& from, const SMark& to, int pages, pid_t window, double SThreadFigures::*field, const char* format)
{
    std::vector<double> others;
    double windows = 0;
    for (const auto& [id, last] : to.threads) {
        const auto first = from.threads.find(id);
        const double value = (last.*field - (first == from.threads.end() ? 0 : first->second.*field)) / pages;
        if (id == window)
            windows = value;
        else if (value >= 0.05)
            others.push_back(value);
    }
    std::sort(others.begin(), others.end(), std::greater<>());
    char part[48];
    std::string text = "window ";
    std::snprintf(part, sizeof part, format, windows);
    text += part;
    text += "; others";
    for (const double n : others) {
        text += " ";
        std::snprintf(part, sizeof part, format, n);
        text += part;
    }
    return text;
}

// The 100 KB checks and the floor's turns beside them: the blocks' and turns' sums, and each
// block's CPU over the mean of the turns before and after it.
bool TakeSmallFigures(CCheckServer& server, pid_t window, SRun& run)
{
    const std::vector<STurn> blocks = server.Blocks(), turns = server.FloorTurns();
    if (server.FloorFailed() || blocks.size() != kBlocks || turns.size() != kBlocks + 1) {
        std::fprintf(stderr, "the floor's turns failed (%zu blocks, %zu turns)\n", blocks.size(), turns.size());
        return false;
    }
    SThreadFigures program, floor;
    std::vector<double> ratios, floorTurns;
    for (size_t i = 0; i < turns.size(); ++i) {
        const SThreadFigures turn = Between(turns[i].from, turns[i].to, kBlock);
        floor.voluntary += turn.voluntary / turns.size();
        floor.involuntary += turn.involuntary / turns.size();
        floor.cpuMs += turn.cpuMs / turns.size();
        floorTurns.push_back(turn.cpuMs);
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const SThreadFigures block = Between(blocks[i].from, blocks[i].to, kBlock);
        program.voluntary += block.voluntary / kBlocks;
        program.involuntary += block.involuntary / kBlocks;
        program.cpuMs += block.cpuMs / kBlocks;
        const double beside = (floorTurns[i] + floorTurns[i + 1]) / 2;
        ratios.push_back(beside > 0 ? block.cpuMs / beside : 0);
    }
    // Where the switches and CPU go, by thread, over all blocks.
    std::map<long, SThreadFigures> from, to;
    for (const STurn& block : blocks)
        for (const auto& [id, figures] : block.to.threads) {
            const auto first = block.from.threads.find(id);
            const SThreadFigures begun = first == block.from.threads.end() ? SThreadFigures {} : first->second;
            to[id].voluntary += figures.voluntary - begun.voluntary;
            to[id].cpuMs += figures.cpuMs - begun.cpuMs;
        }
    SMark none, all;
    all.threads = to;
    run.byThread = ByThread(none, all, kKinds[kSmall].pages, window, &SThreadFigures::voluntary, "%.1f");
    run.smallCpuByThread = ByThread(none, all, kKinds[kSmall].pages, window, &SThreadFigures::cpuMs, "%.3f");
    run.voluntary = program.voluntary;
    run.involuntary = program.involuntary;
    run.cpuSmall = program.cpuMs;
    run.floorVoluntary = floor.voluntary;
    run.floorInvoluntary = floor.involuntary;
    run.floorCpu = floor.cpuMs;
    run.overFloor = floor.cpuMs > 0 ? program.cpuMs / floor.cpuMs : 0;
    run.blockRatioMin = Min(ratios);
    run.blockRatioMedian = Median(ratios);
    run.blockRatioMax = Max(ratios);
    run.floorTurnMin = Min(floorTurns);
    run.floorTurnMax = Max(floorTurns);
    return true;
}

bool MeasureRun(const std::string& program, CCheckServer& server, SRun& run)
{
    // The floor first warms its connection and code, before the program starts.
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + kFloorPath;
    CFloorProcess floor(TALUVO_FLOOR, url, kKinds[kSmall].bytes);
    if (floor.Pid() <= 0) {
        std::fprintf(stderr, "the floor's process did not start\n");
        return false;
    }
    CThreadsWatch floorThreads(floor.Pid());
    CProgramFolder folder;
    MakeDatabase(folder.Database(), server.Port());
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo))
        return false;
    std::printf("the program started as process %d\n", static_cast<int>(taluvo.Pid()));
    std::fflush(stdout);
    CThreadsWatch threads(taluvo.Pid());
    server.Watch(taluvo.Pid(), &threads, &floor, &floorThreads);
    const CWatching watching(server);
    if (!server.FloorTurn(kFloorWarmFetches, std::chrono::seconds(60))) {
        std::fprintf(stderr, "the floor's first fetches failed\n");
        return false;
    }
    // The idle program before its tick: what it does while nothing is checked.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const SThreadFigures idleStart = threads.Now();
    const auto idleFrom = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    run.idleVoluntaryPerSecond = (threads.Now().voluntary - idleStart.voluntary) / (Ms(Clock::now() - idleFrom) / 1000);
    if (!WaitFor([&] { return server.Marks()[kMeasured].seen || !taluvo.Running(); }, std::chrono::seconds(400),
            std::chrono::milliseconds(20))
        || !server.Marks()[kMeasured].seen) {
        std::fprintf(stderr, "the checks did not reach the last group (%d answered)\n", server.Answered());
        return false;
    }
    const auto marks = server.Marks();
    // Per check of the kind.
    const auto between
        = [&](size_t kind) { return Between(marks[kind], marks[kind + 1], static_cast<double>(kKinds[kind].pages)); };
    const SThreadFigures ninety = between(kNinety), oneMb = between(kOneMb), tenMb = between(kTenMb);
    if (!TakeSmallFigures(server, taluvo.Pid(), run))
        return false;
    run.cpuByThread = ByThread(
        marks[kOneMb], marks[kOneMb + 1], kKinds[kOneMb].pages, taluvo.Pid(), &SThreadFigures::cpuMs, "%.2f");
    run.cpuNinety = ninety.cpuMs;
    run.cpuOneMb = oneMb.cpuMs;
    run.ratio = ninety.cpuMs > 0 ? oneMb.cpuMs / ninety.cpuMs : 0;
    run.cpuPerMbTen = tenMb.cpuMs / (static_cast<double>(kKinds[kTenMb].bytes) / (1024.0 * 1024.0));
    // Stopped first, so that every result is in the file.
    taluvo.Stop();
    CSqlDatabase db;
    db.open(folder.Database().c_str());
    run.changed = db.runScalar("SELECT count(*) FROM PAGES WHERE status = 1;");
    db.close();
    return true;
}

void PrintFigure(const char* what, const std::vector<double>& values, const char* unit, double target)
{
    std::printf("%-64s %8.2f / %8.2f %-6s", what, Min(values), Median(values), unit);
    if (target > 0)
        std::printf(" target: at most %g (%s)", target, Median(values) <= target ? "met" : "MISSED");
    std::printf("\n");
}

int Measure(const std::string& program, int runs)
{
    CCheckServer server;
    if (!ReadyToMeasure(server.Port()))
        return 1;
    std::printf("program: %s (desktop alerts %s)\nload average at start: %s\n", program.c_str(),
        DesktopAlertsOn() ? "on" : "off", LoadAverage().c_str());
    std::fflush(stdout);
    std::vector<SRun> results;
    for (int i = 1; i <= runs; ++i) {
        SRun run;
        if (!MeasureRun(program, server, run))
            return 1;
        std::printf("run %d: 100 KB check: %.1f voluntary (by thread: %s), %.1f involuntary switches; CPU per check "
                    "90 KB %.3f ms, 1 MB %.3f ms (x%.2f; by thread: %s); 10 MB pages %.3f ms per MB; idle: %.1f "
                    "voluntary switches per second; %d pages reported changed\n",
            i, run.voluntary, run.byThread.c_str(), run.involuntary, run.cpuNinety, run.cpuOneMb, run.ratio,
            run.cpuByThread.c_str(), run.cpuPerMbTen, run.idleVoluntaryPerSecond, run.changed);
        std::printf("run %d beside the floor: 100 KB check CPU %.3f ms (by thread: %s), the floor's %.3f ms (x%.1f; "
                    "block by block x%.1f / x%.1f / x%.1f, min / median / max; the floor's turns %.3f-%.3f ms); "
                    "voluntary switches %.1f, the floor's %.1f (involuntary %.1f)\n",
            i, run.cpuSmall, run.smallCpuByThread.c_str(), run.floorCpu, run.overFloor, run.blockRatioMin,
            run.blockRatioMedian, run.blockRatioMax, run.floorTurnMin, run.floorTurnMax, run.voluntary,
            run.floorVoluntary, run.floorInvoluntary);
        std::fflush(stdout);
        results.push_back(run);
    }
    std::printf("\nthe taluvo executable, %d runs, min / median:\n", runs);
    PrintFigure("voluntary context switches per 100 KB check, all threads", Column(results, &SRun::voluntary), "",
        kTargetSwitches);
    PrintFigure(
        "  involuntary ones beside them (they follow the machine's load)", Column(results, &SRun::involuntary), "", 0);
    PrintFigure("CPU per check, 90 KB page", Column(results, &SRun::cpuNinety), "ms", 0);
    PrintFigure("CPU per check, 1 MB page", Column(results, &SRun::cpuOneMb), "ms", 0);
    PrintFigure("CPU per check, 1 MB page over 90 KB page", Column(results, &SRun::ratio), "x", kTargetRatio);
    PrintFigure("CPU per MB, 10 MB pages", Column(results, &SRun::cpuPerMbTen), "ms", kTargetCpuPerMb);
    PrintFigure(
        "voluntary switches per second, idle before the tick", Column(results, &SRun::idleVoluntaryPerSecond), "", 0);
    std::printf("\nthe whole check beside the floor, 100 KB page, %d runs, min / median; the floor: one thread, a kept "
                "libcurl easy handle, %s over the body as it comes, in turns with the program's blocks of %d checks on "
                "the same server:\n",
        runs, CFloorFetch::CrcForm(), kBlock);
    PrintFigure("CPU per 100 KB check, the taluvo executable (all threads)", Column(results, &SRun::cpuSmall), "ms", 0);
    PrintFigure("CPU per 100 KB check, the floor", Column(results, &SRun::floorCpu), "ms", 0);
    PrintFigure("  the whole check over the floor in CPU (each run's pair)", Column(results, &SRun::overFloor), "x", 0);
    PrintFigure(
        "  a block over the floor's turns beside it, lowest of a run", Column(results, &SRun::blockRatioMin), "x", 0);
    PrintFigure(
        "  a block over the floor's turns beside it, highest of a run", Column(results, &SRun::blockRatioMax), "x", 0);
    PrintFigure("voluntary switches per 100 KB check, the taluvo executable", Column(results, &SRun::voluntary), "", 0);
    PrintFigure("voluntary switches per 100 KB check, the floor", Column(results, &SRun::floorVoluntary), "", 0);
    PrintFigure("  involuntary ones beside them", Column(results, &SRun::floorInvoluntary), "", 0);
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return MeasureInPrivateNetwork(argc, argv, kInside, TALUVO_PROGRAM, &Measure);
}
