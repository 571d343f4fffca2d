/*
 * Starts bench_floor with a pipe as its standard input. Each Fetch writes a line holding a count
 * of fetches, and Wait closes the pipe so that the child sees the end of its input and exits after
 * the fetches it was told.
 */
#include "bench/support/FloorProcess.h"

#include "bench/support/ChildProcess.h"
#include "bench/support/RunningProgram.h"

#include <fcntl.h>
#include <unistd.h>

namespace taluvo::bench {

CFloorProcess::CFloorProcess(const std::string& executable, const std::string& url, size_t bytes)
{
    int input[2];
    // O_CLOEXEC keeps both ends out of the exec'd program, and dup2 gives it the read end as
    // standard input without that flag. The parent then closes its read end, so closing m_orders
    // brings the end of input.
    if (::pipe2(input, O_CLOEXEC) != 0)
        return;
    CExecArguments exec({ executable, url, std::to_string(bytes) });
    const pid_t pid = ForkBoundChild();
    if (pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        exec.Exec();
        ::_exit(127);
    }
    ::close(input[0]);
    if (pid < 0) {
        ::close(input[1]);
        return;
    }
    m_pid = pid;
    m_orders = input[1];
}

CFloorProcess::~CFloorProcess()
{
    Wait(std::chrono::seconds(0));
}

bool CFloorProcess::Fetch(int fetches)
{
    if (m_orders < 0)
        return false;
    // One count per line, for example "7\n" for seven more fetches.
    const std::string line = std::to_string(fetches) + "\n";
    return ::write(m_orders, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

int CFloorProcess::Wait(std::chrono::seconds bound)
{
    if (m_orders >= 0) {
        ::close(m_orders);
        m_orders = -1;
    }
    if (m_pid <= 0)
        return -1;
    const int status = WaitForExit(m_pid, bound);
    // Reset so that a later Wait, such as the destructor's, returns -1 at once.
    m_pid = -1;
    return status;
}

} // namespace taluvo::bench
