// The program's one promise over time: every change of a page's watched part reported once, at the
// check that first sees it, no report without a change, and each page checked every interval. The
// `taluvo` executable and a page server run under one libfaketime clock sped up (20 times by
// default: the minute's tick comes every three real seconds), with no switch in the program. The pages
// change on a schedule of their own, their values in the middle of the watched part and at its
// edges (just before the stop text, one character long, at the page's end), with text outside the
// part that changes at every answer. Each check and each report reaches the server (the program's
// "run a command" alert runs this executable with --report and the page's browser address), which
// notes it on the real clock.
//
//   build/test/bench/promise/promise_bench [--program PATH] [--minutes M (60)] [--speed X (20)]
//                                          [--pages P (40)]
//
// M is simulated minutes (M / X real minutes, plus the program's start). Printed: per shape of page
// the checks, the changes between two checks, the changes reported, missed (a change the check
// did not report), false (a report without a change) and late (a change reported by a check that
// came a tick or more after the page's interval); the ticks the server saw (each tick's checks
// arrive as one burst) and, per interval, the periods between two checks of a page: in simulated
// seconds from request to request (min / median / max) and in ticks, on time when they are the
// interval's minutes, else late or early. Periods are judged on the real clock times the speed: a
// check's real milliseconds are seconds of the faked clock, which date it past its tick's second,
// and the request times move with a page's place in its tick's queue. At 60 times, on a busy
// machine, a tick's queue of checks (tens of real milliseconds each) spans most of a simulated
// minute: checks that end late in it are due again at the next tick, bursts of two ticks run into
// each other, and the periods say more about the machine than about the program.
//
// libfaketime 0.9.10 leaves pthread_cond_clockwait on the faked clock (std::condition_variable's
// timed waits would last X times too long); the bench preloads promise_faked_clock_wait, built
// beside it, to convert those deadlines. Needs the faketime and libfaketime packages. The program's
// toolbar port 6790 is fixed, so the bench runs itself in a private network namespace (unshare)
// where it can.
#include "bench/promise/SchedulePages.h"
#include "bench/support/LoopbackServerProcess.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/PrefNames.h"
#include "core/prefs/Preferences.h"
#include "tests/support/LoopbackSockets.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_PROMISE_BENCH_INSIDE";
constexpr char kFaked[] = "TALUVO_PROMISE_BENCH_FAKED";
constexpr double kTickSeconds = 60;

struct SOptions {
    std::string program;
    double minutes = 60;
    int speed = 20;
    int pages = 40;
};

SOptions ParseOptions(int argc, char** argv)
{
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    SOptions options;
    options.program = arguments.program;
    options.minutes = std::atof(arguments.Option("--minutes", "60").c_str());
    options.speed = std::max(1, std::atoi(arguments.Option("--speed", "20").c_str()));
    options.pages = std::max(1, std::atoi(arguments.Option("--pages", "40").c_str()));
    return options;
}

// The real clock: libfaketime speeds every clock this process reads through the C library.
long long RealNanoseconds()
{
    timespec now {};
    ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void RealSleepMilliseconds(long ms)
{
    timespec wait { ms / 1000, (ms % 1000) * 1000000L };
    ::syscall(SYS_nanosleep, &wait, nullptr);
}

std::string Self()
{
    char self[4096] = {};
    return ::readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : "/proc/self/exe";
}

// The page server's state, copied into its process by the fork.
struct SServer {
    long long startNs = 0;
    int speed = 60;
    int logFd = -1;
    std::vector<SScheduledPage> pages;
};

// One line per event, written whole (O_APPEND): "check <id> <real ns> <watched part>" or
// "report <id> <real ns>".
void Note(const SServer& server, const char* what, int id, long long ns, const std::string& watched)
{
    const std::string line
        = std::string(what) + " " + std::to_string(id) + " " + std::to_string(ns) + " " + watched + "\n";
    if (::write(server.logFd, line.data(), line.size()) < 0)
        std::perror("promise log");
}

void Serve(int client, void* context)
{
    const SServer& server = *static_cast<const SServer*>(context);
    std::string head;
    if (!ReadRequestHead(client, head)) {
        ::close(client);
        return;
    }
    const long long now = RealNanoseconds();
    const size_t from = head.find(' ') + 1;
    const std::string path = head.substr(from, head.find(' ', from) - from);
    int id = 0;
    if (std::sscanf(path.c_str(), "/report/%d", &id) == 1) {
        Note(server, "report", id, now, {});
        SendHtmlPage(client, "noted");
        return;
    }
    if (std::sscanf(path.c_str(), "/p/%d", &id) != 1 || id < 1 || id > static_cast<int>(server.pages.size())) {
        SendHtmlPage(client, "");
        return;
    }
    const SScheduledPage& page = server.pages[static_cast<size_t>(id - 1)];
    const double simulated = static_cast<double>(now - server.startNs) / 1e9 * server.speed;
    const std::string body = PageBody(page.shape, PageVersion(page, simulated), now);
    Note(server, "check", id, now, WatchedPart(body, PageShapes()[static_cast<size_t>(page.shape)]));
    SendHtmlPage(client, body);
}

// The program's alert command: tells the server that the page of this browser address was reported.
int Report(const std::string& url)
{
    int port = 0;
    char path[256] = {};
    if (std::sscanf(url.c_str(), "http://127.0.0.1:%d%255s", &port, path) != 2)
        return 2;
    const int fd = taluvo::test::ConnectToLoopback(static_cast<unsigned short>(port));
    if (fd < 0)
        return 1;
    const std::string request = std::string("GET ") + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    SendAll(fd, request.data(), request.size());
    char buffer[512];
    while (::read(fd, buffer, sizeof buffer) > 0) { }
    ::close(fd);
    return 0;
}

void MakeDatabase(const std::string& path, const std::vector<SScheduledPage>& pages, int port)
{
    CSqlDatabase db;
    CreateProgramDatabase(db, path, [](CPreferences& prefs) {
        TurnOffDesktopAlerts(prefs);
        prefs.GetParam(kRunCmdEnable)->SetBool(true);
        prefs.GetParam(kRunCmdText)->SetString(QString::fromStdString(Self() + " --report %1"));
    });
    const std::string server = "http://127.0.0.1:" + std::to_string(port);
    // The program's clock is this process's (one libfaketime clock): each page due at the first tick.
    const long long now = std::time(nullptr);
    CSqlBuffer sql;
    db.execDML("BEGIN;");
    db.execDML("INSERT INTO GROUPS VALUES(1, 'Promise', 1, 4, NULL);");
    for (const SScheduledPage& page : pages) {
        const SPageShape& shape = PageShapes()[static_cast<size_t>(page.shape)];
        const int interval = page.intervalMinutes * 60;
        db.execDML(sql.format("INSERT INTO PAGES VALUES(%d, 1, %Q, %Q, %Q, %Q, 'Page %d (%s, %d min)', %lld, "
                              "4294967295, 4294967295, 1, %d, 3, 0, 0);",
            page.id, (server + "/p/" + std::to_string(page.id)).c_str(),
            (server + "/report/" + std::to_string(page.id)).c_str(), shape.start, shape.stop, page.id, shape.name,
            page.intervalMinutes, now - interval - 60, interval));
    }
    db.execDML("COMMIT;");
    db.close();
}

struct SEvent {
    long long ns;
    bool report;
    std::string watched;
};

struct SCounts {
    int checks = 0;
    int changes = 0;
    int reported = 0;
    int missed = 0;
    int falseReports = 0;
    int late = 0;
    void Add(const SCounts& other)
    {
        checks += other.checks;
        changes += other.changes;
        reported += other.reported;
        missed += other.missed;
        falseReports += other.falseReports;
        late += other.late;
    }
};

struct SPeriods {
    std::vector<double> seconds;
    int onTime = 0;
    int late = 0;
    int early = 0;
};

void PrintCounts(const char* name, const SCounts& c)
{
    std::printf(
        "  %-12s %7d %8d %9d %7d %6d %5d\n", name, c.checks, c.changes, c.reported, c.missed, c.falseReports, c.late);
}

// The ticks as the server saw them: each tick's checks come in one burst, and a gap of a third of
// a tick (on the real clock) or more starts the next. The first request of each burst, in order.
std::vector<long long> TickStarts(const std::map<int, std::vector<SEvent>>& events, int speed, double& longestBurst)
{
    std::vector<long long> checks;
    for (const auto& [id, list] : events)
        for (const SEvent& e : list)
            if (!e.report)
                checks.push_back(e.ns);
    std::sort(checks.begin(), checks.end());
    const auto gap = static_cast<long long>(kTickSeconds / 3 / speed * 1e9);
    std::vector<long long> starts;
    longestBurst = 0;
    for (size_t i = 0; i < checks.size(); ++i) {
        if (i == 0 || checks[i] - checks[i - 1] >= gap)
            starts.push_back(checks[i]);
        longestBurst = std::max(longestBurst, static_cast<double>(checks[i] - starts.back()) / 1e9 * speed);
    }
    return starts;
}

int TickOf(const std::vector<long long>& starts, long long ns)
{
    return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), ns) - starts.begin()) - 1;
}

int Analyse(const std::string& logPath, const std::vector<SScheduledPage>& pages, int speed)
{
    std::map<int, std::vector<SEvent>> events;
    std::ifstream log(logPath);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::string what;
        int id = 0;
        long long ns = 0;
        fields >> what >> id >> ns;
        std::string watched;
        if (fields.peek() == ' ')
            fields.get();
        std::getline(fields, watched);
        events[id].push_back({ ns, what == "report", watched });
    }
    double longestBurst = 0;
    const std::vector<long long> ticks = TickStarts(events, speed, longestBurst);
    std::vector<SCounts> byShape(PageShapes().size());
    std::map<int, SPeriods> byInterval;
    for (const SScheduledPage& page : pages) {
        std::vector<SEvent>& list = events[page.id];
        std::stable_sort(list.begin(), list.end(), [](const SEvent& a, const SEvent& b) { return a.ns < b.ns; });
        // Each report belongs to the page's last check before it; the first check only sets the baseline.
        struct SCheck {
            long long ns;
            std::string watched;
            int reports;
        };
        std::vector<SCheck> checks;
        for (const SEvent& e : list) {
            if (!e.report)
                checks.push_back({ e.ns, e.watched, 0 });
            else if (!checks.empty())
                ++checks.back().reports;
        }
        SCounts& counts = byShape[static_cast<size_t>(page.shape)];
        SPeriods& periods = byInterval[page.intervalMinutes];
        for (size_t i = 1; i < checks.size(); ++i) {
            const double period = static_cast<double>(checks[i].ns - checks[i - 1].ns) / 1e9 * speed;
            const int tickPeriod = TickOf(ticks, checks[i].ns) - TickOf(ticks, checks[i - 1].ns);
            const bool late = tickPeriod > page.intervalMinutes;
            periods.seconds.push_back(period);
            if (late)
                ++periods.late;
            else if (tickPeriod < page.intervalMinutes)
                ++periods.early;
            else
                ++periods.onTime;
            const bool changed = checks[i].watched != checks[i - 1].watched;
            ++counts.checks;
            counts.changes += changed ? 1 : 0;
            counts.reported += changed && checks[i].reports > 0 ? 1 : 0;
            counts.missed += changed && checks[i].reports == 0 ? 1 : 0;
            counts.falseReports += checks[i].reports - (changed ? std::min(checks[i].reports, 1) : 0);
            counts.late += changed && checks[i].reports > 0 && late ? 1 : 0;
        }
    }
    std::printf("reports (checks after each page's first)\n");
    std::printf(
        "  %-12s %7s %8s %9s %7s %6s %5s\n", "shape", "checks", "changes", "reported", "missed", "false", "late");
    SCounts all;
    for (size_t s = 0; s < byShape.size(); ++s) {
        PrintCounts(PageShapes()[s].name, byShape[s]);
        all.Add(byShape[s]);
    }
    PrintCounts("all", all);
    double tickSpacing = 0;
    if (ticks.size() > 1)
        tickSpacing
            = static_cast<double>(ticks.back() - ticks.front()) / static_cast<double>(ticks.size() - 1) / 1e9 * speed;
    std::printf("ticks seen by the server: %zu, %.1f simulated s apart on average; longest burst of checks %.1f "
                "simulated s\n",
        ticks.size(), tickSpacing, longestBurst);
    std::printf("periods between two checks of a page: simulated seconds from request to request (real clock x "
                "%d), and in ticks (on time: the interval's minutes)\n",
        speed);
    std::printf("  %-9s %7s %8s %8s %8s %8s %5s %6s\n", "interval", "periods", "min", "median", "max", "on time",
        "late", "early");
    for (auto& [minutes, periods] : byInterval) {
        std::vector<double>& s = periods.seconds;
        std::sort(s.begin(), s.end());
        const std::string name = std::to_string(minutes) + " min";
        if (s.empty()) {
            std::printf("  %-9s %7d\n", name.c_str(), 0);
            continue;
        }
        std::printf("  %-9s %7zu %8.1f %8.1f %8.1f %8d %5d %6d\n", name.c_str(), s.size(), s.front(), s[s.size() / 2],
            s.back(), periods.onTime, periods.late, periods.early);
    }
    return 0;
}

int Measure(const SOptions& options)
{
    CProgramFolder folder;
    SServer server;
    server.speed = options.speed;
    server.pages = SchedulePages(options.pages);
    const std::string logPath = folder.Home() + "/promise-events.txt";
    server.logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    server.startNs = RealNanoseconds();
    pid_t serverPid = -1;
    const int port = StartLoopbackServer(Serve, &server, serverPid);
    if (server.logFd < 0 || !ReadyToMeasure(port > 0 ? port : 0))
        return 1;
    MakeDatabase(folder.Database(), server.pages, port);
    const char* faketime = std::getenv("LD_PRELOAD");
    ::setenv("LD_PRELOAD",
        (std::string(TALUVO_FAKED_CLOCK_WAIT) + (faketime ? ":" + std::string(faketime) : "")).c_str(), 1);
    const long long realRun = static_cast<long long>(options.minutes * 60 / options.speed * 1e9);
    std::printf("promise: %d pages, %.0f simulated minutes at x%d (%.1f real s), program %s\n", options.pages,
        options.minutes, options.speed, static_cast<double>(realRun) / 1e9, options.program.c_str());
    std::fflush(stdout);
    int status = 0;
    {
        // The bounds below are on the faked clock.
        CRunningProgram program(options.program, folder, folder.Home() + "/program-output.txt");
        if (!WaitForWindow(program, std::chrono::hours(10)))
            return 1;
        const long long end = RealNanoseconds() + realRun;
        while (RealNanoseconds() < end && program.Running())
            RealSleepMilliseconds(100);
        if (!program.Running()) {
            std::printf("the program ended before the run did\n");
            status = 1;
        }
        program.Stop(std::chrono::hours(10));
    }
    ::unsetenv("LD_PRELOAD");
    // Reports of the last checks may still be on their way.
    RealSleepMilliseconds(500);
    ::kill(serverPid, SIGTERM);
    ::waitpid(serverPid, nullptr, 0);
    ::close(server.logFd);
    return Analyse(logPath, server.pages, options.speed) == 0 ? status : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--report")
        return Report(argv[2]);
    const int inNamespace = RunInPrivateNetwork(argc, argv, kInside);
    if (inNamespace >= 0)
        return inNamespace;
    const SOptions options = ParseOptions(argc, argv);
    if (!std::getenv(kFaked)) {
        if (std::system("command -v faketime >/dev/null 2>&1") != 0) {
            std::printf("needs faketime and libfaketime (apt-get install faketime libfaketime)\n");
            return 1;
        }
        return RunSelfUnder({ "faketime", "-f", "+0 x" + std::to_string(options.speed) }, argc, argv, kFaked);
    }
    return Measure(options);
}
