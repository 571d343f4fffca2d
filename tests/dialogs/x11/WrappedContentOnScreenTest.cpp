// The content dialog on a page that comes as one long line, through the X server: the page wraps at
// the view's width, and a start text typed with the keyboard is scrolled into view and shows green
// there. Kept as a screenshot.
#include "tests/dialogs/x11/DialogsOnScreenSupport.h"
#include "tests/dialogs/x11/ShotVariant.h"

#include "dialogs/SearchContentDlg.h"
#include "platform/ui/RichEdit.h"
#include "res/DialogIds.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <string>

using namespace taluvo::test::x11;

namespace {

using WrappedContentOnScreen = DialogsOnScreenTest;

bool IsGreen(QRgb p)
{
    return qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 100;
}

TEST_F(WrappedContentOnScreen, AStartTextFarAlongALongLineIsScrolledToAndShownGreen)
{
    QString html = QStringLiteral("<!doctype html><html><body>");
    for (int item = 0; html.size() < 150000; ++item) {
        if (item == 1500)
            html += QStringLiteral("<div id=\"price-table\">");
        html += QStringLiteral("<div class=\"item\"><a href=\"/shop/%1\">Item %1</a><span>%2.50</span></div>")
                    .arg(item)
                    .arg(item % 90);
    }
    html += QStringLiteral("</body></html>");
    const int at = int(html.indexOf(QLatin1String("price-table")));
    RunContentDialogOnScreen(html, [&](HWND dialog) {
        const HWND text = GetDlgItem(dialog, IDC_PAGE_TEXT);
        const HWND radio = GetDlgItem(dialog, IDC_START_FROM_TEXT);
        const HWND field = GetDlgItem(dialog, IDC_START_TEXT);
        QWidget* window = Widget(dialog)->window();
        window->activateWindow();
        ASSERT_TRUE(PumpUntil([window] { return window->isActiveWindow(); }, 5000));

        // The user's way: the radio button clicked, the text typed into its field.
        const QRect radioRect = Px(ScreenRect(radio));
        RunXdotool({ "mousemove", std::to_string(radioRect.left() + Px(8)), std::to_string(radioRect.center().y()),
            "click", "1" });
        ASSERT_TRUE(PumpUntil([field] { return IsWindowEnabled(field) != FALSE; }, 5000));
        const QRect fieldRect = Px(ScreenRect(field));
        RunXdotool({ "mousemove", std::to_string(fieldRect.center().x()), std::to_string(fieldRect.center().y()),
            "click", "1" });
        ASSERT_TRUE(PumpUntil([field] { return GetFocus() == field; }, 5000));
        RunXdotool({ "type", "--delay", "20", "price-table" });
        ASSERT_TRUE(PumpUntil([field] { return GetWindowText(field) == QStringLiteral("price-table"); }, 10000));

        RECT area {};
        SendMessage(text, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
        POINT found {};
        SendMessage(text, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&found), at);
        EXPECT_GT(SendMessage(text, EM_EXLINEFROMCHAR, 0, at), 100) << "the long line shows as many lines";
        EXPECT_GE(found.y, area.top);
        EXPECT_LT(found.y, area.bottom) << "the start text is in view";
        EXPECT_GE(found.x, area.left);
        EXPECT_LT(found.x, area.right);

        const QRect view = Px(ScreenRect(text));
        QImage shot;
        const bool green = WaitForScreen([&](const QImage& screen) {
            shot = screen;
            int count = 0;
            for (int y = view.top(); y <= view.bottom(); ++y)
                for (int x = view.left(); x <= view.right(); ++x)
                    count += screen.rect().contains(x, y) && IsGreen(screen.pixel(x, y));
            return count > 20;
        });
        KeepArea(shot, ScreenRect(dialog), ShotName("content-one-line-page-scrolled-to-start"));
        EXPECT_TRUE(green) << "the start text shows green in the view";
        // No sideways scrolling: the page wrapped, the horizontal bar has nothing to scroll.
        auto* widget = qobject_cast<QAbstractScrollArea*>(Widget(text));
        ASSERT_TRUE(widget);
        EXPECT_FALSE(widget->horizontalScrollBar()->isVisible());
    });
}

} // namespace
