/*
 * Implements the shared test helpers: scratch folders under the process's home, whole-file reads
 * and writes, guards that restore the environment or umask when destroyed, child programs started
 * with fork and exec or with posix_spawn, and polling waits. WaitUntil is the one polling loop,
 * and WaitForFileText and ReadArgv build on it with ReadFile. The recorder script and ReadArgv
 * share one file format: each argument ended by a NUL.
 */
#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace taluvo::test {

std::string HomeDir()
{
    const char* home = std::getenv("TALUVO_HOME");
    // Without TALUVO_HOME this falls back to the system temp folder, so TempDir then creates its
    // folders there.
    return home ? home : std::filesystem::temp_directory_path().string();
}

TempDir::TempDir()
{
    std::string pattern = HomeDir() + "/tmpXXXXXX";
    // mkdtemp replaces the six X's in place, so pattern then holds the name of the created folder.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A missing or unreadable file gives an empty string, which WaitForFileText takes as not
    // written yet.
    text << in.rdbuf();
    return text.str();
}

int FileMode(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

UsualUmask::UsualUmask()
    : m_previous(::umask(022))
{
}

UsualUmask::~UsualUmask()
{
    ::umask(static_cast<mode_t>(m_previous));
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    // execv needs the argument array to end with a null pointer.
    pointers.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        execv(pointers[0], pointers.data());
        // Reached only when execv failed: _exit leaves the parent's stdio buffers and exit
        // handlers alone, and 127 is what shells report for a command that could not be run.
        _exit(127);
    }
    if (m_pid < 0)
        throw std::runtime_error("fork failed for " + argv.at(0));
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        // SIGKILL cannot be caught or ignored, so the wait cannot hang, and waitpid reaps the
        // child so no zombie remains.
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

int SpawnWithOutput(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
    const std::string& outputFile)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    for (const std::string& extra : extraEnvironment) {
        // The name keeps its '=', so "TALUVO_HOME=/x" yields "TALUVO_HOME=", which removes the
        // inherited TALUVO_HOME but not a variable that merely starts with that name.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environment.push_back(extra);
    }
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Copied because the argument array needs non-const char pointers.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    argp.reserve(args.size() + 1);
    for (std::string& arg : args)

        argp.push_back(arg.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Registered after the open, so fd 2 is duplicated from the file already on fd 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path.
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string WaitForFileText(const std::string& path, std::chrono::milliseconds bound)
{
    std::string text;
    WaitUntil(
        [&] {
            text = ReadFile(path);
            // An empty file still counts as not ready, since the writer may have created it
            // without writing yet.
            return !text.empty();
        },
        bound);
    return text;
}

void WriteArgvRecorder(const std::string& path, const std::string& out)
{
    // Written under another name and moved, so a reader never sees half of it.
    WriteFile(path,
        "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out + ".tmp' && mv '" + out
            + ".tmp' '" + out + "'\n");
    chmod(path.c_str(), 0755);
}

std::vector<std::string> ReadArgv(const std::string& out, std::chrono::milliseconds bound)
{
    // Only existence is checked: the recorder's final rename makes the file appear complete.
    if (!WaitUntil([&] { return access(out.c_str(), F_OK) == 0; }, bound))
        return {};
    std::vector<std::string> argv;
    const std::string all = ReadFile(out);
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        argv.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Sleeps 2 ms between checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

ScopedVariable::ScopedVariable(const char* name, const char* value)
    : m_name(name)
{
    // The old value is copied at once, since the setenv below may invalidate getenv's pointer.
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedVariable::~ScopedVariable()
{
    // A variable that was unset before ends unset, not set to an empty value.
    if (m_old)
        ::setenv(m_name, m_old->c_str(), 1);
    else
        ::unsetenv(m_name);
}

} // namespace taluvo::test
