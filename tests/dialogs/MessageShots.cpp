// dialogs_message_shots <folder>: shows, on the X server of the environment, the real message boxes
// a user meets: the one naming addresses that were not opened, as the main window words it, and the
// one the Test button of the alert sound gives when no sound can be played (the sound library is
// pointed at an output that does not exist). Each box is kept as <folder>/<name>.png; its text and
// how many lines it takes on the screen are printed. Exit code 0 when both were shown and kept.
#include "core/prefs/Preferences.h"
#include "dialogs/PreferencesDlg.h"
#include "platform/base/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/detail/Core.h"
#include "res/resource.h"
#include "tests/platform/ui/WindowShot.h"
#include "tests/support/ProbeMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace uitest = taluvo::ui::test;

namespace {

// Watches for the real box of the next step: once it is on the screen (then framed and painted), it is
// kept as <folder>/<name>, its text and its lines are printed, and its default button is pressed.
class BoxWatch {
public:
    BoxWatch(const QString& folder, const char* name)
        : m_path(folder + QLatin1Char('/') + QLatin1String(name))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Look(); });
        m_poll.start(50);
    }

    bool Kept() const { return m_kept; }

private:
    void Look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (m_answered || !box || !box->windowHandle())
            return;
        // A box mapped while the window manager was still starting may stay unmapped: after two
        // seconds it is shown again, as the screenshots of windows do.
        if (!box->windowHandle()->isExposed()) {
            if (++m_unexposedTicks % 40 == 0) {
                box->hide();
                QCoreApplication::processEvents();
                box->show();
            }
            return;
        }
        m_answered = true;
        const std::vector<HWND>& open = taluvo::ui::detail::OpenMessageBoxes();
        if (open.empty())
            return;
        const QPixmap pixels = taluvo::test::GrabFramed(open.back());
        m_kept = pixels.save(m_path, "PNG");
        std::printf("screenshot %s: %s\n", m_kept ? "saved" : "NOT saved", qPrintable(m_path));
        std::printf("box: %s: <%s>\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
        // The lines the text takes as shown: the label's height in lines of its font.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            const int lines = (label->contentsRect().height() + label->fontMetrics().leading())
                / label->fontMetrics().lineSpacing();
            std::printf(
                "box shows %d lines for %d lines of text\n", lines, int(box->text().count(QLatin1Char('\n')) + 1));
        }
        // Pressed as a click on it would: the box's text and look are what is checked here.
        if (QPushButton* ok = box->defaultButton())
            ok->click();
    }

    QString m_path;
    QTimer m_poll;
    bool m_answered = false;
    int m_unexposedTicks = 0;
    bool m_kept = false;
};

} // namespace

// Takes the shots once the application is made.
int Shoot(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialogs_message_shots <folder>\n");
        return 2;
    }
    // No sound output can be had: the sound library looks for a driver of this name only.
    ::setenv("CANBERRA_DRIVER", "taluvo-no-such-output", 1);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    taluvo::res::RegisterResources();

    // The addresses the main window refused to open, one a line as it lists them.
    bool notOpened = false;
    {
        BoxWatch watch(folder, "not-opened-box.png");
        const QString text = taluvo::Format(taluvo::ui::AtlLoadString(IDS_NOT_WEB_ADDRESS),
            QStringLiteral("file:///home/user/Downloads/report.desktop\njavascript:alert(document.cookie)"));
        ::MessageBox(nullptr, text, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        notOpened = watch.Kept();
    }

    // The alert sound's Test on the first page of the options.
    CPreferences source;
    source.GetParam(kAlertSoundEnable)->SetBool(true);
    source.GetParam(kAlertSoundDefault)->SetBool(true);
    BoxWatch soundWatch(folder, "sound-test-box.png");
    uitest::ScopedDialogHook hook([&](HWND sheet, WORD id) {
        if (id != 0)
            return;
        uitest::SelectSheetTab(sheet, 0);
        HWND page = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        uitest::Click(GetDlgItem(page, IDC_ALERT_SOUND_TEST));
        uitest::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    CPreferencesDlg sheet(&source, QStringLiteral("Preferences"));
    sheet.DoModal(nullptr);
    return notOpened && soundWatch.Kept() ? 0 : 1;
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The application is given the program's name alone: the other arguments are the shots' own.
    int one = 1;
    return taluvo::test::RunProbe(one, argv, [&] { return Shoot(argc, argv); });
}
