// Long texts in the page dialogs as the user reads them, through the X server, each kept as a
// screenshot: in the modify dialog the two addresses and in the properties dialog the start and stop
// texts show on one line, elided in the middle, and the pointer resting on one shows it whole in a
// tooltip; the address dialog's error line wraps within the dialog.
#include "tests/dialogs/x11/DialogsOnScreenSupport.h"
#include "tests/dialogs/x11/ShotVariant.h"

#include "dialogs/PageAddDlg.h"
#include "dialogs/PageModifyDlg.h"
#include "dialogs/PagePropertiesDlg.h"
#include "engine/HttpTexts.h"
#include "res/DialogIds.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <string>

using namespace taluvo::test::x11;

namespace {

using ElidedTextsOnScreen = DialogsOnScreenTest;

const QString kLongUrl = QStringLiteral("http://www.example.com/catalogue/garden/tools/hand-tools/pruning/"
                                        "secateurs-and-loppers/index.html?sort=price&order=ascending&page=1&view=list");
const QString kLongBrowserUrl = QStringLiteral("http://shop.example.com/offers/this-week/garden-and-outdoor-living/"
                                               "tools-and-machinery/everything-on-sale-until-sunday.html");
const QString kLongStart = QStringLiteral("<table class=\"prices\" id=\"garden-tools-price-list-with-a-long-name\" "
                                          "data-updated=\"every-morning\">");

QRect TextBox(const QImage& shot, const QRect& area)
{
    QRect box;
    for (int y = std::max(0, area.top()); y <= area.bottom() && y < shot.height(); ++y)
        for (int x = std::max(0, area.left()); x <= area.right() && x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) < 0x80 && qGreen(p) < 0x80)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// The control shows text on one line, its start and end with an ellipsis between, the whole in its
// tooltip, and the pointer resting on it brings that tooltip up.
void ExpectElidedInTheMiddle(HWND dialog, int id, const QString& whole, const char* shot)
{
    SCOPED_TRACE(id);
    const HWND control = GetDlgItem(dialog, id);
    auto* label = qobject_cast<QLabel*>(Widget(control));
    ASSERT_TRUE(label);
    EXPECT_EQ(GetWindowText(control), whole) << "the control's text is the whole one";
    const QString shown = label->text();
    ASSERT_TRUE(shown.contains(QChar(0x2026))) << qPrintable(shown);
    EXPECT_TRUE(whole.startsWith(shown.section(QChar(0x2026), 0, 0))) << qPrintable(shown);
    EXPECT_TRUE(whole.endsWith(shown.section(QChar(0x2026), 1))) << qPrintable(shown);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << "it fits its width";
    EXPECT_EQ(label->toolTip(), whole);

    // The text on the screen (dark, or a link's blue): one line across the control. The screen
    // is read, and the pointer moved, in the screen's own pixels.
    // Under load the first screen read can catch the dialog between its layout and its last paint
    // (seen once: a text box a line and a half high): the text is judged on a settled screen,
    // one that shows it on a single line within the wait's bound, or on the last screen read.
    const QRect rect = Px(ScreenRect(control));
    const QRect around = rect.adjusted(0, -Px(3), 0, Px(3));
    const int lineHeight = Px(label->fontMetrics().height());
    QImage shotImage;
    bool across = false;
    WaitForScreen([&](const QImage& screen) {
        shotImage = screen;
        across = TextBox(screen, rect).width() > rect.width() / 2;
        return across && TextBox(screen, around).height() <= lineHeight;
    });
    ASSERT_TRUE(across) << "the text across the control";
    EXPECT_LE(TextBox(shotImage, around).height(), lineHeight) << "a single line of text";

    // The pointer rests on it: the tooltip says the whole text.
    RunXdotool({ "mousemove", std::to_string(rect.left() + Px(20)), std::to_string(rect.center().y()) });
    const bool tip = PumpUntil([&] { return QToolTip::isVisible() && QToolTip::text() == whole; }, 8000);
    EXPECT_TRUE(tip) << "the tooltip shows the whole text";
    if (tip)
        WaitForScreen([&](const QImage& screen) {
            shotImage = screen;
            return true;
        });
    KeepArea(shotImage, ScreenRect(dialog), ShotName(shot));
    RunXdotool({ "mousemove", "5", "5" });
    PumpUntil([] { return !QToolTip::isVisible(); }, 3000);
}

TEST_F(ElidedTextsOnScreen, ModifyDialogAddressesShowOnOneLineElidedWithTheWholeInATooltip)
{
    SPageCtx ctx;
    ctx.Reset();
    CPageModifyDlg dlg;
    dlg.m_pPageCtx = &ctx;
    dlg.m_strUrl = kLongUrl;
    dlg.m_strUrlBrowser = kLongBrowserUrl;
    dlg.m_strDescr = QStringLiteral("Secateurs");
    dlg.m_nInterval = 3600;
    RunOnScreen(dlg, IDD_PAGE_MODIFY, [](HWND dialog) {
        ExpectElidedInTheMiddle(dialog, IDC_PAGE_URL_LINK, kLongUrl, "modify-dialog-address-elided");
        ExpectElidedInTheMiddle(dialog, IDC_PAGE_BROWSER_LINK, kLongBrowserUrl, "modify-dialog-browser-address-elided");
    });
}

TEST_F(ElidedTextsOnScreen, PropertiesStartAndStopTextsShowOnOneLineElidedWithTheWholeInATooltip)
{
    CPagePropertiesDlg dlg;
    dlg.m_strUrl = kLongUrl;
    dlg.m_strStartCheck = kLongStart;
    dlg.m_strStopCheck = QStringLiteral("</table><!-- end of the garden tools price list, updated every morning "
                                        "at six o'clock by the shop's own system -->");
    RunOnScreen(dlg, IDD_PAGE_PROPERTIES, [&](HWND dialog) {
        ExpectElidedInTheMiddle(dialog, IDC_PROP_START_CHECK, dlg.m_strStartCheck, "properties-start-text-elided");
        ExpectElidedInTheMiddle(dialog, IDC_PROP_STOP_CHECK, dlg.m_strStopCheck, "properties-stop-text-elided");
    });
}

TEST_F(ElidedTextsOnScreen, AddressDialogErrorLineWrapsWithinTheDialog)
{
    SPageCtx ctx;
    ctx.Reset();
    CPageAddDlg dlg;
    dlg.m_pPageCtx = &ctx;
    dlg.m_strUrl = kLongUrl;
    RunOnScreen(
        dlg, IDD_PAGE_ADD,
        [](HWND dialog) {
            const QString error = GetInternetErrorText(12156);
            const HWND line = GetDlgItem(dialog, IDC_PAGE_PROGRESS);
            SetWindowText(line, error);
            EXPECT_EQ(GetWindowText(line), error);
            auto* edit = qobject_cast<QPlainTextEdit*>(Widget(line));
            ASSERT_TRUE(edit) << "the line is a text that wraps";
            QApplication::processEvents();
            // A plain text's layout counts its size in lines.
            const int lines = int(edit->document()->documentLayout()->documentSize().height());
            EXPECT_GE(lines, 2) << "the error's text wraps";
            EXPECT_LE(lines, edit->viewport()->height() / edit->fontMetrics().lineSpacing()) << "all of it in view";
            RECT client {};
            GetClientRect(dialog, &client);
            RECT own {};
            GetWindowRect(line, &own);
            POINT corner { own.right, own.bottom };
            ScreenToClient(dialog, &corner);
            EXPECT_LE(corner.x, client.right);
            EXPECT_LE(corner.y, client.bottom);
            QImage shot;
            WaitForScreen([&](const QImage& screen) {
                shot = screen;
                return InkBox(screen, Px(ScreenRect(line))).height() > Px(edit->fontMetrics().height());
            });
            KeepArea(shot, ScreenRect(dialog), ShotName("address-dialog-error-wrapped"));
        },
        static_cast<LPARAM>(CPageAddDlg::modeModifyBrowserUrl));
}

} // namespace
