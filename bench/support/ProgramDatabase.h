// A database prepared for the program before it starts, as a user's would be after earlier runs.
#pragma once

#include <functional>
#include <string>

class CPreferences;
class CSqlDatabase;

namespace taluvo::bench {

// Creates the program's database at path (an old file there is removed first): its tables and a
// settings row, and leaves it open in db for the benchmark's groups and pages. The settings turn
// the online detection off (a private network namespace has no link but loopback, which counts as
// offline) and are otherwise the defaults, changed by settings when given.
// Turns off every alert that would reach the desktop (popups, sounds, the log, the command); every
// check still stores its row.
void TurnOffDesktopAlerts(CPreferences& prefs);

// When a page checked once a day was last checked for it to be due at the program's first minute
// tick, and not before: a day and a minute ago.
unsigned DueAtFirstTick();

void CreateProgramDatabase(
    CSqlDatabase& db, const std::string& path, const std::function<void(CPreferences&)>& settings = {});

// As CreateProgramDatabase, with every desktop alert off and the alert e-mail of each changed page
// sent to the mail server at 127.0.0.1 (port 25), from watcher@example.com to one recipient listed
// in a file written into folder, waiting up to 120 s for each of the server's replies.
void CreateMailingProgramDatabase(CSqlDatabase& db, const std::string& path, const std::string& folder);

} // namespace taluvo::bench
