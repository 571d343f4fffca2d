// Finish of the bookmark import as a user meets it: the `taluvo` executable on a virtual X server
// of its own (Xvfb with openbox), over a database with one group, with a Favorites folder of N
// Internet shortcuts in the home it is given; the wizard driven with xdotool as a user would
// (File > Import bookmarks..., Next, Select all, Finish). One figure per run and size:
//
//   away      the window thread's longest time away from its loop from the press of Finish until
//             the pages are stored: the time between its return from poll and its next poll, read
//             from /proc/<pid>/task/<tid>/syscall about every millisecond (the loop waits in poll
//             or ppoll; anything else, running or another system call, is away from it).
//   CPU       the window thread's CPU over the same time.
//
// Target: 16,000 shortcuts within five times what 4,000 cost.
//
//   import_bench [--program PATH] [--compare PATH | --baseline PATH] [--runs N]
//
// PATH is the executable to measure (the one built beside this benchmark by default); --compare
// measures a second executable in the same run, its runs taking turns with the first one's. The
// program's toolbar port is the fixed 6790: the benchmark runs itself again in a private network
// namespace where it can, and there on a virtual X server unless DISPLAY is set.
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "core/db/SqlWrapper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_IMPORT_BENCH_INSIDE";
constexpr char kOnDisplay[] = "TALUVO_IMPORT_BENCH_DISPLAY";
constexpr int kSizes[] = { 4000, 16000 };
constexpr double kTargetRatio = 5.0;

std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

void Key(const std::string& keys)
{
    Run("xdotool key --delay 50 " + keys);
}

// The home the program is given: its Favorites folder holds count shortcuts.
void MakeFavorites(const std::string& home, int count)
{
    const std::string folder = home + "/Favorites";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/Site %05d.url", i);
        std::ofstream(folder + name) << "[InternetShortcut]\r\nURL=https://site" << i << ".example/Page?N=" << i
                                     << "\r\n";
    }
}

// The window thread's turns away from its loop, sampled from outside about every millisecond.
class CLoopWatch {
public:
    explicit CLoopWatch(pid_t pid)
        : m_path("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall")
        , m_thread([this] { Sample(); })
    {
    }
    ~CLoopWatch() { Stop(); }
    CLoopWatch(const CLoopWatch&) = delete;
    CLoopWatch& operator=(const CLoopWatch&) = delete;

    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // From now on the longest time away counts anew.
    void Mark()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_longest = 0;
    }
    double Longest() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_longest;
    }
    long Leaves() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_leaves;
    }
    // How long the thread has waited in its loop since it last left it, in ms; 0 while it is away.
    double InLoopFor() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_inLoop ? Ms(Clock::now() - m_entered) : 0;
    }

private:
    void Sample()
    {
        while (!m_stop) {
            const std::string text = ReadSmallFile(m_path);
            if (text.empty())
                break;
            const bool waiting = text.rfind("7 ", 0) == 0 || text.rfind("271 ", 0) == 0;
            const Clock::time_point now = Clock::now();
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (waiting && !m_inLoop)
                    m_entered = now;
                if (!waiting && m_inLoop) {
                    m_left = now;
                    ++m_leaves;
                }
                if (!m_inLoop || !waiting)
                    m_longest = std::max(m_longest, Ms(now - m_left));
                m_inLoop = waiting;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(900));
        }
    }

    std::string m_path;
    mutable std::mutex m_lock;
    bool m_inLoop = false;
    Clock::time_point m_left = Clock::now();
    Clock::time_point m_entered = Clock::now();
    long m_leaves = 0;
    double m_longest = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread; // last: it starts once the rest exists
};

// Presses keys and waits until the window thread has left its loop for them and then rested in it
// for half a second (what the keys started is done).
bool PressAndSettle(const CLoopWatch& watch, const std::string& keys, std::chrono::seconds bound)
{
    const long before = watch.Leaves();
    Key(keys);
    return WaitFor(
        [&] { return watch.Leaves() > before && watch.InLoopFor() >= 500; }, bound, std::chrono::milliseconds(20));
}

bool WindowShown(const std::string& name)
{
    return !Run("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null").empty();
}

struct SFinish {
    double awayMs = 0;
    double cpuMs = 0;
};

bool MeasureFinish(const std::string& program, int count, SFinish& figures)
{
    CProgramFolder folder;
    {
        CSqlDatabase db;
        CreateProgramDatabase(db, folder.Database());
        db.execDML("INSERT INTO GROUPS VALUES(1, 'IMPORTED', 1, 1, NULL);");
        db.close();
    }
    MakeFavorites(folder.Home(), count);
    // On the X server this bench runs on, with the program folder as its home: its Favorites.
    const char* display = std::getenv("DISPLAY");
    CRunningProgram taluvo(program, folder, {}, display ? display : "", CRunningProgram::EHome::ProgramFolder);
    if (!WaitFor(ToolbarPortAccepts, std::chrono::milliseconds(60000), std::chrono::milliseconds(50))) {
        std::fprintf(stderr, "%s: the window did not come up\n", program.c_str());
        return false;
    }
    CLoopWatch watch(taluvo.Pid());
    const std::string window = Run("timeout 60 xdotool search --sync --onlyvisible --pid "
        + std::to_string(taluvo.Pid()) + " 2>/dev/null | head -1");
    Run("timeout 20 xdotool windowactivate --sync " + window + " 2>/dev/null");
    WaitFor([&] { return watch.InLoopFor() >= 500; }, std::chrono::milliseconds(30000), std::chrono::milliseconds(20));
    PressAndSettle(watch, "alt+f i", std::chrono::seconds(30));
    if (!WaitFor([] { return WindowShown("Import bookmarks"); }, std::chrono::milliseconds(30000),
            std::chrono::milliseconds(100))) {
        std::fprintf(stderr, "%s: the wizard did not open\n", program.c_str());
        return false;
    }
    PressAndSettle(watch, "Return", std::chrono::seconds(300)); // Next: the list of shortcuts
    PressAndSettle(watch, "alt+a", std::chrono::seconds(300)); // Select all
    // Off the button, so that Return presses the wizard's own: Finish.
    PressAndSettle(watch, "Tab", std::chrono::seconds(30));

    const double cpu0 = ThreadCpuMs(taluvo.Pid(), taluvo.Pid());
    watch.Mark();
    const bool settled = PressAndSettle(watch, "Return", std::chrono::seconds(600));
    const bool closed = settled && !WindowShown("Import bookmarks");
    figures.awayMs = watch.Longest();
    figures.cpuMs = ThreadCpuMs(taluvo.Pid(), taluvo.Pid()) - cpu0;
    watch.Stop();
    if (!closed) {
        std::fprintf(stderr, "%s: the wizard did not close after Finish\n", program.c_str());
        return false;
    }
    CSqlDatabase db;
    db.openExisting(folder.Database().c_str());
    const int stored = db.runScalar("SELECT COUNT(*) FROM PAGES WHERE groupId = 1;");
    db.close();
    if (stored != count) {
        std::fprintf(stderr, "%s: %d of %d pages stored\n", program.c_str(), stored, count);
        return false;
    }
    return true;
}

struct SProgram {
    std::string label;
    std::string path;
    std::vector<SFinish> runs[std::size(kSizes)];
};

void PrintSummary(const SProgram& program)
{
    std::printf("%s (%s), min / median:\n", program.label.c_str(), program.path.c_str());
    double medians[std::size(kSizes)] = {};
    for (size_t s = 0; s < std::size(kSizes); ++s) {
        const auto away = Column(program.runs[s], &SFinish::awayMs);
        const auto cpu = Column(program.runs[s], &SFinish::cpuMs);
        medians[s] = Median(away);
        std::printf("  Finish of %5d shortcuts: away from the loop %9.1f / %9.1f ms, window thread CPU %9.1f / "
                    "%9.1f ms\n",
            kSizes[s], Min(away), Median(away), Min(cpu), Median(cpu));
    }
    std::printf(
        "  16,000 against 4,000 (medians): %.2f times   target: <= %.0f\n", medians[1] / medians[0], kTargetRatio);
}

int Measure(std::vector<SProgram>& programs, int runs)
{
    std::printf("import Finish on a virtual X server; load average at start: %s\n", LoadAverage().c_str());
    std::fflush(stdout);
    for (int run = 1; run <= runs; ++run) {
        for (size_t s = 0; s < std::size(kSizes); ++s) {
            for (SProgram& program : programs) {
                SFinish figures;
                if (!MeasureFinish(program.path, kSizes[s], figures))
                    return 1;
                std::printf("run %d, %s, %d shortcuts: away from the loop %.1f ms, thread CPU %.1f ms; load %s\n", run,
                    program.label.c_str(), kSizes[s], figures.awayMs, figures.cpuMs, LoadAverage().c_str());
                std::fflush(stdout);
                program.runs[s].push_back(figures);
            }
        }
    }
    std::printf("\n");
    for (const SProgram& program : programs)
        PrintSummary(program);
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}

// Runs this benchmark again on a virtual X server of its own with a window manager.
int RunOnDisplay(int argc, char** argv)
{
    const int code = RunSelfUnder(
        { "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "/bin/sh", "-c",
            "openbox --sm-disable >/dev/null 2>&1 & wm=$!; \"$0\" \"$@\"; code=$?; kill $wm; exit $code" },
        argc, argv, kOnDisplay);
    return code < 0 ? 1 : code;
}

} // namespace

int main(int argc, char** argv)
{
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    const std::string compare = arguments.Option("--compare", arguments.baseline);
    const int status = RunInPrivateNetwork(argc, argv, kInside);
    if (status >= 0)
        return status;
    if (!std::getenv(kOnDisplay) && !std::getenv("DISPLAY"))
        return RunOnDisplay(argc, argv);
    if (!ToolbarPortFree())
        return 1;
    std::vector<SProgram> programs { { "this build", arguments.program, {} } };
    if (!compare.empty())
        programs.push_back({ "compared build", compare, {} });
    return Measure(programs, arguments.runs);
}
