#include "frame/AutoRun.h"

#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "frame/mainfrm.h"
#include "platform/base/Process.h"
#include "platform/shell/Autostart.h"

TRACE_MODULE("CMainFrame");

using taluvo::shell::EAutostart;

namespace {

const QString kHomeSetting = QStringLiteral("TALUVO_HOME=");

bool SameFolder(const QString& a, const QString& b)
{
    return taluvo::ResolvedPath(a) == taluvo::ResolvedPath(b);
}

// What the entry passes to env for this start's data folder: nothing for the folder the program
// takes by itself, else the folder, absolute, so the session's start finds the same data.
QStringList EntryEnvironment()
{
    const QString folder = taluvo::ProgramFolder();
    if (SameFolder(folder, taluvo::DefaultProgramFolder(taluvo::ExecutablePath())))
        return {};
    return { kHomeSetting + taluvo::ResolvedPath(folder) };
}

// The data folder an entry's command runs with: the folder its env names, else the one its program
// takes by itself.
QString EntryFolder(const taluvo::shell::SAutostartCommand& command)
{
    for (const QString& setting : command.environment)
        if (setting.startsWith(kHomeSetting))
            return setting.mid(kHomeSetting.size());
    return taluvo::DefaultProgramFolder(command.program);
}

} // namespace

QString AutoRunEntryPath()
{
    return taluvo::shell::AutostartEntryPath(QStringLiteral("taluvo.desktop"));
}

void ManageAutoRun(BOOL on)
{
    TRACE_SCOPE(u"ManageAutoRun");
    try {
        const QString path = AutoRunEntryPath();
        if (!on) {
            // A missing entry is not an error.
            FAIL_CHECK_FMT(taluvo::shell::RemoveAutostartEntry(path) == EAutostart::ok,
                u"Unable to remove autostart entry.\n%s", path);
            return;
        }
        const QString program = taluvo::ExecutablePath();
        FAIL_CHECK(!program.isEmpty(), QStringLiteral("Unable to allocate memory for store application path."));
        const EAutostart result
            = taluvo::shell::AddAutostartEntry(path, QString::fromUtf16(APP_NAME), program, EntryEnvironment());
        FAIL_CHECK_FMT(result != EAutostart::badProgramPath,
            u"Unable to write autostart entry: the program's path holds a control character.\n%s", path);
        FAIL_CHECK_FMT(result != EAutostart::folderFailed, u"Unable to open autostart folder.\n%s",
            path.left(path.lastIndexOf(QLatin1Char('/'))));
        FAIL_CHECK_FMT(result == EAutostart::ok, u"Unable to write autostart entry.\n%s", path);
    } catch (CCmnException& e) {
        TRACE0(u"ManageAutoRun. Exception - %s\n", e.GetMessage());
        MessageBox(GetDesktopWindow(), e.GetShortText(), QStringLiteral("Error."), MB_OK | MB_ICONERROR);
    }
}

void RenewAutoRunEntry()
{
    const QString path = AutoRunEntryPath();
    taluvo::shell::SAutostartCommand command;
    if (!taluvo::shell::ReadAutostartCommand(path, command))
        return;
    const QString program = taluvo::ExecutablePath();
    // The entry is the data folder's that wrote it: a start of another folder leaves it to that one.
    if (program.isEmpty() || !SameFolder(EntryFolder(command), taluvo::ProgramFolder()))
        return;
    if (!command.program.isEmpty() && taluvo::ResolvedPath(command.program) == taluvo::ResolvedPath(program))
        return;
    if (taluvo::shell::SetAutostartCommand(path, program, EntryEnvironment()) != EAutostart::ok) {
        TRACE0(u"RenewAutoRunEntry. The autostart entry \"%s\" runs \"%s\" and could not be made to run \"%s\".\r\n",
            path, command.program, program);
        return;
    }
    TRACE2(u"RenewAutoRunEntry. The autostart entry \"%s\" ran \"%s\"; it runs \"%s\" now.\r\n", path, command.program,
        program);
}
