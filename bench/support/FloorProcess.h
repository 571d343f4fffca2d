// The floor's process (bench_floor) started by a benchmark that watches it from outside: it waits
// for Go before its first fetch, so that the watch can be set up on its pid first.
#pragma once

#include <chrono>
#include <string>

#include <sys/types.h>

namespace taluvo::bench {

class CFloorProcess {
public:
    // Starts executable to fetch url fetches times, each expecting bytes of body.
    CFloorProcess(const std::string& executable, const std::string& url, size_t bytes, int fetches);
    // Ends the process if it is still running.
    ~CFloorProcess();
    CFloorProcess(const CFloorProcess&) = delete;
    CFloorProcess& operator=(const CFloorProcess&) = delete;

    // -1 when it could not be started.
    pid_t Pid() const { return m_pid; }
    // Lets it fetch.
    void Go();
    // Waits up to bound for its end: its exit status, or -1 when it had to be killed.
    int Wait(std::chrono::seconds bound);

private:
    pid_t m_pid = -1;
    int m_go = -1; // the write end of its standard input
};

} // namespace taluvo::bench
