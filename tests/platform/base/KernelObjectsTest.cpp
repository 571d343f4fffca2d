/*
 * Tests the Win32-style kernel objects: events and mutexes waited on through WaitForSingleObject
 * and WaitForMultipleObjects, the checks on stale handles, named locks backed by lock files, and
 * poll sources whose readiness signals an event. Several tests fork a child that reports a DWORD
 * through a pipe, or re-run themselves through RunAgainInNamespace, which returns Child inside the
 * re-run and Passed, Failed or NotPermitted to the caller. ScopedEnvironment sets and restores the
 * environment variables that decide where NamedLockPaths and CreateNamedLock put a lock, and Paths
 * and AccountHome build the expected lock paths. ReadableSource is a PollSource that turns a
 * readable socket into a signalled event.
 */
#include "platform/base/KernelObjects.h"

#include "tests/support/PrivateNamespace.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono;

TEST(Events, ManualResetStaysSignalledUntilReset)
{
    // The second argument TRUE makes the event manual-reset, so the signal should survive both
    // zero-timeout waits below and end only with ResetEvent.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Events, AutoResetReleasesExactlyOneWaiter)
{
    // FALSE makes the event auto-reset. If SetEvent runs before any waiter has begun waiting, the
    // event stays signalled until the first wait takes it, so exactly one of the four still wakes;
    // the other three give up after 300 ms.
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken { 0 };
    std::vector<std::thread> waiters;
    waiters.reserve(4);
    for (int i = 0; i < 4; ++i)

        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, 300) == WAIT_OBJECT_0)
                ++woken;
        });
    SetEvent(event);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 1);
    CloseHandle(event);
}

TEST(Events, WaitForMultipleReportsTheFirstSignalledIndex)
{
    // The first two events are manual-reset and the third is auto-reset; none starts signalled, so
    // the zero-timeout wait below times out.
    HANDLE events[3] = { CreateEvent(nullptr, TRUE, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr),
        CreateEvent(nullptr, FALSE, FALSE, nullptr) };
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    std::thread setter([&] { SetEvent(events[2]); });
    // Only events[2] is ever set here, so its index comes back as WAIT_OBJECT_0 + 2, and being
    // auto-reset it is cleared by that wait.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 5000), WAIT_OBJECT_0 + 2);
    setter.join();
    SetEvent(events[1]);
    SetEvent(events[0]);
    // Events 0 and 1 are now both signalled and the lowest index wins, giving WAIT_OBJECT_0 rather
    // than WAIT_OBJECT_0 + 1.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE e : events)
        CloseHandle(e);
}

// Every queued page check holds events that nothing waits on until its turn: thousands of them
// must not use up the process's descriptors, and the state set before the first wait is kept.
TEST(Events, EventsNeverWaitedOnTakeNoDescriptorAndKeepTheirState)
{
    // dup returns the lowest free descriptor; closing it at once leaves that number free, so
    // comparing it with a second dup after creating the events shows whether any of them kept a
    // descriptor.
    const int before = dup(0);
    ASSERT_GE(before, 0);
    close(before);
    std::vector<HANDLE> events;
    for (int i = 0; i < 3000; ++i) {
        // Even i gives a manual-reset event and i divisible by 3 one that starts signalled; every
        // fifth is then set and every seventh reset, the reset coming last.
        events.push_back(CreateEvent(nullptr, i % 2 == 0, i % 3 == 0, nullptr));
        ASSERT_NE(events.back(), nullptr);
        if (i % 5 == 0)
            SetEvent(events.back());
        if (i % 7 == 0)
            ResetEvent(events.back());
    }
    // The lowest free descriptor is still the one it was: none was taken by the events.
    const int after = dup(0);
    EXPECT_EQ(after, before);
    close(after);
    for (int i = 0; i < 3000; ++i) {
        // The reset wins over both kinds of signal. For example, i = 15 is set and signalled, i =
        // 21 starts signalled but is reset, and i = 0 is set and reset and so stays unsignalled.
        const bool signalled = i % 7 != 0 && (i % 5 == 0 || i % 3 == 0);
        EXPECT_EQ(WaitForSingleObject(events[i], 0), signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT) << i;
        // An auto-reset event's signal went to that wait; a manual one keeps it.
        const bool still = signalled && i % 2 == 0;
        EXPECT_EQ(WaitForSingleObject(events[i], 0), still ? WAIT_OBJECT_0 : WAIT_TIMEOUT) << i;
        CloseHandle(events[i]);
    }
}

TEST(Events, TimedWaitHonoursItsBound)
{
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const auto start = steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
    // A 45 ms lower bound leaves a little slack below the requested 50 ms in how the two clocks
    // are read.
    EXPECT_GE(steady_clock::now() - start, milliseconds(45));
    CloseHandle(event);
}

TEST(Handles, StaleAndBogusHandlesFailHarmlessly)
{
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    // After the first CloseHandle the handle is stale, so every further use must fail and set
    // ERROR_INVALID_HANDLE rather than reach a freed object.
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    // A value that CreateEvent never returned must be refused with WAIT_FAILED.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x12345), 0), WAIT_FAILED);
    HANDLE none[1] = { nullptr };
    // A single null handle in the array makes the whole multi-object wait fail, not just time out.
    EXPECT_EQ(WaitForMultipleObjects(1, none, FALSE, 0), WAIT_FAILED);
}

TEST(Mutexes, RecursiveForTheOwnerTimedForOthers)
{
    // FALSE means the mutex starts unowned, so the first wait below takes it.
    HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    // The owner can take the mutex a second time without waiting; each take is counted, so the two
    // releases below are both needed before another thread can have it.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // recursion
    std::thread other([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
        const auto start = steady_clock::now();
        EXPECT_EQ(WaitForSingleObject(mutex, 30), WAIT_TIMEOUT);
        EXPECT_GE(steady_clock::now() - start, milliseconds(25));
        // Only the owning thread may release; a release from another thread fails and leaves the
        // count unchanged.
        EXPECT_FALSE(ReleaseMutex(mutex)); // not the owner
    });
    other.join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The count is back at zero after two releases, so a third has nothing to release.
    EXPECT_FALSE(ReleaseMutex(mutex)); // no longer held
    std::thread taker([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex));
    });
    taker.join();
    CloseHandle(mutex);
}

TEST(Mutexes, AnOwnerThatEndsLeavesTheMutexAbandoned)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not model ownership passed on by a dead owner";
#endif
    HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    // The owning thread takes the mutex and ends without releasing it.
    std::thread owner([&] { EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0); });
    owner.join();
    // The next waiter is handed the mutex with WAIT_ABANDONED and becomes its owner, which is why
    // the release below succeeds.
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(Mutexes, ClosingTheHandleOfAnOwnedMutexKeepsItUsable)
{
    // TRUE makes the calling thread the owner from the start; closing the handle while it is still
    // owned must still succeed.
    HANDLE mutex = CreateMutex(nullptr, TRUE, nullptr);
    EXPECT_TRUE(CloseHandle(mutex)); // the owner still holds it; nothing is destroyed under it
}

TEST(NamedLock, SecondHolderSeesAlreadyExists)
{
    // The first creator of a name sees ERROR_SUCCESS and a second creator in the same process sees
    // ERROR_ALREADY_EXISTS; once both handles are closed the name is free, so the third creator
    // sees ERROR_SUCCESS again.
    HANDLE first = CreateMutex(nullptr, TRUE, u"TALUVO_TEST_MUTEX");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutex(nullptr, TRUE, u"TALUVO_TEST_MUTEX");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(second);
    CloseHandle(first);
    HANDLE third = CreateMutex(nullptr, TRUE, u"TALUVO_TEST_MUTEX");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(third);
}

TEST(NamedLock, AnotherProcessSeesAlreadyExists)
{
    HANDLE held = CreateMutex(nullptr, TRUE, u"TALUVO_TEST_MUTEX2");
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The forked child tries the name the parent still holds and reports its GetLastError through
    // the pipe; _exit ends it without running the exit handlers it inherited from the parent.
    const pid_t child = fork();
    if (child == 0) {
        CreateMutex(nullptr, TRUE, u"TALUVO_TEST_MUTEX2");
        const DWORD error = GetLastError();
        (void)!write(report[1], &error, sizeof error);
        _exit(0);
    }
    DWORD childError = 0;
    // The read blocks until the child has written, and it must deliver exactly one DWORD.
    ASSERT_EQ(read(report[0], &childError, sizeof childError), static_cast<ssize_t>(sizeof childError));
    EXPECT_EQ(childError, ERROR_ALREADY_EXISTS);
    close(report[0]);
    close(report[1]);
    CloseHandle(held);
}

namespace {

// Keeps the given order, since NamedLockPaths results are compared as ordered lists.
QStringList Paths(std::initializer_list<std::string> paths)
{
    QStringList list;
    for (const std::string& path : paths)
        list << QString::fromStdString(path);
    return list;
}

std::string AccountHome()
{
    // Reads the home from the password database, so unlike HOME it stays the same however the
    // tests change the environment; it is empty when there is no entry or no home in it.
    const passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// Sets environment variables for its lifetime (an empty value unsets), then puts the old ones back.
class ScopedEnvironment {
public:
    // Every name's previous value is recorded before it is changed. An empty value unsets the
    // variable, so a variable cannot be set to the empty string this way.
    explicit ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // nullopt marks a variable that was unset, so the destructor unsets it again rather
            // than setting it to an empty value.
            m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value.empty())
                ::unsetenv(name);
            else
                ::setenv(name, value.c_str(), 1);
        }
    }
    ~ScopedEnvironment()
    {
        // Restoring in reverse means that a name listed twice ends with the value recorded first,
        // which is the one from before this object.
        for (auto it = m_old.rbegin(); it != m_old.rend(); ++it) {
            if (it->second)
                ::setenv(it->first, it->second->c_str(), 1);
            else
                ::unsetenv(it->first);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // The names are stored as raw pointers and must outlive the object; every caller here passes
    // string literals.
    std::vector<std::pair<const char*, std::optional<std::string>>> m_old;
};

} // namespace

// Where the lock lies depends on the user's account alone: a start without XDG_RUNTIME_DIR (cron,
// ssh, sudo), with another one, or with another HOME or data folder meets the same lock; only
// TALUVO_HOME moves it into that folder. Never into a folder every account may write (/tmp).
TEST(NamedLock, PlaceDependsOnTheUserAloneUnlessTheHomeIsGiven)
{
    const std::string home = taluvo::test::HomeDir();
    // In the test's own environment the lock is expected to be a single file directly in the test
    // home folder.
    EXPECT_EQ(taluvo::NamedLockPaths(QStringLiteral("TALUVO_MUTEX")), Paths({ home + "/TALUVO_MUTEX.lock" }));

    const uid_t uid = geteuid();
    const std::string runtime = "/run/user/" + std::to_string(uid);
    struct stat info { };
    // /run/user/<uid> is counted only when it is a folder owned by this user with no group or
    // other write bits (022), matching the rule that a lock never lies in a folder others may
    // write.
    const bool ownRuntime
        = stat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 022) == 0;
    ASSERT_FALSE(AccountHome().empty());
    QStringList expected
        = Paths({ (AccountHome() == "/" ? "" : AccountHome()) + "/.local/share/taluvo/TALUVO_MUTEX.lock" });
    if (ownRuntime)
        expected << QString::fromStdString(runtime + "/TALUVO_MUTEX.lock");
    // Nine combinations: "" unsets the variable, "saved" keeps its current value, and anything
    // else replaces it. TALUVO_HOME is unset and XDG_DATA_HOME is moved, yet the expected paths
    // never change.
    for (const char* runtimeDir : { "", "/somewhere/else", "saved" })
        for (const char* homeDir : { "saved", "/another/home", "" }) {
            SCOPED_TRACE(std::string(runtimeDir) + " " + homeDir);
            // value is evaluated while the environment object is being built, after the previous
            // iteration's one has been destroyed, so getenv still returns the variable's original
            // value.
            const auto value = [](const char* given, const char* name) {
                const char* saved = std::getenv(name);
                return std::string(given) == "saved" ? std::string(saved ? saved : "") : std::string(given);
            };
            ScopedEnvironment environment { { "TALUVO_HOME", "" },
                { "XDG_RUNTIME_DIR", value(runtimeDir, "XDG_RUNTIME_DIR") }, { "HOME", value(homeDir, "HOME") },
                { "XDG_DATA_HOME", "/data/elsewhere" } };
            EXPECT_EQ(taluvo::NamedLockPaths(QStringLiteral("TALUVO_MUTEX")), expected);
            for (const QString& path : expected)
                EXPECT_FALSE(path.startsWith(QStringLiteral("/tmp/")));
        }
}

// A lock that cannot be opened, or that someone else could hold, is a failure, not a lock, and
// says which file and why.
TEST(NamedLock, LockFileThatCannotBeOpenedOrIsAnothersFails)
{
    using Step = taluvo::SNamedLockFault::Step;
    taluvo::test::TempDir dir;
    taluvo::test::WriteFile(dir.File("plain"), "x");
    struct Case {
        const char* what;
        std::string folder;
        std::function<bool(const std::string& lockPath)> prepare; // false: cannot be made here
        DWORD error;
        Step step;
        int errnoValue;
    };
    // Each case expects a null handle, the mapped last error, the failing step, the lock's path
    // and the errno; the ForeignFile cases expect an errno of 0.
    const Case cases[] = {
        { "folder is a file", dir.File("plain"), [](const std::string&) { return true; }, ERROR_PATH_NOT_FOUND,
            Step::OpenFile, ENOTDIR },
        { "lock is a folder", dir.Path(), [](const std::string& lock) { return ::mkdir(lock.c_str(), 0700) == 0; },
            ERROR_ACCESS_DENIED, Step::OpenFile, EISDIR },
        { "lock is a symbolic link", dir.Path(),
            [&](const std::string& lock) { return symlink(dir.File("plain").c_str(), lock.c_str()) == 0; },
            ERROR_ACCESS_DENIED, Step::ForeignFile, 0 },
        { "lock is a pipe", dir.Path(), [](const std::string& lock) { return ::mkfifo(lock.c_str(), 0600) == 0; },
            ERROR_ACCESS_DENIED, Step::ForeignFile, 0 },
        // In a user namespace that maps root alone no other owner can be given.
        { "lock belongs to another user", dir.Path(),
            [](const std::string& lock) {
                taluvo::test::WriteFile(lock, "");
                // Giving the file to uid 4242 needs privilege; when chown fails the case is
                // skipped, but its lock file is still removed below.
                return chown(lock.c_str(), 4242, 4242) == 0;
            },
            ERROR_ACCESS_DENIED, Step::ForeignFile, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With TALUVO_HOME set, the assertion below requires the lock to be only in that folder.
        ScopedEnvironment environment { { "TALUVO_HOME", c.folder } };
        const std::string lock = c.folder + "/TALUVO_FAIL_MUTEX.lock";
        ASSERT_EQ(taluvo::NamedLockPaths(QStringLiteral("TALUVO_FAIL_MUTEX")), Paths({ lock }));
        if (c.prepare(lock)) {
            // The last error is cleared first, so a code left over from an earlier call cannot
            // satisfy the expectation.
            SetLastError(ERROR_SUCCESS);
            taluvo::SNamedLockFault fault;
            HANDLE handle = taluvo::CreateNamedLock(QStringLiteral("TALUVO_FAIL_MUTEX"), fault);
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(fault.step, c.step);
            EXPECT_EQ(fault.path.toStdString(), lock);
            EXPECT_EQ(fault.error, c.errnoValue);
            if (handle)
                CloseHandle(handle);
        }
        // The error_code overload keeps remove from throwing when the lock path never came to
        // exist, as under the plain file of the first case.
        std::error_code ignored;
        std::filesystem::remove(lock, ignored);
    }
}

// Without TALUVO_HOME, in a private mount namespace whose account's home and /run/user are fresh:
// the lock's folder in the home is made for the user alone, a lock taken there is met from a
// second environment of the same user (another HOME, no /run/user/<uid>), and a folder that
// cannot be made, or that others may write, is said with its path.
TEST(NamedLock, TheAccountsFolderIsMadeForTheUserAloneAndMetFromEveryEnvironment)
{
    using Step = taluvo::SNamedLockFault::Step;
    std::string output;
    // PrivateLockPlacesSetup(true) is the setup script given to the re-run. Only the Child case
    // carries on with the checks below; GTEST_SKIP and FAIL both return, so no case falls through
    // into the next.
    switch (taluvo::test::RunAgainInNamespace("-rm", taluvo::test::PrivateLockPlacesSetup(true), output)) {
    case taluvo::test::NamespaceRun::Child:
        break;
    case taluvo::test::NamespaceRun::NotPermitted:
        GTEST_SKIP() << "no private mount namespace here";
    case taluvo::test::NamespaceRun::Passed:
        return;
    case taluvo::test::NamespaceRun::Failed:
        FAIL() << output;
    }
    const std::string folder = AccountHome() + "/.local/share/taluvo";
    const std::string runtime = "/run/user/" + std::to_string(geteuid());
    // HOME points somewhere else on purpose: the lock's folder must still come from the account's
    // home found by AccountHome.
    ScopedEnvironment environment { { "TALUVO_HOME", "" }, { "HOME", "/first/home" } };
    // The folder must not exist yet, so the creation and the 0700 mode checked below both come
    // from CreateNamedLock.
    ASSERT_FALSE(std::filesystem::exists(folder));
    taluvo::SNamedLockFault fault;
    HANDLE held = taluvo::CreateNamedLock(QStringLiteral("TALUVO_MUTEX"), fault);
    ASSERT_NE(held, nullptr) << fault.path.toStdString();
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(taluvo::test::FileMode(folder), 0700);
    EXPECT_TRUE(std::filesystem::exists(folder + "/TALUVO_MUTEX.lock"));
    EXPECT_TRUE(std::filesystem::exists(runtime + "/TALUVO_MUTEX.lock"));

    // A second environment: a child in a mount namespace of its own without /run/user/<uid>
    // (a start from cron or ssh), with another HOME.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        // 1 reports that the namespace could not be set up and 2 that CreateNamedLock returned
        // null; otherwise the child reports the last error of its lock.
        DWORD error = 1;
        // The child makes all mounts private so that the empty tmpfs over /run/user does not reach
        // the parent, and that tmpfs hides /run/user/<uid> from the child.
        if (unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && mount("tmpfs", "/run/user", "tmpfs", 0, nullptr) == 0) {
            ::setenv("HOME", "/second/home", 1);
            ::unsetenv("XDG_RUNTIME_DIR");
            taluvo::SNamedLockFault childFault;
            HANDLE second = taluvo::CreateNamedLock(QStringLiteral("TALUVO_MUTEX"), childFault);
            error = second ? GetLastError() : 2;
        }
        (void)!write(report[1], &error, sizeof error);
        _exit(0);
    }
    DWORD childError = 0;
    ASSERT_EQ(read(report[0], &childError, sizeof childError), static_cast<ssize_t>(sizeof childError));
    waitpid(child, nullptr, 0);
    close(report[0]);
    close(report[1]);
    // With another HOME and no runtime folder, the child must still meet the parent's lock through
    // the account's data folder.
    EXPECT_EQ(childError, ERROR_ALREADY_EXISTS);
    CloseHandle(held);

    struct Case {
        const char* what;
        std::function<void()> prepare;
        Step step;
        int errnoValue;
    };
    const Case cases[] = {
        { "a file where a folder belongs",
            [&] {
                // A plain file where .local/share should be means the folder cannot be made, and
                // the fault expects ENOTDIR.
                std::filesystem::remove_all(AccountHome() + "/.local/share");
                taluvo::test::WriteFile(AccountHome() + "/.local/share", "");
            },
            Step::MakeFolder, ENOTDIR },
        { "a folder others may write in",
            [&] {
                // The folder exists but is opened to everyone with 0777, so it is rejected as
                // foreign with an errno of 0.
                std::filesystem::remove_all(AccountHome() + "/.local/share");
                std::filesystem::create_directories(folder);
                ::chmod(folder.c_str(), 0777);
            },
            Step::ForeignFolder, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        taluvo::SNamedLockFault caseFault;
        HANDLE handle = taluvo::CreateNamedLock(QStringLiteral("TALUVO_MUTEX"), caseFault);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(caseFault.step, c.step);
        EXPECT_EQ(caseFault.path.toStdString(), folder);
        EXPECT_EQ(caseFault.error, c.errnoValue);
        if (handle)
            CloseHandle(handle);
    }
}

namespace {

// Signals its event when a socket becomes readable, as a selected socket does.
class ReadableSource : public taluvo::PollSource {
public:
    // Neither the socket nor the event is owned: the test closes both itself.
    ReadableSource(int fd, HANDLE event)
        : m_fd(fd)
        , m_event(event)
    {
    }
    void Collect(std::vector<pollfd>& fds) override { fds.push_back({ m_fd, POLLIN, 0 }); }
    // Expects back exactly the one pollfd that Collect added.
    void Dispatch(const pollfd* fds, size_t count) override
    {
        if (count == 1 && (fds[0].revents & POLLIN)) {
            char byte;
            (void)!read(m_fd, &byte, 1);
            SetEvent(m_event);
        }
    }

private:
    int m_fd;
    HANDLE m_event;
};

} // namespace

TEST(Events, WaitsSeeAttachedSocketSources)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    HANDLE socketEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The event is signalled only through the attached source; it is detached with nullptr below
    // before the event is closed.
    ASSERT_TRUE(taluvo::AttachPollSource(socketEvent, std::make_shared<ReadableSource>(pair[0], socketEvent)));
    HANDLE both[2] = { stopEvent, socketEvent };
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    std::thread writer([&] { (void)!write(pair[1], "x", 1); });
    // Index 1 is socketEvent; stopEvent, at index 0, is never set, so the byte written to the
    // other end must be what wakes this wait.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
    writer.join();
    taluvo::AttachPollSource(socketEvent, nullptr);
    CloseHandle(socketEvent);
    CloseHandle(stopEvent);
    close(pair[0]);
    close(pair[1]);
}
