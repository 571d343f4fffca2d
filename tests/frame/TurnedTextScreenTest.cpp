// A page whose title and address hold U+202E, which would show "Report txt.exe" as "Report
// exe.txt": on a virtual X server the tree tooltip shows it as the tree does, a blank in the mark's
// place, drawn exactly as the tooltip of the same page written with a blank. Run by a probe;
// skipped with a message when the X tools are not installed.
#include "tests/frame/CheckTestSupport.h"
#include "tests/frame/FrameTestSupport.h"
#include "tests/platform/ui/TrayTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace taluvo::test;

namespace {

TEST(TurnedText, TreeTooltipShowsTheMarkAsABlank)
{
    const QStringList missing = tray::MissingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << "tooltip check skipped: " << missing.join(QStringLiteral(", ")).toStdString()
                     << " not installed (Debian packages xvfb, xauth, trayer, xdotool)";
    const std::string mark = "\u202E";
    ASSERT_EQ(Sqlite(DatabasePath(),
                  SchemaSql() + Group(1, "REPORTS", 1, 1)
                      + Insert({ 1, 1, "http://files.test/report" + mark + "fdp.exe", "http://browser.test/report",
                          "Report" + mark + "txt.exe", 1700000000 })
                      + Insert({ 2, 1, "http://files.test/report fdp.exe", "http://browser.test/report",
                          "Report txt.exe", 1700000000 })),
        "");
    qputenv("TALUVO_ARTEFACT_DIR", QByteArray(TALUVO_FRAME_ARTEFACT_DIR));
    const auto run = tray::RunProbeWithTrayHost(
        QStringLiteral(TALUVO_FRAME_TURNED_TEXT_PROBE), QStringLiteral("1024x768x24"), true);
    std::printf("%s", qPrintable(run.output));
    ASSERT_TRUE(run.started) << "xvfb-run did not start";
    ASSERT_TRUE(run.finished) << "the tooltip check did not finish";
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* line : { "the turned page's tip holds no direction mark: yes",
             "the turned page's tip says what the plain page's says: yes",
             "the turned page's tip is drawn as the plain page's: yes" })
        EXPECT_TRUE(run.output.contains(QString::fromLatin1(line))) << line;
    // The stored texts stay as they came.
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT descr FROM PAGES WHERE id = 1;"), "Report" + mark + "txt.exe");
}

} // namespace
