#include "bench/support/LoopStretches.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace taluvo::bench {

namespace {

// The number after "name ... :" in a sched file of /proc; -1 when the line is not there.
double SchedField(const std::string& text, const char* name)
{
    const size_t at = text.find(name);
    if (at == std::string::npos)
        return -1;
    const size_t colon = text.find(':', at);
    return colon == std::string::npos ? -1 : std::atof(text.c_str() + colon + 1);
}

} // namespace

CLoopStretchWatch::CLoopStretchWatch(pid_t pid, pid_t tid)
    : m_path("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/sched")
    , m_thread([this] { Run(); })
{
}

CLoopStretchWatch::~CLoopStretchWatch()
{
    Stop();
}

void CLoopStretchWatch::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

double CLoopStretchWatch::LongestSince(Clock::time_point since) const
{
    double longest = 0;
    for (const SStretch& stretch : m_stretches)
        if (stretch.end >= since)
            longest = std::max(longest, stretch.cpuMs);
    return longest;
}

void CLoopStretchWatch::Run()
{
    double lastCpu = -1;
    double lastVoluntary = -1;
    double stretch = 0;
    Clock::time_point lastSample;
    while (!m_stop) {
        const std::string text = ReadSmallFile(m_path);
        const Clock::time_point now = Clock::now();
        const double cpu = SchedField(text, "se.sum_exec_runtime");
        const double voluntary = SchedField(text, "nr_voluntary_switches");
        if (cpu < 0 || voluntary < 0)
            break; // the thread has gone
        if (lastCpu >= 0) {
            m_longestGapMs = std::max(m_longestGapMs, Ms(now - lastSample));
            // The CPU since the last sample belongs to the stretch under way; a sleep in between
            // ends it. What ran after the sleep is counted with the stretch that ended, so a
            // stretch is never under-counted.
            stretch += cpu - lastCpu;
            if (voluntary != lastVoluntary) {
                if (stretch > 0)
                    m_stretches.push_back({ now, stretch });
                stretch = 0;
            }
        }
        lastCpu = cpu;
        lastVoluntary = voluntary;
        lastSample = now;
        ++m_samples;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (stretch > 0)
        m_stretches.push_back({ Clock::now(), stretch });
}

CSchedStretchRecord::CSchedStretchRecord(const std::string& folder)
    : m_file(folder + "/sched.data")
{
    // Every processor, not the process: a record of the process alone holds its threads' leaving
    // their processors but not their coming back, so a run would count the sleep before it. The
    // monotonic clock is the steady clock's, so the record's times compare with the benchmark's.
    std::string words[] = { "perf", "sched", "record", "-a", "-k", "CLOCK_MONOTONIC", "-o", m_file };
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);
    pid_t perf = -1;
    if (::posix_spawnp(&perf, "perf", &quiet, nullptr, arguments.data(), environ) == 0)
        m_perf = perf;
    ::posix_spawn_file_actions_destroy(&quiet);
}

CSchedStretchRecord::~CSchedStretchRecord()
{
    Stop();
}

bool CSchedStretchRecord::WaitAttached(Clock::duration bound)
{
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        if (m_perf <= 0 || ::waitpid(m_perf, nullptr, WNOHANG) != 0) {
            m_perf = -1;
            return false;
        }
        struct stat written { };
        if (::stat(m_file.c_str(), &written) == 0 && written.st_size > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool CSchedStretchRecord::Stop()
{
    if (m_perf <= 0)
        return false;
    ::kill(m_perf, SIGINT);
    int status = 0;
    pid_t ended = -1;
    do
        ended = ::waitpid(m_perf, &status, 0);
    while (ended < 0 && errno == EINTR);
    m_perf = -1;
    return ended > 0
        && ((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT));
}

double CSchedStretchRecord::LongestSince(pid_t tid, Clock::time_point since) const
{
    // One line per run of the thread: "time cpu task wait delay run state", the time in seconds
    // when the run ended, the run in ms, the state it left the processor in.
    const std::string command
        = "perf sched timehist --state -t " + std::to_string(tid) + " -i '" + m_file + "' 2>/dev/null";
    FILE* lines = ::popen(command.c_str(), "r");
    if (!lines)
        return -1;
    const double sinceSeconds = std::chrono::duration<double>(since.time_since_epoch()).count();
    double longest = 0;
    double stretch = 0;
    long runs = 0;
    char line[512];
    while (std::fgets(line, sizeof line, lines)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        // Header lines and the task's first sighting (no run yet) have no state or a zero run.
        if (words.size() < 7 || words.back().size() != 1 || words[1].front() != '[')
            continue;
        const double end = std::atof(words[0].c_str());
        const double runMs = std::atof(words[words.size() - 2].c_str());
        ++runs;
        stretch += runMs;
        if (words.back() == "R")
            continue; // preempted: the stretch goes on
        if (end >= sinceSeconds)
            longest = std::max(longest, stretch);
        stretch = 0;
    }
    const int status = ::pclose(lines);
    if (status != 0 || runs == 0)
        return -1;
    return longest;
}

} // namespace taluvo::bench
