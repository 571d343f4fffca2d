// Test entry: every test process works in its own program folder, runtime folder and config
// folder, so tests never see each other's database, trace file, single-instance lock or
// autostart entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

} // namespace

int main(int argc, char** argv)
{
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
