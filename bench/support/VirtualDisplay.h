// A virtual X server of a benchmark's own, for the benchmarks that measure what the program does on
// a screen: Xvfb on the first free display number, a window manager (openbox) so windows are
// activated and focused as on a desktop, and a tray host (trayer) when asked, so the program's
// tray icon and the popup beside it are real. Everything is ended with the object. Keys reach the
// program through xdotool, as a user's would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace taluvo::bench {

class CVirtualDisplay {
public:
    explicit CVirtualDisplay(bool withTray);
    ~CVirtualDisplay();
    CVirtualDisplay(const CVirtualDisplay&) = delete;
    CVirtualDisplay& operator=(const CVirtualDisplay&) = delete;

    // False when Xvfb, openbox or (when asked) trayer could not be started; says why on stderr.
    bool Ready() const { return !m_name.empty(); }
    bool HasTray() const { return m_tray > 0; }
    // The display's name, ":N".
    const std::string& Name() const { return m_name; }
    // Runs xdotool on this display with the arguments; its exit status (-1 when it did not run).
    // Its output, when output is given.
    int Xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr) const;
    // Waits up to 30 s for a visible window of the process, activates it and gives it the focus;
    // false when none came.
    bool Activate(pid_t pid) const;

private:
    std::string m_name;
    pid_t m_server = -1;
    pid_t m_manager = -1;
    pid_t m_tray = -1;
};

// True when every tool the virtual display needs is installed; names the missing one on stderr.
bool VirtualDisplayToolsPresent(bool withTray);

// The desktop a benchmark of the program measures on: a virtual display with its tray host, once
// the tools are there and the program's toolbar port is free; none (said why on stderr) otherwise.
std::unique_ptr<CVirtualDisplay> OpenMeasuringDesktop();

} // namespace taluvo::bench
