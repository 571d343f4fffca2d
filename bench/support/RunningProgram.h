// The `taluvo` executable as a user runs it, for the benchmarks that measure the program itself:
// a program folder of its own (TALUVO_HOME) with a database prepared beforehand, the process
// started on Qt's offscreen platform and ended as the desktop ends it (SIGTERM), and the fixed
// toolbar port that tells when its window is up.
#pragma once

#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace taluvo::bench {

// The program's folder (its database, settings, trace) and its runtime folder, removed with the object.
class CProgramFolder {
public:
    std::string Home() const { return m_home.path().toStdString(); }
    std::string Runtime() const { return m_runtime.path().toStdString(); }
    std::string Database() const;

private:
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
};

class CRunningProgram {
public:
    // Whose home folder the program is given: the user's, or the program folder's (for what the
    // program reads from a home, the bookmarks an import finds), with no inherited XDG_ folder
    // pointing into the user's.
    enum class EHome { Inherited, ProgramFolder };
    // Starts program in folder; its output goes to output (a file path; /dev/null when empty).
    // display, when given (":5"), is the X server it runs on instead of Qt's offscreen platform; in a
    // run with the desktop alerts on, that is the run's virtual desktop (DesktopAlerts.h).
    CRunningProgram(const std::string& program, const CProgramFolder& folder, const std::string& output = {},
        const std::string& display = {}, EHome home = EHome::Inherited);
    // Ends the process as Stop does.
    ~CRunningProgram();
    CRunningProgram(const CRunningProgram&) = delete;
    CRunningProgram& operator=(const CRunningProgram&) = delete;

    pid_t Pid() const { return m_pid; }
    const std::string& Program() const { return m_program; }
    bool Running() const;
    // Sends SIGTERM and waits up to bound for the exit (the program saves and compacts its
    // database first), then kills it. Its exit status, or -1 when it had to be killed.
    int Stop(std::chrono::seconds bound = std::chrono::seconds(60));

private:
    std::string m_program;
    pid_t m_pid = -1;
    int m_status = -1;
};

// Waits up to bound for the child process pid to end, then kills it; its exit status, or -1 when
// it had to be killed or did not exit by itself.
int WaitForExit(pid_t pid, std::chrono::seconds bound);

// True once something accepts on the toolbar port 6790 of the loopback address.
bool ToolbarPortAccepts();
// True when nothing accepts there; says on stderr that the port is taken otherwise.
bool ToolbarPortFree();

// True when a benchmark's page server is up (serverPort is not 0) and the toolbar port is free;
// says why not on stderr.
bool ReadyToMeasure(int serverPort);

// Waits until the program's window is up (its toolbar server accepts) or it has ended; says on
// stderr when it did not come up.
bool WaitForWindow(const CRunningProgram& program, std::chrono::seconds bound = std::chrono::seconds(60));

// Whether the private network has a link up besides loopback: a pair of virtual Ethernet devices
// with a private address, so the program's online detection finds a connection, as on a user's
// machine (with loopback alone it counts as offline). Where none can be made, loopback alone, said
// on stdout.
enum class ENetworkLink { LoopbackOnly, Up };
// Runs this benchmark again, with the same arguments, in a private network namespace with its
// loopback up, where the program's fixed toolbar port is its own; insideVariable is set there so
// the run inside knows it. Its exit status; -1 when the run goes on here: inside that namespace,
// or where none can be made (said on stdout: the toolbar port must then be free).
int RunInPrivateNetwork(
    int argc, char** argv, const char* insideVariable, ENetworkLink link = ENetworkLink::LoopbackOnly);
// Runs this executable again with its arguments under wrapper (a program and its first arguments,
// this executable's path following them), insideVariable set so the run inside knows it is there;
// the run's exit status, or -1 when it could not be run.
int RunSelfUnder(std::vector<std::string> wrapper, int argc, char** argv, const char* insideVariable);

// The arguments of the benchmarks that run the program, given as "--name value" pairs: --program
// PATH (the executable to measure; program by default), --baseline PATH (the build before the
// change, measured beside it in one run; none by default), --runs N (3 by default), --alerts on
// (the program's desktop alerts on: DesktopAlerts.h; off by default), and whatever
// else a benchmark takes, by its name.
struct SProgramArguments {
    std::string program;
    std::string baseline;
    int runs = 3;
    std::map<std::string, std::string> others;
    // The value given for --name (name with its dashes), or fallback.
    std::string Option(const std::string& name, const std::string& fallback = {}) const;
};
SProgramArguments ProgramArguments(int argc, char** argv, const std::string& program);

// The main of a benchmark that runs the program over --runs rounds: it runs itself again in a
// private network namespace as RunInPrivateNetwork does, and there (or here, where none can be
// made) calls measure with the program to run (program by default) and the number of runs.
int MeasureInPrivateNetwork(int argc, char** argv, const char* insideVariable, const std::string& program,
    int (*measure)(const std::string& program, int runs));

} // namespace taluvo::bench
