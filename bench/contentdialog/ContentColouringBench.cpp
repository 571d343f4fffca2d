// The content-selection dialog on a page of 2 MB in one line, as minified pages come: the time from
// a key typed into the start text's field until the page is marked anew and painted. Each key either
// completes the start text (found further on) or takes its last letter back (found earlier), so
// every key moves the marking. Prints the median and the slowest of the keys, and the time the
// dialog took to open on the page. Target: each key within 100 ms.
#include "dialogs/PageModifyDlg.h"
#include "dialogs/SearchContentDlg.h"

#include "platform/ui/Application.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/UserApi.h"
#include "platform/ui/detail/Core.h"
#include "res/DialogIds.h"
#include "res/resource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPageBytes = 2 * 1024 * 1024;
constexpr int kKeys = 40;

// Minified markup: one line, the start texts ("price-list" and, further on, "price-listing") once each.
QString OneLinePage()
{
    QString page;
    page.reserve(kPageBytes + 200);
    page += QStringLiteral("<!doctype html><html><head><title>Shop</title></head><body>");
    for (int item = 0; page.size() < kPageBytes; ++item) {
        if (item == 8000)
            page += QStringLiteral("<div class=\"price-list\">");
        if (item == 16000)
            page += QStringLiteral("<div class=\"price-listing\">");
        page += QStringLiteral("<div class=\"item\"><a href=\"/shop/item/%1\">Item %1</a><span class=\"p\">%2.%3</span>"
                               "</div>")
                    .arg(item)
                    .arg(item % 997)
                    .arg(item % 100, 2, 10, QLatin1Char('0'));
    }
    return page + QStringLiteral("</body></html>");
}

void Type(QWidget* field, Qt::Key key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
}

// The page on the screen as it is now: the rich edit painted at once.
void Paint(HWND edit)
{
    QWidget* view = taluvo::ui::detail::WidgetOf(edit);
    view->repaint();
    QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    taluvo::ui::CUiApplication app(argc, argv);
    taluvo::res::RegisterResources();

    SPageCtx ctx;
    ctx.Reset();
    ctx.m_strHtml = OneLinePage();
    ctx.m_strStartCheckMask = QStringLiteral("price-list");
    CPageModifyDlg owner;
    owner.m_pPageCtx = &ctx;

    std::vector<double> keys;
    double opening = 0;
    QElapsedTimer sinceOpen;
    taluvo::ui::test::ScopedDialogHook hook([&](HWND dlg, WORD id) {
        if (id != IDD_SEARCH_CONTENT)
            return;
        const HWND edit = GetDlgItem(dlg, IDC_PAGE_TEXT);
        Paint(edit);
        opening = double(sinceOpen.nsecsElapsed()) / 1e6;
        QWidget* field = taluvo::ui::detail::WidgetOf(GetDlgItem(dlg, IDC_START_TEXT));
        field->setFocus();
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(field, &end);
        for (int i = 0; i < kKeys; ++i) {
            QElapsedTimer timer;
            timer.start();
            if (i % 2 == 0)
                Type(field, Qt::Key_I, QStringLiteral("i"));
            else
                Type(field, Qt::Key_Backspace, QString());
            Paint(edit);
            keys.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("start text after the keys: %s\n", qPrintable(GetDlgItemText(dlg, IDC_START_TEXT)));
        EndDialog(dlg, IDCANCEL);
    });
    CSearchContentDlg dialog(&ctx);
    sinceOpen.start();
    dialog.DoModal(nullptr, reinterpret_cast<LPARAM>(&owner));

    if (keys.empty()) {
        std::printf("the dialog did not open\n");
        return 1;
    }
    std::sort(keys.begin(), keys.end());
    std::printf("page: %d characters in one line\n", int(ctx.m_strHtml.size()));
    std::printf("dialog opened and painted in %.1f ms\n", opening);
    std::printf("key to page marked and painted: median %.1f ms, slowest %.1f ms over %d keys (target 100 ms)\n",
        keys[keys.size() / 2], keys.back(), int(keys.size()));
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("largest resident set: %ld MB\n", usage.ru_maxrss / 1024);
    return 0;
}
