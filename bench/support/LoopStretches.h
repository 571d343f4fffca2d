// How long a thread of another process works without going back to its event loop, read from
// outside. A user-interface thread whose loop has nothing left to do sleeps in its wait: a
// voluntary switch. The CPU it spends between two such switches is one stretch away from its loop;
// being taken off its processor by the machine's load does not end a stretch.
//
// The watch reads /proc/<pid>/task/<tid>/sched (the thread's time on a processor and its voluntary
// switches, one file, so the two agree) about every 0.2 ms on a thread of its own. The kernel brings
// a running thread's time up to date at each scheduler tick (4 ms here) and whenever it leaves its
// processor, so a stretch is known to within a tick.
//
// CSchedStretchRecord measures the same exactly where perf may record the scheduler's events: each
// run of the thread on a processor, from `perf sched timehist`, with the state it left in. Runs
// that ended preempted (R) join the next; a run that ended in a sleep of any kind ends a stretch.
#pragma once

#include "bench/support/ProcessFigures.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace taluvo::bench {

class CLoopStretchWatch {
public:
    CLoopStretchWatch(pid_t pid, pid_t tid);
    ~CLoopStretchWatch();
    CLoopStretchWatch(const CLoopStretchWatch&) = delete;
    CLoopStretchWatch& operator=(const CLoopStretchWatch&) = delete;

    // Stops sampling; the stretch under way then counts as ended.
    void Stop();
    // The longest stretch in ms of those that ended at or after since; read after Stop.
    double LongestSince(Clock::time_point since) const;
    // How many samples were taken, and the longest gap between two of them in ms (the sampling's
    // own resolution on a loaded machine).
    long Samples() const { return m_samples; }
    double LongestGapMs() const { return m_longestGapMs; }

private:
    struct SStretch {
        Clock::time_point end;
        double cpuMs;
    };
    void Run();

    std::string m_path;
    std::vector<SStretch> m_stretches;
    long m_samples = 0;
    double m_longestGapMs = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread; // last: it starts once the rest exists
};

// `perf sched record` of every processor while the object lives, its clock the steady clock's.
class CSchedStretchRecord {
public:
    // The record goes to a file in folder.
    explicit CSchedStretchRecord(const std::string& folder);
    ~CSchedStretchRecord();
    CSchedStretchRecord(const CSchedStretchRecord&) = delete;
    CSchedStretchRecord& operator=(const CSchedStretchRecord&) = delete;

    // True once perf has attached (its file has a header); false when perf ended instead or did
    // not attach within the bound (no perf, or no right to record the scheduler's events).
    bool WaitAttached(Clock::duration bound);
    // Ends the record; false when perf did not end cleanly.
    bool Stop();
    // The thread's longest stretch in ms of those that ended at or after since; negative when the
    // record cannot be read. Call after Stop.
    double LongestSince(pid_t tid, Clock::time_point since) const;

private:
    std::string m_file;
    pid_t m_perf = -1;
};

} // namespace taluvo::bench
