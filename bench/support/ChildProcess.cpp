#include "bench/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace taluvo::bench {

pid_t SpawnQuiet(const std::vector<std::string>& argv, int outputFd, const std::string& display)
{
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!display.empty())
            ::setenv("DISPLAY", display.c_str(), 1);
        const int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, STDIN_FILENO);
        ::dup2(outputFd >= 0 ? outputFd : quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    return pid;
}

int RunQuiet(const std::vector<std::string>& argv)
{
    const pid_t pid = SpawnQuiet(argv);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t StartPerfRecord(const std::vector<std::string>& arguments, const std::string& file)
{
    std::vector<std::string> words = { "perf", "record", "-q", "-o", file };
    words.insert(words.end(), arguments.begin(), arguments.end());
    const pid_t perf = SpawnQuiet(words);
    if (perf <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(perf, nullptr, WNOHANG) != 0)
            return -1;
        struct stat written { };
        if (::stat(file.c_str(), &written) == 0 && written.st_size > 0) {
            // perf opens its events after it writes the header; a moment more for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return perf;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(perf, SIGKILL);
    ::waitpid(perf, nullptr, 0);
    return -1;
}

} // namespace taluvo::bench
