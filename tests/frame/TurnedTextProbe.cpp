// Runs on a real X server over the database the test prepared: page 1's title and address hold
// U+202E, which turns the order of what follows it; page 2 has a blank in each mark's place and is
// otherwise the same. The real pointer (xdotool) rests on each page's label in turn, and the tree
// tooltip that comes is kept from the screen: both must be drawn alike, the mark shown as the blank
// the tree shows. One line per finding; exit code 0 when all held.
#include "core/Globals.h"
#include "core/prefs/Preferences.h"
#include "frame/mainfrm.h"
#include "platform/ui/detail/Core.h"
#include "tests/frame/ProbeWindow.h"
#include "tests/platform/ui/TrayTestSupport.h"
#include "tests/support/ProbeMain.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace taluvo::test::tray;

namespace {

// The tip as the screen shows it.
QImage TipPixels(HWND tip)
{
    RECT where {};
    GetWindowRect(tip, &where);
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, where.left, where.top, where.right - where.left, where.bottom - where.top)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The pixels of two tips' insides whose colours differ by more than the tip's shading varies: the
// tip's window shows what lies under its corners and its arrow, and its gradient is dithered. Text
// drawn otherwise differs by far more. -1 when the tips differ in size.
int StrongDifferences(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return -1;
    const QRect inside = a.rect().adjusted(12, 30, -12, -14);
    int strong = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            strong
                += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 120
                ? 1
                : 0;
        }
    return strong;
}

// The middle of the page's label on the screen.
POINT LabelMiddle(CMainFrame& frame, HTREEITEM item)
{
    RECT label {};
    Inside(frame).m_mainTree.GetItemRect(item, &label, TRUE);
    POINT middle { (label.left + label.right) / 2, (label.top + label.bottom) / 2 };
    Inside(frame).m_mainTree.ClientToScreen(&middle);
    return middle;
}

// The text the main window gives the tree's tip for a point, as it does when the tip shows.
QString TipText(CMainFrame& frame, POINT at)
{
    HTMLTOOLINFO tool;
    NMHTMLTTDISPLAY notice;
    notice.hdr.hwndFrom = Inside(frame).m_treeToolTip;
    notice.hdr.code = HTMLTTN_DISPLAY;
    notice.hwndTool = Inside(frame).m_mainTree;
    notice.pt = &at;
    notice.ti = &tool;
    BOOL handled = TRUE;
    Inside(frame).OnToolTipNotify(0, &notice.hdr, handled);
    return tool.strHtml;
}

// The probe's steps in the application; its exit code.
int Probe()
{
    CMessageLoop loop;
    CMainFrame frame;
    if (const int failed = ShowProbeTree(loop, frame))
        return failed;

    int failures = 0;
    auto check = [&failures](bool ok, const char* what) {
        std::printf("%s: %s\n", what, ok ? "yes" : "NO");
        failures += ok ? 0 : 1;
    };
    CHtmlToolTip& tip = Inside(frame).m_treeToolTip;
    std::vector<std::function<bool()>> steps;
    QElapsedTimer since;
    QImage shown[2];
    QElapsedTimer stillSince;
    stillSince.start();
    QString texts[2]; // what the tip of each page is given
    // The tip of each page, once it shows and the screen has held still for a moment; between the
    // two the pointer leaves the tree until the tip is gone.
    steps.push_back([&] {
        // Both pages' rows laid out under the expanded group.
        RECT row {};
        return since.elapsed() > 300 && Inside(frame).m_mainTree.GetItemRect(Inside(frame).FindPage(1, 2), &row, TRUE)
            && row.bottom > row.top && Inside(frame).m_mainTree.IsWindowVisible();
    });
    for (int page = 0; page < 2; ++page) {
        steps.push_back([&, page] {
            const POINT at = LabelMiddle(frame, Inside(frame).FindPage(1, static_cast<WORD>(page + 1)));
            texts[page] = TipText(frame, at);
            RunXdotool({ "mousemove", std::to_string(at.x), std::to_string(at.y) });
            return true;
        });
        steps.push_back([&, page] {
            if (!tip.IsWindowVisible() || since.elapsed() < 500)
                return false;
            // The tip fades in: it is taken once it held still for a second.
            const QImage now = TipPixels(tip);
            if (now != shown[page]) {
                shown[page] = now;
                stillSince.restart();
                return false;
            }
            if (stillSince.elapsed() < 1000)
                return false;
            SaveProbeScreenshot(ProbeScreenshot(), page == 0 ? "tree-tooltip-turned.png" : "tree-tooltip-plain.png");
            RunXdotool({ "mousemove", "1000", "700" });
            return true;
        });
        steps.push_back([&] { return tip.IsWindowVisible() == FALSE; });
    }
    steps.push_back([&] {
        check(
            !texts[0].isEmpty() && !texts[0].contains(QChar(0x202E)), "the turned page's tip holds no direction mark");
        const QString plain = QString(texts[1]).replace(QStringLiteral("\"1,2,"), QStringLiteral("\"1,1,"));
        check(texts[0] == plain, "the turned page's tip says what the plain page's says");
        const int strong = StrongDifferences(shown[0], shown[1]);
        std::printf("pixels of the tips' insides that differ more than their shading does: %d\n", strong);
        check(strong == 0, "the turned page's tip is drawn as the plain page's");
        frame.DestroyWindow();
        return true;
    });
    return RunProbeSteps(loop, frame, steps, since, failures);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return taluvo::test::RunProbe(argc, argv, &Probe);
}
