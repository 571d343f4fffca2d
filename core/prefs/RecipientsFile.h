// The recipients file of the e-mail alerts: one recipient a line, "address;name" in the ANSI code
// page. The rules of a line live here once, for the store that reads the recipients and for the
// places that tell the user why a file gives fewer recipients than it has lines.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace taluvo::prefs {

// What one line of the file gives.
struct SRecipientLine {
    enum EKind { blank, usable, invalidAddress, noName };
    EKind kind = blank;
    QString address; // the first field, A to Z lowered; empty for a blank line
    QString name; // the second field
};

// Fields are separated by runs of ';' (leading ones skipped); further fields are ignored.
SRecipientLine ReadRecipientLine(const QString& line);

// The largest recipients file that is read: some 250,000 recipients of 64 bytes a line, far more
// than a list of people ever holds. A larger file (a disk image or a log named by mistake) is
// refused whole instead of filling the memory of the window's thread.
constexpr size_t kMaxRecipientsFileBytes = size_t(16) << 20;

// How a recipients file was read.
enum class ERecipientsFile { noPath, missing, unreadable, tooLarge, read };

// Reads the whole file named by path (through the reader of files another program may change,
// so a pipe or a device is not read) into content; content is empty unless it was read.
ERecipientsFile ReadRecipientsFile(const QString& path, std::string& content);

// Hands each line of content to visit, with its number from 1, as the store splits them: at each
// line feed, a carriage return before it dropped, a leading byte-order mark dropped, no empty line
// after the last line feed. The line's bytes stay valid during the call only.
void ForEachRecipientFileLine(const std::string& content, const std::function<void(int, const QByteArray&)>& visit);

// The recipients the store keeps of a file's content: each usable line's address (A to Z lowered)
// and name, in the file's own bytes, in file order; an address once, as its first usable line
// gives it. The same recipients as ReadRecipientLine gives line by line, read from the bytes as
// they are: a start with 100,000 recipients spent most of its reading on the lines' wide copies.
std::vector<std::pair<QByteArray, QByteArray>> UsableRecipients(const std::string& content);

// A whole file looked through: how many recipients it gives and which lines give none.
struct SRecipientsFileCheck {
    using EFile = ERecipientsFile;
    struct SLine {
        int number = 0; // from 1
        QString text;
        SRecipientLine::EKind kind = SRecipientLine::blank;
    };
    // Lines without a recipient kept with their text; the rest are only counted.
    static constexpr size_t kKeptLines = 100;
    EFile file = EFile::noPath;
    int usable = 0; // distinct usable addresses
    int unusableCount = 0; // lines with text that give no recipient
    std::vector<SLine> unusable; // the first kKeptLines of them, in file order
};

SRecipientsFileCheck CheckRecipientsFile(const QString& path);

// What the user needs to know of the file, for a message: which file, whether alerts reach anyone,
// and the lines without a usable recipient (at most maxLines of them, then how many more). Empty
// when every line with text gives a recipient.
QString DescribeRecipientsProblem(const QString& path, const SRecipientsFileCheck& check, int maxLines = 10);

} // namespace taluvo::prefs
