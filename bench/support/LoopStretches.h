// How long a thread of another process stays away from its event loop, read from outside: each
// turn of its loop, from the return of its poll (the wait of the loop, poll or ppoll) to its next
// call of it. A turn counts whatever the thread did in it: its own CPU, a wait on the disk inside a
// handler, a wait for a lock, time taken off its processor by the machine's load. Turns of a loop
// that never sleeps in between (one handler's posted work after another) are still told apart.
//
// Two methods, the first that works:
// - perf's raw system-call events of that thread (raw_syscalls:sys_enter and sys_exit, filtered
//   to poll and ppoll), recorded with the monotonic clock: each turn exactly. It needs root or
//   perf_event_paranoid at -1.
// - the thread's /proc/<pid>/task/<tid>/syscall, sampled every millisecond on a thread of its own:
//   the thread waits in its loop while the file names poll or ppoll. A turn is taken from the last
//   sample in the wait before it to the first sample in the wait after it, so it is never
//   under-counted, and over-counted by at most two sampling gaps (printed as the resolution).
#pragma once

#include "bench/support/ProcessFigures.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace taluvo::bench {

class CLoopTurnWatch {
public:
    // Watches thread tid of process pid; perf's record, when it runs, goes to a file in folder.
    CLoopTurnWatch(pid_t pid, pid_t tid, const std::string& folder);
    ~CLoopTurnWatch();
    CLoopTurnWatch(const CLoopTurnWatch&) = delete;
    CLoopTurnWatch& operator=(const CLoopTurnWatch&) = delete;

    // Ends the watch; call before the figures are read.
    void Stop();
    // The longest turn in ms among those that ended within [from, to]; negative when the record
    // cannot be read. After Stop.
    double LongestBetween(Clock::time_point from, Clock::time_point to) const;
    // The longest turn that ended within [from, to]: when it began and ended; ms negative when the
    // record cannot be read, 0 when no turn ended then. After Stop.
    struct STurnSpan {
        Clock::time_point start;
        Clock::time_point end;
        double ms = 0;
    };
    STurnSpan LongestTurnBetween(Clock::time_point from, Clock::time_point to) const;
    // Which method ran, in words, with its resolution.
    std::string Method() const;

private:
    struct STurn {
        Clock::time_point end;
        double ms;
    };
    bool StartPerf(const std::string& folder);
    void ReadPerf();
    void Sample();

    pid_t m_tid;
    std::string m_syscallPath;
    std::string m_perfFile;
    pid_t m_perf = -1;
    bool m_usesPerf = false;
    bool m_stopped = false;
    bool m_readable = true;
    std::vector<STurn> m_turns;
    double m_longestGapMs = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_sampler;
};

} // namespace taluvo::bench
