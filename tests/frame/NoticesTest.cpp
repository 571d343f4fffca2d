// What the main window tells the user when the database or the update log refuse to be written,
// and when they take writes again: at once in the status bar, and once in a box shown after the
// check's notification has returned.
#include "tests/frame/CheckTestSupport.h"

#include "core/prefs/Preferences.h"
#include "engine/Scheduler.h"
#include "tests/support/ReadOnlyMounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TRACE_MODULE("FrameTest");

using namespace taluvo::test;

namespace {

// The kind of what path names (S_IFIFO, S_IFREG, ...); 0 when it names nothing.
mode_t FileKind(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Writes a file until the file system takes no more.
void FillFileSystem(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) { }
    ::close(fd);
}

class Notices : public MainFramePagesTest {
protected:
    void SetUp() override
    {
        MainFramePagesTest::SetUp();
        m_server->SetRoutes({ { QStringLiteral("/a"), Page(QStringLiteral("page a")) },
            { QStringLiteral("/b"), Page(QStringLiteral("page b")) } });
        g_prefs.GetParam(kPopupAlertEnable)->SetBool(false);
        g_prefs.GetParam(kAlertSoundEnable)->SetBool(false);
        g_prefs.GetParam(kErrorSoundEnable)->SetBool(false);
        // A box must come after the notification that caused it returned: with one page checked at a
        // time, no check may be running then.
        m_boxes.reset();
        m_boxes = std::make_unique<taluvo::ui::test::ScopedMessageBoxHook>(
            [this](const taluvo::ui::test::MessageBoxRequest& request) {
                m_messages.push_back(request.caption + QStringLiteral(": ") + request.text);
                m_boxInsideACheck = m_boxInsideACheck || !Inside(m_frame).m_checks.Running().empty();
                return IDOK;
            });
    }
    // A page whose stored checksum differs from what the server gives: each check makes it New. A
    // second group's page is never checked.
    bool Start() { return WriteRows() && Create() && m_messages.empty(); }
    bool WriteRows()
    {
        const std::string rows = SchemaSql() + Group(1, "G", 1, sortAlphabeticalAsc)
            + Group(2, "H", 1, sortAlphabeticalAsc) + "INSERT INTO PAGES VALUES(1, 1, " + SqlText(Url("/a")) + ", "
            + SqlText(Url("/a")) + ", '', '', 'a', 1000, 4294967295, 1, 1, 600, 3, 0, 0);\n"
            + "INSERT INTO PAGES VALUES(2, 2, " + SqlText(Url("/b")) + ", " + SqlText(Url("/b"))
            + ", '', '', 'b', 1000, 4294967295, 1, 1, 600, 3, 0, 0);\n";
        return Sqlite(DatabasePath(), rows).empty();
    }
    // A check whose result SQLite refuses as read-only: the row stays, the status bar and one box say it.
    void ExpectACheckThatCannotBeStoredSaid()
    {
        const std::string before = Stored();
        ASSERT_TRUE(CheckAll());
        EXPECT_EQ(Stored(), before);
        EXPECT_EQ(StatusText().toStdString(), "Check results cannot be stored: attempt to write a readonly database");
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].toStdString(),
            "Error: Check results cannot be stored in the database.\n" + DatabasePath()
                + ": attempt to write a readonly database\nPages are checked again until their results can be stored.");
    }
    // Checks the first group's page and serves what the window posted meanwhile.
    bool CheckAll()
    {
        const SCheckSource source { m_db, g_dbMutex, m_frame, g_hInternet.Get(), &g_prefs };
        QueueGroupPages(source, Inside(m_frame).m_checks, 1, sortAlphabeticalAsc);
        const bool done = WaitForChecks(m_frame);
        DrainMessages();
        return done;
    }
    QString StatusText() const { return CStatusBarCtrl(m_frame.m_hWndStatusBar).GetText(0); }
    std::string Stored() { return Sqlite(DatabasePath(), "SELECT id, lastChecked, checkSum, status FROM PAGES;"); }

    bool m_boxInsideACheck = false;
};

TEST_F(Notices, ResultsThatCannotBeStoredAreSaidOnceAndAgainWhenStoringWorks)
{
    ASSERT_TRUE(Start());
    const std::string before = Stored();
    // Writes are refused as on a read-only file: SQLite's own refusal, from the window's connection.
    m_db.execDML("PRAGMA query_only = 1;");

    ExpectACheckThatCannotBeStoredSaid();

    // Still failing: nothing more is said.
    Inside(m_frame).SetStatusText(QStringLiteral("something else"));
    ASSERT_TRUE(CheckAll());
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(StatusText(), QStringLiteral("something else"));

    m_db.execDML("PRAGMA query_only = 0;");
    ASSERT_TRUE(CheckAll());
    EXPECT_NE(Stored(), before);
    EXPECT_EQ(StatusText(), QStringLiteral("Check results are stored again."));
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages[1], QStringLiteral("Information: Check results are stored in the database again."));
    EXPECT_FALSE(m_boxInsideACheck);
}

// A disk fault while the program runs, in a page the start read whole: the first read that meets
// it (the minute's scheduling) says it once, and the exit writes nothing more to the file.
TEST_F(Notices, DamageMetWhileRunningIsSaidOnceAndTheExitLeavesTheFile)
{
    ASSERT_TRUE(Start());
    OverwritePage(
        DatabasePath(), std::stoi(Sqlite(DatabasePath(), "SELECT rootpage FROM sqlite_master WHERE name = 'PAGES';")));
    // Another program's write: the window's connection reads its pages from the file again.
    ASSERT_EQ(Sqlite(DatabasePath(), "UPDATE GROUPS SET title = title;"), "");
    const std::string damaged = ReadFile(DatabasePath());

    for (int tick = 0; tick < 2; ++tick) {
        m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
        DrainMessages();
    }
    EXPECT_EQ(StatusText(), QStringLiteral("The database is damaged: database disk image is malformed"));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].toStdString(),
        "Error: The database is damaged.\n" + DatabasePath() + ": database disk image is malformed\n" + kDamageAdvice
            + "\nThe program goes on with what it can still read; at exit it writes nothing more to the file.");

    const std::string log = ReadFile(DatabasePath() + "-wal");
    m_frame.DestroyWindow();
    EXPECT_FALSE(m_db.opened());
    EXPECT_TRUE(ReadFile(DatabasePath()) == damaged) << "written at exit";
    EXPECT_GT(FileMode(DatabasePath() + "-wal"), 0) << "the other program's write stays in the log, not copied in";
    EXPECT_TRUE(ReadFile(DatabasePath() + "-wal") == log) << "the exit wrote into the damaged file's log";
    EXPECT_EQ(m_messages.size(), 1u);
}

TEST_F(Notices, UpdateLogGoesToTheProgramFolderAndAFailingOneIsSaidOnce)
{
    g_prefs.GetParam(kLogEnable)->SetBool(true);
    g_prefs.GetParam(kLogFilePath)->SetString(QString());
    ASSERT_TRUE(Start());
    EXPECT_EQ(Inside(m_frame).m_logFile.GetFileName().toStdString(), HomeDir() + "/Taluvo.log");
    ASSERT_TRUE(CheckAll());
    EXPECT_NE(ReadFile(HomeDir() + "/Taluvo.log").find("Description : a\r\n"), std::string::npos);

    // A folder that cannot be: the entries cannot be written.
    WriteFile(m_dir.File("plain"), "x");
    const QString unwritable = QString::fromStdString(m_dir.File("plain") + "/Taluvo.log");
    Inside(m_frame).m_logFile.SetFileName(unwritable);
    Sqlite(DatabasePath(), "UPDATE PAGES SET checkSum = 1;");
    ASSERT_TRUE(CheckAll());
    EXPECT_EQ(StatusText(),
        QStringLiteral("The update log \"%1\" cannot be written: 1 entry was not written.").arg(unwritable));
    // Each further entry lost is counted in the line.
    Inside(m_frame).SetStatusText(QStringLiteral("something else"));
    Sqlite(DatabasePath(), "UPDATE PAGES SET checkSum = 1;");
    ASSERT_TRUE(CheckAll());
    EXPECT_EQ(StatusText(),
        QStringLiteral("The update log \"%1\" cannot be written: 2 entries were not written.").arg(unwritable));

    Inside(m_frame).m_logFile.SetFileName(QString::fromStdString(HomeDir() + "/Taluvo.log"));
    Sqlite(DatabasePath(), "UPDATE PAGES SET checkSum = 1;");
    ASSERT_TRUE(CheckAll());
    EXPECT_EQ(StatusText(), QStringLiteral("The update log is written again."));
    EXPECT_TRUE(m_messages.empty());
    g_prefs.GetParam(kLogEnable)->SetBool(false);
}

// A database file the system keeps read-only (a read-only mount) is told as the stand-in above.
TEST_F(Notices, ResultsThatCannotBeStoredInAReadOnlyMountedDatabaseAreSaid)
{
    if (!IsReadOnlyChild()) {
        // Everything a start would add is there already, so only the results need writing.
        ASSERT_TRUE(WriteRows());
        ASSERT_EQ(Sqlite(DatabasePath(),
                      "CREATE TABLE PREFS (blobPrefs BLOB);\nCREATE INDEX PAGES_groupId ON PAGES(groupId);\n"),
            "");
        const std::string before = Stored();
        std::string output;
        const ReadOnlyRun run = RunAgainWithReadOnly({ DatabasePath() }, output);
        if (run == ReadOnlyRun::NotPermitted)
            GTEST_SKIP() << "no private mount namespace here: " << output;
        EXPECT_EQ(run, ReadOnlyRun::Passed) << output;
        EXPECT_EQ(Stored(), before);
        return;
    }
    ASSERT_TRUE(Create());
    ExpectACheckThatCannotBeStoredSaid();
    EXPECT_FALSE(m_boxInsideACheck);
}

TEST_F(Notices, AnUpdateLogInAReadOnlyMountedFolderIsSaid)
{
    const std::string folder = HomeDir() + "/logs";
    const std::string log = folder + "/Taluvo.log";
    if (!IsReadOnlyChild()) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        WriteFile(log, "earlier entries\r\n");
        std::string output;
        const ReadOnlyRun run = RunAgainWithReadOnly({ folder }, output);
        if (run == ReadOnlyRun::NotPermitted)
            GTEST_SKIP() << "no private mount namespace here: " << output;
        EXPECT_EQ(run, ReadOnlyRun::Passed) << output;
        EXPECT_EQ(ReadFile(log), "earlier entries\r\n");
        return;
    }
    g_prefs.GetParam(kLogEnable)->SetBool(true);
    g_prefs.GetParam(kLogFilePath)->SetString(QString::fromStdString(folder));
    ASSERT_TRUE(Start());
    Inside(m_frame).m_logFile.SetFileName(QString::fromStdString(log));
    ASSERT_TRUE(CheckAll());
    EXPECT_EQ(StatusText(),
        QStringLiteral("The update log \"%1\" cannot be written: 1 entry was not written.")
            .arg(QString::fromStdString(log)));
    EXPECT_TRUE(m_messages.empty());
    g_prefs.GetParam(kLogEnable)->SetBool(false);
}

// Pipes in the place of the update log and of the alert sound: the window waits for neither,
// says the log as it says any log it cannot write, plays nothing, and the pipes stay pipes.
TEST_F(Notices, PipesAsTheUpdateLogAndTheAlertSoundAreRefusedAndTheWindowAnswers)
{
    const std::string log = m_dir.File("Taluvo.log");
    const std::string sound = m_dir.File("alert.wav");
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(sound.c_str(), 0600), 0);
    g_prefs.GetParam(kLogEnable)->SetBool(true);
    g_prefs.GetParam(kLogFilePath)->SetString(QString::fromStdString(m_dir.Path()));
    g_prefs.GetParam(kAlertSoundEnable)->SetBool(true);
    g_prefs.GetParam(kAlertSoundDefault)->SetBool(false);
    g_prefs.GetParam(kAlertSoundFilePath)->SetString(QString::fromStdString(sound));
    DesktopRequests desktop;
    ASSERT_TRUE(Start());
    ASSERT_EQ(Inside(m_frame).m_logFile.GetFileName().toStdString(), log);
    ASSERT_TRUE(CheckAll());
    EXPECT_EQ(StatusText(),
        QStringLiteral("The update log \"%1\" cannot be written: 1 entry was not written.")
            .arg(QString::fromStdString(log)));
    EXPECT_TRUE(desktop.Of(taluvo::shell::RequestKind::PlaySound).empty());
    EXPECT_EQ(FileKind(log), S_IFIFO);
    EXPECT_EQ(FileKind(sound), S_IFIFO);
    EXPECT_TRUE(m_messages.empty());
    g_prefs.GetParam(kLogEnable)->SetBool(false);
    g_prefs.GetParam(kAlertSoundEnable)->SetBool(false);
}

// The log's folder is a small file system that is full but for a little room in the log's last
// page: an entry that does not fit is not written at all (the file keeps its earlier entries
// byte for byte), and the status bar counts the entries lost.
TEST_F(Notices, OnAFullDiskTheUpdateLogKeepsWholeEntriesAndCountsTheLostOnes)
{
    const std::string folder = HomeDir() + "/small-disk";
    const std::string log = folder + "/Taluvo.log";
    if (!IsNamespaceChild()) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        std::string output;
        const NamespaceRun run = RunAgainInNamespace("-rm",
            "mount -t tmpfs -o size=64k tmpfs " + ShellQuoted(folder) + " || exit "
                + std::to_string(kNamespaceNotPermitted) + "\n",
            output);
        if (run == NamespaceRun::NotPermitted)
            GTEST_SKIP() << "this system allows no private mount namespace with a file system of its own: " << output;
        EXPECT_EQ(run, NamespaceRun::Passed) << output;
        return;
    }
    // Earlier entries that end inside a page; every other page of the file system is taken.
    const std::string earlier(4000, 'x');
    WriteFile(log, earlier);
    FillFileSystem(folder + "/filler");
    g_prefs.GetParam(kLogEnable)->SetBool(true);
    g_prefs.GetParam(kLogFilePath)->SetString(QString::fromStdString(folder));
    ASSERT_TRUE(Start());
    for (int entries = 1; entries <= 2; ++entries) {
        Sqlite(DatabasePath(), "UPDATE PAGES SET checkSum = 1;");
        ASSERT_TRUE(CheckAll());
        EXPECT_TRUE(ReadFile(log) == earlier) << "a part of an entry was kept: " << ReadFile(log).substr(4000);
        EXPECT_EQ(StatusText(),
            QStringLiteral("The update log \"%1\" cannot be written: %2 %3 not written.")
                .arg(QString::fromStdString(log))
                .arg(entries)
                .arg(entries == 1 ? QStringLiteral("entry was") : QStringLiteral("entries were")));
    }
    // Room again: the next entry follows the earlier ones directly.
    ::unlink((folder + "/filler").c_str());
    Sqlite(DatabasePath(), "UPDATE PAGES SET checkSum = 1;");
    ASSERT_TRUE(CheckAll());
    EXPECT_EQ(StatusText(), QStringLiteral("The update log is written again."));
    const std::string now = ReadFile(log);
    EXPECT_EQ(now.substr(0, 4000 + 15), earlier + "Description : a");
    EXPECT_TRUE(m_messages.empty());
    g_prefs.GetParam(kLogEnable)->SetBool(false);
}

} // namespace
