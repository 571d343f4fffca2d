// The `taluvo` executable's toolbar port under local processes that do not behave, each figure read
// from outside the program:
//
//   unread  the program's anonymous memory (/proc/<pid>/smaps_rollup) before and at its peak while
//           16 connections each send 1.3 million empty add requests and read none of the answers
//           (each answered by a 12-byte refusal), until every connection has sent all or none has
//           got anything through for 30 s (the sockets' buffers take megabytes before the program
//           reads a byte of them), and until the program is idle (its CPU time grows by less than
//           0.1 s in 2 s); then how long a toolbar visiting meanwhile waits for its groups list, and
//           the program's CPU over the run. Target: growth of at most 64 MB.
//   flood   a process of another user (uid 65534) connects and closes as fast as it can; the
//           user's toolbar visits five times, a second apart, and each visit's wait for its groups
//           list is printed. Target: every visit greeted within 1 s.
//
//   toolbar_port_bench [--program PATH] [--part unread|flood|all] [--connections N] [--requests R]
//
// The program's toolbar server listens on port 6790, and the flood needs a second user id: run it
// as root in a private network namespace without a user namespace, e.g.
// unshare -n sh -c 'ip link set lo up && build/test/bench/toolbarport/toolbar_port_bench'.
#include "bench/support/ChildProcess.h"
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
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

constexpr uint16_t kToolbarPort = 6790;
constexpr size_t kFrame = 12; // an empty add request: type 0, group 0, no address

// A toolbar's visit: connects and waits for the groups list (its 12-byte header is enough). The
// milliseconds it took, or -1 when the program closed the connection or sent nothing in 30 s.
double VisitMs()
{
    const Clock::time_point start = Clock::now();
    const int fd = taluvo::test::ConnectToLoopback(kToolbarPort);
    if (fd < 0)
        return -1;
    char header[kFrame];
    size_t got = 0;
    while (got < sizeof header) {
        pollfd wait { fd, POLLIN, 0 };
        const int left = 30000 - static_cast<int>(Ms(Clock::now() - start));
        if (left <= 0 || ::poll(&wait, 1, left) != 1)
            break;
        const ssize_t n = ::recv(fd, header + got, sizeof header - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Type 3: the groups list.
    return got == sizeof header && header[0] == 3 ? Ms(Clock::now() - start) : -1;
}

// A database with a few groups, as a toolbar's list shows them.
void PrepareDatabase(const CProgramFolder& folder)
{
    CSqlDatabase db;
    CreateProgramDatabase(db, folder.Database(), TurnOffDesktopAlerts);
    CSqlBuffer sql;
    for (int group = 1; group <= 5; ++group)
        db.execDML(sql.format("INSERT INTO GROUPS VALUES(%d, 'GROUP %d', 1, 1, NULL);", group, group));
    db.close();
}

// Waits until the program's window is up, and two seconds more; false (said) when it does not come up.
bool UpAndSettled(const CRunningProgram& taluvo)
{
    if (!WaitForWindow(taluvo))
        return false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return true;
}

// The highest anonymous memory of a process, sampled every 20 ms while the object lives.
class CAnonymousPeak {
public:
    explicit CAnonymousPeak(pid_t pid)
        : m_thread([this, pid] {
            while (!m_stop.load()) {
                const SProcessMemory memory = ProcessMemory(pid);
                if (memory.known)
                    m_peakMb.store(std::max(m_peakMb.load(), memory.anonymousMb));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    {
    }
    ~CAnonymousPeak() { Stop(); }
    CAnonymousPeak(const CAnonymousPeak&) = delete;
    CAnonymousPeak& operator=(const CAnonymousPeak&) = delete;
    double Stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        return m_peakMb.load();
    }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<double> m_peakMb { 0 };
    std::thread m_thread;
};

void PartUnread(const std::string& program, int connections, int requests)
{
    std::printf("\n== unread: %d connections, each sending %d empty add requests and reading nothing ==\n", connections,
        requests);
    CProgramFolder folder;
    PrepareDatabase(folder);
    CRunningProgram taluvo(program, folder);
    if (!UpAndSettled(taluvo))
        return;
    const SProcessMemory before = ProcessMemory(taluvo.Pid());
    const double cpuBefore = ProcessCpuMs(taluvo.Pid());
    CAnonymousPeak peak(taluvo.Pid());

    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) {
        const int fd = taluvo::test::ConnectToLoopback(kToolbarPort);
        if (fd < 0) {
            std::printf("connection %d failed\n", i);
            break;
        }
        fds.push_back(fd);
    }
    const std::vector<char> stream(kFrame * static_cast<size_t>(requests), '\0');
    std::vector<size_t> sent(fds.size(), 0);
    std::vector<bool> closed(fds.size(), false);
    const Clock::time_point start = Clock::now();
    Clock::time_point progress = start;
    for (;;) {
        std::vector<pollfd> polls;
        std::vector<size_t> which;
        for (size_t i = 0; i < fds.size(); ++i)
            if (!closed[i] && sent[i] < stream.size()) {
                polls.push_back({ fds[i], POLLOUT | POLLRDHUP, 0 });
                which.push_back(i);
            }
        if (polls.empty() || Clock::now() - progress > std::chrono::seconds(30)
            || Clock::now() - start > std::chrono::seconds(600))
            break;
        if (::poll(polls.data(), polls.size(), 200) <= 0)
            continue;
        for (size_t k = 0; k < polls.size(); ++k) {
            const size_t i = which[k];
            if (polls[k].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                closed[i] = true;
                continue;
            }
            if (!(polls[k].revents & POLLOUT))
                continue;
            const ssize_t n
                = ::send(fds[i], stream.data() + sent[i], stream.size() - sent[i], MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent[i] += static_cast<size_t>(n);
                progress = Clock::now();
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                closed[i] = true;
            }
        }
    }
    const double floodSeconds = Ms(progress - start) / 1000;
    // The program may still be working through what the sockets' buffers took: until it is idle.
    double cpuLast = ProcessCpuMs(taluvo.Pid());
    WaitFor(
        [&] {
            const double cpu = ProcessCpuMs(taluvo.Pid());
            const bool idle = cpu - cpuLast < 100;
            cpuLast = cpu;
            return idle;
        },
        std::chrono::milliseconds(300000), std::chrono::milliseconds(2000));
    const double visit = VisitMs();
    const double cpuSeconds = (ProcessCpuMs(taluvo.Pid()) - cpuBefore) / 1000;
    const SProcessMemory during = ProcessMemory(taluvo.Pid());
    const double peakMb = peak.Stop();
    size_t least = stream.size();
    size_t most = 0;
    size_t total = 0;
    int ended = 0;
    for (size_t i = 0; i < fds.size(); ++i) {
        least = std::min(least, sent[i]);
        most = std::max(most, sent[i]);
        total += sent[i];
        ended += closed[i] ? 1 : 0;
    }
    std::printf("requests taken by the program's sockets: %zu in all, %zu to %zu a connection (of %d); connections "
                "ended by the program: %d; sending took %.1f s; the program's CPU meanwhile: %.1f s\n",
        total / kFrame, least / kFrame, most / kFrame, requests, ended, floodSeconds, cpuSeconds);
    std::printf("anonymous memory: %.1f MB before, %.1f MB at the peak (+%.1f MB), %.1f MB at the end "
                "(target: at most +64 MB)\n",
        before.anonymousMb, peakMb, peakMb - before.anonymousMb, during.anonymousMb);
    if (visit < 0)
        std::printf("a toolbar visiting meanwhile: not greeted within 30 s\n");
    else
        std::printf("a toolbar visiting meanwhile: greeted in %.1f ms\n", visit);
    for (int fd : fds)
        ::close(fd);
}

// Connections the other user's process made, in memory shared with it.
struct SFloodCounter {
    std::atomic<uint64_t> connections { 0 };
    std::atomic<int> state { 0 }; // 1: running as the other user, -1: could not become it
};

// Forks a process of uid 65534 that connects and closes as fast as it can until it is killed, or
// until the benchmark ends.
pid_t StartForeignFlood(SFloodCounter* counter)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ForkBoundChild();
    if (pid != 0)
        return pid;
    constexpr uid_t kOther = 65534;
    ::setgroups(0, nullptr);
    if (::setresgid(kOther, kOther, kOther) != 0 || ::setresuid(kOther, kOther, kOther) != 0) {
        counter->state.store(-1);
        ::_exit(1);
    }
    // Another user's credentials clear the request to end with the benchmark: it is made again,
    // and a benchmark that ended meanwhile ends the flood at once.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
        counter->state.store(-1);
        ::_exit(1);
    }
    counter->state.store(1);
    for (;;) {
        const int fd = taluvo::test::ConnectToLoopback(kToolbarPort);
        if (fd >= 0) {
            ::close(fd);
            counter->connections.fetch_add(1);
        }
    }
}

void PartFlood(const std::string& program)
{
    std::printf("\n== flood: another user's process connects and closes as fast as it can; five toolbar visits ==\n");
    CProgramFolder folder;
    PrepareDatabase(folder);
    CRunningProgram taluvo(program, folder);
    if (!UpAndSettled(taluvo))
        return;
    std::printf("visit before the flood: %.1f ms\n", VisitMs());
    void* shared = ::mmap(nullptr, sizeof(SFloodCounter), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return;
    auto* counter = new (shared) SFloodCounter;
    const pid_t flood = StartForeignFlood(counter);
    WaitFor([&] { return counter->state.load() != 0; }, std::chrono::milliseconds(10000), std::chrono::milliseconds(5));
    if (counter->state.load() != 1) {
        std::printf("no process of another user can be started here (run as root outside a user namespace)\n");
        ::kill(flood, SIGKILL);
        ::waitpid(flood, nullptr, 0);
        return;
    }
    // The socket tables fill with the flood's closed connections first.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const uint64_t startCount = counter->connections.load();
    const Clock::time_point start = Clock::now();
    std::vector<double> visits;
    for (int visit = 0; visit < 5; ++visit) {
        visits.push_back(VisitMs());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double rate
        = static_cast<double>(counter->connections.load() - startCount) / (Ms(Clock::now() - start) / 1000);
    ::kill(flood, SIGKILL);
    ::waitpid(flood, nullptr, 0);
    std::printf("the other user's process: %.0f connections a second\n", rate);
    std::printf("toolbar visits, wait for the groups list:");
    int within = 0;
    for (double ms : visits) {
        if (ms < 0)
            std::printf(" none");
        else
            std::printf(" %.0f ms", ms);
        within += ms >= 0 && ms <= 1000 ? 1 : 0;
    }
    std::printf("\n%d of 5 visits greeted within 1 s (target: 5)\n", within);
    ::munmap(shared, sizeof(SFloodCounter));
}

} // namespace

int main(int argc, char** argv)
{
    std::string part = "all";
    std::string program = TALUVO_PROGRAM;
    int connections = 16;
    int requests = 1300000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--part")
            part = argv[i + 1];
        else if (name == "--program")
            program = argv[i + 1];
        else if (name == "--connections")
            connections = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--requests")
            requests = std::max(1, std::atoi(argv[i + 1]));
        else
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
    }
    if (!ToolbarPortFree())
        return 1;
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("program: %s\nload average at start: %s\n", program.c_str(), LoadAverage().c_str());
    std::fflush(stdout);
    if (part == "unread" || part == "all")
        PartUnread(program, connections, requests);
    std::fflush(stdout);
    if (part == "flood" || part == "all")
        PartFlood(program);
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}
