#include "tests/support/PrivateNamespace.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace taluvo::test {

namespace {

constexpr const char* kChildVariable = "TALUVO_TEST_NAMESPACE_CHILD";

// Runs argv with the extra environment entries, output to the file; the exit status, or -1.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& extra, const std::string& outputFile)
{
    const pid_t pid = SpawnWithOutput(argv, extra, outputFile);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string OwnExecutableFolder()
{
    char self[PATH_MAX] {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::filesystem::path(std::string(self, length)).parent_path().string() : std::string();
}

} // namespace

bool IsNamespaceChild()
{
    const char* child = std::getenv(kChildVariable);
    return child && *child;
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string PrivateLockPlacesSetup(bool runtimeFolder)
{
    // A fresh mount over a folder hides what lies below it, and the test's own home or the build
    // tree (the test executable, the program it starts) may lie there: a clone under /tmp, say.
    // The home, and the topmost folder below the mount point that holds the test executable, are
    // moved aside before the mount and back onto the fresh file system after it.
    std::string setup = "T=" + ShellQuoted(HomeDir()) + "\nE=" + ShellQuoted(OwnExecutableFolder()) + "\n";
    setup += "kept() {\n"
             "  case \"$2/\" in \"$1\"/*) r=\"${2#\"$1\"/}\"; echo \"$1/${r%%/*}\";; esac\n"
             "}\n"
             "aside() { [ -z \"$1\" ] || { mkdir -p \"$2\" && mount --bind \"$1\" \"$2\"; }; }\n"
             "back() { [ -z \"$1\" ] || { mkdir -p \"$1\" && mount --move \"$2\" \"$1\"; }; }\n"
             "fresh() {\n"
             "  kt=; case \"$T/\" in \"$1\"/*) kt=\"$T\";; esac; ke=$(kept \"$1\" \"$E\")\n"
             "  [ -z \"$ke\" ] || case \"$kt/\" in \"$ke\"/*) kt=;; esac\n"
             "  aside \"$kt\" /run/user/.keep-t && aside \"$ke\" /run/user/.keep-e || return 1\n"
             "  mount -t tmpfs -o mode=\"$2\" tmpfs \"$1\" || return 1\n"
             "  back \"$kt\" /run/user/.keep-t && back \"$ke\" /run/user/.keep-e\n"
             "}\n";
    setup += "mount -t tmpfs -o mode=755 tmpfs /run/user || exit 77\n";
    if (runtimeFolder)
        setup += "mkdir -m 700 /run/user/$(id -u) || exit 77\n";
    setup += "H=$(getent passwd $(id -u) | cut -d: -f6)\n"
             "D=\"$H/.local\"\n"
             "while [ ! -d \"$D\" ]; do D=$(dirname \"$D\"); done\n"
             "[ -n \"$H\" ] && [ \"$D\" != / ] || exit 77\n"
             "fresh \"$D\" 700 || exit 77\n";
    return setup;
}

NamespaceRun RunAgainInNamespace(const std::string& unshareFlags, const std::string& setup, std::string& output)
{
    if (IsNamespaceChild())
        return NamespaceRun::Child;

    char self[PATH_MAX] {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return NamespaceRun::Failed;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    const std::string script = setup + "exec \"$0\" \"$@\"\n";
    const std::string outputFile = HomeDir() + "/namespace-child.txt";
    const int status
        = Run({ "/usr/bin/unshare", unshareFlags, "/bin/sh", "-c", script, std::string(self, length), filter },
            { std::string(kChildVariable) + "=1", "TALUVO_TEST_KEEP_ENV=1" }, outputFile);
    output = ReadFile(outputFile);
    ::unlink(outputFile.c_str());
    // unshare's own refusal (no user namespaces) ends it with status 1 before the script runs.
    if (status == kNamespaceNotPermitted || (status == 1 && output.find("unshare:") != std::string::npos))
        return NamespaceRun::NotPermitted;
    if (status != 0)
        return NamespaceRun::Failed;
    // A filter that matched nothing passes too: the child must have run the test.
    return output.find("[  PASSED  ] 1 test") != std::string::npos ? NamespaceRun::Passed : NamespaceRun::Failed;
}

} // namespace taluvo::test
