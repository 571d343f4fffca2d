/*
 * Starts the program as a forked child whose environment points into a CProgramFolder, and stops
 * it by SIGTERM, then SIGKILL once the bound runs out. Running peeks at the child without reaping
 * it, so Stop still collects the status. Benchmark mains parse their "--name value" pairs with
 * ProgramArguments and rerun themselves under unshare through RunInPrivateNetwork and
 * RunSelfUnder. WaitForWindow takes the toolbar port 6790 accepting a connection as the sign that
 * the window is up.
 */
#include "bench/support/RunningProgram.h"

#include "bench/support/ChildProcess.h"
#include "bench/support/DesktopAlerts.h"
#include "bench/support/ProcessFigures.h"
#include "tests/support/LoopbackSockets.h"

#include <QDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace taluvo::bench {

std::string CProgramFolder::Database() const
{
    return QDir(m_home.path()).filePath(QStringLiteral("database.db")).toStdString();
}

CRunningProgram::CRunningProgram(const std::string& program, const CProgramFolder& folder, const std::string& output,
    const std::string& display, EHome home)
    : m_program(program)
{
    // An empty display falls back to AlertsDesktopName(); when that is empty too, the program runs
    // offscreen and gets no DISPLAY.
    const std::string desktop = display.empty() ? AlertsDesktopName() : display;
    // A first start writes the autostart entry: into the run's own folder, not the user's.
    std::vector<std::string> set = { "TALUVO_HOME=" + folder.Home(), "XDG_RUNTIME_DIR=" + folder.Runtime(),
        "XDG_CONFIG_HOME=" + folder.Home() + "/config",
        desktop.empty() ? std::string("QT_QPA_PLATFORM=offscreen") : std::string("QT_QPA_PLATFORM=xcb") };
    if (!desktop.empty())
        set.push_back("DISPLAY=" + desktop);
    std::vector<std::string> dropped = { "TALUVO_" };
    // With the program folder as HOME, XDG_ joins TALUVO_ in the prefixes passed as dropped.
    if (home == EHome::ProgramFolder) {
        set.push_back("HOME=" + folder.Home());
        dropped.emplace_back("XDG_");
    }
    // The arguments and the sink path are built before the fork, so the child only opens,
    // redirects and execs.
    CExecArguments exec({ program }, std::move(set), dropped);
    const std::string sink = output.empty() ? "/dev/null" : output;
    m_pid = ForkBoundChild();
    if (m_pid == 0) {
        // O_APPEND lets runs that share one output file add to it; stdout and stderr both go
        // there.
        const int out = ::open(sink.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Exec returns only on failure. _exit with 127 then ends the child without running the
        // parent's exit handlers or flushing its copied stdio buffers.
        exec.Exec();
        ::_exit(127);
    }
}

CRunningProgram::~CRunningProgram()
{
    Stop();
}

bool CRunningProgram::Running() const
{
    // Looked at without reaping it: Stop still collects the status.
    siginfo_t info {};
    // WNOWAIT leaves the child waitable. With WNOHANG and nothing to report, waitid returns 0 with
    // si_pid still zero, which is the running case.
    return m_pid > 0 && ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0
        && info.si_pid == 0;
}

int CRunningProgram::Stop(std::chrono::seconds bound)
{
    // A second call, such as the destructor's after an explicit Stop, returns the first status
    // without signalling again.
    if (m_pid <= 0)
        return m_status;
    ::kill(m_pid, SIGTERM);
    m_status = WaitForExit(m_pid, bound);
    m_pid = -1;
    return m_status;
}

int WaitForExit(pid_t pid, std::chrono::seconds bound)
{
    int status = 0;
    // Polled every 20 ms; an exit by a signal also gives -1. The blocking waitpid after SIGKILL
    // reaps the child.
    if (WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, bound, std::chrono::milliseconds(20)))
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

std::string SProgramArguments::Option(const std::string& name, const std::string& fallback) const
{
    const auto given = others.find(name);
    return given == others.end() ? fallback : given->second;
}

SProgramArguments ProgramArguments(int argc, char** argv, const std::string& program)
{
    SProgramArguments arguments;
    arguments.program = program;
    // Reads pairs from argv[1]; a last name without a value is ignored. "--runs 0" and "--runs x"
    // both give 1 run, and --alerts with anything but "on" turns the alerts off.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--program")
            arguments.program = argv[i + 1];
        else if (name == "--baseline")
            arguments.baseline = argv[i + 1];
        else if (name == "--runs")
            arguments.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--alerts")
            SetDesktopAlerts(std::string(argv[i + 1]) == "on");
        else
            arguments.others[name] = argv[i + 1];
    }
    return arguments;
}

int RunInPrivateNetwork(int argc, char** argv, const char* insideVariable, ENetworkLink link)
{
    if (std::getenv(insideVariable))
        return -1;
    // Root keeps its rights there (a namespace of the network alone), so perf may record the
    // program's system calls and add probes; anyone else maps itself to root in a user namespace.
    const char* how = ::getuid() == 0 && std::system("unshare -n true 2>/dev/null") == 0 ? "-n" : "-rn";
    if (std::string(how) == "-rn" && std::system("unshare -rn true 2>/dev/null") != 0) {
        std::printf("no private network namespace: running here (the toolbar port 6790 must be free)\n");
        return -1;
    }
    // Where no virtual Ethernet can be made, the run goes on with loopback alone and says so.
    const std::string linkUp = link == ENetworkLink::Up
        ? "{ ip link add taluvo0 type veth peer name taluvo1 && ip addr add 10.213.0.1/24 dev taluvo0 && ip link set "
          "taluvo0 up && ip link set taluvo1 up; } 2>/dev/null || echo 'no link but loopback: the program counts "
          "itself offline'; "
        : "";
    // bash -c takes the argument after its script as $0, and RunSelfUnder appends this executable
    // and then its arguments. So once lo (and any veth pair) is up, exec "$0" "$@" replaces the
    // shell with this bench.
    return RunSelfUnder({ "unshare", how, "bash", "-c", "ip link set lo up && " + linkUp + "exec \"$0\" \"$@\"" }, argc,
        argv, insideVariable);
}

int RunSelfUnder(std::vector<std::string> wrapper, int argc, char** argv, const char* insideVariable)
{
    char self[4096] = {};
    // readlink writes no terminating zero: the zeroed buffer and the size less one supply it. When
    // readlink fails, the /proc link itself is run.
    wrapper.emplace_back(::readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : "/proc/self/exe");
    for (int i = 1; i < argc; ++i)
        wrapper.emplace_back(argv[i]);
    CExecArguments exec(std::move(wrapper), { std::string(insideVariable) + "=1" });
    const pid_t pid = ForkBoundChild();
    if (pid == 0) {
        exec.Exec();
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int MeasureInPrivateNetwork(int argc, char** argv, const char* insideVariable, const std::string& program,
    int (*measure)(const std::string& program, int runs))
{
    // Parsed before the rerun, so --alerts also takes effect in the outer run.
    const SProgramArguments arguments = ProgramArguments(argc, argv, program);
    const int status = RunInPrivateNetwork(argc, argv, insideVariable);
    if (status >= 0)
        return status;
    return measure(arguments.program, arguments.runs);
}

bool ToolbarPortAccepts()
{
    const int fd = taluvo::test::ConnectToLoopback(6790);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool ToolbarPortFree()
{
    if (!ToolbarPortAccepts())
        return true;
    std::fprintf(stderr, "port 6790 is taken: run in a private network namespace\n");
    return false;
}

bool ReadyToMeasure(int serverPort)
{
    if (serverPort == 0) {
        std::fprintf(stderr, "the page server did not start\n");
        return false;
    }
    return ToolbarPortFree();
}

bool WaitForWindow(const CRunningProgram& program, std::chrono::seconds bound)
{
    // The wait also ends when the program exits, so Running is checked again to tell a window from
    // an early end.
    if (WaitFor([&] { return ToolbarPortAccepts() || !program.Running(); }, bound, std::chrono::milliseconds(5))
        && program.Running())
        return true;
    std::fprintf(stderr, "%s: the program's window did not come up (%s)\n", program.Program().c_str(),
        program.Running() ? "its toolbar port never accepted" : "it ended");
    return false;
}

} // namespace taluvo::bench
