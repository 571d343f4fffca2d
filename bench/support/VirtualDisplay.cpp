/*
 * Builds a private X desktop from child processes. Xvfb reports its display number through a pipe,
 * then openbox and, when asked, trayer start with that display name, and the constructor waits for
 * the window manager to announce itself. The destructor ends them in reverse order, while Xdotool
 * and Activate run xdotool against the same name. OpenMeasuringDesktop checks the tools and the
 * toolbar port first, and yields nothing when the display got no name.
 */
#include "bench/support/VirtualDisplay.h"

#include "bench/support/ChildProcess.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/RunningProgram.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace taluvo::bench {

namespace {

bool ToolPresent(const char* tool)
{
    // The shell's command -v succeeds only when the tool is found on PATH.
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

void End(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // SIGTERM gets 5 s, polled every 10 ms, before SIGKILL. pid is then reset to -1, so a second
    // call does nothing.
    if (!WaitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(5),
            std::chrono::milliseconds(10))) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

} // namespace

bool VirtualDisplayToolsPresent(bool withTray)
{
    // Without a tray, the fourth entry repeats xdotool; the check stops at the first missing tool.
    for (const char* tool : { "Xvfb", "openbox", "xdotool", withTray ? "trayer" : "xdotool" }) {
        if (!ToolPresent(tool)) {
            std::fprintf(stderr, "%s is not installed (Debian packages xvfb, openbox, xdotool, trayer)\n", tool);
            return false;
        }
    }
    return true;
}

std::unique_ptr<CVirtualDisplay> OpenMeasuringDesktop()
{
    if (!VirtualDisplayToolsPresent(true) || ToolbarPortAccepts()) {
        std::fprintf(stderr, "cannot measure here (tools missing, or port 6790 taken)\n");
        return nullptr;
    }
    auto display = std::make_unique<CVirtualDisplay>(true);
    if (!display->Ready())
        return nullptr;
    return display;
}

CVirtualDisplay::CVirtualDisplay(bool withTray)
{
    int pipe[2];
    // If the pipe cannot be made, m_name stays empty and Ready is false.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return;
    // Xvfb writes the display number it took to the descriptor it is given, once it accepts.
    const pid_t server = ForkBoundChild();
    if (server == 0) {
        ::dup2(pipe[1], 3);
        const int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    m_server = server;
    std::string number;
    char c = 0;
    // The parent has closed its write end, so read sees end of file if Xvfb exits without writing.
    // An answer of "1\n" gives the name ":1".
    while (::read(pipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(pipe[0]);
    if (number.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        End(m_server);
        return;
    }
    const std::string name = ":" + number;
    m_manager = SpawnQuiet({ "openbox", "--sm-disable" }, -1, name);
    if (withTray)
        m_tray = SpawnQuiet({ "trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                                "24", "--SetDockType", "true", "--expand", "true" },
            -1, name);
    m_name = name;
    // The window manager has taken the screen once it names itself on the root window.
    if (!WaitFor(
            [&] {
                // xprop prints a window id for _NET_SUPPORTING_WM_CHECK once the manager has set
                // it. grep -q turns that into the exit status, polled every 50 ms for up to 20 s.
                return std::system(("DISPLAY=" + name
                           + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "
                             "window")
                                       .c_str())
                    == 0;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(50)))
        std::fprintf(stderr, "the window manager did not come up on %s\n", name.c_str());
}

CVirtualDisplay::~CVirtualDisplay()
{
    // The clients end before the X server they run on.
    End(m_tray);
    End(m_manager);
    End(m_server);
}

int CVirtualDisplay::Xdotool(const std::vector<std::string>& arguments, std::string* output) const
{
    int pipe[2] = { -1, -1 };
    if (output && ::pipe2(pipe, O_CLOEXEC) != 0)
        return -1;
    std::vector<std::string> argv = { "xdotool" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = SpawnQuiet(argv, output ? pipe[1] : -1, m_name);
    // The parent closes its write end and reads to end of file before waiting, so xdotool cannot
    // block on a full pipe.
    if (output) {
        ::close(pipe[1]);
        output->clear();
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, static_cast<size_t>(n));
        ::close(pipe[0]);
    }
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CVirtualDisplay::Activate(pid_t pid) const
{
    std::string windows;
    if (!WaitFor(
            [&] {
                return Xdotool({ "search", "--onlyvisible", "--pid", std::to_string(pid) }, &windows) == 0
                    && !windows.empty();
            },
            std::chrono::seconds(30), std::chrono::milliseconds(100)))
        return false;
    // The main window is the first the program mapped.
    const std::string window = windows.substr(0, windows.find('\n'));
    // --sync makes each step wait until the window is active, or focused, before the next one
    // starts.
    return Xdotool({ "windowactivate", "--sync", window }) == 0 && Xdotool({ "windowfocus", "--sync", window }) == 0;
}

} // namespace taluvo::bench
