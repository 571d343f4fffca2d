// The recipients file looked through as the options and the alerts do to tell the user why a
// line gives no recipient: which lines, why, and whether anyone is reached; the store reads the
// same file by the same rules.
#include "core/prefs/RecipientsFile.h"
#include "core/Conversion.h"
#include "core/prefs/Preferences.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using taluvo::prefs::CheckRecipientsFile;
using taluvo::prefs::DescribeRecipientsProblem;
using taluvo::prefs::ERecipientsFile;
using taluvo::prefs::SRecipientLine;
using taluvo::prefs::SRecipientsFileCheck;
using taluvo::test::TempDir;
using taluvo::test::WriteFile;

using Lines = std::vector<std::pair<int, SRecipientLine::EKind>>;

Lines Unusable(const SRecipientsFileCheck& check)
{
    Lines lines;
    for (const auto& line : check.unusable)
        lines.emplace_back(line.number, line.kind);
    return lines;
}

TEST(RecipientsFile, LinesWithoutAUsableRecipientAreNamedAndAgreeWithTheStore)
{
    struct Case {
        const char* label;
        std::string content;
        int usable;
        Lines unusable;
        std::vector<std::string> said; // in the description, in this order; empty: no description
    };
    const std::vector<Case> cases {
        { "all usable, CRLF, blank lines and a third field", "Ann@Example.com;Ann\r\n\r\n;;bob@example.com;;Bob;x\r\n",
            2, {}, {} },
        { "addresses alone", "ann@example.com\nbob@example.com;\n", 0,
            { { 1, SRecipientLine::noName }, { 2, SRecipientLine::noName } },
            { "holds no usable recipient: change alerts reach nobody.", "address;name",
                "Line 1: \"ann@example.com\" (no name after the address)", "Line 2:" } },
        { "commas", "ann@example.com, Ann\nbob@example.com;Bob\n", 1, { { 1, SRecipientLine::invalidAddress } },
            { "change alerts go to the one recipient it gives.",
                "Line 1: \"ann@example.com, Ann\" (separated by commas, not by a semicolon)" } },
        { "no address before the semicolon", "Ann;ann@example.com\n", 0, { { 1, SRecipientLine::invalidAddress } },
            { "Line 1: \"Ann;ann@example.com\" (no e-mail address before the first semicolon)" } },
        { "an address without name that another line names", "ann@example.com\nann@example.com;Ann\n", 1, {}, {} },
        { "a repeated address", "ann@example.com;Ann\nANN@example.com;Other\n", 1, {}, {} },
        { "an empty file", "", 0, {}, { "holds no usable recipient", "address;name" } },
    };
    TempDir dir;
    const QString path = QString::fromStdString(dir.File("recipients.csv"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(path.toStdString(), c.content);
        const SRecipientsFileCheck check = CheckRecipientsFile(path);
        EXPECT_EQ(check.file, ERecipientsFile::read);
        EXPECT_EQ(check.usable, c.usable);
        EXPECT_EQ(Unusable(check), c.unusable);

        CPreferences prefs;
        ASSERT_EQ(prefs.ParseCsvFile(path), TRUE);
        EXPECT_EQ(static_cast<int>(prefs.m_recipients.size()), c.usable) << "the store reads what the check counts";

        const std::string text = DescribeRecipientsProblem(path, check).toStdString();
        if (c.said.empty()) {
            EXPECT_EQ(text, "");
            continue;
        }
        size_t at = text.find(path.toStdString());
        EXPECT_NE(at, std::string::npos) << "the file is named:\n" << text;
        at = 0;
        for (const std::string& part : c.said) {
            const size_t found = text.find(part, at);
            EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in:\n" << text;
            if (found != std::string::npos)
                at = found + 1;
        }
    }
}

// The recipients as the rule of a line gives them, line by line through the wide text: each
// usable line's address and name back in the file's bytes, an address once.
std::vector<std::pair<QByteArray, QByteArray>> ByTheLineRule(const std::string& content)
{
    std::vector<std::pair<QByteArray, QByteArray>> recipients;
    std::set<QByteArray> known;
    taluvo::prefs::ForEachRecipientFileLine(content, [&](int, const QByteArray& bytes) {
        const SRecipientLine line = taluvo::prefs::ReadRecipientLine(CAnsiToWide(bytes).Get());
        if (line.kind != SRecipientLine::usable)
            return;
        const QByteArray address = CWideToAnsi(line.address).Get();
        if (known.insert(address).second)
            recipients.emplace_back(address, CWideToAnsi(line.name).Get());
    });
    return recipients;
}

// The store reads the file's bytes as they are; what it keeps is what the rule of a line gives
// through the wide text: lines of every kind, names in and out of UTF-8, and random lines made of
// the bytes that matter.
TEST(RecipientsFile, TheStoreKeepsWhatTheRuleOfALineGives)
{
    using namespace std::string_literals;
    const std::vector<std::pair<const char*, std::string>> cases {
        { "kinds of lines",
            "\xEF\xBB\xBF"
            "Ann@Example.COM;Ann\r\n\r\n;;bob@example.com;;Bob;x\nann@example.com;Again\n"
            "carl@example.com\ncarl@example.com;Carl\n;\n;;;\n\r\n" },
        { "refused addresses", "@a.b;x\na@;x\na@b.;x\na..b@c;x\na@b@c;x\n a@b;x\na\xC3\xA9@b;x\na\xFF@b;x\nab;x\n" },
        { "names in any bytes",
            "a@b;\xC3\xA9l\xC3\xA8ve\nc@d;\xFF\xFEz\ne@f;\xE2\x82\nx@y;nul\0byte\ng@h;\xED\xB2\x80\n"s },
        { "no line feed at the end", "a@b;A\r\nB@B;b" },
        { "a lone carriage return", "a@b;A\rB@B;b\n\r" },
        { "nothing", "" },
    };
    std::vector<std::pair<const char*, std::string>> all = cases;
    // Random files from a few bytes that matter to the rule, with a fixed seed.
    const char alphabet[]
        = { 'a', 'B', '@', '.', ';', ';', '\n', '\r', '_', '-', ' ', ',', '\xC3', '\xA9', '\xFF', '\0' };
    uint32_t seed = 12345;
    for (int file = 0; file < 300; ++file) {
        std::string content;
        const int length = 1 + static_cast<int>(seed % 200);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            content += alphabet[(seed >> 16) % sizeof alphabet];
        }
        all.emplace_back("random", content);
    }
    for (const auto& [label, content] : all) {
        const auto expected = ByTheLineRule(content);
        EXPECT_EQ(taluvo::prefs::UsableRecipients(content), expected) << label << ": " << content;
    }
    EXPECT_EQ(taluvo::prefs::UsableRecipients(all[0].second),
        (std::vector<std::pair<QByteArray, QByteArray>> {
            { "ann@example.com", "Ann" }, { "bob@example.com", "Bob" }, { "carl@example.com", "Carl" } }));

    // A list longer than the room made at once grows.
    std::string many;
    for (int i = 0; i < 250100; ++i)
        many += "r" + std::to_string(i) + "@example.com;R\n";
    const auto read = taluvo::prefs::UsableRecipients(many);
    ASSERT_EQ(read.size(), 250100u);
    EXPECT_EQ(read.back().first, QByteArray("r250099@example.com"));
}

TEST(RecipientsFile, AFileThatCannotBeReadOrIsNotNamedReachesNobody)
{
    TempDir dir;
    const QString missing = QString::fromStdString(dir.File("missing.csv"));
    const QString folder = QString::fromStdString(dir.Path());
    EXPECT_EQ(CheckRecipientsFile(QString()).file, ERecipientsFile::noPath);
    EXPECT_EQ(CheckRecipientsFile(missing).file, ERecipientsFile::missing);
    EXPECT_EQ(DescribeRecipientsProblem(QString(), CheckRecipientsFile(QString())).toStdString(),
        "No recipients file is named: change alerts reach nobody.");
    EXPECT_EQ(DescribeRecipientsProblem(missing, CheckRecipientsFile(missing)).toStdString(),
        "The recipients file \"" + missing.toStdString() + "\" does not exist: change alerts reach nobody.");
    // A folder opens but cannot be read as a file.
    const SRecipientsFileCheck check = CheckRecipientsFile(folder);
    EXPECT_NE(check.file, ERecipientsFile::read);
    EXPECT_NE(
        DescribeRecipientsProblem(folder, check).toStdString().find("change alerts reach nobody."), std::string::npos);
}

TEST(RecipientsFile, LongListsOfBadLinesAreCut)
{
    TempDir dir;
    const std::string path = dir.File("many.csv");
    std::string content;
    for (int i = 0; i < 14; ++i)
        content += "user" + std::to_string(i) + "@example.com\n";
    WriteFile(path, content);
    const QString file = QString::fromStdString(path);
    const std::string text = DescribeRecipientsProblem(file, CheckRecipientsFile(file)).toStdString();
    EXPECT_NE(text.find("Line 10:"), std::string::npos) << text;
    EXPECT_EQ(text.find("Line 11:"), std::string::npos) << text;
    EXPECT_NE(text.find("... and 4 more such lines."), std::string::npos) << text;
}

// A file named by mistake (a disk image, a log) is refused by its size, never read: the store keeps
// the recipients it had and the user is told which file and why. A long real list is read whole,
// its repeats found whatever their distance.
TEST(RecipientsFile, AFileLargerThanAnyListIsRefusedAndALongListIsReadWhole)
{
    TempDir dir;
    const std::string zeros = dir.File("zeros.img");
    {
        const int fd = ::open(zeros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t(300) << 20), 0); // sparse: no disk is used
        ::close(fd);
    }
    const std::string justOver = dir.File("just-over.csv");
    WriteFile(justOver, std::string(taluvo::prefs::kMaxRecipientsFileBytes - 20, ' ') + "\nann@example.com;Ann\n");
    for (const std::string& path : { zeros, justOver }) {
        SCOPED_TRACE(path);
        const QString file = QString::fromStdString(path);
        const SRecipientsFileCheck check = CheckRecipientsFile(file);
        EXPECT_EQ(check.file, ERecipientsFile::tooLarge);
        EXPECT_EQ(DescribeRecipientsProblem(file, check).toStdString(),
            "The recipients file \"" + path
                + "\" is larger than the 16 MB a recipients file may hold, so it is not "
                  "read: change alerts reach nobody.");
        CPreferences prefs;
        prefs.m_recipients = { { "kept@example.com", "Kept" } };
        EXPECT_EQ(prefs.ParseCsvFile(file), FALSE);
        ASSERT_EQ(prefs.m_recipients.size(), 1u);
        EXPECT_EQ(prefs.m_recipients[0].first, QByteArray("kept@example.com"));
    }

    // 100,000 recipients, each given again in capitals further down, and a line without a name.
    constexpr int kCount = 100000;
    std::string list;
    for (int i = 0; i < kCount; ++i)
        list += "user" + std::to_string(i) + "@example.com;User " + std::to_string(i) + "\n";
    for (int i = 0; i < kCount; i += 7)
        list += "USER" + std::to_string(i) + "@EXAMPLE.COM;Again\n";
    list += "nobody@example.com\n";
    const std::string longList = dir.File("long.csv");
    WriteFile(longList, list);
    const QString file = QString::fromStdString(longList);
    CPreferences prefs;
    ASSERT_EQ(prefs.ParseCsvFile(file), TRUE);
    ASSERT_EQ(prefs.m_recipients.size(), size_t(kCount));
    EXPECT_EQ(prefs.m_recipients[7].second, QByteArray("User 7")) << "the first line for an address wins";
    EXPECT_EQ(prefs.m_recipients.back().first, QByteArray("user99999@example.com"));
    const SRecipientsFileCheck check = CheckRecipientsFile(file);
    EXPECT_EQ(check.file, ERecipientsFile::read);
    EXPECT_EQ(check.usable, kCount);
    EXPECT_EQ(check.unusableCount, 1);
}

// However many lines give nobody, the check keeps the text of the first few only, and counts the rest.
TEST(RecipientsFile, ManyBadLinesAreCountedAndTheFirstKept)
{
    TempDir dir;
    const std::string path = dir.File("bad.csv");
    std::string content = "ann@example.com;Ann\n";
    for (int i = 0; i < 5000; ++i)
        content += "not an address " + std::to_string(i) + "\n";
    WriteFile(path, content);
    const QString file = QString::fromStdString(path);
    const SRecipientsFileCheck check = CheckRecipientsFile(file);
    EXPECT_EQ(check.usable, 1);
    EXPECT_EQ(check.unusableCount, 5000);
    ASSERT_EQ(check.unusable.size(), SRecipientsFileCheck::kKeptLines);
    EXPECT_EQ(check.unusable.front().number, 2);
    EXPECT_EQ(check.unusable.front().text, QStringLiteral("not an address 0"));
    const std::string text = DescribeRecipientsProblem(file, check).toStdString();
    EXPECT_NE(text.find("Line 11: \"not an address 9\""), std::string::npos) << text;
    EXPECT_NE(text.find("... and 4990 more such lines."), std::string::npos) << text;
}

} // namespace
