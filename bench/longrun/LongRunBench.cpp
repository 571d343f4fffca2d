// A long run in one start: the `taluvo` executable checking pages due at every minute tick for a
// week of its clock, sped up by libfaketime (300 times by default: a week in 34 real minutes), with
// tracing off and the desktop alerts off, against a page server of this benchmark in a process of
// its own. Read from outside on the real clock, at every hour of the program's clock: the checks the
// server answered, the process's CPU (its CPU clock) and its anonymous and resident memory
// (/proc/<pid>/smaps_rollup). Printed per hour: the checks, the CPU per check and the memory; then
// the growth after the first hour: anonymous memory per 45,000 checks (a least-squares line over
// the hours) and the CPU per check of the first and last days. Target: both flat after the first
// hour.
//
//   longrun_bench [--program PATH] [--speed X (300)] [--days D (7)] [--pages P (35)]
//
// P pages due at every tick make P checks a minute when the program keeps up (35 a minute is about
// what a five-day run of 245,000 checks made). The program's clock is faked by preloading
// libfaketime (Debian's libfaketime) with the promise bench's small preload for the one wait
// libfaketime leaves on the faked clock; the benchmark's own clock stays the real one. The
// program's toolbar port 6790 is fixed, so the benchmark runs itself in a private network
// namespace where it can.
#include "bench/support/LoopbackServerProcess.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_LONGRUN_BENCH_INSIDE";
constexpr char kFakeTime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr int kPageIntervalSeconds = 30; // shorter than the tick: due at every one
constexpr size_t kPageBytes = size_t { 10 } * 1024;
constexpr double kChecksPerSpan = 45000;

struct SOptions {
    std::string program;
    int speed = 300;
    double days = 7;
    int pages = 35;
};

// The server's count of the checks it answered, in memory shared with its process.
std::atomic<unsigned long long>* g_answered = nullptr;

void Serve(int client, void* body)
{
    std::string request;
    if (!ReadRequestHead(client, request))
        return;
    g_answered->fetch_add(1);
    SendHtmlPage(client, *static_cast<const std::string*>(body));
}

void MakeDatabase(const std::string& path, int pages, int port)
{
    CSqlDatabase db;
    CreateProgramDatabase(db, path, TurnOffDesktopAlerts);
    db.execDML("BEGIN;");
    CSqlBuffer sql;
    db.execDML("INSERT INTO GROUPS VALUES(1, 'LONG RUN', 1, 1, NULL);");
    for (int id = 1; id <= pages; ++id)
        db.execDML(sql.format("INSERT INTO PAGES VALUES(%d, 1, 'http://127.0.0.1:%d/p/%d', 'http://127.0.0.1:%d/p/%d', "
                              "'', '', 'Page %d', 0, 4294967295, 4294967295, 1, %d, 3, 0, 0);",
            id, port, id, port, id, id, kPageIntervalSeconds));
    db.execDML("COMMIT;");
    db.close();
}

struct SHour {
    double realSeconds = 0;
    unsigned long long checks = 0;
    double cpuMs = 0;
    SProcessMemory memory;
};

// The slope of y over x by least squares.
double Slope(const std::vector<double>& x, const std::vector<double>& y)
{
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d != 0 ? (n * sxy - sx * sy) / d : 0;
}

// CPU per check between two readings.
double CpuPerCheck(const SHour& from, const SHour& to)
{
    const auto checks = static_cast<double>(to.checks - from.checks);
    return checks > 0 ? (to.cpuMs - from.cpuMs) / checks : 0;
}

void Summarise(const std::vector<SHour>& hours)
{
    if (hours.size() < 3) {
        std::printf("too short a run for a summary\n");
        return;
    }
    std::vector<double> checks, anonymous;
    for (size_t h = 1; h < hours.size(); ++h) {
        checks.push_back(static_cast<double>(hours[h].checks));
        anonymous.push_back(hours[h].memory.anonymousMb);
    }
    const SHour &first = hours[1], &last = hours.back();
    std::printf("\nafter the first hour (%llu checks, %zu hours):\n", last.checks - first.checks, hours.size() - 2);
    std::printf("  anonymous memory %.1f MB -> %.1f MB; its line: %+.2f MB per %.0f checks\n", first.memory.anonymousMb,
        last.memory.anonymousMb, Slope(checks, anonymous) * kChecksPerSpan, kChecksPerSpan);
    std::printf("  resident memory %.1f MB -> %.1f MB\n", first.memory.rssMb, last.memory.rssMb);
    const size_t day = std::min<size_t>(24, (hours.size() - 1) / 2);
    std::printf("  CPU per check: hours 1-%zu %.3f ms, the last %zu hours %.3f ms, over all %.3f ms\n", day,
        CpuPerCheck(hours[1], hours[1 + day]), day, CpuPerCheck(hours[hours.size() - 1 - day], last),
        CpuPerCheck(first, last));
}

int Measure(const SOptions& options)
{
    void* shared = ::mmap(nullptr, sizeof *g_answered, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 1;
    g_answered = new (shared) std::atomic<unsigned long long>(0);
    static std::string body;
    while (body.size() < kPageBytes)
        body += "<p>Line of a watched page with some text in it, number " + std::to_string(body.size()) + "</p>\n";
    pid_t serverPid = -1;
    const int port = StartLoopbackServer(Serve, &body, serverPid);
    if (!ReadyToMeasure(port > 0 ? port : 0))
        return 1;
    if (::access(kFakeTime, R_OK) != 0) {
        std::printf("needs libfaketime (apt-get install libfaketime)\n");
        return 1;
    }
    CProgramFolder folder;
    MakeDatabase(folder.Database(), options.pages, port);
    const double realHour = 3600.0 / options.speed;
    const int hoursToRun = static_cast<int>(options.days * 24);
    std::printf("long run: %d pages due at every tick, %.1f days of the program's clock at x%d (%.0f real s), "
                "program %s\nload average at start: %s\n",
        options.pages, options.days, options.speed, hoursToRun * realHour, options.program.c_str(),
        LoadAverage().c_str());
    std::fflush(stdout);
    // Only the program's clock is faked: the environment it is started with.
    ::setenv("LD_PRELOAD", (std::string(TALUVO_FAKED_CLOCK_WAIT) + ":" + kFakeTime).c_str(), 1);
    ::setenv("FAKETIME", ("+0 x" + std::to_string(options.speed)).c_str(), 1);
    CRunningProgram program(options.program, folder, folder.Home() + "/program-output.txt");
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("FAKETIME");
    if (!WaitForWindow(program, std::chrono::seconds(120)))
        return 1;
    const auto start = Clock::now();
    auto read = [&] {
        return SHour { Ms(Clock::now() - start) / 1000, g_answered->load(), ProcessCpuMs(program.Pid()),
            ProcessMemory(program.Pid()) };
    };
    std::vector<SHour> hours { read() };
    std::printf(
        "%6s %8s %10s %10s %9s %9s %9s\n", "hour", "real_s", "checks", "in_hour", "cpu_ms/ck", "anon_MB", "rss_MB");
    for (int hour = 1; hour <= hoursToRun; ++hour) {
        const auto due
            = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(hour * realHour));
        std::this_thread::sleep_until(due);
        const SHour now = read();
        if (!program.Running() || !now.memory.known) {
            std::printf("the program ended at hour %d\n", hour);
            return 1;
        }
        const SHour& before = hours.back();
        std::printf("%6d %8.0f %10llu %10llu %9.3f %9.1f %9.1f\n", hour, now.realSeconds, now.checks,
            now.checks - before.checks, CpuPerCheck(before, now), now.memory.anonymousMb, now.memory.rssMb);
        std::fflush(stdout);
        hours.push_back(now);
    }
    Summarise(hours);
    const int status = program.Stop(std::chrono::seconds(120));
    std::printf("exit at SIGTERM: status %d\nload average at end: %s\n", status, LoadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int inNamespace = RunInPrivateNetwork(argc, argv, kInside);
    if (inNamespace >= 0)
        return inNamespace;
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    SOptions options;
    options.program = arguments.program;
    options.speed = std::max(1, std::atoi(arguments.Option("--speed", "300").c_str()));
    options.days = std::max(0.05, std::atof(arguments.Option("--days", "7").c_str()));
    options.pages = std::max(1, std::atoi(arguments.Option("--pages", "35").c_str()));
    return Measure(options);
}
