// The tree's menu from the keyboard on a virtual X server: the menu key and Shift+F10 open the
// selected item's menu beside it. Run by a probe; skipped with a message when the X tools are not
// installed.
#include "tests/frame/CheckTestSupport.h"
#include "tests/frame/FrameTestSupport.h"
#include "tests/platform/ui/TrayTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace taluvo::test;

namespace {

TEST(TreeMenuKey, MenuKeyAndShiftF10OpenTheSelectedItemsMenuBesideIt)
{
    const QStringList missing = tray::MissingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << "menu key check skipped: " << missing.join(QStringLiteral(", ")).toStdString()
                     << " not installed (Debian packages xvfb, xauth, trayer, xdotool)";
    ASSERT_EQ(
        Sqlite(DatabasePath(),
            SchemaSql() + Group(1, "NEWS", 1, 1) + Group(2, "SPORT", 1, 1)
                + Insert({ 1, 1, "http://example.test/daily", "http://browser.test/daily", "Daily news", 1700000000 })
                + Insert(
                    { 2, 1, "http://example.test/weather", "http://browser.test/weather", "Weather", 1700000000 })),
        "");
    ::setenv("TALUVO_PROBE_DATABASE", DatabasePath().c_str(), 1);
    ::setenv("TALUVO_ARTEFACT_DIR", TALUVO_FRAME_ARTEFACT_DIR, 1);
    const auto run
        = tray::RunProbeWithTrayHost(QStringLiteral(TALUVO_FRAME_MENU_KEY_PROBE), QStringLiteral("1024x768x24"), true);
    std::printf("%s", qPrintable(run.output));
    ASSERT_TRUE(run.started) << "xvfb-run did not start";
    ASSERT_TRUE(run.finished) << "the menu key check did not finish";
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* line :
        { "menu key on a page: menu beside the item: yes", "menu key on a page: the page's menu: yes",
            "Shift+F10 on a group: menu beside the item: yes", "Shift+F10 on a group: the group's menu: yes" })
        EXPECT_TRUE(run.output.contains(QString::fromLatin1(line))) << line;
}

} // namespace
