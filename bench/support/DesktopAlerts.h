// Whether the program a benchmark runs raises its desktop alerts. Off by default, so that a figure
// stays comparable with the runs before it; `--alerts on` measures the program as a user runs it:
// on a virtual X desktop with a tray, the settings' alerts (popup, sounds, log) left at their
// defaults, and each page of a prepared tree holding a checksum from an earlier check that it no
// longer has, so that every result is a change and raises them, with the tray and paint work that
// goes with it.
#pragma once

#include <string>

namespace taluvo::bench {

class CVirtualDisplay;

bool DesktopAlertsOn();
// Set from the benchmark's arguments (ProgramArguments reads "--alerts on").
void SetDesktopAlerts(bool on);

// The desktop the program runs on when the alerts are on: opened at its first use and ended with
// the benchmark. Empty (said why on stderr) when it could not be made; the program then runs on
// Qt's offscreen platform.
std::string AlertsDesktopName();

// The checksum a prepared page holds: stored as given, or, with the alerts on, one the page's
// body does not have, so that its check reports a change.
unsigned StoredChecksum(unsigned checksum);

} // namespace taluvo::bench
