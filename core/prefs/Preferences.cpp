/*
 * Keeps the program's settings in one fixed-layout record and gives each named setting a CParam
 * that reads and writes that setting's bytes at its offset in the record. The kSettings table
 * lists every setting's name, offset, kind, default and allowed range. The constructor walks the
 * table to zero the record, apply the defaults and register one param per name. A whole record
 * comes in through CopyRecord, and ResetBrokenValues should follow to restore the defaults of
 * out-of-range flags and integers. ParseCsvFile fills the recipients list from a file, apart from
 * the record.
 */
#include "core/prefs/Preferences.h"

#include "core/Conversion.h"
#include "core/DebugTracer.h"
#include "core/Utils.h"
#include "core/prefs/RecipientsFile.h"
#include "platform/base/TextCodec.h"

#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>

TRACE_MODULE("CPreferences");

CPreferences g_prefs;

namespace {

// Decides how a setting's bytes are read: one byte for a flag, four little-endian bytes for an
// integer, or a kPrefsTextSize-byte field holding NUL-terminated ANSI text.
enum class Kind { Flag, Integer, Text };

// The record keeps its integers little-endian, whatever the machine's order.
int32_t ReadLittleEndian32(const BYTE* p)
{
    // The bytes {0x80, 0x51, 0x01, 0x00} give 0x00015180, which is 86400. Casting the assembled
    // unsigned value to int32_t lets {0xFF, 0xFF, 0xFF, 0xFF} read back as -1.
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void WriteLittleEndian32(int32_t value, BYTE* p)
{
    // Working on the unsigned bits keeps the shifts defined for negative values, so -1 is written
    // as four 0xFF bytes and reads back unchanged.
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(bits >> (8 * i));
}

// What a value must be for the program to work with it.
enum class Range { Any, Positive };

// One row of the settings table; a row drives registration, defaults and the checks in
// ResetBrokenValues.
struct SSetting {
    const char* name;
    // Byte offset of the setting's field inside PreferencesBlob_t, as offsetof gives it.
    size_t offset;
    Kind kind;
    INT defaultValue; // flags and integers; texts start empty
    // Only Positive integers are checked on load; Any accepts every stored value.
    Range range = Range::Any;
};

// A setting's name constant must spell its record field, so the name the program looks up and the
// field it reaches can never part; a mismatch is not a constant expression and fails the build.
consteval const char* FieldName(const char* name, const char* field)
{
    // Steps through both strings up to their first difference or the end of name.
    size_t i = 0;
    for (; name[i] != '\0' && name[i] == field[i]; ++i) { }
    // They match only if both strings end at the same place. For example, name "Proxy" against
    // field "ProxyPort" stops at name's end while field goes on, so the build fails.
    if (name[i] != field[i])
        throw "a setting's name differs from its record field";
    return name;
}

// k##field pastes the field into its name constant and #field spells it out, so each row ties a
// name to the offset of the field with the same spelling.
#define PREFS_SETTING(field, kind, value)                                                                              \
    {                                                                                                                  \
        FieldName(k##field, #field), offsetof(PreferencesBlob_t, field), Kind::kind, value                             \
    }
// Time-outs, intervals and counts: zero or below stalls timers, checks and the popup.
#define PREFS_POSITIVE(field, value)                                                                                   \
    {                                                                                                                  \
        FieldName(k##field, #field), offsetof(PreferencesBlob_t, field), Kind::Integer, value, Range::Positive         \
    }

// In registration order.
const SSetting kSettings[] = {
    PREFS_SETTING(PopupAlertEnable, Flag, 1),
    PREFS_POSITIVE(PopupAlertTimeout, 10),
    PREFS_POSITIVE(PopupAlertItems, 5),
    PREFS_SETTING(AlertSoundEnable, Flag, 1),
    PREFS_SETTING(AlertSoundDefault, Flag, 1),
    PREFS_SETTING(AlertSoundFilePath, Text, 0),
    PREFS_SETTING(ErrorSoundEnable, Flag, 1),
    PREFS_SETTING(ErrorSoundDefault, Flag, 1),
    PREFS_SETTING(ErrorSoundFilePath, Text, 0),
    PREFS_SETTING(RunCmdEnable, Flag, 0),
    PREFS_SETTING(RunCmdText, Text, 0),
    PREFS_SETTING(LogEnable, Flag, 0),
    PREFS_SETTING(LogFilePath, Text, 0),
    PREFS_SETTING(AutoDetectOnline, Flag, 1),
    PREFS_POSITIVE(ConnectTimeout, 30),
    PREFS_POSITIVE(RecvTimeout, 15),
    PREFS_POSITIVE(SendTimeout, 15),
    PREFS_SETTING(UseProxy, Flag, 0),
    PREFS_SETTING(ProxyServer, Text, 0),
    PREFS_SETTING(ProxyPort, Integer, 3128),
    PREFS_SETTING(ProxyUseAuth, Flag, 0),
    PREFS_SETTING(ProxyUserName, Text, 0),
    PREFS_SETTING(ProxyPassword, Text, 0),
    PREFS_SETTING(ProxyExcludeList, Text, 0),
    PREFS_SETTING(ShowToolBar, Flag, 1),
    PREFS_SETTING(ShowStatusBar, Flag, 1),
    PREFS_SETTING(UseDefaultBrowser, Flag, 1),
    PREFS_SETTING(OpenNewWindow, Flag, 1),
    PREFS_SETTING(UserBrowserPath, Text, 0),
    PREFS_POSITIVE(DefaultUpdateInterval, 86400),
    PREFS_SETTING(UseEMailNotification, Flag, 0),
    PREFS_SETTING(CSVFile, Text, 0),
    PREFS_SETTING(SmtpServer, Text, 0),
    PREFS_SETTING(EMailFromAddr, Text, 0),
    PREFS_SETTING(AutoDownloadOnline, Flag, 1),
    PREFS_SETTING(AutoSetDescr, Flag, 1),
    PREFS_SETTING(AutoCheckFrames, Flag, 1),
    PREFS_SETTING(BrowserResetNewStatus, Flag, 1),
    PREFS_SETTING(RunWithWindows, Flag, 1),
    PREFS_SETTING(MinToTray, Flag, 1),
    PREFS_SETTING(ConfirmDelete, Flag, 1),
    PREFS_SETTING(ReportEmptyPages, Flag, 1),
    PREFS_SETTING(UseHeadersData, Flag, 1),
    PREFS_SETTING(WorkOffline, Flag, 0),
    PREFS_SETTING(WorkMode, Integer, 0),
};

#undef PREFS_POSITIVE
#undef PREFS_SETTING

// Pins the number of rows, so a setting added or dropped shows up here as a build error until the
// count is updated.
static_assert(std::size(kSettings) == 45);

} // namespace

// A param owns no bytes. It keeps the record's address and an offset, so every get and set acts
// directly on the shared record, which must outlive the param.
CParam::CParam(BYTE* record, DWORD offset)
    : m_pRecord(record)
    , m_dwOffset(offset)
{
    InitializeCriticalSection(&m_cs);
}

CParam::~CParam()
{
    DeleteCriticalSection(&m_cs);
}

bool CParam::GetBool()
{
    CCritSecLocker guard(m_cs);
    // Only a stored 1 reads as true. Any other byte, such as 2 from a damaged record, reads as
    // false.
    return m_pRecord[m_dwOffset] == 1;
}

CParam& CParam::SetBool(bool value)
{
    CCritSecLocker guard(m_cs);
    m_pRecord[m_dwOffset] = value ? 1 : 0;
    return *this;
}

INT CParam::GetInt()
{
    CCritSecLocker guard(m_cs);
    return ReadLittleEndian32(m_pRecord + m_dwOffset);
}

CParam& CParam::SetInt(INT value)
{
    CCritSecLocker guard(m_cs);
    WriteLittleEndian32(value, m_pRecord + m_dwOffset);
    return *this;
}

QString CParam::GetString()
{
    CCritSecLocker guard(m_cs);
    const char* text = reinterpret_cast<const char*>(m_pRecord + m_dwOffset);
    // A field without its terminator ends at the field's end, never in the next setting.
    const void* nul = std::memchr(text, 0, kPrefsTextSize);
    // If the first NUL is at byte 5, five bytes are decoded. If there is no NUL, all
    // kPrefsTextSize bytes are decoded.
    const qsizetype length = nul ? static_cast<const char*>(nul) - text : static_cast<qsizetype>(kPrefsTextSize);
    return taluvo::AnsiDecode(text, length);
}

CParam& CParam::SetString(const QString& value)
{
    CCritSecLocker guard(m_cs);
    BYTE* field = m_pRecord + m_dwOffset;
    // Clearing the whole field first leaves no tail of a longer earlier value and terminates the
    // new text.
    std::memset(field, 0, kPrefsTextSize);
    if (!value.isEmpty()) {
        // The text is encoded to the ANSI code page and cut by AnsiTruncate to kPrefsTextMax
        // before it is copied over the cleared field. An empty value leaves the field all zeros.
        const QByteArray ansi = taluvo::AnsiTruncate(taluvo::AnsiEncode(value), kPrefsTextMax);
        std::memcpy(field, ansi.constData(), static_cast<size_t>(ansi.size()));
    }
    return *this;
}

bool CParam::operator==(bool value)
{
    CCritSecLocker guard(m_cs);
    // Compares the same way GetBool reads, so a damaged flag byte of 2 equals false.
    return GetBool() == value;
}

CPreferences::CPreferences()
{
    CMutexLocker lock(m_mutex);
    BYTE* record = reinterpret_cast<BYTE*>(&m_blob);
    // Zeroing first makes every text field empty and leaves no stale bytes between fields; flags
    // and integers then get their table defaults.
    std::memset(record, 0, sizeof(m_blob));
    for (const SSetting& setting : kSettings) {
        auto param = std::make_unique<CParam>(record, static_cast<DWORD>(setting.offset));
        switch (setting.kind) {
        case Kind::Flag:
            param->SetBool(setting.defaultValue != 0);
            break;
        case Kind::Integer:
            param->SetInt(setting.defaultValue);
            break;
        case Kind::Text:
            break;
        }
        // The params are looked up by these names, so each one reaches the field its table row
        // names.
        m_paramsList.emplace(QByteArray(setting.name), std::move(param));
    }
    m_recipients.clear();
}

CPreferences::~CPreferences()
{
    m_paramsList.clear();
    m_recipients.clear();
}

// Only the record bytes and the recipients are copied. This object's params keep pointing at its
// own record, so they see the copied values without being rebuilt.
CPreferences& CPreferences::operator=(const CPreferences& rhs)
{
    if (this != &rhs) {
        CopyRecord(&rhs.m_blob, sizeof(rhs.m_blob));
        m_recipients = rhs.m_recipients;
    }
    return *this;
}

// A shorter input leaves the rest of the record zero; for example, 100 stored bytes fill the first
// 100 and every later field reads 0 or empty. A longer input is cut to the record's size.
void CPreferences::CopyRecord(const void* bytes, size_t length)
{
    BYTE* record = reinterpret_cast<BYTE*>(&m_blob);
    // Copying the record onto itself would otherwise clear the source before it is read.
    if (bytes == record)
        return;
    std::memset(record, 0, sizeof(m_blob));
    std::memcpy(record, bytes, std::min(length, sizeof(m_blob)));
}

// Restores the default of each flag whose byte is above 1 and of each Positive integer at zero or
// below; texts are not checked. It returns the names of the reset settings whose offset lies below
// storedLength, meaning those actually read from stored bytes rather than zero-filled by
// CopyRecord.
std::vector<QByteArray> CPreferences::ResetBrokenValues(size_t storedLength)
{
    std::vector<QByteArray> stored;
    const BYTE* record = reinterpret_cast<const BYTE*>(&m_blob);
    for (const SSetting& setting : kSettings) {
        CParam* param = GetParam(setting.name);
        bool broken = false;
        switch (setting.kind) {
        case Kind::Flag:
            // Reads the raw byte, because GetBool would fold 2 into false and hide the damage.
            broken = record[setting.offset] > 1;
            break;
        case Kind::Integer:
            // A ConnectTimeout stored as 0 becomes 30 again, while ProxyPort, with Range::Any,
            // keeps 0.
            broken = setting.range == Range::Positive && param->GetInt() <= 0;
            break;
        case Kind::Text:
            break;
        }
        if (!broken)
            continue;
        if (setting.kind == Kind::Flag)
            param->SetBool(setting.defaultValue != 0);
        else
            param->SetInt(setting.defaultValue);
        // With storedLength 100, a setting at offset 120 is still reset but is not listed, since
        // it was never in the stored bytes.
        if (setting.offset < storedLength)
            stored.emplace_back(setting.name);
    }
    return stored;
}

// Only a successful read replaces m_recipients. A missing path, an absent, oversized or unreadable
// file returns FALSE and keeps the earlier list.
BOOL CPreferences::ParseCsvFile(const QString& path)
{
    TRACE_SCOPE(u"CPreferences::ParseCsvFile");
    using taluvo::prefs::ERecipientsFile;
    std::string content;
    switch (taluvo::prefs::ReadRecipientsFile(path, content)) {
    case ERecipientsFile::noPath:
    case ERecipientsFile::missing:
        return FALSE;
    case ERecipientsFile::tooLarge:
        TRACE0(
            u"CPreferences::ParseCsvFile. The CSV file %s is larger than the %d MB a recipients file may hold; it is "
            u"not read.\r\n",
            path, static_cast<int>(taluvo::prefs::kMaxRecipientsFileBytes >> 20));
        return FALSE;
    case ERecipientsFile::unreadable:
        TRACE0(u"CPreferences::ParseCsvFile. Unable to open CSV file: %s.\r\n", path);
        return FALSE;
    case ERecipientsFile::read:
        break;
    }
    m_recipients = taluvo::prefs::UsableRecipients(content);
    TRACE2(u"CPreferences::ParseCsvFile. %d recipients read from %s.\r\n", static_cast<int>(m_recipients.size()), path);
    return TRUE;
}
