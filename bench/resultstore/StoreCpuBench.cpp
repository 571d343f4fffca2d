// What storing a check result costs the `taluvo` executable, measured from outside as a user runs
// it: the program starts on a prepared database whose pages are all due at its first minute tick
// and fetches them, one after the other, from a loopback server in this process. `perf record`
// samples the process's threads from before the tick to the round's end, on each thread's own CPU
// clock (one sample per 0.5 ms of user time; DWARF call stacks, so that a sample inside SQLite
// counts for the program's function that called it):
//
//   store's CPU per result   samples under StoreCheckResult (the UPDATE, its synchronous pragmas,
//                            the read of the row again), or under the batch that stores the
//                            results of one turn of the window's loop (CResultBatch: its pragmas,
//                            begin and commit, each result's UPDATE) and the row's read after it
//                            (ReadPageRow) x 0.5 ms / results
//   its compiling of SQL     those of them also under sqlite3RunParser, SQLite's parser and code
//                            generator, whichever entry compiled the text (prepare or exec), the
//                            same way
//
// beside the whole check's CPU (user and system, all threads, from /proc between the first and the
// last request), the window thread's CPU per check, and the store's share of the user CPU per
// check. Each figure for today's build (--before, built from the main line in a folder of its own)
// and this one (--program), taking turns within each run, min / median, with the load average.
//
//   store_cpu_bench --before PATH [--program PATH] [--runs 3]
//
// The program's toolbar server needs the fixed port 6790, so the benchmark runs itself again in a
// private network namespace (unshare -rn, loopback up) when it can; perf samples user time there.
#include "bench/support/ChildProcess.h"
#include "bench/support/LoopbackPageServer.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "core/db/SqlWrapper.h"

#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_STORE_CPU_BENCH_INSIDE";
constexpr size_t kPageBytes = size_t { 10 } * 1024;
constexpr int kPages = 3000;
constexpr int kSamplesPerSecond = 2000;

// One group of pages sorted by name, all due at the first tick and never checked: each first check
// stores its checksum and the page stays Ordinary. Nothing reaches the desktop.
void MakeDatabase(const std::string& path, int port)
{
    CSqlDatabase db;
    CreateProgramDatabase(db, path, TurnOffDesktopAlerts);
    db.execDML("BEGIN;");
    CSqlBuffer sql;
    db.execDML("INSERT INTO GROUPS VALUES(1, 'GROUP 1', 1, 1, NULL);");
    for (int id = 1; id <= kPages; ++id) {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page/" + std::to_string(id);
        db.execDML(sql.format("INSERT INTO PAGES VALUES(%d, 1, %Q, %Q, '', '', 'Page %05d', 0, 4294967295, "
                              "4294967295, 1, 600, 3, 0, 0);",
            id, url.c_str(), url.c_str(), id));
    }
    db.execDML("COMMIT;");
    db.close();
}

// The process's user CPU in ms, from /proc/<pid>/stat (clock ticks); -1 once it is gone.
double UserCpuMs(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return -1;
    // The fields after the command's closing parenthesis; utime is the 14th of the line.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int n = 3; n <= 14 && fields >> field; ++n) { }
    return std::stod(field) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// `perf record` on the process while the object lives; Stop ends it with SIGINT, as at a keyboard.
class CPerfRecord {
public:
    CPerfRecord(pid_t pid, const std::string& output)
    {
        // It ends with the benchmark, even one killed before this object's end.
        m_pid = SpawnQuiet({ "perf", "record", "-q", "-F", std::to_string(kSamplesPerSecond), "--call-graph",
            "dwarf,16384", "-p", std::to_string(pid), "-o", output });
    }
    ~CPerfRecord() { Stop(); }
    CPerfRecord(const CPerfRecord&) = delete;
    CPerfRecord& operator=(const CPerfRecord&) = delete;

    bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    // True when perf wrote its file and ended after the signal (it ends by the signal itself once
    // its file is written).
    bool Stop()
    {
        if (m_pid <= 0)
            return false;
        ::kill(m_pid, SIGINT);
        int status = 0;
        const bool ended = ::waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return ended
            && ((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT));
    }

private:
    pid_t m_pid = -1;
};

// The samples, those under the store, and those under its compiling of SQL.
struct SAttribution {
    long samples = 0;
    long store = 0;
    long compiling = 0;
};

// Reads the samples' call stacks back through `perf script`: a header line per sample, a line per
// frame ("address symbol+offset (object)"), a blank line after each.
bool Attribute(const std::string& data, SAttribution& attribution)
{
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return false;
    // perf script ends with the benchmark too; its output comes through the pipe.
    const pid_t script = SpawnQuiet({ "perf", "script", "-i", data, "-F", "ip,sym", "--no-inline" }, output[1]);
    ::close(output[1]);
    std::FILE* pipe = script > 0 ? ::fdopen(output[0], "r") : nullptr;
    if (!pipe) {
        ::close(output[0]);
        if (script > 0)
            ::waitpid(script, nullptr, 0);
        return false;
    }
    bool inSample = false, store = false, compiling = false;
    const auto endSample = [&] {
        if (!inSample)
            return;
        ++attribution.samples;
        attribution.store += store ? 1 : 0;
        attribution.compiling += store && compiling ? 1 : 0;
        inSample = store = compiling = false;
    };
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream frame(line);
        std::string address, symbol;
        if (!(frame >> address >> symbol)) {
            endSample();
            continue;
        }
        inSample = true;
        store = store || symbol.rfind("StoreCheckResult", 0) == 0 || symbol.rfind("CResultBatch::", 0) == 0
            || symbol.rfind("ReadPageRow", 0) == 0;
        compiling = compiling || symbol.rfind("sqlite3RunParser", 0) == 0;
    }
    endSample();
    std::fclose(pipe);
    int status = 0;
    const bool ended = ::waitpid(script, &status, 0) == script && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ended && attribution.samples > 0;
}

// One run's figures, per check.
struct SRun {
    double cpuMs = 0; // user and system, all threads
    double windowMs = 0; // the window's thread
    double storeMs = 0;
    double compilingMs = 0;
    double storeShare = 0; // of the user CPU per check, in percent
    int checks = 0; // measured
};

bool MeasureRun(const std::string& program, SRun& run)
{
    PageServer server(kPageBytes);
    CProgramFolder folder;
    const QTemporaryDir scratch;
    const std::string data = scratch.filePath(QStringLiteral("perf.data")).toStdString();
    MakeDatabase(folder.Database(), server.Port());
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo))
        return false;
    // perf is on before the first tick, so every result of the round is sampled.
    CPerfRecord perf(taluvo.Pid(), data);
    // perf writes its file's header once it has attached.
    struct stat written { };
    if (!WaitFor([&] { return (::stat(data.c_str(), &written) == 0 && written.st_size > 0) || !perf.Running(); },
            std::chrono::seconds(30), std::chrono::milliseconds(5))
        || !perf.Running() || server.Answered() > 0) {
        std::fprintf(stderr, "perf record did not start before the first check\n");
        return false;
    }
    if (!WaitFor([&] { return server.Answered() > 0 || !taluvo.Running(); }, std::chrono::seconds(120),
            std::chrono::milliseconds(2))
        || !taluvo.Running()) {
        std::fprintf(stderr, "no check started within 120 s\n");
        return false;
    }
    const int firstAnswer = server.Answered();
    const double cpu0 = ProcessCpuMs(taluvo.Pid()), user0 = UserCpuMs(taluvo.Pid()),
                 window0 = ThreadCpuMs(taluvo.Pid(), taluvo.Pid());
    if (!WaitFor([&] { return server.Answered() >= kPages || !taluvo.Running(); }, std::chrono::seconds(600),
            std::chrono::milliseconds(2))
        || !taluvo.Running()) {
        std::fprintf(stderr, "the checks did not go on (%d answered)\n", server.Answered());
        return false;
    }
    const double checks = server.Answered() - firstAnswer;
    const double cpuMs = ProcessCpuMs(taluvo.Pid()) - cpu0, userMs = UserCpuMs(taluvo.Pid()) - user0,
                 windowMs = ThreadCpuMs(taluvo.Pid(), taluvo.Pid()) - window0;
    SAttribution attribution;
    if (!perf.Stop() || !Attribute(data, attribution)) {
        std::fprintf(stderr, "perf recorded no samples\n");
        return false;
    }
    run.checks = static_cast<int>(checks);
    run.cpuMs = cpuMs / checks;
    run.windowMs = windowMs / checks;
    // Each sample stands for one period of the thread's own clock; every result of the round was sampled.
    constexpr double kSampleMs = 1000.0 / kSamplesPerSecond;
    run.storeMs = static_cast<double>(attribution.store) * kSampleMs / kPages;
    run.compilingMs = static_cast<double>(attribution.compiling) * kSampleMs / kPages;
    run.storeShare = userMs > 0 ? 100.0 * run.storeMs / (userMs / checks) : 0;
    return true;
}

// Every run's figures of one build, a column each.
struct SFigures {
    std::vector<double> cpuMs, windowMs, storeMs, compilingMs, storeShare;
    void Add(const SRun& run)
    {
        cpuMs.push_back(run.cpuMs);
        windowMs.push_back(run.windowMs);
        storeMs.push_back(run.storeMs);
        compilingMs.push_back(run.compilingMs);
        storeShare.push_back(run.storeShare);
    }
};

void PrintFigure(const char* what, const SFigures& before, const SFigures& after, std::vector<double> SFigures::*column,
    const char* unit)
{
    const std::vector<double>&was = before.*column, &is = after.*column;
    std::printf("%-44s %8.4f / %8.4f  %8.4f / %8.4f %-3s (median x%.2f)\n", what, Min(was), Median(was), Min(is),
        Median(is), unit, Median(was) > 0 ? Median(is) / Median(was) : 0.0);
}

int Measure(const std::string& before, const std::string& after, int runs)
{
    if (!ToolbarPortFree())
        return 1;
    std::printf("today's build: %s\nthis build:    %s\n%d pages of %zu KB due at the first tick, all sampled, perf at "
                "%d samples a second\nload average at start: %s\n",
        before.c_str(), after.c_str(), kPages, kPageBytes / 1024, kSamplesPerSecond, LoadAverage().c_str());
    std::fflush(stdout);
    std::array<SFigures, 2> figures;
    const std::array<const std::string*, 2> programs { &before, &after };
    for (int i = 1; i <= runs; ++i) {
        for (size_t which = 0; which < programs.size(); ++which) {
            SRun run;
            if (!MeasureRun(*programs[which], run))
                return 1;
            std::printf(
                "run %d, %s, %d checks: CPU per check %.3f ms (window %.3f), store %.4f ms per result (%.1f %% of the "
                "samples), compiling SQL in it %.4f ms; load %s\n",
                i, which == 0 ? "today's build" : "this build", run.checks, run.cpuMs, run.windowMs, run.storeMs,
                run.storeShare, run.compilingMs, LoadAverage().c_str());
            std::fflush(stdout);
            figures[which].Add(run);
        }
    }
    std::printf("\n%d runs each, min / median:%24s %-19s  %-19s\n", runs, "", "today's build", "this build");
    PrintFigure("store's CPU per result (user)", figures[0], figures[1], &SFigures::storeMs, "ms");
    PrintFigure("  of it compiling SQL (sqlite3RunParser)", figures[0], figures[1], &SFigures::compilingMs, "ms");
    PrintFigure("  store's share of the user CPU per check", figures[0], figures[1], &SFigures::storeShare, "%");
    PrintFigure("CPU per check, whole process", figures[0], figures[1], &SFigures::cpuMs, "ms");
    PrintFigure("CPU per check, window's thread", figures[0], figures[1], &SFigures::windowMs, "ms");
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    std::string before;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--before") == 0)
            before = argv[i + 1];
    if (before.empty()) {
        std::fprintf(stderr, "usage: store_cpu_bench --before PATH [--program PATH] [--runs 3]\n");
        return 2;
    }
    const int status = RunInPrivateNetwork(argc, argv, kInside);
    if (status >= 0)
        return status;
    return Measure(before, arguments.program, arguments.runs);
}
