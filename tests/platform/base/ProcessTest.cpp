/*
 * Checks the process and time helpers: where the program's folder and files are placed, how
 * folders are made and how failures are reported, how paths are resolved and renamed, and what
 * thread ids, free descriptor counts and time conversions return. The folder follows TALUVO_HOME
 * when it is set; otherwise it follows an absolute XDG_DATA_HOME, and failing that
 * HOME/.local/share, with "taluvo" appended. TALUVO_HOME, the working folder and the descriptor
 * limit are put back before the tests that change them end. HOME and XDG_DATA_HOME are not put
 * back.
 */
#include "platform/base/Process.h"
#include "platform/base/Time.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace taluvo;

TEST(Process, ProgramFolderFollowsTalovoHome)
{
    // The home is the one the test environment placed in TALUVO_HOME, since the folder test below
    // restores TALUVO_HOME to this value and expects it back.
    const QString home = QString::fromStdString(taluvo::test::HomeDir());
    EXPECT_EQ(ProgramFolder(), home);
    EXPECT_TRUE(ProgramFilePath(QStringLiteral("ini")).startsWith(home + QLatin1Char('/')));
    EXPECT_TRUE(ProgramFilePath(QStringLiteral("ini")).endsWith(QStringLiteral(".ini")));
    EXPECT_FALSE(ExecutablePath().isEmpty());
}

TEST(Process, WithoutTalovoHomeTheDataLivesInTheUsersDataFolder)
{
    // The executable's folder (the build tree) holds no database.db: it is not the program's.
    const std::string given = taluvo::test::HomeDir();
    // TALUVO_HOME is removed so the XDG and HOME rule decides, and `given` keeps its value for the
    // end of the test.
    taluvo::test::TempDir dir;
    unsetenv("TALUVO_HOME");
    auto mode = [](const std::string& path) {
        struct stat st { };
        // Masking with 07777 keeps the permission bits plus the setuid, setgid and sticky bits,
        // and -1 stands for a path that does not exist.
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    struct Case {
        std::string dataHome; // XDG_DATA_HOME ("" unset)
        std::string expected;
    };
    // HOME and the first XDG_DATA_HOME end in a slash, yet the expected folders show no doubled
    // slash, so the trailing slash must not survive the join.
    setenv("HOME", dir.File("home/").c_str(), 1);
    const Case cases[] = {
        { dir.File("data/nested/"), dir.File("data/nested/taluvo") }, { "", dir.File("home/.local/share/taluvo") },
        { "relative/data", dir.File("home/.local/share/taluvo") }, // not absolute: ignored
    };
    // Naming the folder makes nothing: a start that fails before it makes the folder leaves none.
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(ProgramFolder(), QString::fromStdString(dir.File("home/.local/share/taluvo")));
    // ProgramFolder only computes the path: "home" itself must still be absent.
    EXPECT_EQ(mode(dir.File("home")), -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome);
        if (c.dataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", c.dataHome.c_str(), 1);
        EXPECT_EQ(ProgramFolder(), QString::fromStdString(c.expected));
        // The start makes it, for the user alone, with the parents that were missing.
        EXPECT_EQ(MakeUserFolder(ProgramFolder()), 0);
        EXPECT_EQ(mode(c.expected), 0700);
        // Only the immediate parent is checked. The third case reuses home/.local/share, which the
        // second case already made 0700.
        EXPECT_EQ(mode(c.expected.substr(0, c.expected.rfind('/'))), 0700);
        // ProgramFilePath must start with the whole folder path.
        EXPECT_EQ(ProgramFilePath(QStringLiteral("trc")).left(c.expected.size()), QString::fromStdString(c.expected));
    }
    // A folder that exists keeps its mode.
    chmod(dir.File("data/nested/taluvo").c_str(), 0750);
    setenv("XDG_DATA_HOME", dir.File("data/nested").c_str(), 1);
    EXPECT_EQ(ProgramFolder(), QString::fromStdString(dir.File("data/nested/taluvo")));
    EXPECT_EQ(MakeUserFolder(ProgramFolder()), 0);
    EXPECT_EQ(mode(dir.File("data/nested/taluvo")), 0750);
    setenv("TALUVO_HOME", given.c_str(), 1);
    // TALUVO_HOME wins again even though XDG_DATA_HOME is still set.
    EXPECT_EQ(ProgramFolder(), QString::fromStdString(given));
}

// A folder that cannot be made says why, and leaves none of the parents it made behind.
TEST(Process, AFolderThatCannotBeMadeLeavesNothingBehind)
{
    taluvo::test::TempDir dir;
    taluvo::test::WriteFile(dir.File("file"), "x");
    struct Case {
        std::string folder;
        int error;
    };
    // The third path fails on a 300-byte component, which lies below "new/parents". So 92 proves
    // that the parents made before the failure were removed.
    const Case cases[] = {
        { dir.File("file"), ENOTDIR },
        { dir.File("file/below"), ENOTDIR },
        { dir.File("new/parents/") + std::string(300, 'x') + "/below", ENAMETOOLONG },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(MakeUserFolder(QString::fromStdString(c.folder)), c.error);
        EXPECT_FALSE(FolderExists(QString::fromStdString(dir.File("new"))));
    }
}

// The path as the system opens it: links of the existing part followed, the rest kept as written.
TEST(Process, ResolvedPathFollowsTheLinksOfItsExistingPart)
{
    taluvo::test::TempDir dir;
    ASSERT_EQ(MakeUserFolder(QString::fromStdString(dir.File("real/inner"))), 0);
    ASSERT_EQ(symlink(dir.File("real").c_str(), dir.File("link").c_str()), 0);
    char real[PATH_MAX];
    // The expected paths are built from the temp folder's real path, so they still match if that
    // folder's own path passes through a link.
    ASSERT_NE(realpath(dir.Path().c_str(), real), nullptr);
    const std::string base = real;
    struct Case {
        std::string path;
        std::string expected;
    };
    // A missing tail is kept as written, "." and ".." are applied after "link" is followed, and a
    // path whose first part does not exist comes back unchanged.
    const Case cases[] = {
        { dir.File("link/inner"), base + "/real/inner" },
        { dir.File("link/missing/deeper"), base + "/real/missing/deeper" },
        { dir.File("link/./inner/../missing"), base + "/real/missing" },
        { "/no-such-folder-here/x", "/no-such-folder-here/x" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvedPath(QString::fromStdString(c.path)).toStdString(), c.expected) << c.path;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A relative path resolves against the working folder, which is restored afterwards.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    EXPECT_EQ(ResolvedPath(QStringLiteral("link/new")).toStdString(), base + "/real/new");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(Process, ChangeExtensionTouchesTheFileNameOnly)
{
    struct Case {
        const char* path;
        const char* ext;
        const char* want;
    };
    // Only a dot in the last name starts an extension. Dots in folders and the leading dot of a
    // hidden name do not, only the final extension is replaced, and an empty extension adds no
    // dot.
    const Case cases[] = {
        { "/opt/taluvo/taluvo", "ini", "/opt/taluvo/taluvo.ini" },
        { "/opt/taluvo/taluvo.bin", "trc", "/opt/taluvo/taluvo.trc" },
        { "/opt/v1.2/taluvo", "RPT", "/opt/v1.2/taluvo.RPT" },
        { "/home/u/.hidden", "log", "/home/u/.hidden.log" },
        { "name.tar.gz", "x", "name.tar.x" },
        { "name", "", "name" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeExtension(QString::fromUtf8(c.path), QString::fromUtf8(c.ext)), QString::fromUtf8(c.want))
            << c.path;
}

TEST(Process, ThreadIdsDifferPerThreadAndAreNeverZero)
{
    const DWORD mine = GetCurrentThreadId();
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    // `other` is read only after join, so the write from the thread is complete.
    t.join();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(other, 0u);
    EXPECT_NE(mine, other);
}

TEST(Process, DescriptorsLeftCountsToTheSoftLimit)
{
    rlimit given {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &given), 0);
    // Under a lowered limit the answer is exact: what opens and closes counts, at once.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    size_t used = 0;
    // Open descriptors are counted by probing 0 to 4095 with F_GETFD; a descriptor above 4095
    // would not be counted.
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            ++used;
    rlimit lowered = given;
    // With 5 descriptors in use, for example, the soft limit becomes 15 and 10 remain.
    lowered.rlim_cur = used + 10;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(DescriptorsLeft(), 10u);
    int fds[3];
    for (int& fd : fds)
        fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Three more open descriptors leave 7, and closing them gives back all 10.
    EXPECT_EQ(DescriptorsLeft(), 7u);
    for (int fd : fds)
        ::close(fd);
    EXPECT_EQ(DescriptorsLeft(), 10u);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &given), 0);
    EXPECT_GT(DescriptorsLeft(), 10u);
}

TEST(Time, ConversionsRejectNegativeTimes)
{
    SYSTEMTIME st {};
    EXPECT_FALSE(ToLocalTime(-1, st));
    ASSERT_TRUE(ToUtcTime(0, st));
    // Time 0 in UTC is the epoch, and wDayOfWeek counts from Sunday as 0, so Thursday is 4.
    EXPECT_EQ(st.wYear, 1970);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wDayOfWeek, 4); // a Thursday
    // The value exceeds 2^31 - 1, so it must not pass through a 32-bit signed time.
    ASSERT_TRUE(ToUtcTime(4102444799LL, st)); // beyond 32-bit signed time
    EXPECT_EQ(st.wYear, 2099);
    // Hour 19, minute 5 and second 7 come out two digits each, padded with zeros.
    EXPECT_EQ(TimeText24(SYSTEMTIME { 2026, 12, 4, 10, 19, 5, 7, 0 }), QStringLiteral("19:05:07"));
}

TEST(Time, TickCountAdvances)
{
    const DWORD first = GetTickCount();
    // Unsigned subtraction keeps the elapsed count right even if the tick count wraps.
    EXPECT_TRUE(taluvo::test::WaitUntil([&] { return GetTickCount() - first >= 5; }));
}
