/*
 * Starts a benchmark's children so that they die with it. ForkBoundChild forks and arms the
 * parent-death signal. CExecArguments builds argv and the environment before the fork, so the
 * child only has to redirect and exec. SpawnQuiet joins the two and puts /dev/null on the child's
 * standard streams. RunQuiet waits for such a child's exit status, and StartPerfRecord spawns perf
 * record and polls its output file until it has attached.
 */
#include "bench/support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace taluvo::bench {

namespace {

// The name part of a "NAME=value" entry; an entry with no '=' is all name, since find then gives
// npos.
std::string NameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

} // namespace

pid_t ForkBoundChild()
{
    // Taken before the fork so the child can compare it with getppid afterwards; exit status 126
    // marks a child that could not be bound.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Kept across exec (the children are not set-user-ID programs). A parent that died before
        // the request was made is no longer the parent: the child ends at once.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(126);
    }
    return pid;
}

CExecArguments::CExecArguments(
    std::vector<std::string> argv, std::vector<std::string> set, const std::vector<std::string>& dropped)
    : m_words(std::move(argv))
    , m_entries(std::move(set))
{
    // Names of the given entries: an inherited entry with one of these names is left out, so the
    // given value wins. For example, set {"DISPLAY=:5"} with dropped {"XDG_"} keeps DISPLAY=:5
    // first, then every inherited entry except DISPLAY and those starting with XDG_. The given
    // entries themselves are not filtered by dropped.
    std::set<std::string> replaced;
    for (const std::string& entry : m_entries)
        replaced.insert(NameOf(entry));
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool drop = replaced.count(NameOf(entry)) > 0
            || std::any_of(
                dropped.begin(), dropped.end(), [&](const std::string& prefix) { return entry.rfind(prefix, 0) == 0; });
        if (!drop)
            m_entries.push_back(entry);
    }
    // The char* arrays point into the strings of m_words and m_entries, so those vectors must not
    // change after this. Each array ends with the nullptr that exec needs.
    for (std::string& word : m_words)
        m_argv.push_back(word.data());
    m_argv.push_back(nullptr);
    for (std::string& entry : m_entries)
        m_envp.push_back(entry.data());
    m_envp.push_back(nullptr);
}

void CExecArguments::Exec()
{
    ::execvpe(m_argv[0], m_argv.data(), m_envp.data());
}

pid_t SpawnQuiet(const std::vector<std::string>& argv, int outputFd, const std::string& display)
{
    // Built before ForkBoundChild so the child does not allocate; DISPLAY is replaced only when a
    // display is given.
    CExecArguments exec(argv, display.empty() ? std::vector<std::string>() : std::vector { "DISPLAY=" + display });
    const pid_t pid = ForkBoundChild();
    if (pid == 0) {
        // Standard input and errors always go to /dev/null, and output goes to outputFd when one
        // is given.
        const int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, STDIN_FILENO);
        ::dup2(outputFd >= 0 ? outputFd : quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        // Exec returns only on failure, and 127 is then the child's exit status.
        exec.Exec();
        ::_exit(127);
    }
    return pid;
}

int RunQuiet(const std::vector<std::string>& argv)
{
    const pid_t pid = SpawnQuiet(argv);
    int status = 0;
    // -1 when the spawn failed, when the wait failed, or when the child ended by a signal rather
    // than by exit.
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
    // Polled every 5 ms for up to 10 s. A nonzero waitpid means perf has ended (and is reaped) or
    // cannot be waited for, and a non-empty file means it has written its header. On timeout it is
    // killed and reaped.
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
