// The `taluvo` executable while another program holds its database locked (a Python process with
// a SQLite connection of its own), each figure read from outside the program:
//
//   exit    the time from SIGTERM to the end of the process on the rollback journal (a reader held
//           the file at start), with the file locked and a toolbar connected whose groups list
//           waits for the lock; target: within the exit's 10 s bound
//   budget  the time from SIGTERM to the end of the process with an alert e-mail under way to a mail
//           server that accepts and never answers (on port 25), a check waiting on a page that
//           never answers, and another program's lock on the file; target: within the exit's 10 s
//   memory  anonymous memory while the lock is held and 40 due pages of 1 MB are checked at the
//           first minute tick; target: flat (the kept results hold no page text)
//   large   resident memory before and after a round of 10 pages of 10 MB without a lock;
//           target: no growth that stays
//   fds     the program's open descriptors before a lock and at most while it is held and 1,500 due
//           pages are checked at the first minute tick, each check's result kept; target: flat
//           (a waiting result holds no descriptor)
//   store   the longest time the window's thread was away from its event loop (its system call
//           sampled from /proc/<pid>/syscall every millisecond) while 2,000 results of a group
//           sorted by status, kept during the lock, are stored after it; target: short slices
//
//   lock_bench [--program PATH] [--part exit|budget|memory|large|fds|store|all] [--lock-seconds S]
//
// S is how long the lock is held after the tick's checks began in "memory" (90 by default). The
// program's toolbar server listens on port 6790 and its alert e-mails go to port 25: run the
// benchmark where both are free and 25 may be taken, e.g.
// unshare -rn sh -c 'ip link set lo up && build/release/bench/lock/lock_bench'.
#include "bench/support/ChildProcess.h"
#include "bench/support/LoopbackServerProcess.h"
#include "bench/support/MailPortServer.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"

#include "core/db/SqlWrapper.h"
#include "tests/support/LoopbackSockets.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

constexpr int kToolbarPort = 6790;

struct SCounters {
    std::atomic<uint64_t> requests { 0 };
    std::atomic<uint64_t> hangs { 0 };
};

// "GET /<KB>/<id> HTTP/1.1": a page of that many KB, changed at every request. "GET /hang": no
// answer for two minutes.
void Serve(int client, void* context)
{
    auto* counters = static_cast<SCounters*>(context);
    std::string request;
    if (!ReadRequestHead(client, request))
        return;
    if (request.find(" /hang ") != std::string::npos) {
        counters->hangs.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::minutes(2));
        ::close(client);
        return;
    }
    const uint64_t number = counters->requests.fetch_add(1) + 1;
    const size_t slash = request.find('/');
    const size_t kb = slash == std::string::npos ? 1 : std::strtoul(request.c_str() + slash + 1, nullptr, 10);
    std::string body = "<html><body><p>version " + std::to_string(number) + "</p>";
    body.resize(std::max<size_t>(kb, 1) * 1024, 'w');
    SendHtmlPage(client, body);
}

// Another program's connection: BEGIN EXCLUSIVE (or an open read) held until Release.
class CForeignLock {
public:
    CForeignLock(const std::string& database, bool exclusive)
    {
        static const char kScript[]
            = "import sqlite3, sys\n"
              "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=120)\n"
              "if sys.argv[2] == 'read':\n"
              "    c.execute('BEGIN'); c.execute('SELECT COUNT(*) FROM sqlite_master').fetchall()\n"
              "else:\n"
              "    c.execute('BEGIN EXCLUSIVE')\n"
              "print('locked', flush=True)\n"
              "sys.stdin.read()\n"
              "c.execute('COMMIT')\n";
        int toChild[2];
        int fromChild[2];
        // Close-on-exec: the program started later must not keep the lock holder's input open.
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        // It ends with the benchmark, even one killed before this object's end.
        m_pid = ForkBoundChild();
        if (m_pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execl("/usr/bin/python3", "python3", "-c", kScript, database.c_str(), exclusive ? "exclusive" : "read",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_toChild = toChild[1];
        m_fromChild = fromChild[0];
    }
    ~CForeignLock() { Release(); }
    CForeignLock(const CForeignLock&) = delete;
    CForeignLock& operator=(const CForeignLock&) = delete;

    bool WaitHeld()
    {
        char text[16] = {};
        return m_fromChild >= 0 && ::read(m_fromChild, text, sizeof text - 1) > 0
            && std::strncmp(text, "locked", 6) == 0;
    }
    void Release()
    {
        if (m_pid <= 0)
            return;
        ::close(m_toChild);
        ::close(m_fromChild);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
};

// Alerts that would reach the desktop are off; every check still stores its row. The time it was
// made at: a row checked since then was checked by this run.
unsigned MakeDatabase(const std::string& path, int sortType, int pages, int port, int pageKb)
{
    CSqlDatabase db;
    CreateProgramDatabase(db, path, TurnOffDesktopAlerts);
    db.execDML("BEGIN;");
    CSqlBuffer sql;
    db.execDML(sql.format("INSERT INTO GROUPS VALUES(1, 'LOCK', 1, %d, NULL);", sortType));
    const unsigned checked = DueAtFirstTick();
    for (int id = 1; id <= pages; ++id)
        db.execDML(sql.format("INSERT INTO PAGES VALUES(%d, 1, 'http://127.0.0.1:%d/%d/%d', '', '', '', 'Page %d', "
                              "%u, 4294967295, 1, 1, 86400, %d, 0, 0);",
            id, port, pageKb, id, id, checked, id % 2 ? 3 : 4));
    db.execDML("COMMIT;");
    db.close();
    return static_cast<unsigned>(std::time(nullptr));
}

int RowsStoredSince(const std::string& path, unsigned since)
{
    try {
        CSqlDatabase db;
        db.openExisting(path.c_str());
        CSqlBuffer sql;
        return db.runScalar(sql.format("SELECT COUNT(*) FROM PAGES WHERE lastChecked >= %u;", since));
    } catch (const CSqlException&) {
        return -1;
    }
}

std::string JournalMode(const std::string& path)
{
    CSqlDatabase db;
    db.openExisting(path.c_str());
    CSqlQuery query = db.runQuery("PRAGMA journal_mode;");
    return query.eof() ? std::string() : std::string(query.columnText(0));
}

struct SRun {
    SCounters* counters;
    int port;
    std::string program;
};

// True once the program's window is up; says on stdout under the part's name when it did not come.
bool WindowCameUp(const char* part, const CRunningProgram& program)
{
    if (WaitForWindow(program))
        return true;
    std::printf("%s: the program's window did not come up\n", part);
    return false;
}

// The program started over a new database of one group's pages on the page server, all due at its
// first minute tick.
struct SPagesRun {
    SPagesRun(const SRun& run, int sortType, int pages, int pageKb)
        : since(MakeDatabase(folder.Database(), sortType, pages, run.port, pageKb))
        , program(run.program, folder)
    {
    }
    // The rows this run's checks stored; -1 while the database cannot be read.
    int RowsStored() const { return RowsStoredSince(folder.Database(), since); }
    // Locks the database exclusively as another program would and waits until it holds the lock;
    // returns the requests the page server had served before. The lock lasts until ReleaseLock.
    uint64_t LockDatabase(const SRun& run)
    {
        const uint64_t requestsBefore = run.counters->requests.load();
        lock.emplace(folder.Database(), true);
        lock->WaitHeld();
        return requestsBefore;
    }
    void ReleaseLock() { lock->Release(); }

    CProgramFolder folder;
    unsigned since;
    CRunningProgram program;
    std::optional<CForeignLock> lock;
};

void PartExit(const SRun& run)
{
    CProgramFolder folder;
    MakeDatabase(folder.Database(), 1, 1, run.port, 1);
    CForeignLock reader(folder.Database(), false);
    if (!reader.WaitHeld()) {
        std::printf("exit: the reader did not start\n");
        return;
    }
    CRunningProgram program(run.program, folder);
    if (!WindowCameUp("exit", program))
        return;
    reader.Release();
    const std::string journal = JournalMode(folder.Database());
    CForeignLock lock(folder.Database(), true);
    lock.WaitHeld();
    const int toolbar = taluvo::test::ConnectToLoopback(kToolbarPort);
    // The toolbar's greeting is under way: it waits for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopping = Clock::now();
    const int status = program.Stop(std::chrono::seconds(120));
    const double exitMs = Ms(Clock::now() - stopping);
    lock.Release();
    if (toolbar >= 0)
        ::close(toolbar);
    std::printf("exit: journal \"%s\", another program's lock held, one toolbar waiting for its list: SIGTERM to the "
                "end of the process %.0f ms (target: within the exit's 10000 ms), status %d\n",
        journal.c_str(), exitMs, status);
}

void PartBudget(const SRun& run)
{
    // A mail server that accepts and never says a word.
    CMailPortServer smtp([](int /*client*/) {});
    if (!smtp.Listening()) {
        std::printf("budget: port 25 cannot be had here (run in a private network namespace)\n");
        return;
    }
    CProgramFolder folder;
    {
        CSqlDatabase db;
        CreateMailingProgramDatabase(db, folder.Database(), folder.Home());
        // A page whose check finds it changed (its alert e-mail goes out), then one that never
        // answers; both due at the first minute tick.
        const unsigned checked = DueAtFirstTick();
        CSqlBuffer sql;
        db.execDML("INSERT INTO GROUPS VALUES(1, 'BUDGET', 1, 1, NULL);");
        db.execDML(sql.format("INSERT INTO PAGES VALUES(1, 1, 'http://127.0.0.1:%d/1/1', '', '', '', 'Changed', %u, "
                              "4294967295, 1, 1, 86400, 3, 0, 0);",
            run.port, checked));
        db.execDML(sql.format("INSERT INTO PAGES VALUES(2, 1, 'http://127.0.0.1:%d/hang', '', '', '', 'Silent', %u, "
                              "4294967295, 1, 1, 86400, 3, 0, 0);",
            run.port, checked));
        db.close();
    }
    const uint64_t hangsBefore = run.counters->hangs.load();
    CRunningProgram program(run.program, folder);
    if (!WindowCameUp("budget", program))
        return;
    if (!WaitFor([&] { return smtp.Accepted() > 0 && run.counters->hangs.load() > hangsBefore; },
            std::chrono::seconds(120), std::chrono::milliseconds(20))) {
        std::printf("budget: the e-mail and the silent page's check did not both start\n");
        return;
    }
    CForeignLock lock(folder.Database(), true);
    lock.WaitHeld();
    const auto stopping = Clock::now();
    const int status = program.Stop(std::chrono::seconds(120));
    const double exitMs = Ms(Clock::now() - stopping);
    lock.Release();
    std::printf("budget: an alert e-mail to a mail server that never answers, a check waiting on its page and "
                "another program's lock: SIGTERM to the end of the process %.0f ms (target: within the exit's 10000 "
                "ms), status %d\n",
        exitMs, status);
}

void PartMemory(const SRun& run, int lockSeconds)
{
    constexpr int kPages = 40;
    SPagesRun pages(run, 1, kPages, 1024);
    if (!WindowCameUp("memory", pages.program))
        return;
    const pid_t pid = pages.program.Pid();
    const SProcessMemory before = ProcessMemory(pid);
    const uint64_t requestsBefore = pages.LockDatabase(run);
    if (!WaitFor([&] { return run.counters->requests.load() > requestsBefore; }, std::chrono::seconds(120),
            std::chrono::milliseconds(20))) {
        std::printf("memory: no tick came\n");
        return;
    }
    const auto tick = Clock::now();
    double peak = 0;
    SProcessMemory last;
    while (Clock::now() - tick < std::chrono::seconds(lockSeconds)) {
        last = ProcessMemory(pid);
        peak = std::max(peak, last.anonymousMb);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const uint64_t checked = run.counters->requests.load() - requestsBefore;
    pages.ReleaseLock();
    WaitFor([&] { return pages.RowsStored() >= kPages; }, std::chrono::seconds(60), std::chrono::milliseconds(100));
    const int stored = pages.RowsStored();
    const SProcessMemory after = ProcessMemory(pid);
    pages.program.Stop();
    std::printf("memory: %d due pages of 1 MB checked (%llu requests) under a lock held %d s after the tick: anonymous "
                "%.1f MB before, peak %.1f MB (%+.1f MB), %.1f MB at the lock's end, %.1f MB once the %d rows were "
                "stored (target: flat, no page text kept)\n",
        kPages, static_cast<unsigned long long>(checked), lockSeconds, before.anonymousMb, peak,
        peak - before.anonymousMb, last.anonymousMb, after.anonymousMb, stored);
}

void PartLarge(const SRun& run)
{
    constexpr int kPages = 10;
    SPagesRun pages(run, 1, kPages, 10 * 1024);
    if (!WindowCameUp("large", pages.program))
        return;
    const pid_t pid = pages.program.Pid();
    const SProcessMemory before = ProcessMemory(pid);
    CMemoryWatch watch(pid);
    if (!WaitFor(
            [&] { return pages.RowsStored() >= kPages; }, std::chrono::seconds(180), std::chrono::milliseconds(100))) {
        std::printf("large: the round did not end\n");
        return;
    }
    // The last check's worker ends after its result was stored.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const SProcessMemory after = ProcessMemory(pid);
    watch.Stop();
    pages.program.Stop();
    std::printf("large: a round of %d pages of 10 MB: resident %.1f MB before, %.1f MB after (%+.1f MB; peak %.1f MB), "
                "anonymous %.1f -> %.1f MB (target: no growth that stays)\n",
        kPages, before.rssMb, after.rssMb, after.rssMb - before.rssMb, watch.RssPeakMb(), before.anonymousMb,
        after.anonymousMb);
}

void PartDescriptors(const SRun& run)
{
    constexpr int kPages = 1500;
    SPagesRun pages(run, 1, kPages, 1);
    if (!WindowCameUp("fds", pages.program))
        return;
    const pid_t pid = pages.program.Pid();
    const uint64_t requestsBefore = pages.LockDatabase(run);
    const int before = OpenDescriptors(pid);
    int most = before;
    const bool allChecked = WaitFor(
        [&] {
            most = std::max(most, OpenDescriptors(pid));
            return run.counters->requests.load() - requestsBefore >= kPages;
        },
        std::chrono::seconds(400), std::chrono::milliseconds(20));
    // The last results are kept once their checks have read their pages.
    WaitFor(
        [&] {
            most = std::max(most, OpenDescriptors(pid));
            return false;
        },
        std::chrono::seconds(3), std::chrono::milliseconds(20));
    const int atTheEnd = OpenDescriptors(pid);
    const uint64_t checked = run.counters->requests.load() - requestsBefore;
    pages.ReleaseLock();
    WaitFor([&] { return pages.RowsStored() >= kPages; }, std::chrono::seconds(120), std::chrono::milliseconds(100));
    const int stored = pages.RowsStored();
    const int after = OpenDescriptors(pid);
    pages.program.Stop();
    std::printf("fds: %d due pages checked (%llu requests%s) while another program held the database: open "
                "descriptors %d before the lock, at most %d during it, %d with every result kept, %d once the %d "
                "rows were stored (target: flat)\n",
        kPages, static_cast<unsigned long long>(checked), allChecked ? "" : ", not all came", before, most, atTheEnd,
        after, stored);
}

// Where the window's thread waits for its next event.
bool AtEventLoop(const std::string& syscall)
{
    const long number = std::strtol(syscall.c_str(), nullptr, 10);
    if (syscall.rfind("running", 0) == 0)
        return false;
    return number == 7 || number == 271 || number == 232 || number == 281 || number == 441;
}

void PartStore(const SRun& run)
{
    constexpr int kPages = 2000;
    SPagesRun pages(run, 3, kPages, 1);
    if (!WindowCameUp("store", pages.program))
        return;
    const pid_t pid = pages.program.Pid();
    const uint64_t requestsBefore = pages.LockDatabase(run);
    if (!WaitFor([&] { return run.counters->requests.load() - requestsBefore >= kPages; }, std::chrono::seconds(300),
            std::chrono::milliseconds(50))) {
        std::printf("store: the checks did not all come\n");
        return;
    }
    // The last check's result is kept once its worker has read the page.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    std::atomic<bool> stop { false };
    double longestAwayMs = 0;
    int spansOver100Ms = 0;
    uint64_t samples = 0;
    std::map<std::string, uint64_t> atLoop;
    std::thread sampler([&] {
        const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
        bool away = false;
        Clock::time_point awaySince;
        while (!stop.load()) {
            std::ifstream file(path);
            std::string text;
            std::getline(file, text);
            const auto now = Clock::now();
            ++samples;
            if (AtEventLoop(text)) {
                atLoop[text.substr(0, text.find(' '))]++;
                if (away) {
                    const double ms = Ms(now - awaySince);
                    longestAwayMs = std::max(longestAwayMs, ms);
                    spansOver100Ms += ms > 100 ? 1 : 0;
                }
                away = false;
            } else if (!away) {
                away = true;
                awaySince = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto released = Clock::now();
    pages.ReleaseLock();
    WaitFor([&] { return pages.RowsStored() >= kPages; }, std::chrono::seconds(600), std::chrono::milliseconds(200));
    const double storingMs = Ms(Clock::now() - released);
    stop = true;
    sampler.join();
    const int stored = pages.RowsStored();
    pages.program.Stop();
    std::string loopCalls;
    for (const auto& [call, count] : atLoop)
        loopCalls += " " + call + ":" + std::to_string(count);
    std::printf("store: %d results of a group sorted by status, kept during the lock, stored in %.0f ms after it (%d "
                "rows); the window's thread was away from its event loop at most %.0f ms at a time, %d times over "
                "100 ms (%llu samples; at the loop in system calls%s)\n",
        kPages, storingMs, stored, longestAwayMs, spansOver100Ms, static_cast<unsigned long long>(samples),
        loopCalls.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::string part = "all";
    std::string programPath = TALUVO_PROGRAM;
    int lockSeconds = 90;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--part")
            part = argv[i + 1];
        else if (name == "--program")
            programPath = argv[i + 1];
        else if (name == "--lock-seconds")
            lockSeconds = std::atoi(argv[i + 1]);
        else
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
    }
    if (!ToolbarPortFree())
        return 1;
    // The page server is a process of its own, forked before any thread starts.
    void* shared = ::mmap(nullptr, sizeof(SCounters), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 1;
    auto* counters = new (shared) SCounters;
    pid_t serverPid = -1;
    const int port = StartLoopbackServer(&Serve, counters, serverPid);
    if (port <= 0) {
        std::fprintf(stderr, "the page server did not start\n");
        return 1;
    }
    std::printf("program: %s\nload average at start: %s\n", programPath.c_str(), LoadAverage().c_str());
    std::fflush(stdout);
    const SRun run { counters, port, programPath };
    if (part == "exit" || part == "all")
        PartExit(run);
    std::fflush(stdout);
    if (part == "budget" || part == "all")
        PartBudget(run);
    std::fflush(stdout);
    if (part == "memory" || part == "all")
        PartMemory(run, lockSeconds);
    std::fflush(stdout);
    if (part == "large" || part == "all")
        PartLarge(run);
    std::fflush(stdout);
    if (part == "fds" || part == "all")
        PartDescriptors(run);
    std::fflush(stdout);
    if (part == "store" || part == "all")
        PartStore(run);
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    ::kill(serverPid, SIGKILL);
    ::waitpid(serverPid, nullptr, 0);
    return 0;
}
