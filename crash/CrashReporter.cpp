/*
 * Writes one crash report for each CrashExceptionFilter call and appends it to the report file.
 * The filter opens and locks the file, writes the exception section and, when symbols load, the
 * stack twice, then runs the minidump hook. FinishCrashReport adds the system and module hooks and
 * the end marker for the first report only, closes the file, and runs the dialog hook unless the
 * process is traced. Only the first write error is kept in m_reportError; the dump's error comes
 * from its hook through NoteDumpError.
 */
#include "crash/CrashReporter.h"

#include "crash/CallStack.h"
#include "platform/base/FileWrite.h"
#include "platform/base/TextCodec.h"
#include "platform/debug/ExceptionSection.h"
#include "platform/debug/ProcessMemory.h"
#include "platform/debug/SafeText.h"

#include <cerrno>

using namespace taluvo::debug;

CCrashReporter::CCrashReporter() = default;

CCrashReporter::~CCrashReporter()
{
    CloseReport();
}

void CCrashReporter::SetReportPath(const QString& path)
{
    m_reportPath = path;
}

QString CCrashReporter::GetDumpPath() const
{
    // "/home/u/prog/Report.txt" gives "/home/u/prog/Crash.dmp"; with no slash, lastIndexOf gives
    // -1, left(0) is empty and the result is just "Crash.dmp".
    return m_reportPath.left(m_reportPath.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("Crash.dmp");
}

const std::vector<ModuleInfo>& CCrashReporter::Modules()
{
    // Before a crash names a process, the empty list is returned and not marked read, so a later
    // call can still read it.
    if (!m_modulesRead && m_process > 0) {
        m_modules = ReadModules(m_process);
        m_modulesRead = true;
    }
    return m_modules;
}

QString CCrashReporter::GetExceptionName(uint32_t code)
{
    char buffer[256];
    SafeText text(buffer, sizeof(buffer));
    AppendExceptionName(code, text);
    return taluvo::AnsiDecode(text.Text());
}

int CCrashReporter::WriteReportText(const QString& text)
{
    if (m_reportFile < 0)
        return 0;
    // QString holds UTF-16 in the machine's order, which on this machine is little-endian.
    // A failed write (a full disk) is noted for the dialog; every later step still runs.
    errno = 0;
    // Two bytes per UTF-16 unit; the character count is returned even when the write fails.
    if (!taluvo::WriteAll(m_reportFile, text.utf16(), static_cast<size_t>(text.size()) * 2))
        NoteReportError();
    return static_cast<int>(text.size());
}

void CCrashReporter::NoteReportError()
{
    // Only the first error is kept; a failing call that left errno at 0 counts as EIO.
    if (m_reportError == 0)
        m_reportError = errno != 0 ? errno : EIO;
}

void CCrashReporter::NoteDumpError(int error)
{
    m_dumpError = error;
}

void CCrashReporter::CloseReport()
{
    if (m_reportFile < 0)
        return;
    errno = 0;
    if (!taluvo::SyncFile(m_reportFile))
        NoteReportError();
    errno = 0;
    if (!taluvo::CloseFile(m_reportFile)) // also releases the lock
        NoteReportError();
    // With -1, later calls such as the destructor's return at once.
    m_reportFile = -1;
}

int CCrashReporter::CrashExceptionFilter(const CrashRecord& record)
{
    m_process = record.processId;
    // Reset for every crash, so ReportOpened and the errors describe this crash only.
    m_reportOpened = false;
    m_reportError = 0;
    m_dumpError = 0;
    const QByteArray path = taluvo::AnsiEncode(m_reportPath);
    errno = 0;
    m_reportFile = taluvo::OpenUserFileForAppend(path.constData());
    if (m_reportFile < 0) {
        NoteReportError();
        // Nothing is written, no hook runs and no dialog is shown.
        return 0;
    }
    m_reportOpened = true;
    // Another process writing its report to the same file finishes first.
    taluvo::LockFileExclusive(m_reportFile);

    WriteExceptionReport(record);
    if (m_hooks.writeMiniDump)
        m_hooks.writeMiniDump(*this, record);
    const int result = FinishCrashReport();
    // Needed when FinishCrashReport returned early for a later crash and left the file open.
    CloseReport();
    return result;
}

void CCrashReporter::WriteExceptionReport(const CrashRecord& record)
{
    static char section[16 * 1024];
    SafeText text(section, sizeof(section));
    FormatExceptionSection(record, record.processId, text);
    WriteReportText(taluvo::AnsiDecode(text.Text(), static_cast<qsizetype>(text.Length())));

    if (!m_symbols.Initialize(record.processId))
        return; // no symbols: the report ends after the registers
    WriteCallStack(*this, record, false);
    ReportPrintf(u"========================\r\n");
    ReportPrintf(u"Local Variables And Parameters\r\n");
    WriteCallStack(*this, record, true);
    m_symbols.Cleanup();
    ReportPrintf(u"\r\n");
}

int CCrashReporter::FinishCrashReport()
{
    // Later crashes get the exception sections and the dump only; the caller closes the file.
    if (!m_firstReportPending)
        return 0;
    m_firstReportPending = false;
    if (m_hooks.writeSystemInfo)
        m_hooks.writeSystemInfo(*this);
    if (m_hooks.writeModuleList)
        m_hooks.writeModuleList(*this);
    ReportPrintf(u"%hs", kReportEndMarker);
    // The report is synced, closed and unlocked before the dialog hook can use it.
    CloseReport();
    // The helper itself reads the program's memory but does not trace it; any tracer is a debugger.
    if (TracerOf(m_process) != 0)
        return 0;
    if (m_hooks.showCrashDialog)
        m_hooks.showCrashDialog(*this);
    return 1;
}
