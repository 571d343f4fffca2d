// The recovery of a damaged database as README gives it, run word for word with the installed
// sqlite3 on a damaged file whose log holds rows of its own: the readable pages come back and the
// program starts on them; the damaged files are kept byte for byte; and a recovery that fails
// replaces nothing. Also the start that meets an empty database file beside a log.
#include "tests/frame/FrameTestSupport.h"

#include "core/prefs/Preferences.h"

#include <QProcess>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

TRACE_MODULE("FrameTest");

using namespace taluvo::test;

namespace {

// The shell block that follows README's paragraph on recovering a damaged database, without the
// list item's indentation.
std::string ReadmeRecovery()
{
    std::istringstream readme(ReadFile(TALUVO_SOURCE_DIR "/README.md"));
    std::string line;
    std::string block;
    bool inItem = false;
    bool inBlock = false;
    while (std::getline(readme, line)) {
        if (line.rfind("- Recovering a damaged `database.db`", 0) == 0)
            inItem = true;
        else if (inItem && !inBlock && line == "  ```sh")
            inBlock = true;
        else if (inBlock && line == "  ```")
            return block;
        else if (inBlock)
            block += (line.rfind("  ", 0) == 0 ? line.substr(2) : line) + "\n";
    }
    return std::string();
}

struct SRecoveryRun {
    int status;
    std::string said;
};

// Runs README's recovery in the program's folder as a user pastes it into a shell.
SRecoveryRun RunReadmeRecovery()
{
    const std::string recipe = ReadmeRecovery();
    EXPECT_NE(recipe.find("sqlite3 -readonly"), std::string::npos) << "README's recovery not found";
    QProcess shell;
    shell.setWorkingDirectory(QString::fromStdString(HomeDir()));
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QString::fromStdString(recipe) });
    EXPECT_TRUE(shell.waitForFinished(60000));
    return { shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1, shell.readAll().toStdString() };
}

// The folder the recovery made (recovery-<time>), found by its name.
std::string RecoveryFolder()
{
    const std::string listed = CommandOutput("cd '" + HomeDir() + "' && ls -d recovery-* 2>/dev/null");
    return listed.empty() ? std::string() : HomeDir() + "/" + listed.substr(0, listed.find('\n'));
}

class RecoveryAdvice : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        CommandOutput("cd '" + HomeDir() + "' && rm -rf recovery-* database.db database.db-wal database.db-shm");
    }
    // The program's database with 2,000 pages in the file and 100 more that live only in its log,
    // copied as the set a stopped program leaves beside a damaged file; one leaf page of PAGES
    // in the file is then overwritten.
    void MakeDamagedSet()
    {
        TempDir source;
        const std::string db = source.File("database.db");
        {
            CSqlDatabase made;
            CConnectionOwner owner;
            CPreferences prefs;
            made.open(db.c_str());
            CheckDb(made, owner, prefs);
        }
        ASSERT_EQ(Sqlite(db, ManyPagesRows()), "");
        const int leaf = LeafPage(db, "PAGES", 50);
        CSqlDatabase open;
        open.open(db.c_str());
        open.execDML("PRAGMA journal_mode=WAL;");
        open.execDML("PRAGMA wal_autocheckpoint=0;");
        open.execDML("WITH RECURSIVE n(i) AS (SELECT 2001 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
                     "INSERT INTO PAGES SELECT i, 1, 'http://log.example/' || i, 'http://log.example/' || i, '', '', "
                     "'Log ' || i, strftime('%s', 'now'), 4294967295, 1, 1, 86400, 3, 0, 0 FROM n;");
        // Copied while the log holds those rows: the connection's close would fold them in.
        WriteFile(DatabasePath(), ReadFile(db));
        WriteFile(DatabasePath() + "-wal", ReadFile(db + "-wal"));
        open.close();
        ASSERT_GT(ReadFile(DatabasePath() + "-wal").size(), 0u);
        OverwritePage(DatabasePath(), leaf);
    }
};

TEST_F(RecoveryAdvice, ReadmesRecoveryBringsBackTheReadablePagesAndKeepsTheDamagedFiles)
{
    MakeDamagedSet();
    const std::string damaged = ReadFile(DatabasePath());
    const std::string damagedLog = ReadFile(DatabasePath() + "-wal");

    const SRecoveryRun run = RunReadmeRecovery();
    ASSERT_EQ(run.status, 0) << run.said;
    EXPECT_NE(run.said.find("Recovered (pages|groups|settings rows): "), std::string::npos) << run.said;

    // The readable pages, those of the log among them; the overwritten leaf's rows are gone.
    const int pages = std::stoi("0" + Sqlite(DatabasePath(), "SELECT count(*) FROM PAGES;"));
    EXPECT_GT(pages, 2050);
    EXPECT_LT(pages, 2100);
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT count(*) FROM PAGES WHERE id > 2000;"), "100");
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT count(*) FROM GROUPS; SELECT count(*) FROM PREFS;"), "10\n1");
    EXPECT_EQ(Sqlite(DatabasePath(), "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(FileMode(DatabasePath()), 0600);

    // The damaged set, byte for byte, set aside.
    const std::string folder = RecoveryFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(ReadFile(folder + "/damaged/database.db") == damaged);
    EXPECT_TRUE(ReadFile(folder + "/damaged/database.db-wal") == damagedLog);
    EXPECT_EQ(FileMode(DatabasePath() + "-wal"), -1);

    // The program starts on the result with the groups and their pages, and says nothing.
    ASSERT_TRUE(Create());
    DrainMessages();
    EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
    EXPECT_TRUE(m_frame.IsWindow());
    int groups = 0;
    for (HTREEITEM group = Inside(m_frame).m_mainTree.GetRootItem(); group;
         group = Inside(m_frame).m_mainTree.GetNextSiblingItem(group))
        ++groups;
    EXPECT_EQ(groups, 10);
}

// A file SQLite cannot read at all: the dump holds nothing, and nothing is replaced or moved.
TEST_F(RecoveryAdvice, ARecoveryThatFailsReplacesNothing)
{
    const std::string notADatabase(8192, 'z');
    const std::string log = "not a log either";
    WriteFile(DatabasePath(), notADatabase);
    WriteFile(DatabasePath() + "-wal", log);

    const SRecoveryRun run = RunReadmeRecovery();
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.said.find("The recovery failed; nothing was replaced."), std::string::npos) << run.said;
    EXPECT_TRUE(ReadFile(DatabasePath()) == notADatabase);
    EXPECT_EQ(ReadFile(DatabasePath() + "-wal"), log);
    EXPECT_FALSE(RecoveryFolder().empty());
}

// A restore left half done: the file copied empty, its log beside it. The start refuses it before
// SQLite opens the file, which would delete the log.
TEST_F(RecoveryAdvice, AnEmptyDatabaseBesideItsLogIsRefusedAtStart)
{
    MakeDamagedSet();
    const std::string log = ReadFile(DatabasePath() + "-wal");
    WriteFile(DatabasePath(), "");

    ASSERT_TRUE(Create());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].toStdString(),
        "Error: Database initialization error.\n" + DatabasePath() + ": the file is empty, but its write-ahead log \""
            + DatabasePath() + "-wal\" beside it holds " + std::to_string(log.size())
            + " bytes: a copy or restore of the database was left half done.\nNothing was opened or changed. Put back "
              "the database.db that belongs with that log, then start the program again.");
    EXPECT_FALSE(m_db.opened());
    DrainMessages(); // the failed start's exit
    EXPECT_FALSE(m_frame.IsWindow());
    EXPECT_EQ(ReadFile(DatabasePath()), "");
    EXPECT_TRUE(ReadFile(DatabasePath() + "-wal") == log);
}

// The recovery runs sqlite3, which a machine without the tests' peers lacks: it comes with the
// program, on the list run.sh installs (scripts/packages.txt before its "# tests" section).
TEST(RecoveryAdviceTools, TheRecoverysSqlite3IsInstalledWithTheProgram)
{
    ASSERT_NE(ReadmeRecovery().find("sqlite3 "), std::string::npos) << "README's recovery not found";
    std::istringstream packages(ReadFile(TALUVO_SOURCE_DIR "/scripts/packages.txt"));
    std::vector<std::string> runList;
    for (std::string line; std::getline(packages, line) && line.rfind("# tests", 0) != 0;)
        runList.push_back(line);
    EXPECT_TRUE(std::find(runList.begin(), runList.end(), "sqlite3") != runList.end())
        << "sqlite3 is not on run.sh's list";
}

} // namespace
