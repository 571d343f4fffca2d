// INI files with the Windows profile semantics: sections and keys match without regard to case,
// values are trimmed and lose one pair of surrounding quotes, and writing one key keeps the rest
// of the file as it was. Text is the ANSI code page.
#pragma once

#include "platform/base/FileRead.h"
#include "platform/base/WinTypes.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace taluvo {

// The most a profile file may hold: far above any settings a person writes by hand. A larger
// file, or one that is no regular file (a pipe, a device, a folder; links are followed), is not
// used: its keys have their defaults, and it is never written.
inline constexpr size_t kMaxProfileBytes = size_t(1) << 20;

// A profile file read once, for a caller that asks it for many keys.
class CProfileFile {
public:
    explicit CProfileFile(const QString& file);
    ~CProfileFile();
    CProfileFile(const CProfileFile&) = delete;
    CProfileFile& operator=(const CProfileFile&) = delete;

    // As GetProfileText and GetProfileInt, from what was read.
    QString Text(const QString& section, const QString& key, const QString& defaultValue) const;
    UINT Int(const QString& section, const QString& key, INT defaultValue) const;
    // Forgets every other section, for a reader that keeps asking one.
    void KeepOnly(const QString& section);

    // How the read went, and its errno value when it failed (ENOENT: there is no such file).
    EFileRead Status() const { return m_status; }
    int Error() const { return m_error; }

private:
    struct SLines;
    std::unique_ptr<SLines> m_lines;
    EFileRead m_status = EFileRead::ok;
    int m_error = 0;
};

// The value, or defaultValue when the file, the section or the key is missing.
QString GetProfileText(const QString& section, const QString& key, const QString& defaultValue, const QString& file);

// The leading decimal integer of the value (with sign); defaultValue when the key is missing or empty.
UINT GetProfileInt(const QString& section, const QString& key, INT defaultValue, const QString& file);

// Sets key = value in section (created at the end when missing; the file too). A null value deletes
// the key; a null key deletes the whole section. False when the file cannot be written, or is
// there but could not be read whole (it is then left as it is).
bool WriteProfileText(const QString& section, const QString& key, const QString& value, const QString& file);

} // namespace taluvo

// The Windows call shapes, for code written against them.
DWORD GetPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
    char16_t* buffer, DWORD size, const char16_t* file);
UINT GetPrivateProfileInt(const char16_t* section, const char16_t* key, INT defaultValue, const char16_t* file);
BOOL WritePrivateProfileString(
    const char16_t* section, const char16_t* key, const char16_t* value, const char16_t* file);
