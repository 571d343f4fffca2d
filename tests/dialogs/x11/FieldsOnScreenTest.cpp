// Fields as a new user meets them on a real X server with a window manager, each kept as a
// screenshot: a disabled field is greyed even when empty while a read-only one keeps its look; OK
// with a number out of its field's range says the range and leaves the focus on the field; the
// Logging page refuses, while logging is ticked, a path that is no folder the program can write.
#include "tests/dialogs/x11/DialogsOnScreenSupport.h"

#include "core/prefs/Preferences.h"
#include "dialogs/PageModifyDlg.h"
#include "dialogs/PreferencesDlg.h"
#include "dialogs/SearchContentDlg.h"
#include "platform/ui/TestHooks.h"
#include "res/DialogIds.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>

using namespace taluvo::test::x11;
namespace uitest = taluvo::ui::test;

namespace {

constexpr UINT kUpdateAlertsPage = 0;
constexpr UINT kLoggingPage = 2;

bool Near(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) <= 8 && std::abs(qGreen(pixel) - colour.green()) <= 8
        && std::abs(qBlue(pixel) - colour.blue()) <= 8;
}

QString Rgb(QRgb pixel)
{
    return QColor(pixel).name();
}

// A pixel inside the field, clear of its frame and of any text (the fields checked are empty).
QPoint Inside(HWND field)
{
    const QRect r = ScreenRect(field);
    return QPoint(r.right() - 6, r.center().y());
}

// Whether the screen shows the window as it draws itself: most of its pixels as in its own
// picture of itself, so a window mapped but not yet painted does not count.
bool ShowsItself(const QImage& screen, QWidget* window)
{
    const QImage own = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    int same = 0;
    int all = 0;
    for (int y = 0; y < own.height(); y += 3)
        for (int x = 0; x < own.width(); x += 3) {
            ++all;
            const QPoint at = origin + QPoint(x, y);
            same += screen.rect().contains(at) && screen.pixel(at) == own.pixel(x, y);
        }
    return all > 0 && same * 10 >= all * 9;
}

// Presses the sheet's OK. A box that comes stays on the screen until it is drawn and kept, with the
// sheet behind it, as a screenshot; then it is answered. Returns the box's text, empty when none came.
QString PressOkKeepingTheBox(HWND sheet, const char* shotName)
{
    QString text;
    uitest::ScopedMessageBoxHook hook([&](const uitest::MessageBoxRequest& request) {
        text = request.text;
        QTimer::singleShot(0, [sheet, shotName] {
            HWND box = uitest::TopMessageBox();
            ASSERT_TRUE(box);
            EXPECT_TRUE(WaitOnScreen(box));
            QImage shot;
            EXPECT_TRUE(WaitForScreen([&](const QImage& screen) {
                shot = screen;
                return ShowsItself(screen, Widget(box)->window());
            })) << "the box is drawn";
            SaveArtefact(shot.copy((ScreenRect(sheet) | ScreenRect(box)).adjusted(-30, -50, 30, 30)), shotName);
            uitest::AnswerMessageBox(box, IDOK);
        });
        return 0; // shown
    });
    EXPECT_TRUE(uitest::PressSheetButton(sheet, PSBTN_OK));
    return text;
}

// Runs the options sheet on a page; act gets the sheet and the page once they are on the screen.
// The sheet is cancelled after act unless act ended it; the sheet's answer is returned.
INT_PTR RunSheetOnScreen(CPreferencesDlg& sheet, const std::function<void(HWND, HWND)>& act)
{
    bool reached = false;
    uitest::ScopedDialogHook hook([&](HWND dialog, WORD id) {
        if (id != 0)
            return;
        reached = true;
        ASSERT_TRUE(WaitOnScreen(dialog));
        QWidget* window = Widget(dialog)->window();
        window->activateWindow();
        PumpUntil([window] { return window->isActiveWindow(); }, 5000);
        act(dialog, reinterpret_cast<HWND>(SendMessage(dialog, PSM_GETCURRENTPAGEHWND, 0, 0)));
        if (IsWindow(dialog) && IsWindowVisible(dialog))
            uitest::PressSheetButton(dialog, PSBTN_CANCEL);
    });
    const INT_PTR answer = sheet.DoModal(nullptr);
    EXPECT_TRUE(reached);
    return answer;
}

using FieldsOnScreen = DialogsOnScreenTest;

TEST_F(FieldsOnScreen, DisabledFieldIsGreyedEvenEmptyAndReadOnlyFieldKeepsItsLook)
{
    RunContentDialogOnScreen(QStringLiteral("<html><body><p>tea 3.20</p></body></html>"), [&](HWND dialog) {
        // "From the following text" is not chosen: its field is disabled and empty.
        HWND start = GetDlgItem(dialog, IDC_START_TEXT);
        HWND progress = GetDlgItem(dialog, IDC_PAGE_PROGRESS);
        ASSERT_FALSE(IsWindowEnabled(start));
        ASSERT_TRUE(GetWindowText(start).isEmpty());
        SetWindowText(progress, QString());
        const QPalette desktop;
        const QColor greyed = desktop.color(QPalette::Disabled, QPalette::Base);
        const QColor white = desktop.color(QPalette::Active, QPalette::Base);
        ASSERT_NE(greyed, white) << "the desktop draws disabled fields apart";
        QImage shot;
        const bool greyedSeen = WaitForScreen([&](const QImage& screen) {
            shot = screen;
            return Near(screen.pixel(Inside(start)), greyed);
        });
        Keep(shot, dialog, "disabled-empty-field.png");
        EXPECT_TRUE(greyedSeen) << "disabled empty field drawn " << Rgb(shot.pixel(Inside(start))).toStdString()
                                << ", the desktop's disabled field " << greyed.name().toStdString();
        // What lies under the read-only line: its group box, just left of it.
        const QPoint beside(ScreenRect(progress).left() - 3, Inside(progress).y());
        const QRgb background = shot.pixel(beside);
        EXPECT_EQ(shot.pixel(Inside(progress)), background) << "the read-only line shows the group box under it";

        // Enabled, the same empty field is drawn as one to type into; the read-only line,
        // disabled, still shows the dialog under it.
        EnableWindow(start, TRUE);
        EnableWindow(progress, FALSE);
        const bool whiteSeen = WaitForScreen([&](const QImage& screen) {
            shot = screen;
            return Near(screen.pixel(Inside(start)), white);
        });
        Keep(shot, dialog, "enabled-empty-field.png");
        EXPECT_TRUE(whiteSeen) << "enabled empty field drawn " << Rgb(shot.pixel(Inside(start))).toStdString();
        EXPECT_EQ(shot.pixel(Inside(progress)), background) << "the disabled read-only line keeps its look";
    });
}

TEST_F(FieldsOnScreen, OutOfRangeOkSaysTheRangeAndKeepsTheFocusOnTheField)
{
    CPreferences source;
    CPreferencesDlg sheet(&source, QStringLiteral("Preferences"), kUpdateAlertsPage);
    const INT_PTR answer = RunSheetOnScreen(sheet, [&](HWND dialog, HWND page) {
        HWND timeout = GetDlgItem(page, IDC_POPUP_ALERT_TIMEOUT);
        ASSERT_TRUE(timeout);
        SetWindowText(timeout, QStringLiteral("3"));
        const QString said = PressOkKeepingTheBox(dialog, "out-of-range-box.png");
        EXPECT_TRUE(said.contains(QLatin1String("5")) && said.contains(QLatin1String("60")))
            << "the box names the range: \"" << said.toStdString() << "\"";
        ASSERT_TRUE(IsWindowVisible(dialog)) << "the sheet stays";
        // The sheet is active again once the box is gone; the field has the focus then.
        EXPECT_TRUE(PumpUntil([&] { return GetFocus() == timeout; }, 5000)) << "the focus is back on the field";
        QImage shot;
        EXPECT_TRUE(WaitForScreen([&](const QImage& screen) {
            shot = screen;
            return uitest::TopMessageBox() == nullptr;
        }));
        Keep(shot, dialog, "out-of-range-after-box.png");
        // A value inside the range closes the sheet with no box.
        SetWindowText(timeout, QStringLiteral("60"));
        EXPECT_EQ(PressOkKeepingTheBox(dialog, "in-range-box.png"), QString());
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(sheet.m_prefs.GetParam(kPopupAlertTimeout)->GetInt(), 60);
}

TEST_F(FieldsOnScreen, LoggingOkRefusesAPathThatIsNoWritableFolderWhileLoggingIsTicked)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("my-changes.log"));
    {
        QFile touch(file);
        ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
    }
    const QString missing = folder.filePath(QStringLiteral("missing"));
    struct Case {
        const char* name;
        QString path;
        bool logging;
        bool refused;
    };
    const Case cases[] = {
        { "logging-file-path", file, true, true }, { "logging-missing-folder", missing, true, true },
        { "logging-inside-a-file", file + QStringLiteral("/logs"), true, true },
        { "logging-folder", folder.path(), true, false },
        { "logging-empty", QString(), true, false }, // the data folder
        { "logging-off-stale-path", missing, false, false }, // saved as shown, unchecked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPreferences source;
        source.GetParam(kLogEnable)->SetBool(!c.logging);
        CPreferencesDlg sheet(&source, QStringLiteral("Preferences"), kLoggingPage);
        const INT_PTR answer = RunSheetOnScreen(sheet, [&](HWND dialog, HWND page) {
            // Ticked or cleared with the pointer, as a user does: the field follows the box.
            uitest::Click(GetDlgItem(page, IDC_LOG_ENABLE));
            HWND path = GetDlgItem(page, IDC_LOG_PATH);
            ASSERT_EQ(IsWindowEnabled(path) != FALSE, c.logging);
            SetWindowText(path, c.path);
            const std::string shotName = std::string(c.name) + ".png";
            const QString said = PressOkKeepingTheBox(dialog, shotName.c_str());
            if (!c.refused) {
                EXPECT_EQ(said, QString());
                EXPECT_FALSE(IsWindow(dialog) && IsWindowVisible(dialog)) << "OK closes the sheet";
                return;
            }
            EXPECT_TRUE(said.contains(c.path) && said.contains(QLatin1String("Path to log file:"))
                && said.contains(QLatin1String("existing folder")))
                << "the box says what the field takes: \"" << said.toStdString() << "\"";
            EXPECT_TRUE(IsWindowVisible(dialog)) << "the sheet stays";
            EXPECT_TRUE(PumpUntil([&] { return GetFocus() == path; }, 5000)) << "the focus is on the field";
        });
        EXPECT_EQ(answer, c.refused ? 0 : IDOK); // Cancel after a refusal
        if (!c.refused) {
            EXPECT_EQ(sheet.m_prefs.GetParam(kLogEnable)->GetBool(), c.logging);
            EXPECT_EQ(sheet.m_prefs.GetParam(kLogFilePath)->GetString(), c.path);
        }
    }
}

} // namespace
