// The autostart entry that starts the program with the user's session: written for the data folder
// of the start that writes it, and kept running the current executable by the starts of that folder.
#include "tests/frame/FrameTestSupport.h"

#include "core/Mutex.h"
#include "core/db/Database.h"
#include "core/prefs/Preferences.h"
#include "frame/AutoRun.h"
#include "platform/base/Process.h"

#include <QFile>

#include <cstdlib>
#include <optional>
#include <ostream>

#include <unistd.h>

using namespace taluvo::test;

namespace {

std::string Program()
{
    return taluvo::ExecutablePath().toStdString();
}

// The Exec value that runs this executable with the test's data folder (TALUVO_HOME, which is not
// the folder the program takes by itself).
std::string ExecOfThisFolder(const std::string& program)
{
    return "env \"TALUVO_HOME=" + taluvo::ResolvedPath(QString::fromStdString(HomeDir())).toStdString() + "\" \""
        + program + "\"";
}

// An entry as a desktop's settings leave it: keys of the session's own, a translation, and a
// second group with an Exec line of its own.
std::string EntryText(const std::string& exec)
{
    return "[Desktop Entry]\nType=Application\nName=Taluvo\nName[de]=Taluvo Seiten\nComment=Watches pages\n"
           "Exec="
        + exec
        + "\nHidden=false\nX-GNOME-Autostart-enabled=false\nTerminal=false\n\n[Desktop Action Check]\n"
          "Exec=/gone/other --check\n";
}

class AutoRunTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        m_config.emplace("XDG_CONFIG_HOME", m_configDir.Path().c_str());
        m_entry = m_configDir.File("autostart/taluvo.desktop");
        m_bRunWithSession = g_prefs.GetParam(kRunWithWindows)->GetBool();
    }
    void TearDown() override
    {
        MainFrameTest::TearDown();
        m_config.reset();
        // A start over stored settings took them into the program's settings.
        g_prefs.GetParam(kRunWithWindows)->SetBool(m_bRunWithSession);
    }
    void WriteEntry(const std::string& exec)
    {
        ::mkdir(m_configDir.File("autostart").c_str(), 0700);
        WriteFile(m_entry, EntryText(exec));
    }
    // A database with its settings stored, as an earlier start leaves it.
    static void StoreSettings(bool runWithSession)
    {
        ::unlink(DatabasePath().c_str());
        CSqlDatabase db;
        db.open(DatabasePath().c_str());
        CConnectionOwner lock;
        CPreferences prefs;
        prefs.GetParam(kRunWithWindows)->SetBool(runWithSession);
        CheckDb(db, lock, prefs);
        ASSERT_TRUE(SavePrefs(db, lock, prefs));
    }

    TempDir m_configDir;
    std::optional<ScopedVariable> m_config;
    std::string m_entry;
    bool m_bRunWithSession = true;
};

TEST_F(AutoRunTest, AutoRunEntryIsAddedAndRemoved)
{
    EXPECT_EQ(AutoRunEntryPath().toStdString(), m_entry);

    ManageAutoRun(TRUE);
    const std::string text = ReadFile(m_entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Taluvo\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=" + ExecOfThisFolder(Program()) + "\n"), std::string::npos) << text;
    ManageAutoRun(TRUE); // again: the same entry
    EXPECT_EQ(ReadFile(m_entry), text);

    ManageAutoRun(FALSE);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_entry)));
    ManageAutoRun(FALSE); // nothing to remove is no error
    EXPECT_TRUE(m_messages.empty());
}

// The folder the program takes by itself needs no setting in the entry.
TEST_F(AutoRunTest, AnEntryOfTheDefaultFolderRunsTheProgramAlone)
{
    TempDir data;
    const ScopedVariable home("TALUVO_HOME", nullptr);
    const ScopedVariable dataHome("XDG_DATA_HOME", data.Path().c_str());
    ManageAutoRun(TRUE);
    EXPECT_NE(ReadFile(m_entry).find("\nExec=\"" + Program() + "\"\n"), std::string::npos) << ReadFile(m_entry);

    // Its starts keep it running the current executable, with no setting added.
    WriteEntry("\"/gone/build/taluvo\"");
    RenewAutoRunEntry();
    EXPECT_EQ(ReadFile(m_entry), EntryText("\"" + Program() + "\""));
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(AutoRunTest, AutoRunFolderThatCannotBeMadeIsReported)
{
    const std::string file = HomeDir() + "/plain-config";
    WriteFile(file, "x");
    const ScopedVariable config("XDG_CONFIG_HOME", file.c_str());
    ManageAutoRun(TRUE);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].startsWith(QStringLiteral("Error.: Unable to open autostart folder.")));
}

// A start of the data folder an entry runs with rewrites the entry's Exec line alone when it names
// another executable; an entry of another data folder is another start's business.
TEST_F(AutoRunTest, AStartKeepsItsFoldersEntryRunningThisExecutable)
{
    const std::string home = taluvo::ResolvedPath(QString::fromStdString(HomeDir())).toStdString();
    struct SCase {
        const char* what;
        std::string exec;
        std::string after; // empty: left as it was
    };
    const SCase cases[] = {
        { "this folder, a build tree since deleted", ExecOfThisFolder("/gone/build/taluvo"),
            ExecOfThisFolder(Program()) },
        { "this folder written unquoted, with escapes", "env TALUVO_HOME=" + home + " /gone/a\\\\sb/taluvo",
            ExecOfThisFolder(Program()) },
        { "this folder through a path with '..'", "env \"TALUVO_HOME=" + home + "/sub/..\" /usr/local/bin/taluvo",
            ExecOfThisFolder(Program()) },
        { "this folder and this executable", ExecOfThisFolder(Program()), "" },
        { "the default folder", "\"/gone/build/taluvo\"", "" },
        { "another folder", "env \"TALUVO_HOME=/srv/other data\" \"/gone/build/taluvo\"", "" },
        { "another folder, this executable", "env \"TALUVO_HOME=/srv/other\" \"" + Program() + "\"", "" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteEntry(c.exec);
        RenewAutoRunEntry();
        EXPECT_EQ(ReadFile(m_entry), EntryText(c.after.empty() ? c.exec : c.after));
    }
    EXPECT_TRUE(m_messages.empty());
}

// The start does it while the option is on, and only then; a first start leaves another folder's
// entry alone too.
struct SStartCase {
    const char* name;
    bool storedSettings; // false: the first start of the folder
    bool option;
    bool entryOfThisFolder; // else of the default folder, which this test's start does not use
    bool renewed;
};

void PrintTo(const SStartCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartWithAnEntry : public AutoRunTest, public ::testing::WithParamInterface<SStartCase> { };

TEST_P(StartWithAnEntry, RenewsTheEntryOfItsFolderWhileTheOptionIsOn)
{
    const SStartCase& c = GetParam();
    if (c.storedSettings)
        StoreSettings(c.option);
    else
        ::unlink(DatabasePath().c_str());
    const std::string exec = c.entryOfThisFolder ? ExecOfThisFolder("/gone/build/taluvo") : "\"/gone/build/taluvo\"";
    WriteEntry(exec);
    ASSERT_TRUE(Create());
    EXPECT_EQ(ReadFile(m_entry), EntryText(c.renewed ? ExecOfThisFolder(Program()) : exec));
    EXPECT_TRUE(m_messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Starts, StartWithAnEntry,
    ::testing::Values(SStartCase { "OptionOn", true, true, true, true },
        SStartCase { "OptionOff", true, false, true, false },
        SStartCase { "OptionOnAnotherFoldersEntry", true, true, false, false },
        SStartCase { "FirstStartThisFoldersEntry", false, true, true, true },
        SStartCase { "FirstStartAnotherFoldersEntry", false, true, false, false }),
    [](const ::testing::TestParamInfo<SStartCase>& info) { return std::string(info.param.name); });

// "Start with the desktop session" is ticked from the first start on: that start writes the entry
// it stands for. A start over an existing database leaves the entry to the user's choices.
TEST_F(AutoRunTest, AFirstStartWithTheBoxTickedWritesTheEntry)
{
    ::unlink(DatabasePath().c_str());
    ASSERT_TRUE(g_prefs.GetParam(kRunWithWindows)->GetBool());
    ASSERT_TRUE(Create());
    EXPECT_NE(ReadFile(m_entry).find("\nExec=" + ExecOfThisFolder(Program()) + "\n"), std::string::npos)
        << "no entry at " << m_entry;
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(AutoRunTest, AStartOverStoredSettingsWritesNoEntry)
{
    StoreSettings(true);
    ASSERT_TRUE(Create());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_entry)));
}

} // namespace
