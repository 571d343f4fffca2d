// dialogs_page_shots <folder> [refused page's address]: runs the page address, page modify, content-selection and
// properties dialogs on the X server of the environment, each filled as a user would see it, and saves each window with
// its frame as <folder>/<name>.png. For the content dialog it also counts the pixels of the page text drawn in the
// three marking colours. One line per dialog; exit code 0 when all were saved.
#include "dialogs/PageAddDlg.h"
#include "dialogs/PageModifyDlg.h"
#include "dialogs/PagePropertiesDlg.h"
#include "dialogs/SearchContentDlg.h"

#include "core/Globals.h"
#include "core/InternetHandle.h"
#include "engine/Updater.h"
#include "platform/inet/WinInet.h"

#include "platform/ui/Application.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/UserApi.h"
#include "res/DialogIds.h"
#include "res/resource.h"
#include "tests/platform/ui/WindowShot.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace {

QString g_folder;
int g_failures = 0;
bool g_latin1 = false; // the content dialog shows the Latin-1 page

// Pixels of a saturated colour: its own channel strong, the other two weak.
struct MarkCounts {
    int green = 0, blue = 0, red = 0;
};
MarkCounts CountMarks(const QImage& image)
{
    MarkCounts counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            counts.green += g > 150 && r < 90 && b < 90;
            counts.blue += b > 150 && r < 90 && g < 90;
            counts.red += r > 150 && g < 90 && b < 90;
        }
    return counts;
}

// Saves the dialog framed and painted, and returns the picture of the window.
QImage Shoot(HWND dialog, const char* name)
{
    const QPixmap pixels = taluvo::test::GrabFramed(dialog);
    const QString path = g_folder + QLatin1Char('/') + QLatin1String(name);
    if (!pixels.save(path)) {
        std::printf("%s: not written\n", qPrintable(path));
        ++g_failures;
    } else {
        std::printf("screenshot saved: %s (%dx%d)\n", qPrintable(path), pixels.width(), pixels.height());
    }
    return pixels.toImage();
}

// The edit's pixels on the screen as it shows them now.
QImage EditPixels(HWND edit)
{
    QWidget* widget = taluvo::ui::detail::WidgetOf(edit);
    widget->repaint();
    QCoreApplication::processEvents();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
        .toImage();
}

// A read-only field as the program filled it, against the same field with its caret put at the
// start and at the end of the text: a field shows its text from the start; one whose text must
// fit shows the same at both ends, one with a longer text scrolls to its end. (The field that has
// the focus shows its text selected, as focus given by the dialog does everywhere.)
void CheckReadOnlyField(HWND dialog, int id, const char* name, bool mustFit)
{
    const HWND edit = GetDlgItem(dialog, id);
    const QImage shown = EditPixels(edit);
    ::SendMessage(edit, EM_SETSEL, 0, 0);
    const QImage start = EditPixels(edit);
    const auto length = static_cast<LPARAM>(::GetWindowTextLength(edit));
    ::SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(length), length);
    const QImage end = EditPixels(edit);
    ::SendMessage(edit, EM_SETSEL, 0, 0);
    RECT rect {};
    ::GetWindowRect(edit, &rect);
    std::printf("%s field: %d px wide\n", name, int(rect.right - rect.left));
    auto verdict = [](bool ok) { return ok ? "yes" : "NO"; };
    std::printf("%s shown from its start: %s\n", name, verdict(!shown.isNull() && shown == start));
    if (mustFit)
        std::printf("%s shown whole: %s\n", name, verdict(start == end));
    else
        std::printf("%s scrolls to its end: %s\n", name, verdict(start != end));
    g_failures += shown == start && (mustFit ? start == end : start != end) ? 0 : 1;
}

// Where a picture of a field is ink: farther from its row's background (the row's most frequent
// colour) than half the strongest contrast in the picture, whatever colours the text and the
// selection band behind it have.
std::vector<bool> Ink(const QImage& image)
{
    std::vector<int> distance(static_cast<size_t>(image.width()) * image.height());
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        std::map<QRgb, int> counts;
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
        QRgb background = 0;
        int most = -1;
        for (const auto& [colour, count] : counts)
            if (count > most) {
                background = colour;
                most = count;
            }
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int d = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background))
                + std::abs(qBlue(p) - qBlue(background));
            distance[static_cast<size_t>(y) * image.width() + x] = d;
            strongest = std::max(strongest, d);
        }
    }
    std::vector<bool> ink(distance.size());
    for (size_t i = 0; i < distance.size(); ++i)
        ink[i] = strongest > 0 && 2 * distance[i] > strongest;
    return ink;
}

// The share of the first columns (the first characters) in which two pictures' ink differs.
double FirstInkDiffers(const QImage& a, const QImage& b, int columns)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const std::vector<bool> x = Ink(a);
    const std::vector<bool> y = Ink(b);
    const int width = std::min(columns, a.width());
    int differing = 0;
    int inked = 0;
    for (int row = 0; row < a.height(); ++row)
        for (int column = 0; column < width; ++column) {
            const size_t at = static_cast<size_t>(row) * a.width() + column;
            differing += x[at] != y[at] ? 1 : 0;
            inked += x[at] || y[at] ? 1 : 0;
        }
    return inked == 0 ? 1.0 : double(differing) / inked;
}

// The Address field as the dialog opens, focused with its text selected, against the same field
// given its text without focus: both show the address from its start. After Tab the field shows
// exactly what the unfocused field shows.
void CheckFocusedAddress(HWND dialog)
{
    const HWND edit = GetDlgItem(dialog, IDC_PROP_URL);
    taluvo::test::ProcessEventsUntil([&] { return ::GetFocus() == edit; });
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const int length = ::GetWindowTextLength(edit);
    std::printf("address focused as the dialog opens: %s, its whole text selected: %s\n",
        ::GetFocus() == edit ? "yes" : "no", start == 0 && static_cast<int>(end) == length ? "yes" : "no");
    const QImage focused = EditPixels(edit);
    focused.save(g_folder + QStringLiteral("/page-properties-address-focused.png"));

    std::system("xdotool key --clearmodifiers Tab");
    taluvo::test::ProcessEventsUntil([&] { return ::GetFocus() != edit; });
    const QImage afterTab = EditPixels(edit);

    // The reference: the same field with the focus elsewhere and its text set again.
    ::SetFocus(GetDlgItem(dialog, IDOK));
    ::SetWindowText(edit, GetWindowText(edit));
    const QImage unfocused = EditPixels(edit);
    unfocused.save(g_folder + QStringLiteral("/page-properties-address-unfocused.png"));

    const double differs = FirstInkDiffers(focused, unfocused, 120);
    std::printf("address focused: first characters' ink differs from the unfocused field's in %.1f%%\n", differs * 100);
    std::printf("address focused shows its first characters: %s\n", differs < 0.1 ? "yes" : "NO");
    std::printf("address after Tab shows as unfocused: %s\n", afterTab == unfocused ? "yes" : "NO");
    g_failures += differs < 0.1 && afterTab == unfocused ? 0 : 1;
}

// The value column: every value, edit or static, given the same text starts its ink at one x.
void CheckValuesLeftEdge(HWND dialog)
{
    const int values[] = { IDC_PROP_URL, IDC_PROP_DESCR, IDC_PROP_STATUS, IDC_HTTP_CODE, IDC_PROP_INTERVAL,
        IDC_PROP_LAST_CHECKED, IDC_PROP_LAST_MODIFIED, IDC_PROP_CHECK_DUE1, IDC_PROP_CHECKSUM, IDC_PROP_START_CHECK,
        IDC_PROP_STOP_CHECK };
    ::SetFocus(GetDlgItem(dialog, IDOK));
    for (int id : values)
        SetDlgItemText(dialog, id, QStringLiteral("Hello"));
    std::set<int> edges;
    for (int id : values) {
        const HWND control = GetDlgItem(dialog, id);
        const QImage pixels = EditPixels(control);
        const std::vector<bool> ink = Ink(pixels);
        int left = -1;
        for (int x = 0; x < pixels.width() && left < 0; ++x)
            for (int y = 0; y < pixels.height(); ++y)
                if (ink[static_cast<size_t>(y) * pixels.width() + x]) {
                    left = x;
                    break;
                }
        RECT rect {};
        ::GetWindowRect(control, &rect);
        std::printf("value %d: ink starts at x %d\n", id, left < 0 ? -1 : int(rect.left) + left);
        edges.insert(left < 0 ? -1 : int(rect.left) + left);
    }
    Shoot(dialog, "page-properties-left-edge.png");
    std::printf("values share one left edge: %s\n", edges.size() == 1 && *edges.begin() >= 0 ? "yes" : "NO");
    g_failures += edges.size() == 1 && *edges.begin() >= 0 ? 0 : 1;
}

const QString kPage = QStringLiteral(
    "<html>\n<head><title>Daily prices</title></head>\n<body>\n<h1>Prices</h1>\n<table>\n"
    "<tr><td>tea</td><td>3.20</td></tr>\n<tr><td>milk</td><td>1.10</td></tr>\n"
    "<tr><td>bread</td><td>2.40</td></tr>\n</table>\n<p>Updated every morning.</p>\n</body>\n</html>\n");

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialogs_page_shots <folder>\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    g_folder = QString::fromLocal8Bit(argv[1]);
    int one = 1;
    taluvo::ui::CUiApplication app(one, argv);
    taluvo::res::RegisterResources();

    SPageCtx ctx;
    ctx.Reset();
    ctx.m_strHtml = kPage;
    ctx.m_strStartCheckMask = QStringLiteral("<table>");
    ctx.m_strStopCheckMask = QStringLiteral("</table>");

    bool refusedRun = false;
    taluvo::ui::test::ScopedDialogHook hook([&](HWND dlg, WORD id) {
        if (id == IDD_SEARCH_CONTENT && refusedRun) {
            // The download the dialog starts as it opens: shown once it has ended, with the
            // server's refusal on the progress line below the body it sent.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!::IsWindowEnabled(GetDlgItem(dlg, IDC_DOWNLOAD_PAGE)) && std::chrono::steady_clock::now() < until)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::printf("refused page's progress line: %s\n", qPrintable(::GetDlgItemText(dlg, IDC_PAGE_PROGRESS)));
            Shoot(dlg, "content-selection-refused.png");
        } else if (id == IDD_PAGE_ADD) {
            Shoot(dlg, "page-address-dialog.png");
        } else if (id == IDD_PAGE_PROPERTIES) {
            Shoot(dlg, "page-properties-dialog.png");
            CheckFocusedAddress(dlg);
            // Away from the fields, whose focus would select their text.
            ::SetFocus(GetDlgItem(dlg, IDOK));
            CheckReadOnlyField(dlg, IDC_PROP_STATUS, "status", false);
            CheckReadOnlyField(dlg, IDC_PROP_CHECK_DUE_IN, "check due in", true);
            CheckValuesLeftEdge(dlg);
        } else if (id == IDD_PAGE_MODIFY) {
            Shoot(dlg, "page-modify-dialog.png");
        } else if (id == IDD_SEARCH_CONTENT && g_latin1) {
            // A Latin-1 page whose start text was stored from its escaped bytes: shown, and
            // marked, as the page reads.
            const QString start = ::GetDlgItemText(dlg, IDC_START_TEXT);
            const QImage image = Shoot(dlg, "content-selection-latin1.png");
            const MarkCounts marks = CountMarks(image);
            const bool read = start == QStringLiteral("Gr\u00FC\u00DFe aus K\u00F6ln");
            std::printf("latin-1 start text read in the page's charset: %s; marking pixels: green %d, blue %d\n",
                read ? "yes" : "NO", marks.green, marks.blue);
            g_failures += read && marks.green > 20 && marks.blue > 20 ? 0 : 1;
        } else if (id == IDD_SEARCH_CONTENT) {
            // Larger than its first size, as a user makes it to see more of the page.
            RECT r;
            GetWindowRect(dlg, &r);
            SetWindowPos(dlg, nullptr, r.left, r.top, r.right - r.left + 80, r.bottom - r.top + 40, SWP_NOZORDER);
            const QImage image = Shoot(dlg, "content-selection-dialog.png");
            const MarkCounts marks = CountMarks(image);
            std::printf("marking pixels: green %d, blue %d, red %d\n", marks.green, marks.blue, marks.red);
        }
        ::EndDialog(dlg, IDCANCEL);
    });

    CPageAddDlg address;
    address.m_pPageCtx = &ctx;
    address.m_strUrl = QStringLiteral("http://www.example.com/News/Today.html");
    address.DoModal(nullptr, CPageAddDlg::modeAddPage);

    CPageModifyDlg modify;
    modify.m_pPageCtx = &ctx;
    modify.m_strUrl = QStringLiteral("http://www.example.com/News/Today.html");
    modify.m_strUrlBrowser = QStringLiteral("http://www.example.com/News/");
    modify.m_strDescr = QStringLiteral("Daily prices");
    modify.m_nInterval = 90060;
    modify.DoModal(nullptr, 0);

    CSearchContentDlg content(&ctx);
    content.DoModal(nullptr, reinterpret_cast<LPARAM>(&modify));

    // The same dialog on a page read in windows-1252, with a start text that holds the escapes of
    // its bytes, as texts were stored before pages were read in their charset.
    SPageCtx latin1;
    latin1.Reset();
    latin1.m_strHtml = QStringLiteral("<html>\n<h1>Gr\u00FC\u00DFe aus K\u00F6ln</h1>\n<p>Der Dom, die Br\u00FCcke "
                                      "und das Caf\u00E9 am Rhein.</p>\n<p>Ende</p>\n</html>\n");
    latin1.m_bodyCharset = "CP1252";
    latin1.m_strStartCheckMask = QStringLiteral("Gr") + QChar(0xDCFC) + QChar(0xDCDF) + QStringLiteral("e aus K")
        + QChar(0xDCF6) + QStringLiteral("ln");
    latin1.m_strStopCheckMask = QStringLiteral("Ende");
    g_latin1 = true;
    CSearchContentDlg latin1Content(&latin1);
    latin1Content.DoModal(nullptr, reinterpret_cast<LPARAM>(&modify));
    g_latin1 = false;

    CPagePropertiesDlg properties;
    properties.m_strUrl = QStringLiteral(
        "http://www.example.com/News/Today.html?edition=morning&region=north&section=prices&layout=full&lang=en");
    properties.m_strDescr = QStringLiteral("Daily prices");
    // An error's text, longer than its field.
    properties.m_strStatus = QStringLiteral(
        "The server name or address could not be resolved while the page was fetched, so it is checked again later");
    properties.m_strHttpCode = QStringLiteral("200");
    properties.m_strInterval = QStringLiteral("31 days, 23 hours, 59 minutes");
    properties.m_strLastChecked = QStringLiteral("11.12.2026 05:30:12");
    properties.m_strLastModified = QStringLiteral("10.12.2026 22:04:51");
    properties.m_strCheckDue = QStringLiteral("12.12.2026 06:31:12");
    // The longest the field is given: the longest interval, just checked.
    properties.m_strCheckDueIn = QStringLiteral("31 days, 23 hours, 59 minutes from now");
    properties.m_strCheckSum = QStringLiteral("0x5A1C93E2");
    properties.m_strStartCheck = QStringLiteral("<table>");
    properties.m_strStopCheck = QStringLiteral("</table>");
    properties.DoModal(nullptr);

    if (argc > 2) {
        g_hInternet = InternetOpen(u"Taluvo", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
        InternetSetStatusCallback(g_hInternet.Get(), &CUpdater::WinInetCallback);
        SPageCtx refused;
        refused.Reset();
        CPageModifyDlg owner;
        owner.m_strUrl = QString::fromLocal8Bit(argv[2]);
        refusedRun = true;
        CSearchContentDlg dialog(&refused);
        dialog.DoModal(nullptr, reinterpret_cast<LPARAM>(&owner));
        g_hInternet.Close();
    }
    return g_failures == 0 ? 0 : 1;
}
