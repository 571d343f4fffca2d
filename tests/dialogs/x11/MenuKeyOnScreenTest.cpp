// The keyboard's menu key in the content dialog's page text, pressed through the X server: the
// menu opens below the selected text, not at the screen's corner, kept as a screenshot.
#include "tests/dialogs/x11/DialogsOnScreenSupport.h"

#include "dialogs/PageModifyDlg.h"
#include "dialogs/SearchContentDlg.h"
#include "platform/ui/RichEdit.h"
#include "res/DialogIds.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

using namespace taluvo::test::x11;

namespace {

using MenuKeyOnScreen = DialogsOnScreenTest;

TEST_F(MenuKeyOnScreen, ContentDialogMenuOpensAtTheSelection)
{
    const QString html
        = QStringLiteral("<html>\r\n<body>\r\n<h1>Prices</h1>\r\n<p>green tea 3.20</p>\r\n</body></html>");
    RunContentDialogOnScreen(html, [&](HWND dialog) {
        HWND text = GetDlgItem(dialog, IDC_PAGE_TEXT);
        ASSERT_TRUE(text);
        const int at = int(GetWindowText(text).indexOf(QLatin1String("tea 3.20")));
        ASSERT_GT(at, 0);
        CHARRANGE range { at, at + 3 };
        SendMessage(text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        // Where the selection shows on the screen, as the text widget lays it out.
        auto* view = qobject_cast<QPlainTextEdit*>(Widget(text));
        ASSERT_TRUE(view);
        QTextCursor startCursor = view->textCursor();
        startCursor.setPosition(view->textCursor().selectionStart());
        const QRect start = view->cursorRect(startCursor).translated(view->viewport()->mapToGlobal(QPoint(0, 0)));

        QWidget* window = Widget(dialog)->window();
        window->activateWindow();
        ASSERT_TRUE(PumpUntil([window] { return window->isActiveWindow(); }, 5000)) << "the dialog is active";
        SetFocus(text);
        ASSERT_EQ(GetFocus(), text);

        // The menu runs a loop of its own: it is looked at and closed from a timer.
        QRect menu;
        QImage shot;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup || !popup->isVisible() || !menu.isNull())
                return;
            menu = popup->geometry();
            WaitForScreen([&](const QImage& screen) {
                shot = screen;
                return InkBox(screen, menu.adjusted(4, 4, -4, -4)).width() > 40;
            });
            popup->close();
        });
        poll.start();
        ASSERT_EQ(RunXdotool({ "key", "Menu" }), 0);
        EXPECT_TRUE(PumpUntil([&] { return !menu.isNull() && !QApplication::activePopupWidget(); }, 5000))
            << "the menu key opens a menu";
        poll.stop();
        ASSERT_FALSE(menu.isNull());
        SaveArtefact(shot.copy((ScreenRect(dialog) | menu).adjusted(-30, -50, 30, 30)), "menu-key-page-text.png");
        // Its corner right below the selection's start, inside the page text.
        EXPECT_NEAR(menu.left(), start.left(), 8) << "menu at " << menu.left() << "," << menu.top();
        EXPECT_GE(menu.top(), start.bottom() - 2);
        EXPECT_LE(menu.top(), start.bottom() + start.height());
        EXPECT_TRUE(ScreenRect(text).contains(menu.topLeft()));
    });
}

} // namespace
