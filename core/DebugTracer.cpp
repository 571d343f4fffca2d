/*
 * Reads the trace settings from an INI file at construction, then writes each trace line in two
 * parts under one critical section. WriteHeader takes the lock, and WriteHeaderText turns the
 * marker-led header into the prefix parts the flags ask for. WriteMessage formats the text, and
 * WriteMessageText writes it and leaves the lock. Output sends each part either to debugger output
 * or appends it to the log file. Module levels are looked up in the kept TraceLevel section, and
 * CTraceScope brackets a scope with ENTRY and EXIT lines.
 */
#include "core/DebugTracer.h"

#include "core/AutoHandle.h"
#include "core/Mutex.h"
#include "platform/base/DebugOutput.h"
#include "platform/base/FileWrite.h"
#include "platform/base/Process.h"
#include "platform/base/Profile.h"
#include "platform/base/TextCodec.h"
#include "platform/base/Time.h"

#include <cerrno>
#include <cstring>

namespace {

// Opens every header text the macros pass (they spell the same literal), so WriteHeaderText can
// tell a file-and-line header from plain text.
constexpr auto kMarker = u"#FILE_LINE#";
// Sits between the "(line)" and the label in each header format, as in "\t%hs(%d)\t::TRACE0:\t".
constexpr auto kLabelSeparator = u")\t::";

// Why the INI file is ignored: the two known statuses get fixed texts, and any other status gets
// the system text of the file's errno.
const char* UnusedReason(const taluvo::CProfileFile& profile)
{
    switch (profile.Status()) {
    case taluvo::EFileRead::notRegular:
        return "it is not a regular file";
    case taluvo::EFileRead::tooLarge:
        return "it is larger than a trace configuration can be";
    default:
        return std::strerror(profile.Error());
    }
}

} // namespace

CDebugTracer::CDebugTracer()
{
    Init(taluvo::ProgramFilePath(QStringLiteral("ini")));
}

CDebugTracer::CDebugTracer(const QString& iniPath)
{
    Init(iniPath);
}

CDebugTracer::~CDebugTracer() = default;

// With an empty path there is no profile: output stays on the debugger, and GetModuleTraceLevel
// answers 0 for every module.
void CDebugTracer::Init(const QString& iniPath)
{
    m_szIniPath = iniPath;
    if (m_szIniPath.isEmpty())
        return; // no program path: stay on the debugger
    m_szLogPath = taluvo::ChangeExtension(m_szIniPath, QStringLiteral("log"));

    // Read once for every module that registers: the file may be large, and it is read before main.
    m_profile = std::make_unique<taluvo::CProfileFile>(m_szIniPath);
    // A missing file is the usual case and passes silently; any other failure is reported once to
    // debugger output.
    if (m_profile->Status() != taluvo::EFileRead::ok && m_profile->Error() != ENOENT)
        taluvo::OutputDebugText(
            taluvo::Format(u"CDebugTracer. \"%s\" is not used: %hs.\n", m_szIniPath, UnusedReason(*m_profile)));
    const QString type = m_profile->Text(QStringLiteral("Output"), QStringLiteral("Type"), QStringLiteral("Debugger"));
    // Only "file", in any letter case, selects a file; any other value, the "Debugger" default
    // included, keeps the debugger.
    BOOL toDebugger = type.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 ? FALSE : TRUE;
    const QString file = m_profile->Text(QStringLiteral("Output"), QStringLiteral("File"), QString());
    // Output's keys must be read before this line, since only the TraceLevel section stays for the
    // module lookups made later.
    m_profile->KeepOnly(QStringLiteral("TraceLevel")); // all the registrations still ask
    // A File key that SetLogFile accepts switches to file output even when Type says Debugger; a
    // refused one leaves the INI-derived log path and Type's choice.
    if (!file.isEmpty() && SetLogFile(file))
        toDebugger = FALSE;
    // writeIni is FALSE, so starting up never rewrites the INI file.
    SetOutput(toDebugger, FALSE);
}

// Called from each TRACE_MODULE static initialiser; a module without a key gets 0, and each lookup
// is echoed to debugger output whatever the output setting.
DWORD CDebugTracer::GetModuleTraceLevel(const QString& moduleName)
{
    const DWORD level = m_profile ? m_profile->Int(QStringLiteral("TraceLevel"), moduleName, 0) : 0;
    taluvo::OutputDebugText(
        taluvo::Format(u"CDebugTracer::GetModuleTraceLevel. Module \"%s\", Level: %d\n", moduleName, level));
    return level;
}

BOOL CDebugTracer::SetLogFile(const QString& path)
{
    CCritSecLocker guard(m_lock);
    // A path of three characters or fewer is refused.
    if (path.size() <= 3)
        return FALSE;
    // The current path, in any letter case, is accepted without looking at its folder.
    if (path.compare(m_szLogPath, Qt::CaseInsensitive) == 0)
        return TRUE;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/var/log/t.log" has its last slash at 8, giving "/var/log"; "/t.log" gives "/"; "t.log" has
    // none, so an empty folder is tested.
    const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash < 0 ? 0 : slash);
    if (!taluvo::FolderExists(folder))
        return FALSE;
    m_szLogPath = path;
    return TRUE;
}

void CDebugTracer::SetOutput(BOOL toDebugger, BOOL writeIni)
{
    CCritSecLocker guard(m_lock);
    m_bOutputToDebugger = toDebugger;
    // Type is always written; File only when output goes to a file, with the current log path.
    if (writeIni && !m_szIniPath.isEmpty()) {
        taluvo::WriteProfileText(QStringLiteral("Output"), QStringLiteral("Type"),
            toDebugger ? QStringLiteral("Debugger") : QStringLiteral("File"), m_szIniPath);
        if (!toDebugger)
            taluvo::WriteProfileText(QStringLiteral("Output"), QStringLiteral("File"), m_szLogPath, m_szIniPath);
    }
}

// The flags shape every header written after this call.
void CDebugTracer::SetFlags(DWORD flags)
{
    CCritSecLocker guard(m_lock);
    m_dwFlags = flags;
}

QString CDebugTracer::LogPath() const
{
    CCritSecLocker guard(m_lock);
    return m_szLogPath;
}

void CDebugTracer::WriteHeaderText(const QString& formatted)
{
    // The lock is already held (WriteHeader); it stays held until WriteMessageText.
    try {
        // Prefix order is thread, date, time, then file, line and label.
        m_lineBuffer.clear();
        if (m_dwFlags & FLAG_THREAD)
            m_lineBuffer += taluvo::Format(u"[TID:%8X] ", GetCurrentThreadId());
        if (m_dwFlags & (FLAG_DATE | FLAG_TIME)) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            if (m_dwFlags & FLAG_DATE)
                m_lineBuffer += taluvo::ShortDateText(now).left(30) + QLatin1Char(' ');
            if (m_dwFlags & FLAG_TIME)
                m_lineBuffer += taluvo::TimeText24(now).left(30) + QLatin1Char(' ');
        }
        const qsizetype separator = formatted.indexOf(QStringView(kLabelSeparator));
        // Searched backwards from the separator, so a parenthesis earlier in the path is not taken
        // for the line's.
        const qsizetype open = separator < 0 ? -1 : formatted.lastIndexOf(QLatin1Char('('), separator);
        const QStringView marker(kMarker);
        if (formatted.startsWith(marker) && open > 0) {
            // "#FILE_LINE#\t<path>(<line>)\t::<label>:\t" becomes the prefix parts the flags ask for.
            qsizetype pathStart = marker.size();
            if (pathStart < formatted.size() && formatted[pathStart] == QLatin1Char('\t'))
                ++pathStart;
            const QString path = formatted.mid(pathStart, open - pathStart);
            const qsizetype lastSlash
                = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
            const QString fileName = path.mid(lastSlash + 1).toUpper();
            // A line that is not a number becomes 0.
            const int line = formatted.mid(open + 1, separator - open - 1).toInt();
            const qsizetype labelStart = separator + QStringView(kLabelSeparator).size();
            const qsizetype labelEnd = formatted.indexOf(QLatin1Char(':'), labelStart);
            // With no colon after the label, the label runs to the end of the text.
            const QString label = formatted.mid(labelStart, labelEnd < 0 ? -1 : labelEnd - labelStart).toUpper();
            if (m_dwFlags & FLAG_FILE)
                m_lineBuffer += fileName + QLatin1Char(' ');
            if (m_dwFlags & FLAG_LINE)
                m_lineBuffer += taluvo::Format(u"(%5d) ", line);
            if (m_dwFlags & FLAG_LABEL)
                m_lineBuffer += label + QLatin1Char(' ');
        } else {
            m_lineBuffer += formatted;
        }
        m_lineBuffer.truncate(kLineCapacity - 1);
        // The header goes out as a part of its own; the held lock keeps the message of the same
        // line right after it.
        Output();
    } catch (...) {
        // Tracing never throws: the part is dropped, the lock stays held for WriteMessage.
    }
}

// Must follow WriteHeader on the same thread, whose lock it leaves; the leave sits after the
// catch, so a failed write still releases it.
void CDebugTracer::WriteMessageText(const QString& message)
{
    try {
        m_lineBuffer = message;
        m_lineBuffer.truncate(kLineCapacity - 1);
        Output();
    } catch (...) {
    }
    LeaveCriticalSection(&m_lock);
}

void CDebugTracer::Output()
{
    // Locks on its own as well, so a direct call is serialised with the lines being written.
    CCritSecLocker guard(m_lock);
    if (m_bOutputToDebugger) {
        taluvo::OutputDebugText(m_lineBuffer);
        return;
    }
    // Opened and closed per part, so the file is complete at all times and may be deleted
    // while the program runs.
    const QByteArray path = taluvo::AnsiEncode(m_szLogPath);
    // A terminal or /dev/stderr is a usual place for trace lines; a pipe or a folder is not.
    CAutoFileHandle file(
        taluvo::OpenUserFileForAppend(path.constData(), taluvo::EAppendTarget::regularOrCharacterDevice));
    // When the log file cannot be opened, the part is dropped without a word.
    if (!file.IsValid())
        return;
    const QByteArray bytes = taluvo::AnsiEncode(m_lineBuffer);
    taluvo::WriteAll(file, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// A function-local static is initialised once even when several threads ask first; the object is
// never deleted.
CDebugTracer* CDbgTracer::Instance()
{
    // Deliberately never destroyed (see the class comment).
    static CDebugTracer* const instance = new CDebugTracer();
    return instance;
}

// Builds the scope text once and reuses it at exit with '+' swapped for '-', so "[+] Foo::Bar\r\n"
// becomes "[-] Foo::Bar\r\n".
CTraceScope::CTraceScope(const char16_t* qualifiedName, DWORD moduleLevel, const char* file, int line)
    : m_dwLevel(moduleLevel)
    , m_nLine(line)
    , m_szFile(file)
{
    // A scope whose module does not trace scopes costs one test: the text is made only when needed.
    if (m_dwLevel & TRACE_LEVEL_SCOPE) {
        m_szScope = taluvo::FormatN(260, u"[+] %s\r\n", qualifiedName);
        CDebugTracer* tracer = CDbgTracer::Instance();
        tracer->WriteHeader(u"%s\t%hs(%d)\t::ENTRY :\t", kMarker, m_szFile, m_nLine);
        tracer->WriteMessage(u"%s", m_szScope);
    }
}

CTraceScope::~CTraceScope()
{
    // Tests the level saved at construction, so an EXIT line is written exactly when its ENTRY
    // line was.
    if (m_dwLevel & TRACE_LEVEL_SCOPE) {
        m_szScope[1] = QLatin1Char('-');
        CDebugTracer* tracer = CDbgTracer::Instance();
        tracer->WriteHeader(u"%s\t%hs(%d)\t::EXIT  :\t", kMarker, m_szFile, m_nLine);
        tracer->WriteMessage(u"%s", m_szScope);
    }
}
