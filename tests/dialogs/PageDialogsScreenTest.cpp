// The page dialogs on a virtual X server with a window manager: each is kept as a screenshot, the
// content dialog shows the page text in the three marking colours, and the properties show their
// values from their start at one left edge. Skipped with a message when
// the X tools are not installed.
#include "engine/HttpTexts.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool Installed(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int Count(const std::string& log, const std::string& name)
{
    const size_t at = log.find(name + " ");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + name.size() + 1);
}

TEST(PageDialogsOnScreen, KeptAsScreenshotsWithTheMarkingColours)
{
    for (const char* tool : { "xvfb-run", "Xvfb", "xauth", "openbox", "xdotool" })
        if (!Installed(tool))
            GTEST_SKIP() << "screenshots skipped: " << tool
                         << " not installed (Debian packages xvfb, xauth, openbox, xdotool)";
    const std::string artefacts = TALUVO_DIALOGS_ARTEFACT_DIR;
    std::system(("mkdir -p '" + artefacts + "'").c_str());
    taluvo::test::TempDir dir;
    const std::string log = dir.File("shots.txt");
    // A page the server refuses with 410, for the content dialog's download.
    taluvo::test::PageServer server(dir, "pages");
    server.SetRoutes({ { QStringLiteral("/gone"),
        taluvo::test::Page(QStringLiteral("<html>This page was removed.</html>"), 410) } });
    const std::string command = "XDG_RUNTIME_DIR='" + dir.Path()
        + "' QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x1024x24' sh -c "
          "'openbox --sm-disable >/dev/null 2>&1 & wm=$!; "
          "\"$0\" \"$@\"; rc=$?; kill $wm; exit $rc' '"
        + std::string(TALUVO_DIALOGS_PAGE_SHOTS) + "' '" + artefacts + "' '"
        + server.Url(QStringLiteral("/gone")).toStdString() + "' >'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = taluvo::test::ReadFile(log);
    std::printf("%s", output.c_str());
    EXPECT_EQ(status, 0) << output;
    for (const char* name : { "page-address-dialog.png", "page-modify-dialog.png", "content-selection-dialog.png",
             "page-properties-dialog.png", "content-selection-refused.png" })
        EXPECT_NE(output.find("screenshot saved: " + artefacts + "/" + name), std::string::npos) << name;
    // The page properties' read-only fields as the program filled them.
    for (const char* line : { "status shown from its start: yes", "status scrolls to its end: yes",
             "check due in shown from its start: yes", "check due in shown whole: yes" })
        EXPECT_NE(output.find(line), std::string::npos) << line;
    // The address the dialog opens with, focused and selected, shows from its start (its host), and
    // still does after Tab; the values of the column, edits and statics, share one left edge.
    for (const char* line : { "address focused as the dialog opens: yes, its whole text selected: yes",
             "address focused shows its first characters: yes", "address after Tab shows as unfocused: yes",
             "values share one left edge: yes" })
        EXPECT_NE(output.find(line), std::string::npos) << line;
    for (const char* name : { "page-properties-address-focused.png", "page-properties-address-unfocused.png",
             "page-properties-left-edge.png" })
        EXPECT_TRUE(std::ifstream(artefacts + "/" + name).good()) << name;
    // A start text stored from a Latin-1 page's escaped bytes shows as the page reads, and is found.
    EXPECT_NE(output.find("latin-1 start text read in the page's charset: yes"), std::string::npos) << output;
    EXPECT_TRUE(std::ifstream(artefacts + "/content-selection-latin1.png").good());
    // A refusal's body is shown with the status's text on the progress line.
    EXPECT_NE(output.find("refused page's progress line: " + GetHttpStatusText(410).toStdString()), std::string::npos)
        << output;
    // Start text green, the watched part blue, the stop text red.
    EXPECT_GT(Count(output, "green"), 20) << output;
    EXPECT_GT(Count(output, "blue"), 20) << output;
    EXPECT_GT(Count(output, "red"), 20) << output;
}

} // namespace
