// Where the program keeps the user's data when no TALUVO_HOME names a folder (an installed copy in
// a read-only place, a portable copy beside its database), and that a normal start prints nothing.
#include "tests/app/AppTestSupport.h"
#include "tests/support/PrivateNamespace.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace taluvo::test;

namespace {

class ProgramFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program and its crash helper as an installation would have them, in a folder of
        // their own (linked where the file system allows, else copied).
        const std::filesystem::path built(TALUVO_PROGRAM);
        for (const char* name : { "taluvo", "taluvo-crashreport" }) {
            std::error_code error;
            std::filesystem::create_hard_link(built.parent_path() / name, m_bin.File(name), error);
            if (error)
                std::filesystem::copy_file(built.parent_path() / name, m_bin.File(name));
        }
    }
    // The environment of a user's session: no TALUVO_HOME, the data folder by the XDG rules.
    std::vector<std::string> UserEnvironment(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> environment { "TALUVO_HOME=", "HOME=" + m_home.Path(),
            "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=" + m_runtime.Path(), "QT_QPA_PLATFORM=offscreen", "TALUVO_DEBUG=" };
        environment.insert(environment.end(), more.begin(), more.end());
        return environment;
    }
    // Runs until the toolbar server answers, then ends it as the user's Exit would; the status.
    static int RunOnce(CProgram& program)
    {
        if (!program.Started() || !WaitUntil(ToolbarPortAnswers, std::chrono::seconds(20)))
            return -3;
        program.Signal(SIGTERM);
        return program.Wait();
    }
    std::string DataFolder() const { return m_home.File(".local/share/taluvo"); }
    // The program started in a private mount namespace where the single-instance lock has places
    // of its own (a fresh /run/user, a fresh folder over the lock's folder in the account's home),
    // so a copy the user runs meanwhile never holds it; a folder given is bind-mounted read-only
    // for the program alone. Where the machine allows no such namespace, the program is started as
    // it is, but only while the user's lock is free.
    std::unique_ptr<CProgram> StartPrivately(const std::string& program, const std::string& output,
        const std::vector<std::string>& more = {}, const std::string& readOnlyFolder = {}) const
    {
        if (!PrivateMountsAllowed()) {
            if (UsersLockIsHeld())
                return nullptr;
            return std::make_unique<CProgram>(std::vector<std::string> { program }, UserEnvironment(more), output);
        }
        const std::string script = PrivateLockPlacesSetup(true)
            + "{ [ -z \"$RO\" ] || { mount --bind \"$RO\" \"$RO\" && mount -o remount,bind,ro \"$RO\"; }; } && "
              "exec \"$0\"";
        std::vector<std::string> environment = more;
        environment.push_back("RO=" + readOnlyFolder);
        return std::make_unique<CProgram>(
            std::vector<std::string> { "/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, program },
            UserEnvironment(environment), output);
    }
    static bool PrivateMountsAllowed()
    {
        return std::system("unshare -rm /bin/sh -c 'mount -t tmpfs tmpfs /run/user' 2>/dev/null") == 0;
    }
    // Whether a copy of the program that this user runs holds its single-instance lock (the
    // program's own places for it: the account's home, and /run/user/<uid> when it is the user's).
    static bool UsersLockIsHeld()
    {
        std::vector<std::string> locks { AccountHome() + "/.local/share/taluvo/TALUVO_MUTEX.lock" };
        const uid_t uid = geteuid();
        const std::string runtime = "/run/user/" + std::to_string(uid);
        struct stat info { };
        if (stat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid)
            locks.push_back(runtime + "/TALUVO_MUTEX.lock");
        for (const std::string& lock : locks) {
            const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
            close(fd);
            if (held)
                return true;
        }
        return false;
    }
    static std::string AccountHome()
    {
        const passwd* entry = getpwuid(geteuid());
        return entry && entry->pw_dir ? entry->pw_dir : "";
    }
    // The program as this test's namespace child starts it (already in the namespace).
    std::unique_ptr<CProgram> StartHere(const std::string& output, const std::vector<std::string>& more = {},
        const std::vector<std::string>& wrapper = {}) const
    {
        std::vector<std::string> argv = wrapper;
        argv.push_back(m_bin.File("taluvo"));
        return std::make_unique<CProgram>(argv, UserEnvironment(more), m_output.File(output));
    }
    static constexpr const char* kNoPrivatePlace
        = "the user's own copy of the program holds its lock, and no private mount "
          "namespace is allowed here to give the test a lock of its own";

    TempDir m_bin;
    TempDir m_home;
    TempDir m_runtime;
    TempDir m_output;
};

int ModeOf(const std::string& path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(ProgramFiles, AProgramInAReadOnlyFolderKeepsItsDataInTheUsersDataFolder)
{
    if (!PrivateMountsAllowed())
        GTEST_SKIP() << "no private mount namespace here";
    // The executable's folder is made read-only for the program alone: a bind mount of its own in
    // a private mount namespace.
    auto program = StartPrivately(m_bin.File("taluvo"), m_output.File("run.txt"), {}, m_bin.Path());
    EXPECT_EQ(RunOnce(*program), 1) << ReadFile(m_output.File("run.txt"));
    EXPECT_EQ(Sqlite(DataFolder() + "/database.db", "SELECT COUNT(*) FROM PREFS;"), "1");
    EXPECT_EQ(ModeOf(DataFolder()), 0700);
    EXPECT_FALSE(std::filesystem::exists(m_bin.File("database.db")));
}

TEST_F(ProgramFiles, APortableCopyKeepsUsingTheDatabaseBesideIt)
{
    Sqlite(m_bin.File("database.db"), "CREATE TABLE MINE(x);\n");
    auto program = StartPrivately(m_bin.File("taluvo"), m_output.File("run.txt"));
    if (!program)
        GTEST_SKIP() << kNoPrivatePlace;
    EXPECT_EQ(RunOnce(*program), 1) << ReadFile(m_output.File("run.txt"));
    EXPECT_EQ(Sqlite(m_bin.File("database.db"), kTableNames), "GROUPS MINE OLDCUTCHECKSUMS PAGES PREFS");
    EXPECT_FALSE(std::filesystem::exists(DataFolder()));
}

TEST_F(ProgramFiles, ANormalStartPrintsNothingAndTalovoDebugShowsTheTrace)
{
    auto quiet = StartPrivately(m_bin.File("taluvo"), m_output.File("quiet.txt"));
    if (!quiet)
        GTEST_SKIP() << kNoPrivatePlace;
    EXPECT_EQ(RunOnce(*quiet), 1);
    EXPECT_EQ(ReadFile(m_output.File("quiet.txt")), "");

    auto debug = StartPrivately(m_bin.File("taluvo"), m_output.File("debug.txt"), { "TALUVO_DEBUG=1" });
    ASSERT_TRUE(debug);
    EXPECT_EQ(RunOnce(*debug), 1);
    const std::string said = ReadFile(m_output.File("debug.txt"));
    EXPECT_NE(said.find("CDebugTracer::GetModuleTraceLevel. Module \"CMainFrame\", Level: 0\n"), std::string::npos)
        << said;
}

// A data folder the system keeps read-only: the start says so and ends, the database untouched.
TEST_F(ProgramFiles, AReadOnlyDataFolderIsSaidAtStartAndLeftAlone)
{
    if (!PrivateMountsAllowed())
        GTEST_SKIP() << "no private mount namespace here";
    auto first = StartPrivately(m_bin.File("taluvo"), m_output.File("first.txt"), {}, m_bin.Path());
    ASSERT_EQ(RunOnce(*first), 1) << ReadFile(m_output.File("first.txt"));
    const std::string database = DataFolder() + "/database.db";
    const std::string before = ReadFile(database);
    ASSERT_FALSE(before.empty());

    auto program = StartPrivately(m_bin.File("taluvo"), m_output.File("run.txt"), {}, DataFolder());
    EXPECT_EQ(program->Wait(), 255);
    const std::string said = ReadFile(m_output.File("run.txt"));
    EXPECT_NE(
        said.find("\"Error\": The program's folder \"" + DataFolder() + "\" cannot be written."), std::string::npos)
        << said;
    EXPECT_EQ(ReadFile(database), before);
}

// Runs the test again as a child in a private mount namespace whose lock places are fresh (see
// PrivateLockPlacesSetup), after the further setup lines; true in the child, which goes on with
// the test. In the test process it reports the child's result and returns false.
#define RUN_IN_PRIVATE_LOCK_PLACES(flags, runtimeFolder, more)                                                         \
    do {                                                                                                               \
        std::string output;                                                                                            \
        switch (RunAgainInNamespace(flags, PrivateLockPlacesSetup(runtimeFolder) + (more), output)) {                  \
        case NamespaceRun::Child:                                                                                      \
            break;                                                                                                     \
        case NamespaceRun::NotPermitted:                                                                               \
            GTEST_SKIP() << "no private mount namespace here";                                                         \
        case NamespaceRun::Passed:                                                                                     \
            return;                                                                                                    \
        case NamespaceRun::Failed:                                                                                     \
            FAIL() << output;                                                                                          \
        }                                                                                                              \
    } while (false)

// The lock once lay in the shared /tmp where /run/user/<uid> was not the user's own (ssh, cron,
// containers): a file, link, pipe or folder another account made there kept every start away. Run
// as root (another owner can be given), with /tmp and the lock places of the test's own.
TEST_F(ProgramFiles, TheOldSharedPlaceTakenByAnotherAccountNoLongerStopsAStart)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make files of another account";
    RUN_IN_PRIVATE_LOCK_PLACES("-m", false, "fresh /tmp 1777 || exit 77\n");
    const std::string old = "/tmp/TALUVO_MUTEX." + std::to_string(geteuid()) + ".lock";
    struct Kind {
        const char* what;
        std::function<int()> make;
    };
    const Kind kinds[] = {
        { "file", [&] { return ::close(::open(old.c_str(), O_CREAT | O_WRONLY, 0600)); } },
        { "symbolic link", [&] { return ::symlink("/etc/hostname", old.c_str()); } },
        { "pipe", [&] { return ::mkfifo(old.c_str(), 0600); } },
        { "folder", [&] { return ::mkdir(old.c_str(), 0700); } },
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        ASSERT_EQ(kind.make(), 0);
        ASSERT_EQ(::lchown(old.c_str(), 65534, 65534), 0);
        auto program = StartHere("run.txt");
        EXPECT_EQ(RunOnce(*program), 1) << ReadFile(m_output.File("run.txt"));
        EXPECT_EQ(FileMode(AccountHome() + "/.local/share/taluvo"), 0700);
        EXPECT_EQ(FileMode(AccountHome() + "/.local/share/taluvo/TALUVO_MUTEX.lock"), 0600);
        std::filesystem::remove(old);
    }
}

// One user's starts meet one lock whatever their environment: a desktop start (with the user's
// /run/user/<uid>) and a start from cron or ssh (without it, another HOME), in either order.
TEST_F(ProgramFiles, OneUsersStartsMeetOneLockFromEveryEnvironment)
{
    RUN_IN_PRIVATE_LOCK_PLACES("-rm", true, "");
    // Without /run/user/<uid>: a mount namespace of its own over the test's.
    const std::vector<std::string> noRuntime { "/usr/bin/unshare", "-m", "/bin/sh", "-c",
        "mount -t tmpfs tmpfs /run/user && exec \"$0\"" };
    TempDir otherHome;
    for (const bool desktopFirst : { true, false }) {
        SCOPED_TRACE(desktopFirst ? "the desktop's start first" : "cron's start first");
        const std::vector<std::string> cron { "HOME=" + otherHome.Path(), "XDG_RUNTIME_DIR=" };
        auto first = desktopFirst ? StartHere("first.txt") : StartHere("first.txt", cron, noRuntime);
        ASSERT_TRUE(first->Started());
        ASSERT_TRUE(WaitUntil(ToolbarPortAnswers, std::chrono::seconds(20))) << ReadFile(m_output.File("first.txt"));
        auto second = desktopFirst ? StartHere("second.txt", cron, noRuntime) : StartHere("second.txt");
        EXPECT_EQ(second->Wait(), 255);
        const std::string said = ReadFile(m_output.File("second.txt"));
        EXPECT_NE(said.find("Other instance of application already running."), std::string::npos) << said;
        first->Signal(SIGTERM);
        EXPECT_EQ(first->Wait(), 1);
    }
}

// A lock folder that cannot be made ends the start with a message that names it and says why;
// no database is made.
TEST_F(ProgramFiles, ALockFolderThatCannotBeMadeIsSaid)
{
    RUN_IN_PRIVATE_LOCK_PLACES("-rm", true, "");
    std::filesystem::create_directories(AccountHome() + "/.local");
    WriteFile(AccountHome() + "/.local/share", "a file where a folder belongs");
    auto program = StartHere("run.txt");
    EXPECT_EQ(program->Wait(), 255);
    const std::string said = ReadFile(m_output.File("run.txt"));
    EXPECT_NE(said.find("\"Error\": Unable to take the single-instance lock in the folder \"" + AccountHome()
                  + "/.local/share/taluvo\".\nThe folder cannot be made: Not a directory."),
        std::string::npos)
        << said;
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "/database.db"));
}

// A data folder that TALUVO_HOME names is made when missing (for the user alone, as the default
// folder is); one that cannot be made or written, or whose database path SQLite would refuse, is
// said in the program's words at once, and nothing is left behind. The lock lies in the folder
// itself, so no private namespace is needed.
TEST_F(ProgramFiles, TheDataFolderTalovoHomeNamesIsMadeOrItsFaultSaid)
{
    char real[PATH_MAX];
    ASSERT_NE(realpath(m_home.Path().c_str(), real), nullptr);
    const std::string base = real;
    WriteFile(base + "/file", "x");
    // A folder whose database file's path has the given number of bytes (names of up to 200).
    const auto ofDatabasePath = [&](size_t bytes) {
        std::string folder = base + "/long";
        const size_t wanted = bytes - std::string("/database.db").size();
        while (folder.size() < wanted)
            folder += "/" + std::string(std::min<size_t>(200, wanted - folder.size() - 1), 'x');
        return folder;
    };
    struct Case {
        const char* what;
        std::string folder;
        std::string said; // empty: the program starts
    };
    const Case cases[] = {
        { "missing", base + "/new/data", "" },
        { "a file used as a folder", base + "/file/data",
            "The program's folder \"" + base + "/file/data\" cannot be made: Not a directory." },
        { "the longest path SQLite opens", ofDatabasePath(504), "" },
        { "one byte longer", ofDatabasePath(505),
            "\" is too long for the database: the path of its database file would have 505 bytes, and SQLite "
            "opens files whose path has at most 504." },
        { "600 characters long",
            base + "/" + std::string(200, 'y') + "/" + std::string(200, 'y') + "/"
                + std::string(600 - base.size() - 403, 'y'),
            "\" is too long for the database" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(base + "/new");
        std::filesystem::remove_all(base + "/long");
        auto program = std::make_unique<CProgram>(std::vector<std::string> { m_bin.File("taluvo") },
            UserEnvironment({ "TALUVO_HOME=" + c.folder }), m_output.File("run.txt"));
        if (c.said.empty()) {
            EXPECT_EQ(RunOnce(*program), 1) << ReadFile(m_output.File("run.txt"));
            EXPECT_EQ(FileMode(c.folder), 0700);
            EXPECT_EQ(FileMode(c.folder.substr(0, c.folder.rfind('/'))), 0700);
            EXPECT_EQ(FileMode(c.folder + "/database.db"), 0600);
            continue;
        }
        EXPECT_EQ(program->Wait(), 255);
        const std::string text = ReadFile(m_output.File("run.txt"));
        EXPECT_NE(text.find("\"Error\": "), std::string::npos) << text;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        // Nothing made: not the folder, not a 0-byte database.db the next start would take for one.
        EXPECT_FALSE(std::filesystem::exists(c.folder));
        EXPECT_FALSE(std::filesystem::exists(base + "/new"));
        EXPECT_FALSE(std::filesystem::exists(base + "/long"));
    }
}

} // namespace
