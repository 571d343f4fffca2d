#include "bench/support/ProgramDatabase.h"

#include "core/Mutex.h"
#include "core/db/Database.h"
#include "core/prefs/Preferences.h"

#include <cstdio>
#include <ctime>
#include <fstream>

namespace taluvo::bench {

void TurnOffDesktopAlerts(CPreferences& prefs)
{
    for (const char* flag : { "PopupAlertEnable", "AlertSoundEnable", "ErrorSoundEnable", "LogEnable", "RunCmdEnable" })
        prefs.GetParam(flag)->SetBool(false);
}

unsigned DueAtFirstTick()
{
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
    if (settings)
        settings(prefs);
    db.open(path.c_str());
    CheckDb(db, mutex, prefs);
}

void CreateMailingProgramDatabase(CSqlDatabase& db, const std::string& path, const std::string& folder)
{
    const std::string recipients = folder + "/recipients.csv";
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

} // namespace taluvo::bench
