#include "platform/base/FileWrite.h"

#include "tests/support/PrivateNamespace.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace taluvo;
using taluvo::test::ReadFile;
using taluvo::test::TempDir;
using taluvo::test::WriteFile;

namespace {

// The kind of what path names, links followed (S_IFREG, S_IFIFO, ...); 0 when it names nothing.
mode_t KindOf(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Opens, writes a byte when it may, and says what came of it: "opened", or the errno text.
std::string TryAppend(const std::string& path, EAppendTarget target)
{
    errno = 0;
    const int fd = OpenUserFileForAppend(path.c_str(), target);
    if (fd < 0)
        return errno == EISDIR ? "EISDIR" : errno == EINVAL ? "EINVAL" : "errno " + std::to_string(errno);
    const bool written = WriteAll(fd, "x", 1);
    ::close(fd);
    return written ? "opened" : "opened, not written";
}

} // namespace

// A file the user names may have been replaced by a pipe, a folder or a device. None of them may
// hold the caller: a pipe without a reader would block the open for good, one with a reader would
// take the text. A terminal or /dev/null is accepted only where the caller allows a device.
TEST(FileWrite, FilesThatAreNoRegularFilesAreRefusedWithoutWaiting)
{
    TempDir dir;
    WriteFile(dir.File("regular"), "");
    ASSERT_EQ(::symlink(dir.File("regular").c_str(), dir.File("link-to-regular").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("read-fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.File("fifo").c_str(), dir.File("link-to-fifo").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
    // A pipe that has a reader: opening it for writing would succeed at once.
    const int reader = ::open(dir.File("read-fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    const struct {
        std::string path;
        std::string asFile;
        std::string asFileOrDevice;
    } cases[] = {
        { dir.File("regular"), "opened", "opened" },
        { dir.File("link-to-regular"), "opened", "opened" },
        { dir.File("new"), "opened", "opened" },
        { dir.File("fifo"), "EINVAL", "EINVAL" },
        { dir.File("read-fifo"), "EINVAL", "EINVAL" },
        { dir.File("link-to-fifo"), "EINVAL", "EINVAL" },
        { dir.File("folder"), "EISDIR", "EISDIR" },
        { "/dev/null", "EINVAL", "opened" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TryAppend(c.path, EAppendTarget::regularFile), c.asFile);
        EXPECT_EQ(TryAppend(c.path, EAppendTarget::regularOrCharacterDevice), c.asFileOrDevice);
    }
    EXPECT_EQ(ReadFile(dir.File("regular")), "xxxx"); // once as each target, by its name and through the link
    EXPECT_EQ(KindOf(dir.File("fifo")), S_IFIFO);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the pipe's reader got text";
    ::close(reader);
    EXPECT_FALSE(AppendToUserFile(dir.File("fifo").c_str(), "entry", 5));
}

// A small file system of its own, nearly full: an append it cannot take whole leaves nothing of
// itself, so the file holds whole entries only and the next entry follows the last whole one.
TEST(FileWrite, AnAppendTheDiskCannotTakeWholeLeavesNothing)
{
    const std::string folder = taluvo::test::HomeDir() + "/small-disk";
    if (!taluvo::test::IsNamespaceChild()) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        std::string output;
        const test::NamespaceRun run = test::RunAgainInNamespace("-rm",
            "mount -t tmpfs -o size=64k tmpfs " + test::ShellQuoted(folder) + " || exit "
                + std::to_string(test::kNamespaceNotPermitted) + "\n",
            output);
        if (run == test::NamespaceRun::NotPermitted)
            GTEST_SKIP() << "this system allows no private mount namespace with a file system of its own: " << output;
        EXPECT_EQ(run, test::NamespaceRun::Passed) << output;
        return;
    }
    const std::string log = folder + "/Taluvo.log";
    // Entries of an odd length, so one of them ends up across the last page the disk can give.
    const std::string entry = std::string(997, 'e') + "\r\n";
    int whole = 0;
    while (AppendToUserFile(log.c_str(), entry.data(), entry.size()))
        ASSERT_LT(++whole, 1000) << "the file system never filled";
    ASSERT_GT(whole, 0);
    std::string expected;
    for (int i = 0; i < whole; ++i)
        expected += entry;
    EXPECT_EQ(ReadFile(log).size(), expected.size());
    EXPECT_TRUE(ReadFile(log) == expected);

    // Room for a short entry in the last page: it follows the last whole entry directly.
    if (AppendToUserFile(log.c_str(), "short\r\n", 7))
        expected += "short\r\n";
    EXPECT_TRUE(ReadFile(log) == expected);
}

// Two copies of the program may log into one folder. While one holds the file's lock to write an
// entry (and to cut back a part of it the disk did not take), the other's entry waits: written
// meanwhile, it would follow the part and go with it when that is cut back.
TEST(FileWrite, AnAppendWaitsWhileAnotherWriterHoldsTheFile)
{
    TempDir dir;
    const std::string log = dir.File("update.log");
    WriteFile(log, "first\r\n");
    const int other = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(LockFileExclusive(other));
    ASSERT_TRUE(WriteAll(other, "a part", 6));

    std::atomic<bool> appended { false };
    std::thread writer([&] {
        static constexpr char kEntry[] = "second\r\n";
        EXPECT_TRUE(AppendToUserFile(log.c_str(), kEntry, sizeof kEntry - 1));
        appended = true;
    });
    // Time enough for an append that does not wait.
    const bool appendedWhileHeld = taluvo::test::WaitUntil([&] { return appended.load(); }, std::chrono::seconds(1));
    // The other writer's part is cut back, and its lock let go.
    EXPECT_EQ(::ftruncate(other, 7), 0);
    ::close(other);
    writer.join();
    EXPECT_FALSE(appendedWhileHeld);
    EXPECT_EQ(ReadFile(log), "first\r\nsecond\r\n");
}
