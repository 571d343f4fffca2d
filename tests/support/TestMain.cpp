// Test entry: every test process works in its own program folder, runtime folder and config
// folder, so tests never see each other's database, trace file, single-instance lock or
// autostart entry.
#include "core/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include <execinfo.h>
#include <unistd.h>

namespace {

// The trace's module levels are read before main, when the first module registers, from the INI
// file in the program folder. The suite's INI file lies beside its executable: that folder is the
// program folder until main gives the process a folder of its own. Without it every trace check
// of a suite would be skipped.
bool g_homeSetForTheTrace = false;

struct STraceConfigurationFolder {
    STraceConfigurationFolder()
    {
        if (std::getenv("TALUVO_HOME"))
            return;
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec || !exe.has_parent_path())
            return;
        g_homeSetForTheTrace = setenv("TALUVO_HOME", exe.parent_path().c_str(), 1) == 0;
    }
};

__attribute__((init_priority(101))) const STraceConfigurationFolder g_traceConfigurationFolder;

std::string MakeProcessFolder()
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/taluvo-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// An exception that escapes a thread's function or a destructor ends the process in
// std::terminate, which says only the exception's type. A failure seen once in a thousand runs
// needs more: the program's exceptions carry where they were raised and which expression was false,
// and a throw that meets a noexcept function has not unwound yet, so the stack still shows the
// thrower.
[[noreturn]] void SayWhatEscapedAndAbort()
{
    if (const std::exception_ptr escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (const CCmnException& e) {
            std::fprintf(stderr, "terminate: %s\n", e.GetMessage().toUtf8().constData());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "terminate: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "terminate: an exception of a type the tests do not know\n");
        }
    } else {
        std::fprintf(stderr, "terminate: with no exception in flight\n");
    }
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    std::abort();
}

} // namespace

int main(int argc, char** argv)
{
    std::set_terminate(SayWhatEscapedAndAbort);
    ::testing::InitGoogleTest(&argc, argv);
    std::string folder;
    if (g_homeSetForTheTrace)
        unsetenv("TALUVO_HOME");
    if (!std::getenv("TALUVO_TEST_KEEP_ENV")) {
        folder = MakeProcessFolder();
        if (!folder.empty()) {
            setenv("TALUVO_HOME", folder.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
            // A first start writes the autostart entry: it belongs to the test, not to the user.
            setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        }
    }
    const int result = RUN_ALL_TESTS();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return result;
}
