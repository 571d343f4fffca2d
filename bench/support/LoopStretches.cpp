/*
 * Measures the turns of another process's event-loop thread in one of two ways, chosen at
 * construction. One is a perf record of that thread's poll and ppoll entries and exits, read back
 * through perf script at Stop. The other is a sampler thread that reads the thread's /proc syscall
 * file every millisecond. Both fill m_turns with each turn's end and length in ms, which
 * LongestTurnBetween searches once Stop has ended the recording.
 */
#include "bench/support/LoopStretches.h"

#include "bench/support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace taluvo::bench {

namespace {

// The loop's waits: Qt's event dispatchers (its own and glib's) wait in poll or ppoll.
#ifdef SYS_poll
constexpr long kPoll = SYS_poll;
#else
// A number that no system call has, used where the platform has no poll call, so only ppoll
// matches.
constexpr long kPoll = -2;
#endif
constexpr long kPpoll = SYS_ppoll;

bool IsLoopWait(long call)
{
    return call == kPoll || call == kPpoll;
}

constexpr auto kSampleEvery = std::chrono::milliseconds(1);

} // namespace

CLoopTurnWatch::CLoopTurnWatch(pid_t pid, pid_t tid, const std::string& folder)
    : m_tid(tid)
    , m_syscallPath("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall")
{
    // The sampler thread starts only when perf could not attach, so the two never run together.
    m_usesPerf = StartPerf(folder);
    if (!m_usesPerf)
        m_sampler = std::thread([this] { Sample(); });
}

CLoopTurnWatch::~CLoopTurnWatch()
{
    Stop();
}

bool CLoopTurnWatch::StartPerf(const std::string& folder)
{
    m_perfFile = folder + "/loop-turns.data";
    const std::string filter = "id == " + std::to_string(kPoll) + " || id == " + std::to_string(kPpoll);
    // The monotonic clock is the steady clock's, so the record's times compare with the bench's.
    m_perf = StartPerfRecord({ "-k", "CLOCK_MONOTONIC", "-t", std::to_string(m_tid), "-e", "raw_syscalls:sys_enter",
                                 "--filter", filter, "-e", "raw_syscalls:sys_exit", "--filter", filter },
        m_perfFile);
    return m_perf > 0;
}

void CLoopTurnWatch::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // m_stop ends the sampler's loop before the join. SIGINT makes perf stop and finish its file,
    // and the wait is retried when interrupted, before the record is read.
    m_stop = true;
    if (m_sampler.joinable())
        m_sampler.join();
    if (m_perf > 0) {
        ::kill(m_perf, SIGINT);
        int status = 0;
        while (::waitpid(m_perf, &status, 0) < 0 && errno == EINTR) { }
        m_perf = -1;
        ReadPerf();
    }
}

void CLoopTurnWatch::ReadPerf()
{
    // Each output line gives an event's time in seconds and its name; the file name is in single
    // quotes for the shell.
    const std::string command = "perf script -F time,event -i '" + m_perfFile + "' 2>/dev/null";
    FILE* lines = ::popen(command.c_str(), "r");
    if (!lines) {
        m_readable = false;
        return;
    }
    // A turn runs from a sys_exit (poll returned) to the next sys_enter. A later exit before any
    // enter moves the start, and an enter with no exit before it starts nothing. For example, an
    // exit at 100.0001 and an enter at 100.0041 give a 4.0 ms turn ending at 100.0041 s.
    double turnStart = -1;
    long events = 0;
    char line[512];
    while (std::fgets(line, sizeof line, lines)) {
        // "  12345.678901: raw_syscalls:sys_exit:"
        const double at = std::atof(line);
        const bool exit = std::strstr(line, "sys_exit") != nullptr;
        const bool enter = !exit && std::strstr(line, "sys_enter") != nullptr;
        if (!exit && !enter)
            continue;
        ++events;
        if (exit) {
            turnStart = at;
        } else if (turnStart >= 0) {
            // The record's seconds on the monotonic clock, taken as a point on Clock so it
            // compares with the bench's times.
            const auto end
                = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)));
            m_turns.push_back({ end, (at - turnStart) * 1000.0 });
            turnStart = -1;
        }
    }
    // A failed perf script or an empty record leaves the figures unreadable.
    if (::pclose(lines) != 0 || events == 0)
        m_readable = false;
}

void CLoopTurnWatch::Sample()
{
    bool inTurn = false;
    Clock::time_point lastInWait;
    Clock::time_point lastSample;
    bool sampled = false;
    while (!m_stop) {
        const std::string text = ReadSmallFile(m_syscallPath);
        const Clock::time_point now = Clock::now();
        if (text.empty())
            break; // the thread has gone
        // The largest gap between successive samples, which bounds the resolution that Method
        // reports.
        if (sampled)
            m_longestGapMs = std::max(m_longestGapMs, Ms(now - lastSample));
        lastSample = now;
        sampled = true;
        // A number while the thread is inside a system call; "running" (or -1) otherwise.
        char* end = nullptr;
        const long call = std::strtol(text.c_str(), &end, 10);
        // A parsed number naming poll or ppoll means the thread is waiting in its loop.
        const bool inWait = end != text.c_str() && IsLoopWait(call);
        // A turn is recorded at the first wait sample after it and measured from the last wait
        // sample before it. Waits sampled at 10 ms, work at 11 to 14 and a wait at 15 give a 5 ms
        // turn ending at 15. Until a first wait is seen, nothing counts as a turn.
        if (inWait) {
            if (inTurn)
                m_turns.push_back({ now, Ms(now - lastInWait) });
            inTurn = false;
            lastInWait = now;
        } else if (lastInWait != Clock::time_point()) {
            inTurn = true;
        }
        std::this_thread::sleep_for(kSampleEvery);
    }
}

CLoopTurnWatch::STurnSpan CLoopTurnWatch::LongestTurnBetween(Clock::time_point from, Clock::time_point to) const
{
    STurnSpan longest;
    if (!m_readable) {
        longest.ms = -1;
        return longest;
    }
    for (const STurn& turn : m_turns) {
        // Only a strictly longer turn replaces the current one, so the first of equal turns wins.
        // Since ms starts at 0, a window with no turn gives 0.
        if (turn.end < from || turn.end > to || turn.ms <= longest.ms)
            continue;
        longest.ms = turn.ms;
        longest.end = turn.end;
        // The start is derived from the end minus the length.
        longest.start = turn.end
            - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(turn.ms));
    }
    return longest;
}

double CLoopTurnWatch::LongestBetween(Clock::time_point from, Clock::time_point to) const
{
    return LongestTurnBetween(from, to).ms;
}

std::string CLoopTurnWatch::Method() const
{
    if (m_usesPerf)
        return "poll to poll from perf's system-call events of the window's thread, exact";
    char text[160];
    std::snprintf(text, sizeof text,
        "poll to poll from /proc/<pid>/task/<tid>/syscall sampled every 1 ms (longest gap between samples %.1f ms)",
        m_longestGapMs);
    return text;
}

} // namespace taluvo::bench
