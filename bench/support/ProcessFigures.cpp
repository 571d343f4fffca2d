/*
 * Reads another process's CPU, memory, descriptors and threads from /proc and its CPU clock, and
 * builds timed measurements on them. ReadSmallFile does every /proc read, giving an empty string
 * on failure, and FieldKb and StatCpuMs parse its text. CMemoryWatch and CThreadsWatch sample on
 * threads of their own; CThreadsWatch guards its per-thread map with a mutex because Now reads on
 * the caller's thread. CpuShortlyBefore and MeasureRoundCpu poll through WaitFor and take a CPU
 * sample from before the polled event.
 */
#include "bench/support/ProcessFigures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace taluvo::bench {

namespace {

std::string ProcFile(pid_t pid, const char* name)
{
    return "/proc/" + std::to_string(pid) + "/" + name;
}

// A "Name:   value kB" line's value; -1 when the line is not there.
double FieldKb(const std::string& text, const char* name)
{
    // The key carries a leading newline and the text gets one in front, so the first line matches
    // like the others. Since at indexes the longer string, at + key.size() - 1 in text falls just
    // past the colon: for "Rss:   1234 kB" atof skips the spaces and stops at " kB", giving 1234.
    const std::string key = std::string("\n") + name + ":";
    const size_t at = ("\n" + text).find(key);
    if (at == std::string::npos)
        return -1;
    return std::atof(text.c_str() + at + key.size() - 1);
}

// User and system CPU in ms from a stat file of /proc (a process's or one of its threads'); -1 when
// it cannot be read whole (its thread or process has gone).
double StatCpuMs(const std::string& path)
{
    const std::string text = ReadSmallFile(path);
    // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
    // ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    for (size_t at = close + 1; fields.size() < 13 && at < text.size();) {
        const size_t from = text.find_first_not_of(' ', at);
        if (from == std::string::npos)
            break;
        at = std::min(text.find(' ', from), text.size());
        fields.push_back(text.substr(from, at - from));
    }
    if (fields.size() < 13)
        return -1;
    // Index i holds field i + 3, so indexes 11 and 12 are utime and stime.
    const unsigned long long utime = std::strtoull(fields[11].c_str(), nullptr, 10);
    const unsigned long long stime = std::strtoull(fields[12].c_str(), nullptr, 10);
    // Clock ticks to ms: at 100 ticks per second, 250 ticks give 2500 ms.
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A failed read partway clears what was read, so a partial /proc file is never parsed; end
        // of file (0) keeps it.
        if (got <= 0) {
            if (got < 0)
                text.clear();
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

double ProcessCpuMs(pid_t pid)
{
    // The process's CPU clock: the kernel's own sum of every thread's time on a processor, those
    // that have ended included, in nanoseconds (the running threads' up to this moment). Only
    // where no such clock can be read (another pid namespace) the clock ticks of its stat.
    clockid_t clock {};
    timespec now {};
    if (::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &now) == 0)
        return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    return StatCpuMs(ProcFile(pid, "stat"));
}

double ThreadCpuMs(pid_t pid, pid_t tid)
{
    // A thread's clock is not readable from another process; its schedstat gives the same sum in
    // nanoseconds (as of its last switch or tick), its stat only in clock ticks.
    const std::string task = ProcFile(pid, ("task/" + std::to_string(tid)).c_str());
    const std::string schedstat = ReadSmallFile(task + "/schedstat");
    // The first number of schedstat is nanoseconds on a processor; atof stops at the space after
    // it, and dividing by 1e6 gives ms.
    if (!schedstat.empty())
        return std::atof(schedstat.c_str()) / 1e6;
    return StatCpuMs(task + "/stat");
}

SProcessMemory ProcessMemory(pid_t pid)
{
    const std::string text = ReadSmallFile(ProcFile(pid, "smaps_rollup"));
    SProcessMemory memory;
    const double rss = FieldKb(text, "Rss"), pss = FieldKb(text, "Pss"), anonymous = FieldKb(text, "Anonymous");
    // All three fields are needed; when any is missing, known stays false and every figure stays
    // 0.
    if (rss < 0 || pss < 0 || anonymous < 0)
        return memory;
    memory.known = true;
    memory.rssMb = rss / 1024.0;
    memory.pssMb = pss / 1024.0;
    memory.anonymousMb = anonymous / 1024.0;
    return memory;
}

int OpenDescriptors(pid_t pid)
{
    DIR* folder = ::opendir(ProcFile(pid, "fd").c_str());
    if (!folder)
        return -1;
    int count = 0;
    // Skips . and ..; every other entry is one open descriptor.
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(folder);
    return count;
}

int ThreadCount(pid_t pid)
{
    const std::string text = ReadSmallFile(ProcFile(pid, "status"));
    // The Threads line has no unit, but FieldKb reads its number the same way; -1 comes back when
    // status cannot be read.
    return static_cast<int>(FieldKb(text, "Threads"));
}

CMemoryWatch::CMemoryWatch(pid_t pid)
    : m_thread([this, pid] { Run(pid); })
{
}

CMemoryWatch::~CMemoryWatch()
{
    Stop();
}

void CMemoryWatch::Stop()
{
    // Stop can run twice, once directly and once from the destructor; joinable keeps the second
    // call from joining again.
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

void CMemoryWatch::Run(pid_t pid)
{
    while (!m_stop.load()) {
        const SProcessMemory sample = ProcessMemory(pid);
        // Sampling ends for good at the first unreadable sample, when the process is gone; the
        // peaks so far stay.
        if (!sample.known)
            return;
        // Pss alone decides which whole sample is kept; the Rss and anonymous peaks are tracked
        // apart and may come from other samples.
        if (sample.pssMb > m_pssPeak.pssMb)
            m_pssPeak = sample;
        m_rssPeakMb = std::max(m_rssPeakMb, sample.rssMb);
        m_anonymousPeakMb = std::max(m_anonymousPeakMb, sample.anonymousMb);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

CThreadsWatch::CThreadsWatch(pid_t pid)
    : m_pid(pid)
{
    // The constructing thread reads once before the polling thread starts, so every thread alive
    // now gets its starting figures.
    Read(true);
    m_thread = std::thread([this] {
        while (!m_stop.load()) {
            Read(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

CThreadsWatch::~CThreadsWatch()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

void CThreadsWatch::Read(bool atStart)
{
    const std::string folder = ProcFile(m_pid, "task");
    DIR* tasks = ::opendir(folder.c_str());
    if (!tasks)
        return;
    std::vector<std::pair<long, SThreadFigures>> readings;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = folder + "/" + entry->d_name;
        // A thread that ends while it is read fails the read: its last reading stands.
        const std::string text = ReadSmallFile(task + "/status");
        const std::string schedstat = ReadSmallFile(task + "/schedstat");
        const SThreadFigures figures { FieldKb(text, "voluntary_ctxt_switches"),
            FieldKb(text, "nonvoluntary_ctxt_switches"), schedstat.empty() ? -1 : std::atof(schedstat.c_str()) / 1e6 };
        // A thread counts only when all three figures parsed; otherwise its earlier reading
        // stands.
        if (figures.voluntary >= 0 && figures.involuntary >= 0 && figures.cpuMs >= 0)
            readings.emplace_back(std::atol(entry->d_name), figures);
    }
    ::closedir(tasks);
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [id, figures] : readings) {
        const auto [thread, added] = m_threads.try_emplace(id);
        // Only a thread first seen at start gets a baseline; one that appears later keeps first at
        // zero, and an entry already present never changes its first.
        if (added && atStart)
            thread->second.first = figures;
        thread->second.last = figures;
    }
}

SThreadFigures CThreadsWatch::Now(std::map<long, SThreadFigures>* perThread)
{
    Read(false);
    std::lock_guard<std::mutex> guard(m_lock);
    SThreadFigures total;
    for (const auto& [id, thread] : m_threads) {
        // Each thread adds last minus first; a thread that has ended keeps adding its last
        // reading.
        const SThreadFigures since { thread.last.voluntary - thread.first.voluntary,
            thread.last.involuntary - thread.first.involuntary, thread.last.cpuMs - thread.first.cpuMs };
        total.voluntary += since.voluntary;
        total.involuntary += since.involuntary;
        total.cpuMs += since.cpuMs;
        if (perThread)
            (*perThread)[id] = since;
    }
    return total;
}

bool CpuShortlyBefore(pid_t pid, const std::function<bool()>& started, std::chrono::seconds bound, double& cpuMs)
{
    constexpr size_t kKept = 50, kBack = 20; // samples 10 ms apart
    std::vector<double> samples;
    const bool began = WaitFor(
        [&] {
            samples.push_back(ProcessCpuMs(pid));
            if (samples.size() > kKept)
                samples.erase(samples.begin());
            return started();
        },
        bound, std::chrono::milliseconds(10));
    // WaitFor calls the lambda at least once, so samples is never empty. With 50 samples, index 29
    // lies 20 steps of 10 ms (about 200 ms) before the last; with 21 or fewer, the oldest is used.
    cpuMs = samples.size() > kBack ? samples[samples.size() - kBack - 1] : samples.front();
    return began;
}

bool MeasureRoundCpu(pid_t pid, int checks, const std::function<bool()>& started, const std::function<int()>& answered,
    const std::function<bool()>& done, std::chrono::seconds firstBound, SRoundCpu& perCheck)
{
    constexpr size_t kBack = 20; // CpuShortlyBefore's samples are 10 ms apart
    double before = 0;
    std::vector<double> windowSamples;
    if (!CpuShortlyBefore(
            pid,
            [&] {
                // The main thread's id is the pid. Sampling it in the same lambda keeps
                // windowSamples in step with CpuShortlyBefore's samples, so the same kBack index
                // picks the same moment.
                windowSamples.push_back(ThreadCpuMs(pid, pid));
                return started();
            },
            firstBound, before)) {
        std::fprintf(stderr, "no check started within %lld s\n", static_cast<long long>(firstBound.count()));
        return false;
    }
    const double windowBefore
        = windowSamples.size() > kBack ? windowSamples[windowSamples.size() - kBack - 1] : windowSamples.front();
    const auto first = Clock::now();
    double after = 0, windowAfter = 0;
    if (!WaitFor(
            [&] {
                // The CPU is read only once every request has been answered; after and windowAfter
                // are overwritten on each poll until done says the results are stored.
                if (answered() < checks)
                    return false;
                after = ProcessCpuMs(pid);
                windowAfter = ThreadCpuMs(pid, pid);
                return done();
            },
            std::chrono::seconds(600), std::chrono::milliseconds(20))) {
        std::fprintf(stderr, "the %d checks did not all end (%d answered)\n", checks, answered());
        return false;
    }
    // For example, 1200 ms of process CPU over 40 checks gives 30 ms per check.
    perCheck.processMs = (after - before) / checks;
    perCheck.windowMs = (windowAfter - windowBefore) / checks;
    // The round is timed from when started first said yes, not from the earlier CPU sample.
    perCheck.roundS = Ms(Clock::now() - first) / 1000;
    return true;
}

std::string LoadAverage()
{
    // "1.00 0.50 0.25 1/123 4567": the three averages.
    std::string text = ReadSmallFile("/proc/loadavg");
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = text.find(' ', end + (field > 0 ? 1 : 0));
    return text.substr(0, end);
}

double Ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Min(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Max(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // An even count gives the upper middle: {1, 2, 3, 4} gives 3.
    return values[values.size() / 2];
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound, std::chrono::milliseconds step)
{
    const auto end = Clock::now() + bound;
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(step);
    }
    // One last ask after the deadline, so a condition met during the final sleep still counts.
    return done();
}

} // namespace taluvo::bench
