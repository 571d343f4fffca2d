// The message boxes a user meets on a virtual X server with a window manager: the addresses that
// were not opened, the explanation on a line of its own and each address on its own; and the alert
// sound's Test when no sound can be played, which says so. Kept as screenshots in the suite's
// artefacts folder. Skipped with a message when the X tools are not installed.
#include "tests/dialogs/ScreenShotSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <string>

namespace {

TEST(MessageBoxesOnScreen, NotOpenedAddressesAndASilentSoundTest)
{
    const std::string missing = taluvo::test::MissingXTool();
    if (!missing.empty())
        GTEST_SKIP() << "screenshots skipped: " << missing << " not installed (Debian packages xvfb, xauth, openbox)";
    const std::string artefacts = TALUVO_DIALOGS_ARTEFACT_DIR;
    std::system(("mkdir -p '" + artefacts + "'").c_str());
    taluvo::test::TempDir dir;
    const std::string log = dir.File("shots.txt");
    const int rc = taluvo::test::RunUnderXvfb(dir.Path(), TALUVO_DIALOGS_MESSAGE_SHOTS, "'" + artefacts + "'", log);
    const std::string said = taluvo::test::ReadFile(log);
    ASSERT_EQ(rc, 0) << said;

    // The explanation, then one address a line: three lines of text, three on the screen.
    EXPECT_NE(said.find("box: Error: <Not opened: only web addresses (http and https) open in the browser.\n"
                        "file:///home/user/Downloads/report.desktop\njavascript:alert(document.cookie)>\n"
                        "box shows 3 lines for 3 lines of text\n"),
        std::string::npos)
        << said;
    // The Test button with no sound output names the failure instead of staying silent.
    const size_t sound = said.find("box: Sound: <The sound could not be played: no sound output is available.");
    EXPECT_NE(sound, std::string::npos) << said;
    for (const char* name : { "not-opened-box.png", "sound-test-box.png" }) {
        const QImage image(QString::fromStdString(artefacts + "/" + name));
        ASSERT_FALSE(image.isNull()) << name << "\n" << said;
        EXPECT_GT(taluvo::test::ColourCount(image), 8u) << name;
    }
}

} // namespace
