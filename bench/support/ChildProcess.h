// The children a benchmark starts (the program, its page and mail servers, the floor, perf, the X
// server and its helpers) and how they end with it. The tools run beside the program are started as
// quiet children: their input and errors go to /dev/null, so only the benchmark's figures reach its
// output.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace taluvo::bench {

// fork() for a child that must not outlive the benchmark: the kernel kills the child (SIGKILL) once
// the thread that forked it has ended, so a benchmark that crashes, is killed or is interrupted
// before its destructors run leaves no page server, program or X server behind. Fork only from a
// thread that lives as long as the child should (the main thread, or a server's own thread). The
// child side is async-signal-safe; in the child it returns 0, else as fork() does.
pid_t ForkBoundChild();

// A child's command line and environment as exec takes them, made before the fork (a forked child
// of a process with threads must not allocate). The environment is this process's own, with the
// entries of set ("NAME=value") in place of inherited ones of those names and the inherited ones
// whose names begin with one of dropped ("XDG_") left out.
class CExecArguments {
public:
    explicit CExecArguments(
        std::vector<std::string> argv, std::vector<std::string> set = {}, const std::vector<std::string>& dropped = {});
    CExecArguments(const CExecArguments&) = delete;
    CExecArguments& operator=(const CExecArguments&) = delete;
    // execvpe of them (argv[0] looked up in PATH unless it holds a '/'); returns only on failure.
    void Exec();

private:
    std::vector<std::string> m_words;
    std::vector<std::string> m_entries;
    std::vector<char*> m_argv;
    std::vector<char*> m_envp;
};

// argv run as a child: its output to outputFd (-1: /dev/null), DISPLAY set to display when that is
// not empty. The child's pid, or -1 when it could not be made.
pid_t SpawnQuiet(const std::vector<std::string>& argv, int outputFd = -1, const std::string& display = {});

// argv run quietly to its end; its exit status, or -1 when it did not run or did not exit.
int RunQuiet(const std::vector<std::string>& argv);

// `perf record` with arguments (the events, the thread) writing to file, once it has attached: its
// file has a header and a moment has passed for it to open its events. Its pid, or -1 when it
// ended first (it may not record those events here) or did not start.
pid_t StartPerfRecord(const std::vector<std::string>& arguments, const std::string& file);

} // namespace taluvo::bench
