#include "bench/support/DesktopAlerts.h"

#include "bench/support/VirtualDisplay.h"

#include <cstdio>
#include <memory>

namespace taluvo::bench {

namespace {

// The run's one switch and desktop: set once from main's arguments, read by what starts the program.
struct SAlertsRun {
    bool on = false;
    bool tried = false;
    std::unique_ptr<CVirtualDisplay> desktop;
};

SAlertsRun& Run()
{
    static SAlertsRun run;
    return run;
}

// No page body of the benchmarks' servers sums to it (they are HTML text).
constexpr unsigned kEarlierChecksum = 0x00C0FFEEu;
constexpr unsigned kNoChecksum = 0xFFFFFFFFu;

} // namespace

bool DesktopAlertsOn()
{
    return Run().on;
}

void SetDesktopAlerts(bool on)
{
    Run().on = on;
}

std::string AlertsDesktopName()
{
    SAlertsRun& run = Run();
    if (!run.on)
        return {};
    if (!run.tried) {
        run.tried = true;
        run.desktop = OpenMeasuringDesktop();
        if (!run.desktop)
            std::fprintf(stderr, "no virtual desktop with a tray: the alerts run on the offscreen platform\n");
    }
    return run.desktop ? run.desktop->Name() : std::string();
}

unsigned StoredChecksum(unsigned checksum)
{
    return DesktopAlertsOn() && checksum == kNoChecksum ? kEarlierChecksum : checksum;
}

} // namespace taluvo::bench
