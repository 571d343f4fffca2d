/*
 * Checks the INI profile reader and writer. Section and key lookups ignore case. Values are
 * trimmed and unquoted, integer reads take a leading number, and missing or empty entries give the
 * caller's default. A write changes one key or removes a key or section while keeping comments,
 * other keys, blank lines and CRLF endings. Files that are missing, unreadable, not regular or
 * larger than kMaxProfileBytes give defaults and are never written. The Windows-shaped calls take
 * char16_t strings, and CProfileFile reads a file once and then answers from memory.
 */
#include "platform/base/Profile.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace taluvo;
using taluvo::test::ReadFile;
using taluvo::test::TempDir;
using taluvo::test::WriteFile;

namespace {
// Turns the test paths, held as std::string, into QString for the profile calls.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}
} // namespace

TEST(Profile, ReadsWithWindowsRules)
{
    TempDir dir;
    const std::string ini = dir.File("t.ini");
    // CRLF and bare LF lines are mixed to show both endings are read.
    WriteFile(ini,
        "; comment\r\n"
        "[TraceLevel]\r\n"
        "  CMainFrame = 31  \r\n"
        "CUpdater=\"  quoted  \"\r\n"
        "Neg=-5\r\n"
        "Junk=12abc\r\n"
        "Empty=\r\n"
        "[Output]\n"
        "TYPE=FiLe\n");
    // Lowercase names find "[TraceLevel]" and "CMainFrame", and the spaces around key and value
    // are trimmed to give 31.
    EXPECT_EQ(GetProfileInt(QStringLiteral("tracelevel"), QStringLiteral("cmainframe"), 0, Q(ini)), 31u);
    // The quotes are stripped, but the spaces inside them stay.
    EXPECT_EQ(GetProfileText(QStringLiteral("TraceLevel"), QStringLiteral("CUpdater"), QString(), Q(ini)),
        QStringLiteral("  quoted  "));
    // The integer comes back unsigned, and casting to INT recovers -5.
    EXPECT_EQ(static_cast<INT>(GetProfileInt(QStringLiteral("TraceLevel"), QStringLiteral("Neg"), 0, Q(ini))), -5);
    // Only the leading digits count, so "12abc" gives 12.
    EXPECT_EQ(GetProfileInt(QStringLiteral("TraceLevel"), QStringLiteral("Junk"), 0, Q(ini)), 12u);
    // An empty value gives the default, 7, not 0.
    EXPECT_EQ(GetProfileInt(QStringLiteral("TraceLevel"), QStringLiteral("Empty"), 7, Q(ini)), 7u);
    EXPECT_EQ(GetProfileInt(QStringLiteral("TraceLevel"), QStringLiteral("Missing"), 9, Q(ini)), 9u);
    // The value keeps its own case, "FiLe", even though the lookup ignores case.
    EXPECT_EQ(GetProfileText(QStringLiteral("Output"), QStringLiteral("Type"), QStringLiteral("Debugger"), Q(ini)),
        QStringLiteral("FiLe"));
    EXPECT_EQ(GetProfileText(QStringLiteral("Nope"), QStringLiteral("Type"), QStringLiteral("Debugger"), Q(ini)),
        QStringLiteral("Debugger"));
}

TEST(Profile, MissingOrUnreadableFilesGiveDefaults)
{
    TempDir dir;
    WriteFile(dir.File("plain"), "x");
    for (const std::string& path :
        { dir.File("missing.ini"), dir.File("plain") + "/through-a-file.ini", std::string() }) {
        EXPECT_EQ(GetProfileInt(QStringLiteral("A"), QStringLiteral("B"), 3, Q(path)), 3u);
        EXPECT_EQ(GetProfileText(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("d"), Q(path)),
            QStringLiteral("d"));
    }
    EXPECT_FALSE(WriteProfileText(
        QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), Q(dir.File("plain") + "/through-a-file.ini")));
}

TEST(Profile, WritingOneKeyKeepsTheRestOfTheFile)
{
    TempDir dir;
    const std::string ini = dir.File("t.ini");
    WriteFile(ini, "; keep me\r\n[Output]\r\nType=Debugger\r\nOther=1\r\n\r\n[TraceLevel]\r\nA=1\r\n");
    // "TYPE" replaces the existing Type line in place and takes the new spelling. The new key File
    // goes after the section's last key and before its blank line, and the new section goes at the
    // end.
    ASSERT_TRUE(WriteProfileText(QStringLiteral("output"), QStringLiteral("TYPE"), QStringLiteral("File"), Q(ini)));
    ASSERT_TRUE(
        WriteProfileText(QStringLiteral("Output"), QStringLiteral("File"), QStringLiteral("/tmp/x.trc"), Q(ini)));
    ASSERT_TRUE(WriteProfileText(QStringLiteral("New"), QStringLiteral("K"), QStringLiteral("V"), Q(ini)));
    EXPECT_EQ(ReadFile(ini),
        "; keep "
        "me\r\n[Output]\r\nTYPE=File\r\nOther=1\r\nFile=/tmp/x.trc\r\n\r\n[TraceLevel]\r\nA=1\r\n[New]\r\nK=V\r\n");
    // A null value removes the key, and a null key removes the whole section with its keys, while
    // the blank line before it stays.
    ASSERT_TRUE(WriteProfileText(QStringLiteral("Output"), QStringLiteral("Other"), QString(), Q(ini)));
    ASSERT_TRUE(WriteProfileText(QStringLiteral("TraceLevel"), QString(), QString(), Q(ini)));
    EXPECT_EQ(ReadFile(ini), "; keep me\r\n[Output]\r\nTYPE=File\r\nFile=/tmp/x.trc\r\n\r\n[New]\r\nK=V\r\n");
}

TEST(Profile, WritingCreatesTheFile)
{
    TempDir dir;
    const std::string ini = dir.File("new.ini");
    ASSERT_TRUE(WriteProfileText(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("\u00E9"), Q(ini)));
    // A new file holds only the section and key with CRLF endings, and the value is written as
    // UTF-8.
    EXPECT_EQ(ReadFile(ini), "[S]\r\nK=\xC3\xA9\r\n");
    EXPECT_EQ(GetProfileText(QStringLiteral("S"), QStringLiteral("K"), QString(), Q(ini)), QStringLiteral("\u00E9"));
}

TEST(Profile, WindowsCallShapes)
{
    TempDir dir;
    const QString ini = Q(dir.File("w.ini"));
    // The pointer lives only as long as `ini`, which outlives every call here.
    const auto* file = reinterpret_cast<const char16_t*>(ini.utf16());
    ASSERT_TRUE(WritePrivateProfileString(u"S", u"K", u"value", file));
    char16_t buffer[4];
    // A 4-unit buffer holds three units plus the terminator, and the return value is the count
    // copied.
    EXPECT_EQ(GetPrivateProfileString(u"S", u"K", u"", buffer, 4, file), 3u); // cut to fit
    EXPECT_EQ(std::u16string(buffer), u"val");
    EXPECT_EQ(GetPrivateProfileInt(u"S", u"Missing", 5, file), 5u);
}

// A profile that is not a regular file, or one past the bound, is not used: every key has its
// default at once (a pipe is never waited on), and writing a key leaves it exactly as it was
// rather than replacing it with a file that holds only that key.
TEST(Profile, FilesThatCannotBeReadWholeAreNeitherUsedNorWritten)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.File("fifo.ini").c_str(), dir.File("link.ini").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.ini").c_str(), 0700), 0);
    // The key comes first, so a reader that stops at the bound would still find it.
    std::string large = "[TraceLevel]\r\nCMainFrame=31\r\n";
    // One ';' byte past the bound, with the key at the front.
    large.resize(kMaxProfileBytes + 1, ';');
    WriteFile(dir.File("large.ini"), large);

    for (const char* name : { "fifo.ini", "link.ini", "folder.ini", "large.ini" }) {
        SCOPED_TRACE(name);
        const QString ini = Q(dir.File(name));
        EXPECT_EQ(GetProfileInt(QStringLiteral("TraceLevel"), QStringLiteral("CMainFrame"), 0, ini), 0u);
        EXPECT_EQ(GetProfileText(QStringLiteral("TraceLevel"), QStringLiteral("CMainFrame"), QStringLiteral("d"), ini),
            QStringLiteral("d"));
        // The write must fail rather than replace the file with one that holds only this key.
        EXPECT_FALSE(WriteProfileText(QStringLiteral("Output"), QStringLiteral("Type"), QStringLiteral("File"), ini));
    }
    struct stat info { };
    ASSERT_EQ(::lstat(dir.File("fifo.ini").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(::lstat(dir.File("link.ini").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // The link is still a link and the large file is byte for byte unchanged.
    EXPECT_TRUE(ReadFile(dir.File("large.ini")) == large);

    // At the bound itself the file is used.
    large.resize(kMaxProfileBytes);
    WriteFile(dir.File("large.ini"), large);
    EXPECT_EQ(
        GetProfileInt(QStringLiteral("TraceLevel"), QStringLiteral("CMainFrame"), 0, Q(dir.File("large.ini"))), 31u);
}

TEST(Profile, AFileReadOnceAnswersFromWhatWasRead)
{
    TempDir dir;
    const std::string ini = dir.File("t.ini");
    WriteFile(ini, "[Output]\r\nType=File\r\n[TraceLevel]\r\nA=3\r\n[Other]\r\nA=9\r\n[tracelevel]\r\nB=4\r\n");
    // The file is unlinked after construction, so every later answer comes from what the
    // constructor read.
    CProfileFile profile(Q(ini));
    ::unlink(ini.c_str());
    EXPECT_EQ(profile.Status(), EFileRead::ok);
    EXPECT_EQ(profile.Text(QStringLiteral("output"), QStringLiteral("type"), QString()), QStringLiteral("File"));
    // KeepOnly keeps both "[TraceLevel]" and "[tracelevel]" and answers from both, giving A=3 and
    // B=4. Sections not kept give their defaults.
    profile.KeepOnly(QStringLiteral("TraceLevel"));
    EXPECT_EQ(profile.Int(QStringLiteral("TraceLevel"), QStringLiteral("A"), 0), 3u);
    EXPECT_EQ(profile.Int(QStringLiteral("TraceLevel"), QStringLiteral("B"), 0), 4u);
    EXPECT_EQ(profile.Int(QStringLiteral("Other"), QStringLiteral("A"), 7), 7u);
    EXPECT_EQ(profile.Text(QStringLiteral("Output"), QStringLiteral("Type"), QStringLiteral("d")), QStringLiteral("d"));

    CProfileFile missing(Q(dir.File("missing.ini")));
    EXPECT_EQ(missing.Status(), EFileRead::cannotOpen);
    // For a file that cannot be opened, Error gives the errno value of the failed open.
    EXPECT_EQ(missing.Error(), ENOENT);
}
