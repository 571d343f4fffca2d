#include "bench/support/FloorProcess.h"

#include "bench/support/RunningProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace taluvo::bench {

CFloorProcess::CFloorProcess(const std::string& executable, const std::string& url, size_t bytes, int fetches)
{
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> args = { executable, url, std::to_string(bytes), std::to_string(fetches) };
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    m_go = input[1];
}

CFloorProcess::~CFloorProcess()
{
    Wait(std::chrono::seconds(0));
}

void CFloorProcess::Go()
{
    if (m_go >= 0) {
        const char line = '\n';
        [[maybe_unused]] const ssize_t written = ::write(m_go, &line, 1);
        ::close(m_go);
        m_go = -1;
    }
}

int CFloorProcess::Wait(std::chrono::seconds bound)
{
    if (m_go >= 0) {
        ::close(m_go);
        m_go = -1;
    }
    if (m_pid <= 0)
        return -1;
    const int status = WaitForExit(m_pid, bound);
    m_pid = -1;
    return status;
}

} // namespace taluvo::bench
