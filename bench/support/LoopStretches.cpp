#include "bench/support/LoopStretches.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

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

} // namespace taluvo::bench
