// A crash on a disk that is full: the report and the dump cannot be written, and the helper says
// so and where it tried, and makes no archive (the dialog's side: CrashReportDlgTest.cpp).
#include "tests/crash/CrashTestSupport.h"
#include "tests/support/PrivateNamespace.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

using namespace taluvo::crashtest;
using taluvo::test::NamespaceRun;

// The size of a file; -1 when there is none.
long long FileSize(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

TEST(CrashFullDisk, TheHelperSaysWhatItCouldNotWriteAndWhere)
{
    // The program's folder is a small file system, filled before the crash (in a private mount
    // namespace, so nothing outside the test sees it).
    const std::string folder = taluvo::test::HomeDir() + "/full-disk";
    if (!taluvo::test::IsNamespaceChild())
        ::mkdir(folder.c_str(), 0700);
    const std::string quoted = taluvo::test::ShellQuoted(folder);
    const std::string notPermitted = " || exit " + std::to_string(taluvo::test::kNamespaceNotPermitted) + "\n";
    std::string output;
    const NamespaceRun run = taluvo::test::RunAgainInNamespace("-rm",
        "mount -t tmpfs -o size=64k tmpfs " + quoted + notPermitted + "dd if=/dev/zero of=" + quoted
            + "/filler bs=4096 2>/dev/null; test ! -s " + quoted + "/filler && exit 1\n",
        output);
    if (run == NamespaceRun::NotPermitted)
        GTEST_SKIP() << "this system allows no private mount namespace with a file system of its own: " << output;
    if (run != NamespaceRun::Child) {
        EXPECT_EQ(run, NamespaceRun::Passed) << output;
        return;
    }

    const FixtureRun crashed = RunFixture("null", folder);
    EXPECT_EQ(crashed.signal, SIGSEGV);
    const std::string report = folder + "/crash_fixture.RPT";
    const std::string dump = folder + "/Crash.dmp";
    EXPECT_EQ(FileSize(report), 0) << "the disk is full";
    EXPECT_NE(crashed.output.find("taluvo-crashreport: could not write " + report + " (No space left on device) nor "
                  + dump + " (No space left on device)"),
        std::string::npos)
        << crashed.output;
    EXPECT_EQ(FileSize(folder + "/crash_fixture.zip"), -1) << "no archive is made before Send";
}

} // namespace
