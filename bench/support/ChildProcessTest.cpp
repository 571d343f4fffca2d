// A benchmark's children end with it, however it ends: its page server, the program it measures and
// the tools it runs beside them must not be left behind by a benchmark that crashed or was killed
// before its destructors ran.
#include "bench/support/ChildProcess.h"
#include "bench/support/FloorProcess.h"
#include "bench/support/LoopbackServerProcess.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/RunningProgram.h"
#include "tests/support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

// The page server's connections: each one says on the pipe whose write end is context that the
// server runs.
void SayServing(int client, void* context)
{
    const char served = 1;
    [[maybe_unused]] const ssize_t written = ::write(*static_cast<int*>(context), &served, 1);
    ::close(client);
}

// A started child is counted only once it does its work (past the fork, and past the exec when it
// has one): a child whose benchmark ended before that never ran, which is not what is tested.
pid_t OnceRunning(pid_t pid, const char* command)
{
    for (int tries = 0; pid > 0 && tries < 1000; ++tries) {
        if (ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline").rfind(command, 0) == 0)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// A script that runs until it is killed, standing for the program a benchmark measures.
std::string WriteEndlessProgram(const QTemporaryDir& folder)
{
    const QString path = QDir(folder.path()).filePath(QStringLiteral("endless"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\nexec sleep 1000\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path.toStdString();
}

// The ways a benchmark's children are started; each returns the child's pid.
struct SStarter {
    const char* name;
    std::function<pid_t(const std::string& endless)> start;
};

// The ways a benchmark ends without its destructors: killed, or crashed (an exception nobody
// caught ends in abort).
enum class EEnd { Killed, Aborted };

// Runs a benchmark in a process of its own that starts a child with starter and, once the test has
// seen the child alive, ends as end says; the child's pid, or -1 when it did not run.
pid_t ChildOfEndedBenchmark(const SStarter& starter, EEnd end, const std::string& endless)
{
    int told[2], seen[2];
    if (::pipe(told) != 0 || ::pipe(seen) != 0)
        return -1;
    const pid_t bench = ::fork();
    if (bench == 0) {
        const rlimit noCore {};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const pid_t child = starter.start(endless);
        char go = 0;
        if (::write(told[1], &child, sizeof child) == sizeof child && ::read(seen[0], &go, 1) == 1
            && end == EEnd::Aborted)
            std::abort();
        for (;;)
            ::pause();
    }
    ::close(told[1]);
    ::close(seen[0]);
    pid_t child = -1;
    if (bench < 0 || ::read(told[0], &child, sizeof child) != sizeof child || child <= 0 || ::kill(child, 0) != 0)
        child = -1;
    const char go = 1;
    [[maybe_unused]] const ssize_t written = ::write(seen[1], &go, 1);
    ::close(told[0]);
    ::close(seen[1]);
    if (bench > 0) {
        if (end == EEnd::Killed)
            ::kill(bench, SIGKILL);
        ::waitpid(bench, nullptr, 0);
    }
    return child;
}

// Waits up to bound for the orphaned child, which comes to this process (a subreaper) once its
// benchmark has gone; true when it ended.
bool ChildEnded(pid_t child, std::chrono::seconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    do {
        if (::waitpid(child, nullptr, WNOHANG) == child)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return false;
}

TEST(BenchChildren, EndWhenTheBenchmarkDies)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string endless = WriteEndlessProgram(folder);
    ASSERT_FALSE(endless.empty());
    const SStarter starters[] = {
        { "a quiet tool",
            [](const std::string&) {
                return OnceRunning(SpawnQuiet({ "sleep", "1000" }), "sleep");
            } },
        { "a page server",
            [](const std::string&) {
                static int served[2];
                pid_t pid = -1;
                char byte = 0;
                if (::pipe(served) != 0)
                    return pid_t { -1 };
                const int port = StartLoopbackServer(SayServing, &served[1], pid);
                const int client = port > 0 ? taluvo::test::ConnectToLoopback(port) : -1;
                const bool serving = client >= 0 && ::read(served[0], &byte, 1) == 1;
                return serving ? pid : pid_t { -1 };
            } },
        { "the measured program",
            [](const std::string& program) {
                // Left running on purpose: the benchmark ends before its destructor runs.
                auto* folder = new CProgramFolder;
                auto* running = new CRunningProgram(program, *folder);
                return OnceRunning(running->Pid(), "sleep");
            } },
        { "the floor",
            [](const std::string& floor) {
                // Left running on purpose, and told no fetches: a floor ends when its orders end, but
                // only after the fetches it was told, however long they take.
                auto* process = new CFloorProcess(floor, "http://127.0.0.1:9/", 1);
                return OnceRunning(process->Pid(), "sleep");
            } },
    };
    for (const SStarter& starter : starters) {
        for (const EEnd end : { EEnd::Killed, EEnd::Aborted }) {
            SCOPED_TRACE(
                std::string(starter.name) + (end == EEnd::Killed ? ", benchmark killed" : ", benchmark crashed"));
            const pid_t child = ChildOfEndedBenchmark(starter, end, endless);
            ASSERT_GT(child, 0);
            EXPECT_TRUE(ChildEnded(child, std::chrono::seconds(10)));
        }
    }
}

} // namespace
