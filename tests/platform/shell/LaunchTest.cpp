/*
 * Checks the shell helpers against a Linux desktop. It covers finding the default browser through
 * XDG mimeapps.list and desktop files, starting programs with Windows-style error codes, and
 * refusing non-web addresses and non-files before anything starts. It also covers how WinExec
 * splits a line and which strings PathIsURL accepts. The tests change process-wide state (XDG
 * variables, PATH and the global request hook), and each hook is cleared with an empty function
 * before its recorded requests are checked. Scripts named xdg-open placed first on PATH record
 * what the opener was given or play its exit statuses.
 */
#include "platform/shell/Launch.h"

#include "platform/shell/PathIsUrl.h"
#include "platform/shell/ShellHooks.h"
#include "platform/shell/WinExec.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using namespace taluvo::test;

TEST(Launch, DefaultBrowserComesFromMimeappsAndTheDesktopFile)
{
    TempDir dir;
    // Separate user and system folders, plus an empty one for XDG_CONFIG_DIRS, so no mimeapps.list
    // outside the temporary folder can take part in the lookup.
    for (const char* sub : { "/config", "/data", "/data/applications", "/sys", "/sys/applications", "/empty" })
        mkdir((dir.Path() + sub).c_str(), 0755);
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", dir.File("empty").c_str(), 1);
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    setenv("XDG_DATA_DIRS", dir.File("sys").c_str(), 1);
    // Unset so the result does not depend on which desktop the tests happen to run under.
    unsetenv("XDG_CURRENT_DESKTOP");
    QString desktop, exec;

    // Nothing registered anywhere.
    EXPECT_FALSE(taluvo::shell::FindDefaultBrowser(desktop, exec));
    EXPECT_TRUE(desktop.isEmpty());

    // A system-wide default, its desktop file in the system data folder; value escapes undone.
    WriteFile(
        dir.File("sys/applications/mimeapps.list"), "[Default Applications]\nx-scheme-handler/http=sys.desktop\n");
    WriteFile(
        dir.File("sys/applications/sys.desktop"), "[Desktop Entry]\nName=Sys\n[Desktop Action new]\nExec=wrong\n");
    // The desktop file is found and its path reported, yet the call fails: [Desktop Entry] has no
    // Exec, and the Exec under [Desktop Action new] must not be taken instead.
    EXPECT_FALSE(taluvo::shell::FindDefaultBrowser(desktop, exec));
    EXPECT_EQ(desktop, QString::fromStdString(dir.File("sys/applications/sys.desktop")));
    WriteFile(dir.File("sys/applications/sys.desktop"),
        "[Desktop Entry]\nName=Sys\nExec=\"/opt/my\\sbrowser/run\" %u\n[Desktop Action new]\nExec=wrong\n");
    ASSERT_TRUE(taluvo::shell::FindDefaultBrowser(desktop, exec));
    // The \s escape in the value becomes a space, while the quotes and the %u field code stay for
    // the caller to handle.
    EXPECT_EQ(exec, QStringLiteral("\"/opt/my browser/run\" %u"));

    // The user's own choice wins; its first entry without a desktop file is skipped.
    WriteFile(
        dir.File("config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/http=gone.desktop;user.desktop;\n");
    // gone.desktop exists in no applications folder, so the next listed entry is used, and the
    // config-home list outranks the system one.
    WriteFile(dir.File("data/applications/user.desktop"), "[Desktop Entry]\nExec=userbrowser --new %U\n");
    ASSERT_TRUE(taluvo::shell::FindDefaultBrowser(desktop, exec));
    EXPECT_EQ(exec, QStringLiteral("userbrowser --new %U"));
}

TEST(Launch, ProgramsThatCannotStartGiveAnError)
{
    TempDir dir;
    DWORD error = 0;
    EXPECT_FALSE(taluvo::shell::RunProgram({ QStringLiteral("/nonexistent/program"), QStringLiteral("x") }, &error));
    // A missing path and a bare name absent from PATH both give ERROR_FILE_NOT_FOUND. An existing
    // file without execute permission gives ERROR_ACCESS_DENIED.
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(taluvo::shell::RunProgram({ QStringLiteral("no-such-program-anywhere") }, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    WriteFile(dir.File("plain.txt"), "not a program");
    EXPECT_FALSE(taluvo::shell::RunProgram({ QString::fromStdString(dir.File("plain.txt")) }, &error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    // An empty argument list fails; the error it sets is not checked here.
    EXPECT_FALSE(taluvo::shell::RunProgram({}, &error));

    // Only the temporary folder is searched, so no xdg-open is found and the address has no
    // handler.
    setenv("PATH", dir.Path().c_str(), 1); // no xdg-open there
    EXPECT_EQ(taluvo::shell::OpenUrl(QStringLiteral("http://example.com/")), taluvo::shell::SE_ERR_NOASSOC);
}

TEST(Launch, HookedRequestsStartNothing)
{
    std::vector<taluvo::shell::Request> seen;
    // A hook returning true takes the request over, so even a nonexistent program reports success
    // and nothing is started.
    taluvo::shell::SetRequestHook([&](const taluvo::shell::Request& r) {
        seen.push_back(r);
        return true;
    });
    EXPECT_TRUE(taluvo::shell::RunProgram({ QStringLiteral("/nonexistent/program"), QStringLiteral("a b") }));
    EXPECT_EQ(taluvo::shell::OpenUrl(QStringLiteral("http://x/")), taluvo::shell::SE_SUCCESS);
    // Cleared before the assertions, so a failing ASSERT cannot leave the hook capturing requests
    // made by later tests.
    taluvo::shell::SetRequestHook({});
    ASSERT_EQ(seen.size(), 2u);
    // Arguments reach the hook as a list, with "a b" kept as one argument.
    EXPECT_EQ(seen[0].arguments, (QStringList { QStringLiteral("/nonexistent/program"), QStringLiteral("a b") }));
    EXPECT_EQ(seen[1].kind, taluvo::shell::RequestKind::OpenUrl);
}

TEST(Launch, OnlyWebAddressesReachTheDesktopOpener)
{
    // A stand-in xdg-open that records what it was given, first on the search path.
    TempDir dir;
    WriteArgvRecorder(dir.File("xdg-open"), dir.File("opened"));
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    // Prepended so the recorder is found before any real xdg-open; the old value is restored at
    // the end.
    setenv("PATH", (dir.Path() + ":" + savedPath).c_str(), 1);

    const struct {
        const char* address;
        bool web;
    } cases[] = {
        { "http://example.com/a b", true },
        { "HTTPS://Example.com/", true },
        { "file:///etc/passwd", false },
        { "file:///home/user/evil.desktop", false },
        { "javascript:alert(1)", false },
        { "data:text/html,<script>alert(1)</script>", false },
        { "place:sort=8&maxResults=10", false },
        { "ftp://files.example/", false },
        { "-http://example.com/", false },
        { " http://example.com/", false },
        { "http://", false },
        { "http:example.com", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const QString address = QString::fromUtf8(c.address);
        // Only http and https followed by "://" and a host count, with the scheme matched in any
        // case. A leading dash or space, an empty host, a missing slash pair or any other scheme
        // is refused.
        EXPECT_EQ(taluvo::shell::IsWebAddress(address), c.web);
        if (c.web)
            continue;
        // A refused address gives SE_ERR_NOASSOC. The recorder below holds only the one web
        // address, which shows that none of these reached the opener.
        EXPECT_EQ(taluvo::shell::OpenUrl(address), taluvo::shell::SE_ERR_NOASSOC);
    }
    // What the opener got is the one web address opened after all the others were refused.
    EXPECT_EQ(taluvo::shell::OpenUrl(QStringLiteral("https://example.com/?q=1")), taluvo::shell::SE_SUCCESS);
    EXPECT_EQ(
        ReadArgv(dir.File("opened")), (std::vector<std::string> { dir.File("xdg-open"), "https://example.com/?q=1" }));
    setenv("PATH", savedPath.c_str(), 1);
}

TEST(Launch, WinExecSplitsTheLineAndReportsFailuresBelow32)
{
    std::vector<QStringList> seen;
    taluvo::shell::SetRequestHook([&](const taluvo::shell::Request& r) {
        seen.push_back(r.arguments);
        return true;
    });
    // Success is any value above 31, as with the Windows call. Double quotes group words and are
    // removed from the arguments.
    EXPECT_GT(WinExec(QStringLiteral("\"/opt/my browser/run\" \"http://a/?q=1 2\""), 5), 31u);
    // The narrow-string form is read as UTF-8, so the two-byte sequence arrives as one é.
    EXPECT_GT(WinExec("/usr/bin/tool \"caf\xc3\xa9 x\"", 5), 31u);
    taluvo::shell::SetRequestHook({});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (QStringList { QStringLiteral("/opt/my browser/run"), QStringLiteral("http://a/?q=1 2") }));
    EXPECT_EQ(seen[1], (QStringList { QStringLiteral("/usr/bin/tool"), QString::fromUtf8("caf\xc3\xa9 x") }));

    TempDir dir;
    WriteFile(dir.File("plain.txt"), "not a program");
    // Empty or blank lines and unknown programs give ERROR_FILE_NOT_FOUND, and a plain file gives
    // ERROR_ACCESS_DENIED; all of these are below 32.
    EXPECT_EQ(WinExec(QString(), 5), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WinExec("   ", 5), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WinExec(QStringLiteral("/nonexistent/program x"), 5), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WinExec(QString::fromStdString(dir.File("plain.txt")), 5), ERROR_ACCESS_DENIED);
}

TEST(Launch, WinExecStartsAProgramWithItsArguments)
{
    TempDir dir;
    const std::string script = dir.File("record args.sh");
    const std::string out = dir.File("args.txt");
    // The script writes each argument on its own line. The space in its name checks that a quoted
    // program path survives splitting.
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out + "\"\n");
    chmod(script.c_str(), 0755);
    // Single quotes do not group and no shell runs, so '$(x)' arrives literally, quotes included.
    const QString line = QStringLiteral("\"%1\" one \"two words\" '$(x)'").arg(QString::fromStdString(script));
    ASSERT_GT(WinExec(line, 5), 31u);
    const std::string expected = "one\ntwo words\n'$(x)'\n";
    // The program runs on its own, so the test polls until the file holds all three lines.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(out) == expected; })) << ReadFile(out);
}

TEST(Launch, PathIsUrlWantsASchemeOfTwoOrMoreCharacters)
{
    struct Case {
        const char* text;
        BOOL url;
    };
    // A scheme is a letter followed by letters, digits, "+", "-" or ".", at least two characters
    // long, then a colon; anything may follow the colon. The two-character minimum keeps a drive
    // path like "c:\dir" from counting as a URL.
    const Case cases[] = {
        { "http://example.com/", TRUE },
        { "https://a b", TRUE },
        { "ftp:x", TRUE },
        { "mailto:a@b.c", TRUE },
        { "svn+ssh://h/p", TRUE },
        { "x-y.z:1", TRUE },
        { "http:", TRUE },
        { "c:\\dir\\file", FALSE },
        { "/usr/bin/x", FALSE },
        { "", FALSE },
        { "www.example.com", FALSE },
        { ":x", FALSE },
        { "1http://a", FALSE },
        { " http://a", FALSE },
        { "ht tp://a", FALSE },
        { "h_t://a", FALSE },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathIsURL(QString::fromUtf8(c.text)), c.url) << c.text;
}

TEST(Launch, OpenFileRefusesWhatIsNoFileBeforeAnythingStarts)
{
    TempDir dir;
    std::vector<taluvo::shell::Request> seen;
    taluvo::shell::SetRequestHook([&](const taluvo::shell::Request& r) {
        seen.push_back(r);
        return true;
    });
    WriteFile(dir.File("Taluvo.log"), "Description : x\n");
    EXPECT_EQ(taluvo::shell::OpenFile(QString::fromStdString(dir.File("missing.log"))), taluvo::shell::SE_ERR_FNF);
    EXPECT_EQ(taluvo::shell::OpenFile(QString::fromStdString(dir.Path())), taluvo::shell::SE_ERR_FNF);
    EXPECT_EQ(taluvo::shell::OpenFile(QString()), taluvo::shell::SE_ERR_FNF);
    // A missing file, a directory and an empty path are all refused with SE_ERR_FNF before any
    // request reaches the hook.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(taluvo::shell::OpenFile(QString::fromStdString(dir.File("Taluvo.log"))), taluvo::shell::SE_SUCCESS);
    taluvo::shell::SetRequestHook({});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, taluvo::shell::RequestKind::OpenFile);
    EXPECT_EQ(seen[0].arguments, QStringList { QString::fromStdString(dir.File("Taluvo.log")) });

    setenv("PATH", dir.Path().c_str(), 1); // no xdg-open there
    // With the hook cleared and no xdg-open on PATH, an existing file gets SE_ERR_NOASSOC.
    EXPECT_EQ(taluvo::shell::OpenFile(QString::fromStdString(dir.File("Taluvo.log"))), taluvo::shell::SE_ERR_NOASSOC);
}

// The desktop's opener says whether it found a handler only by its exit status; the generic one
// ends only when the handler does. A stand-in first on the search path plays each.
TEST(Launch, TheOpenersFailureIsTheShellsFailureAndAHandlerStillRunningIsSuccess)
{
    TempDir dir;
    const std::string stub = dir.File("xdg-open");
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (dir.Path() + ":" + savedPath).c_str(), 1);
    WriteFile(dir.File("notes.txt"), "log\n");
    const QString file = QString::fromStdString(dir.File("notes.txt"));
    const QString address = QStringLiteral("https://example.com/");

    const struct {
        const char* script;
        int result;
    } cases[] = {
        { "exit 0", taluvo::shell::SE_SUCCESS },
        { "exit 3", taluvo::shell::SE_ERR_NOASSOC }, // no method available for opening
        { "exit 4", taluvo::shell::SE_ERR_NOASSOC }, // the action failed
        { "exit 2", taluvo::shell::SE_ERR_FNF }, // the file is not there
        { "kill -9 $$", taluvo::shell::SE_ERR_NOASSOC },
    };
    // Both calls map the opener's exit the same way: 0 is success, 2 is file not found, and 3, 4
    // or death by a signal mean no association.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        WriteFile(stub, std::string("#!/bin/sh\n") + c.script + "\n");
        chmod(stub.c_str(), 0755);
        EXPECT_EQ(taluvo::shell::OpenFile(file), c.result);
        EXPECT_EQ(taluvo::shell::OpenUrl(address), c.result);
    }

    // A handler in the foreground that is still running when the wait is over: opened.
    const std::string fifo = dir.File("hold");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(stub, "#!/bin/sh\necho $$ > '" + dir.File("pid") + "'\nread line < '" + fifo + "'\nexit 3\n");
    chmod(stub.c_str(), 0755);
    EXPECT_EQ(taluvo::shell::OpenFile(file), taluvo::shell::SE_SUCCESS);
    // Let it end (the write end opened and closed), so nothing is left behind.
    WriteFile(fifo, "\n");
    setenv("PATH", savedPath.c_str(), 1);
}
