#include "core/prefs/RecipientsFile.h"

#include "core/Conversion.h"
#include "core/Utils.h"
#include "platform/base/FileRead.h"

#include <QStringList>

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace taluvo::prefs {

namespace {

// Only A to Z: the rest of an address is checked as it stands.
QString LowerAsciiLetters(QString text)
{
    for (QChar& c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return text;
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The most recipients room is made for at once: a list far longer than any real one, whose room
// is little beside the file's bytes; a longer list grows.
constexpr size_t kReservedRecipients = 250000;

// The bytes an address may hold besides one '@': the rest makes IsValidEMail refuse it.
bool IsAddressByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'
        || c == '.';
}

// IsValidEMail of an address's bytes. It takes only ASCII, so any other byte (of a character or
// not) refuses the address as the wide text's character would.
bool IsValidAddress(std::string_view address)
{
    int ats = 0;
    for (const char c : address) {
        if (c == '@')
            ++ats;
        else if (!IsAddressByte(static_cast<unsigned char>(c)))
            return false;
    }
    return ats == 1 && address.front() != '@' && address.back() != '@' && address.back() != '.'
        && address.find("..") == std::string_view::npos;
}

// The next field of a line from `at`: runs of ';' separate fields, empty ones do not count.
std::string_view NextField(std::string_view line, size_t& at)
{
    while (at < line.size() && line[at] == ';')
        ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ';')
        ++at;
    return line.substr(start, at - start);
}

// The lines of content as ForEachRecipientFileLine gives them, without a call through
// std::function for each. Files saved by editors may begin with a byte-order mark.
template <typename Visit> void ForEachLine(const std::string& content, Visit&& visit)
{
    const std::string_view all(content);
    size_t start = all.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        const size_t next = end == std::string_view::npos ? all.size() : end + 1;
        if (end == std::string_view::npos)
            end = all.size();
        if (end > start && all[end - 1] == '\r')
            --end;
        visit(all.substr(start, end - start));
        start = next;
    }
}

} // namespace

std::vector<std::pair<QByteArray, QByteArray>> UsableRecipients(const std::string& content)
{
    std::vector<std::pair<QByteArray, QByteArray>> recipients;
    // Room for as many recipients as lines with an '@' can give, made once rather than grown line
    // by line; a file of lines without a recipient (a log named by mistake) reserves little.
    const auto lines = static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) + 1;
    const auto ats = static_cast<size_t>(std::count(content.begin(), content.end(), '@'));
    const size_t room = std::min({ lines, ats, kReservedRecipients });
    recipients.reserve(room);
    // The addresses kept so far; the views point into the kept addresses' bytes, which stay where
    // they are when the list grows.
    std::unordered_set<std::string_view> known;
    known.reserve(room);
    std::string lowered;
    ForEachLine(content, [&](std::string_view line) {
        size_t at = 0;
        const std::string_view address = NextField(line, at);
        if (address.empty() || !IsValidAddress(address))
            return;
        const std::string_view name = NextField(line, at);
        if (name.empty())
            return; // an address alone: it names no one, and takes no name another line gives it
        lowered.assign(address);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        if (known.count(lowered) != 0)
            return;
        recipients.emplace_back(QByteArray(lowered.data(), static_cast<qsizetype>(lowered.size())),
            QByteArray(name.data(), static_cast<qsizetype>(name.size())));
        const QByteArray& kept = recipients.back().first;
        known.emplace(kept.constData(), static_cast<size_t>(kept.size()));
    });
    return recipients;
}

SRecipientLine ReadRecipientLine(const QString& line)
{
    SRecipientLine result;
    const QStringList tokens = line.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (tokens.isEmpty())
        return result;
    result.address = LowerAsciiLetters(tokens[0]);
    if (!IsValidEMail(result.address))
        result.kind = SRecipientLine::invalidAddress;
    else if (tokens.size() < 2)
        result.kind = SRecipientLine::noName;
    else {
        result.kind = SRecipientLine::usable;
        result.name = tokens[1];
    }
    return result;
}

ERecipientsFile ReadRecipientsFile(const QString& path, std::string& content)
{
    content.clear();
    if (path.isEmpty())
        return ERecipientsFile::noPath;
    if (!FileExists(path))
        return ERecipientsFile::missing;
    switch (taluvo::ReadRegularFile(CWideToAnsi(path).Get().toStdString(), kMaxRecipientsFileBytes, content)) {
    case taluvo::EFileRead::ok:
        return ERecipientsFile::read;
    case taluvo::EFileRead::tooLarge:
        return ERecipientsFile::tooLarge;
    default:
        return ERecipientsFile::unreadable;
    }
}

void ForEachRecipientFileLine(const std::string& content, const std::function<void(int, const QByteArray&)>& visit)
{
    int number = 0;
    ForEachLine(content, [&](std::string_view line) {
        // The line's bytes are not copied: it is decoded or copied by the visitor.
        visit(++number, QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())));
    });
}

SRecipientsFileCheck CheckRecipientsFile(const QString& path)
{
    SRecipientsFileCheck check;
    std::string content;
    check.file = ReadRecipientsFile(path, content);
    if (check.file != ERecipientsFile::read)
        return check;
    // Two passes over the lines, so that only the usable addresses are held whatever the file's
    // size: an address without a name that a later line gives with one still gets its mail.
    std::unordered_set<QString> addresses;
    ForEachRecipientFileLine(content, [&](int, const QByteArray& bytes) {
        const SRecipientLine line = ReadRecipientLine(CAnsiToWide(bytes).Get());
        if (line.kind == SRecipientLine::usable)
            addresses.insert(line.address);
    });
    check.usable = static_cast<int>(addresses.size());
    ForEachRecipientFileLine(content, [&](int number, const QByteArray& bytes) {
        const QString text = CAnsiToWide(bytes).Get();
        const SRecipientLine line = ReadRecipientLine(text);
        if (line.kind == SRecipientLine::blank || line.kind == SRecipientLine::usable)
            return;
        if (line.kind == SRecipientLine::noName && addresses.count(line.address) != 0)
            return;
        ++check.unusableCount;
        if (check.unusable.size() < SRecipientsFileCheck::kKeptLines)
            check.unusable.push_back({ number, text.trimmed(), line.kind });
    });
    return check;
}

QString DescribeRecipientsProblem(const QString& path, const SRecipientsFileCheck& check, int maxLines)
{
    const QString nobody = QStringLiteral("change alerts reach nobody.");
    switch (check.file) {
    case ERecipientsFile::noPath:
        return QStringLiteral("No recipients file is named: ") + nobody;
    case ERecipientsFile::missing:
        return QStringLiteral("The recipients file %1 does not exist: ").arg(Quoted(path)) + nobody;
    case ERecipientsFile::unreadable:
        return QStringLiteral("The recipients file %1 cannot be read: ").arg(Quoted(path)) + nobody;
    case ERecipientsFile::tooLarge:
        return QStringLiteral("The recipients file %1 is larger than the %2 MB a recipients file may hold, so it is "
                              "not read: ")
                   .arg(Quoted(path))
                   .arg(kMaxRecipientsFileBytes >> 20)
            + nobody;
    case ERecipientsFile::read:
        break;
    }
    if (check.usable > 0 && check.unusableCount == 0)
        return QString();

    QString text;
    if (check.usable == 0)
        text = QStringLiteral("The recipients file %1 holds no usable recipient: ").arg(Quoted(path)) + nobody;
    else
        text = QStringLiteral("The recipients file %1 has lines without a usable recipient; change alerts go to "
                              "the %2 it gives.")
                   .arg(Quoted(path))
                   .arg(check.usable == 1 ? QStringLiteral("one recipient")
                                          : QStringLiteral("%1 recipients").arg(check.usable));
    text += QStringLiteral("\nEach line needs an address and a name, separated by a semicolon: address;name");
    if (check.unusableCount == 0)
        return text; // an empty file
    text += QStringLiteral("\n");
    int shown = 0;
    for (const SRecipientsFileCheck::SLine& line : check.unusable) {
        if (shown == maxLines)
            break;
        QString why = QStringLiteral("no e-mail address before the first semicolon");
        if (line.kind == SRecipientLine::noName)
            why = QStringLiteral("no name after the address");
        else if (line.text.contains(QLatin1Char(',')) && !line.text.contains(QLatin1Char(';')))
            why = QStringLiteral("separated by commas, not by a semicolon");
        text += QStringLiteral("\nLine %1: %2 (%3)").arg(line.number).arg(Quoted(line.text), why);
        ++shown;
    }
    const int more = check.unusableCount - shown;
    if (more > 0)
        text += QStringLiteral("\n... and %1 more such line%2.").arg(more).arg(more == 1 ? "" : "s");
    return text;
}

} // namespace taluvo::prefs
