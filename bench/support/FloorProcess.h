// The floor's process (bench_floor) started by a benchmark that watches it from outside. It fetches
// only when told, a number of times at each word, so that the benchmark can set up its watch first
// and can run the floor in turns with the program it measures, under the same load.
#pragma once

#include <chrono>
#include <string>

#include <sys/types.h>

namespace taluvo::bench {

class CFloorProcess {
public:
    // Starts executable to fetch url, each fetch expecting bytes of body.
    CFloorProcess(const std::string& executable, const std::string& url, size_t bytes);
    // Ends the process if it is still running.
    ~CFloorProcess();
    CFloorProcess(const CFloorProcess&) = delete;
    CFloorProcess& operator=(const CFloorProcess&) = delete;

    // -1 when it could not be started.
    pid_t Pid() const { return m_pid; }
    // Has it fetch the page fetches times more, after those it was told before; returns at once.
    // False when it has gone.
    bool Fetch(int fetches);
    // Lets it end after the fetches it was told, waiting up to bound: its exit status (0 when every
    // fetch brought the whole page), or -1 when it had to be killed.
    int Wait(std::chrono::seconds bound);

private:
    pid_t m_pid = -1;
    int m_orders = -1; // the write end of its standard input
};

} // namespace taluvo::bench
