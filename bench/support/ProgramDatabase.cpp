/*
 * Prepares the program's database file before a benchmark starts it: CreateProgramDatabase removes
 * any old file, builds preferences and hands them, with the opened database, to CheckDb. The
 * mailing variant passes a callback that also writes a recipients file. AddBenchTree fills GROUPS
 * and PAGES from the caller's callbacks, and MakeAlertlessDatabase chains the two and closes the
 * file.
 */
#include "bench/support/ProgramDatabase.h"

#include "bench/support/DesktopAlerts.h"

#include "core/Mutex.h"
#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"

#include <cstdio>
#include <ctime>
#include <fstream>

namespace taluvo::bench {

void TurnOffDesktopAlerts(CPreferences& prefs)
{
    if (DesktopAlertsOn())
        return;
    for (const char* flag : { "PopupAlertEnable", "AlertSoundEnable", "ErrorSoundEnable", "LogEnable", "RunCmdEnable" })
        prefs.GetParam(flag)->SetBool(false);
}

unsigned DueAtFirstTick()
{
    // 86400 s plus 60 s back from now: at a clock of 1,000,000 s the page reads as checked at
    // 913,340.
    return static_cast<unsigned>(std::time(nullptr) - 86400 - 60);
}

void CreateProgramDatabase(
    CSqlDatabase& db, const std::string& path, const std::function<void(CPreferences&)>& settings)
{
    std::remove(path.c_str());
    CConnectionOwner mutex;
    CPreferences prefs;
    prefs.GetParam("AutoDetectOnline")->SetBool(false);
    prefs.GetParam("WorkOffline")->SetBool(false);
    // The callback runs after the two online settings above, so it can still change them.
    if (settings)
        settings(prefs);
    db.open(path.c_str());
    CheckDb(db, mutex, prefs);
}

void CreateMailingProgramDatabase(CSqlDatabase& db, const std::string& path, const std::string& folder)
{
    const std::string recipients = folder + "/recipients.csv";
    // The temporary stream is flushed and closed at the end of this statement, before its path
    // goes into the settings.
    std::ofstream(recipients) << "one@example.com;One\n";
    CreateProgramDatabase(db, path, [&](CPreferences& prefs) {
        TurnOffDesktopAlerts(prefs);
        prefs.GetParam(kUseEMailNotification)->SetBool(true);
        prefs.GetParam(kSmtpServer)->SetString(QStringLiteral("127.0.0.1"));
        prefs.GetParam(kEMailFromAddr)->SetString(QStringLiteral("watcher@example.com"));
        prefs.GetParam(kCSVFile)->SetString(QString::fromStdString(recipients));
        prefs.GetParam(kRecvTimeout)->SetInt(120);
    });
}

void AddBenchTree(CSqlDatabase& db, int groups, const std::function<int(int group)>& sortOf,
    const std::function<int(int group)>& pagesIn, const std::function<SBenchPage(int group, int id)>& pageOf)
{
    db.execDML("BEGIN;");
    CSqlBuffer sql;
    int id = 1;
    for (int group = 1; group <= groups; ++group) {
        db.execDML(sql.format("INSERT INTO GROUPS VALUES(%d, 'GROUP %d', 1, %d, NULL);", group, group, sortOf(group)));
        // Counts down pagesIn(group) pages while id keeps rising across groups: with two groups of
        // three pages, group 1 gets ids 1 to 3 and group 2 gets 4 to 6. A count of zero or less
        // adds no page.
        for (int page = pagesIn(group); page > 0; --page, ++id) {
            const SBenchPage row = pageOf(group, id);
            // nameNumber 42 in group 3 gives the description "Page 00042 of group 3". The url
            // fills both url columns, and the checksum goes through StoredChecksum.
            db.execDML(sql.format("INSERT INTO PAGES VALUES(%d, %d, %Q, %Q, '', '', 'Page %05d of group %d', %lld, "
                                  "4294967295, %u, 1, %d, 3, 0, %d);",
                id, group, row.url.c_str(), row.url.c_str(), row.nameNumber, group, row.lastChecked,
                StoredChecksum(row.checkSum), row.interval, row.httpStatus));
        }
    }
    db.execDML("COMMIT;");
}

void MakeAlertlessDatabase(const std::string& path, int groups, const std::function<int(int group)>& sortOf,
    const std::function<int(int group)>& pagesIn, const std::function<SBenchPage(int group, int id)>& pageOf)
{
    CSqlDatabase db;
    CreateProgramDatabase(db, path, TurnOffDesktopAlerts);
    AddBenchTree(db, groups, sortOf, pagesIn, pageOf);
    // Closed here, so the program opens a file that no handle of the bench still holds.
    db.close();
}

SBenchPage DueServerPage(int port, int folder, int id)
{
    SBenchPage page;
    page.url = "http://127.0.0.1:" + std::to_string(port) + "/g" + std::to_string(folder) + "/" + std::to_string(id);
    page.nameNumber = id;
    page.lastChecked = 0;
    return page;
}

} // namespace taluvo::bench
