// The sound pages' Browse on a real X server: the chooser opens in the folder of the sound file the
// field names, else in the desktop's sounds folder, never in the program's working folder.
#include "tests/dialogs/x11/DialogsOnScreenSupport.h"
#include "tests/dialogs/x11/ShotVariant.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestEnvironment.h"

#include "core/prefs/Preferences.h"
#include "dialogs/PreferencesDlg.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/TestHooks.h"
#include "res/DialogIds.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QWindow>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

using namespace taluvo::test::x11;
namespace uitest = taluvo::ui::test;

namespace {

class SoundChooserOnScreen : public DialogsOnScreenTest {
protected:
    void SetUp() override
    {
        DialogsOnScreenTest::SetUp();
        ApplyFontScale();
    }

    // Opens the options sheet on the page of the tab, with the custom sound chosen and the field
    // holding path, presses Browse and reports the folder the chooser shows (kept as a screenshot).
    static QString ChooserFolder(int tab, int pathField, int browse, const QString& path, const char* shot)
    {
        CPreferences source;
        source.GetParam(kAlertSoundEnable)->SetBool(true);
        source.GetParam(kAlertSoundDefault)->SetBool(false);
        source.GetParam(kErrorSoundEnable)->SetBool(true);
        source.GetParam(kErrorSoundDefault)->SetBool(false);
        CPreferencesDlg sheet(&source, QStringLiteral("Preferences"));
        QString shown;
        uitest::ScopedDialogHook hook([&](HWND dialog, WORD id) {
            if (id != 0)
                return;
            EXPECT_TRUE(ShownOnScreen(dialog));
            ASSERT_TRUE(uitest::SelectSheetTab(dialog, tab));
            HWND page = reinterpret_cast<HWND>(SendMessage(dialog, PSM_GETCURRENTPAGEHWND, 0, 0));
            SetDlgItemText(page, pathField, path);
            // The chooser runs a loop of its own: it is looked at and closed from a timer.
            QTimer poll;
            poll.setInterval(50);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* chooser = qobject_cast<QFileDialog*>(widget);
                    if (!chooser || !chooser->isVisible() || !shown.isNull())
                        continue;
                    shown = chooser->directory().absolutePath();
                    QImage screen;
                    WaitForScreen([&](const QImage& s) {
                        screen = s;
                        return chooser->windowHandle() && chooser->windowHandle()->isExposed();
                    });
                    KeepArea(screen, chooser->frameGeometry(), shot);
                    chooser->reject();
                }
            });
            poll.start();
            uitest::Click(GetDlgItem(page, browse));
            PumpUntil([&] { return !shown.isNull(); }, 5000);
            poll.stop();
            uitest::PressSheetButton(dialog, PSBTN_CANCEL);
        });
        sheet.DoModal(nullptr);
        return shown;
    }
};

TEST_F(SoundChooserOnScreen, OpensWhereTheSoundFileLiesElseInTheSoundsFolder)
{
    taluvo::test::TempDir dir;
    ::mkdir(dir.File("chimes").c_str(), 0755);
    ::mkdir(dir.File("share").c_str(), 0755);
    ::mkdir(dir.File("share/sounds").c_str(), 0755);
    taluvo::test::ScopedEnv data("XDG_DATA_DIRS", dir.File("none") + ":" + dir.File("share"));
    const QString chimes = QString::fromStdString(dir.File("chimes"));
    const QString sounds = QString::fromStdString(dir.File("share/sounds"));
    ASSERT_NE(QDir::currentPath(), chimes);

    const struct {
        int tab;
        int field;
        int browse;
        QString path;
        QString folder;
        std::string shot;
    } cases[] = {
        { 0, IDC_ALERT_SOUND_PATH, IDC_ALERT_SOUND_BROWSE, chimes + QStringLiteral("/bell.wav"), chimes,
            ShotName("sound-chooser-beside-file") },
        { 1, IDC_ERROR_SOUND_PATH, IDC_ERROR_SOUND_BROWSE, QString(), sounds, ShotName("sound-chooser-sounds-folder") },
        // A file in a folder that is gone: the sounds folder, not the working folder.
        { 1, IDC_ERROR_SOUND_PATH, IDC_ERROR_SOUND_BROWSE, chimes + QStringLiteral("/gone/bell.wav"), sounds,
            ShotName("sound-chooser-folder-gone") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        EXPECT_EQ(ChooserFolder(c.tab, c.field, c.browse, c.path, c.shot.c_str()), c.folder);
    }
}

} // namespace
