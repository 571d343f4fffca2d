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
// check still stores its row. Leaves them at the defaults in a run with the alerts on (DesktopAlerts.h).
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

// A page of a benchmark's tree, as AddBenchTree writes its row.
struct SBenchPage {
    std::string url;
    int nameNumber = 0; // its description: "Page <nameNumber, five digits> of group <group>"
    long long lastChecked = 4294967295LL; // never checked
    unsigned checkSum = 4294967295U; // none yet
    int interval = 600;
    int httpStatus = 0;
};

// Writes a tree into db in one transaction: groups 1 to `groups` ("GROUP n", enabled, of the sort
// type sortOf(n)), each with pagesIn(n) enabled pages of status 3 and no Last-Modified, their ids
// counting from 1 across the groups, each made by pageOf(group, id). With the alerts on, a page
// without a checksum holds one it will not find (StoredChecksum), so its check is a change.
void AddBenchTree(CSqlDatabase& db, int groups, const std::function<int(int group)>& sortOf,
    const std::function<int(int group)>& pagesIn, const std::function<SBenchPage(int group, int id)>& pageOf);

// The program's database at path, every desktop alert off (unless the run has them on), holding the tree AddBenchTree
// writes.
void MakeAlertlessDatabase(const std::string& path, int groups, const std::function<int(int group)>& sortOf,
    const std::function<int(int group)>& pagesIn, const std::function<SBenchPage(int group, int id)>& pageOf);

// A page on a benchmark's loopback page server at port, /g<folder>/<id> (the folder telling the
// server what to answer), never checked: due as soon as the program starts. Described by its id.
SBenchPage DueServerPage(int port, int folder, int id);

} // namespace taluvo::bench
