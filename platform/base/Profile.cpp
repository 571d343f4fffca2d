/*
 * Reads and writes ini-style profile files behind char16_t entry points named as on Windows.
 * ReadLines splits a file into lines that keep their own line ends, so a rewrite reproduces every
 * untouched line byte for byte. Lookups find a "[section]" header and then a "key=value" line,
 * comparing names without regard to case and stripping one pair of matching quotes from the value.
 * CProfileFile reads once and serves many lookups, while the free functions read the file afresh
 * on each call. WriteProfileText edits the line list and saves the whole file through QSaveFile.
 */
#include "platform/base/Profile.h"

#include "platform/base/TextCodec.h"

#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <optional>
#include <vector>

namespace taluvo {
namespace {

// One line of the file, kept apart from its line end so the text can be matched or replaced while
// the end is written back unchanged.
struct Line {
    QString text; // without its line end
    QString lineEnd; // "\r\n", "\n" or "" for a last line without one
};

// The file's lines; status says whether it was read (a missing file is cannotOpen with ENOENT).
std::vector<Line> ReadLines(const QString& file, EFileRead& status, int& error)
{
    std::vector<Line> lines;
    std::string bytes;
    // Starting at ENOENT makes an empty file name report cannotOpen with ENOENT, just like a
    // missing file.
    error = ENOENT;
    status = file.isEmpty() ? EFileRead::cannotOpen
                            : ReadRegularFile(AnsiEncode(file).toStdString(), kMaxProfileBytes, bytes, &error);
    if (status != EFileRead::ok)
        return lines;
    const QString content = AnsiDecode(QByteArray::fromStdString(bytes));
    qsizetype pos = 0;
    // A file ending in "\n" gets no empty last line, since the loop stops once pos reaches the
    // size; "a\r\nb" gives {"a", "\r\n"} and {"b", ""}.
    while (pos < content.size()) {
        qsizetype nl = content.indexOf(QLatin1Char('\n'), pos);
        Line line;
        if (nl < 0) {
            line.text = content.mid(pos);
            pos = content.size();
        } else {
            line.text = content.mid(pos, nl - pos);
            line.lineEnd = QStringLiteral("\n");
            pos = nl + 1;
        }
        // A '\r' before the '\n' moves into lineEnd, so "\r\n" and "\n" files both round-trip.
        if (line.text.endsWith(QLatin1Char('\r'))) {
            line.text.chop(1);
            line.lineEnd.prepend(QLatin1Char('\r'));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// A trimmed line starting with '[' is a header; without a closing ']' the rest of the line is the
// name, and "[ Main ] x" gives "Main".
std::optional<QString> SectionName(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

bool KeyOf(const QString& line, QString& key, QString& value)
{
    // Splits at the first '=', so a value may hold '=' itself: "a = b=c" gives key "a" and value
    // "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return true;
}

QString Unquote(const QString& value)
{
    // Only a value that starts and ends with the same quote loses them: "'x'" gives x, while a
    // lone quote or mismatched quotes stay as written.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

bool Same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<QString> Lookup(const QString& section, const QString& key, const std::vector<Line>& lines)
{
    // inSection is set again at every header, so a section name that appears twice is searched in
    // both blocks and the first matching key in file order wins.
    bool inSection = false;
    for (const Line& line : lines) {
        if (auto name = SectionName(line.text)) {
            inSection = Same(*name, section);
            continue;
        }
        QString k, v;
        if (inSection && KeyOf(line.text, k, v) && Same(k, key))
            return Unquote(v);
    }
    return std::nullopt;
}

QString TextOrDefault(std::optional<QString> value, const QString& defaultValue)
{
    if (value)
        return *value;
    // A missing key gives the default trimmed; a null default gives empty text.
    return defaultValue.isNull() ? QString(QLatin1String("")) : defaultValue.trimmed();
}

UINT IntOf(const QString& value, INT defaultValue)
{
    // Parses like atoi but wraps into UINT: "-1" gives 0xFFFFFFFF, "12abc" gives 12, "abc" gives
    // 0, and empty text gives the default.
    if (value.isEmpty())
        return static_cast<UINT>(defaultValue);
    qsizetype i = 0;
    bool negative = false;
    if (value[0] == QLatin1Char('-') || value[0] == QLatin1Char('+')) {
        negative = value[0] == QLatin1Char('-');
        ++i;
    }
    uint64_t result = 0;
    // isDigit alone would accept digits of other scripts; the unicode() check keeps to ASCII '0'
    // to '9'.
    for (; i < value.size() && value[i].isDigit() && value[i].unicode() < 0x80; ++i) {
        result = result * 10 + static_cast<uint64_t>(value[i].unicode() - '0');
        // Thus "99999999999" gives 0xFFFFFFFF, and "-99999999999" wraps to 1.
        if (result > 0xFFFFFFFFull)
            result = 0xFFFFFFFFull; // as a 32-bit register would saturate the parse
    }
    const uint32_t low = static_cast<uint32_t>(result);
    return negative ? static_cast<UINT>(0u - low) : low;
}

} // namespace

// Wraps the line list so CProfileFile's declaration need not name the file-local Line type.
struct CProfileFile::SLines {
    std::vector<Line> lines;
};

CProfileFile::CProfileFile(const QString& file)
    : m_lines(std::make_unique<SLines>())
{
    // A file that could not be read leaves the list empty, so every lookup returns its default;
    // the reason stays in m_status and m_error.
    m_lines->lines = ReadLines(file, m_status, m_error);
}

CProfileFile::~CProfileFile() = default;

QString CProfileFile::Text(const QString& section, const QString& key, const QString& defaultValue) const
{
    return TextOrDefault(Lookup(section, key, m_lines->lines), defaultValue);
}

void CProfileFile::KeepOnly(const QString& section)
{
    std::vector<Line> kept;
    // inSection starts false, so lines before the first header are dropped along with every other
    // section.
    bool inSection = false;
    for (Line& line : m_lines->lines) {
        if (auto name = SectionName(line.text))
            inSection = Same(*name, section);
        if (inSection)
            kept.push_back(std::move(line));
    }
    m_lines->lines = std::move(kept);
}

UINT CProfileFile::Int(const QString& section, const QString& key, INT defaultValue) const
{
    // A missing key yields empty text here, which IntOf turns into defaultValue.
    return IntOf(Text(section, key, QString()), defaultValue);
}

QString GetProfileText(const QString& section, const QString& key, const QString& defaultValue, const QString& file)
{
    // Each call reads the whole file again; many keys are read more cheaply through one
    // CProfileFile.
    return CProfileFile(file).Text(section, key, defaultValue);
}

UINT GetProfileInt(const QString& section, const QString& key, INT defaultValue, const QString& file)
{
    return CProfileFile(file).Int(section, key, defaultValue);
}

bool WriteProfileText(const QString& section, const QString& key, const QString& value, const QString& file)
{
    // A null key deletes the whole section and a null value deletes one key, so only a null
    // section is refused.
    if (file.isEmpty() || section.isNull())
        return false;
    // A file that is there but could not be read (a pipe, a folder, one past the bound) is never
    // replaced: writing one key would lose all the rest.
    EFileRead status = EFileRead::ok;
    int error = 0;
    std::vector<Line> lines = ReadLines(file, status, error);
    // Only a missing file counts as empty and is created.
    if (status != EFileRead::ok && !(status == EFileRead::cannotOpen && error == ENOENT))
        return false;
    // A file with no line end at all, new or a single unterminated line, gets "\r\n".
    QString newline = QStringLiteral("\r\n");
    for (const Line& line : lines)
        if (!line.lineEnd.isEmpty()) {
            newline = line.lineEnd; // keep the file's own line ends
            break;
        }

    // Find the section's lines: [first, end).
    std::optional<size_t> first;
    size_t end = lines.size();
    // end stops at the header after the first match, so only the first block of a repeated section
    // is edited; for the last section end stays at the list's size.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i].text)) {
            if (first) {
                end = i;
                break;
            }
            if (Same(*name, section))
                first = i;
        }
    }

    if (key.isNull()) {
        // Removing a section that is absent succeeds without writing.
        if (!first)
            return true;
        lines.erase(lines.begin() + static_cast<ptrdiff_t>(*first), lines.begin() + static_cast<ptrdiff_t>(end));
    } else if (!first) {
        if (value.isNull())
            return true;
        // An unterminated last line gets a line end first, or the new header would join it.
        if (!lines.empty() && lines.back().lineEnd.isEmpty())
            lines.back().lineEnd = newline;
        lines.push_back({ QLatin1Char('[') + section + QLatin1Char(']'), newline });
        lines.push_back({ key + QLatin1Char('=') + value, newline });
    } else {
        std::optional<size_t> at;
        // Starting at the header puts a key added to a keyless section right after it; otherwise
        // it follows the last key line, ahead of any trailing blank or comment lines.
        size_t lastKey = *first;
        for (size_t i = *first + 1; i < end; ++i) {
            QString k, v;
            if (KeyOf(lines[i].text, k, v)) {
                lastKey = i;
                // Only the first duplicate is replaced or erased, the same one Lookup reads.
                if (Same(k, key) && !at)
                    at = i;
            }
        }
        if (at) {
            if (value.isNull())
                lines.erase(lines.begin() + static_cast<ptrdiff_t>(*at));
            else
                lines[*at].text = key + QLatin1Char('=') + value;
        } else if (!value.isNull()) {
            if (lines[lastKey].lineEnd.isEmpty())
                lines[lastKey].lineEnd = newline;
            lines.insert(
                lines.begin() + static_cast<ptrdiff_t>(lastKey + 1), Line { key + QLatin1Char('=') + value, newline });
        } else {
            // Deleting a key that is absent needs no write.
            return true;
        }
    }

    QString content;
    for (const Line& line : lines)
        content += line.text + line.lineEnd;
    // Written to a temporary file and renamed, so a failure never leaves half a file behind.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = AnsiEncode(content);
    if (out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

} // namespace taluvo

namespace {
QString FromWide(const char16_t* text)
{
    // A null pointer becomes a null QString, which WriteProfileText reads as a request to delete.
    return text ? QString::fromUtf16(text) : QString();
}
} // namespace

DWORD GetPrivateProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
    char16_t* buffer, DWORD size, const char16_t* file)
{
    if (!buffer || size == 0)
        return 0;
    const QString value
        = taluvo::GetProfileText(FromWide(section), FromWide(key), FromWide(defaultValue), FromWide(file));
    // Copies at most size - 1 units and always terminates: with size 4 and the value "hello", the
    // buffer gets "hel" and 3 is returned.
    const qsizetype n = std::min<qsizetype>(value.size(), static_cast<qsizetype>(size) - 1);
    std::copy(value.utf16(), value.utf16() + n, buffer);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

UINT GetPrivateProfileInt(const char16_t* section, const char16_t* key, INT defaultValue, const char16_t* file)
{
    return taluvo::GetProfileInt(FromWide(section), FromWide(key), defaultValue, FromWide(file));
}

BOOL WritePrivateProfileString(
    const char16_t* section, const char16_t* key, const char16_t* value, const char16_t* file)
{
    return taluvo::WriteProfileText(FromWide(section), FromWide(key), FromWide(value), FromWide(file)) ? TRUE : FALSE;
}
