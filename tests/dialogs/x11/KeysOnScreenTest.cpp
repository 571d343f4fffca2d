// The keyboard in dialogs on a real X server with a window manager: arrows move within a group of
// option buttons, round its end and past disabled buttons, and choose the button they reach as a
// click does; Tab enters a group at its chosen button; the control with the focus shows its mark,
// from the dialog's first view on. Keys are real key events; the marks are read from the screen.
#include "tests/dialogs/ImportFixtureHome.h"
#include "tests/dialogs/x11/DialogsOnScreenSupport.h"
#include "tests/dialogs/x11/ShotVariant.h"

#include "core/ConnectionOwner.h"
#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"
#include "dialogs/ImportPropSheet.h"
#include "dialogs/PageModifyDlg.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/TestHooks.h"
#include "res/DialogIds.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <string>
#include <vector>

using namespace taluvo::test::x11;
namespace uitest = taluvo::ui::test;

namespace {

enum : int {
    IDD_KEYS = 971,
    IDC_BEFORE = 1201,
    IDC_FIRST = 1202,
    IDC_SECOND = 1203,
    IDC_THIRD = 1204,
    IDC_AFTER = 1205,
};

// A button, a group of three option buttons (the template's tab stop on the first) and a button
// that starts the next group.
const taluvo::ui::DialogTemplateTable kKeysTemplates {
    taluvo::ui::DialogTemplate { IDD_KEYS, u"Keys", WS_POPUP | WS_CAPTION | WS_SYSMENU, 160, 90, nullptr, 0,
        {
            { IDC_BEFORE, u"Button", u"Before", BS_PUSHBUTTON | WS_TABSTOP, 7, 7, 50, 14 },
            { IDC_FIRST, u"Button", u"First", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 26, 80, 10 },
            { IDC_SECOND, u"Button", u"Second", BS_AUTORADIOBUTTON, 7, 38, 80, 10 },
            { IDC_THIRD, u"Button", u"Third", BS_AUTORADIOBUTTON, 7, 50, 80, 10 },
            { IDC_AFTER, u"Button", u"After", BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, 7, 66, 50, 14 },
        } },
};

// Hears which option buttons said BN_CLICKED.
class CKeysDlg : public CDialogImpl<CKeysDlg> {
public:
    enum { IDD = IDD_KEYS };
    std::vector<int> m_clicked;
    BEGIN_MSG_MAP(CKeysDlg)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
    {
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= IDC_FIRST && LOWORD(wParam) <= IDC_THIRD)
            m_clicked.push_back(LOWORD(wParam));
        handled = FALSE;
        return 0;
    }
};

bool Key(const char* key)
{
    return RunXdotool({ "key", key }) == 0;
}

void Activate(HWND dialog)
{
    QWidget* window = Widget(dialog)->window();
    window->activateWindow();
    ASSERT_TRUE(PumpUntil([window] { return window->isActiveWindow(); }, 5000)) << "the dialog is active";
}

// Pixels that differ between two screenshots inside an area.
int Changed(const QImage& a, const QImage& b, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// Pixels of the focus mark: the style draws it in the selection's blue, where the dialog is grey and
// its text black.
int MarkPixels(const QImage& shot, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            count += qBlue(p) > qRed(p) + 24;
        }
    return count;
}

// Where an option button shows its text: the button without its round indicator.
QRect TextPart(HWND radio)
{
    QWidget* widget = Widget(radio);
    const int indicator = widget->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget)
        + widget->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget);
    return ScreenRect(radio).adjusted(indicator, 0, 0, 0);
}

class KeysOnScreen : public DialogsOnScreenTest {
protected:
    void SetUp() override
    {
        DialogsOnScreenTest::SetUp();
        ApplyFontScale();
    }
};

TEST_F(KeysOnScreen, ArrowsChooseWithinTheGroupAndTabEntersAtTheChosenButton)
{
    CKeysDlg dlg;
    RunShown(dlg, IDD_KEYS, [&](HWND dialog) {
        HWND before = GetDlgItem(dialog, IDC_BEFORE), after = GetDlgItem(dialog, IDC_AFTER);
        const HWND radios[]
            = { GetDlgItem(dialog, IDC_FIRST), GetDlgItem(dialog, IDC_SECOND), GetDlgItem(dialog, IDC_THIRD) };
        const auto checked = [&] {
            std::vector<int> ids;
            for (HWND radio : radios)
                if (SendMessage(radio, BM_GETCHECK, 0, 0) == BST_CHECKED)
                    ids.push_back(GetDlgCtrlID(radio));
            return ids;
        };
        // The program checks the second button: the group's tab stop goes with the check.
        CheckRadioButton(dialog, IDC_FIRST, IDC_THIRD, IDC_SECOND);
        SetFocus(before);
        ASSERT_TRUE(Key("Tab"));
        EXPECT_TRUE(PumpUntil([&] { return GetFocus() == radios[1]; }, 3000)) << "Tab enters at the checked button";
        SetFocus(after);
        ASSERT_TRUE(Key("shift+Tab"));
        EXPECT_TRUE(PumpUntil([&] { return GetFocus() == radios[1]; }, 3000)) << "Shift+Tab enters there too";

        // Each arrow: where the focus and the check go, and the click the dialog hears.
        EnableWindow(radios[2], FALSE);
        struct Step {
            const char* key;
            int reached;
        };
        const Step steps[] = {
            { "Down", IDC_FIRST }, // past the disabled third, round the end
            { "Up", IDC_SECOND }, // round the start, backwards
            { "Left", IDC_FIRST },
            { "Right", IDC_SECOND },
        };
        for (const Step& step : steps) {
            dlg.m_clicked.clear();
            ASSERT_TRUE(Key(step.key));
            EXPECT_TRUE(PumpUntil([&] { return GetDlgCtrlID(GetFocus()) == step.reached; }, 3000)) << step.key;
            EXPECT_EQ(checked(), std::vector<int> { step.reached }) << step.key;
            EXPECT_EQ(dlg.m_clicked, std::vector<int> { step.reached }) << step.key;
        }
        // Enabled again, the third is reached; Tab leaves the group and comes back at the choice.
        EnableWindow(radios[2], TRUE);
        ASSERT_TRUE(Key("Down"));
        EXPECT_TRUE(PumpUntil([&] { return GetFocus() == radios[2]; }, 3000));
        EXPECT_EQ(checked(), std::vector<int> { IDC_THIRD });
        ASSERT_TRUE(Key("Tab"));
        EXPECT_TRUE(PumpUntil([&] { return GetFocus() == after; }, 3000));
        ASSERT_TRUE(Key("shift+Tab"));
        EXPECT_TRUE(PumpUntil([&] { return GetFocus() == radios[2]; }, 3000));
    });
}

TEST_F(KeysOnScreen, ImportWizardDownThenEnterListsTheSourceReachedWithTheFocusShown)
{
    taluvo::test::ImportFixtureHome home;
    home.Use();
    taluvo::test::TempDir dir;
    CSqlDatabase db;
    db.open(dir.File("import.db").c_str());
    CConnectionOwner lock;
    {
        CPreferences prefs;
        CheckDb(db, lock, prefs);
        const CConnectionScope scope(lock);
        db.execDML("INSERT INTO GROUPS VALUES (1, 'Daily news', 1, 1, NULL);");
    }
    bool reached = false;
    QString endText;
    uitest::ScopedDialogHook hook([&](HWND sheet, WORD id) {
        if (id != 0)
            return;
        reached = true;
        ASSERT_TRUE(ShownOnScreen(sheet));
        Activate(sheet);
        HWND page = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        HWND ie = GetDlgItem(page, IDC_IMPORT_FROM_IE), firefox = GetDlgItem(page, IDC_IMPORT_FROM_FIREFOX);
        ASSERT_EQ(GetFocus(), ie) << "the wizard opens with the focus on the chosen source";
        // The mark is there from the first view, round the chosen button's text, and goes with the
        // focus.
        QImage opened;
        const bool markedAtOpening = WaitForScreen([&](const QImage& screen) {
            opened = screen;
            return MarkPixels(screen, Px(TextPart(ie))) > 20;
        });
        KeepArea(opened, ScreenRect(sheet), ShotName("keys-import-source-opened"));
        EXPECT_TRUE(markedAtOpening) << MarkPixels(opened, Px(TextPart(ie))) << " pixels of the mark";

        ASSERT_TRUE(Key("Down"));
        EXPECT_TRUE(PumpUntil(
            [&] { return GetFocus() == firefox && IsDlgButtonChecked(page, IDC_IMPORT_FROM_FIREFOX) == BST_CHECKED; },
            3000))
            << "Down moves to FireFox and chooses it";
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_IMPORT_FROM_IE), BST_UNCHECKED);
        QImage moved;
        const bool markMoved = WaitForScreen([&](const QImage& screen) {
            moved = screen;
            return MarkPixels(screen, Px(TextPart(ie))) == 0 && MarkPixels(screen, Px(TextPart(firefox))) > 20;
        });
        KeepArea(moved, ScreenRect(sheet), ShotName("keys-import-source-down"));
        EXPECT_TRUE(markMoved) << "the focus mark leaves Internet Explorer's text for FireFox's: "
                               << MarkPixels(moved, Px(TextPart(ie))) << " and "
                               << MarkPixels(moved, Px(TextPart(firefox))) << " pixels of it";

        ASSERT_TRUE(Key("Return"));
        HWND list = nullptr;
        EXPECT_TRUE(PumpUntil(
            [&] {
                HWND current = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
                list = current == page ? nullptr : GetDlgItem(current, IDC_IMPORT_BOOKMARKS);
                return list && CListViewCtrl(list).GetItemCount() > 0;
            },
            5000))
            << "Enter goes on to the list";
        ASSERT_TRUE(list);
        const auto rows = taluvo::test::ImportFixtureHome::FirefoxRows();
        EXPECT_EQ(CListViewCtrl(list).GetItemCount(), static_cast<int>(rows.size()));
        EXPECT_EQ(CListViewCtrl(list).GetItemText(0, 0), QString::fromStdString(rows[0].first))
            << "the list is FireFox's";

        // Alt+A ticks every row, Enter finishes; the list repeats one address, so the import's end
        // says that one was in the group already. Its box runs a loop of its own: a timer answers.
        ASSERT_TRUE(Key("alt+a"));
        EXPECT_TRUE(PumpUntil([&] { return CListViewCtrl(list).GetCheckState(rows.size() - 1); }, 3000));
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<QMessageBox*>(widget); shown && shown->isVisible())
                    box = shown;
            if (!box || !endText.isNull())
                return;
            endText = box->text();
            QImage shot;
            WaitForScreen([&](const QImage& screen) {
                shot = screen;
                return box->windowHandle() && box->windowHandle()->isExposed();
            });
            KeepArea(shot, ScreenRect(sheet).united(box->frameGeometry()), ShotName("import-end-already-there"));
            box->activateWindow();
            PumpUntil([box] { return box->isActiveWindow(); }, 3000);
            Key("Return");
        });
        poll.start();
        ASSERT_TRUE(Key("Return"));
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(sheet) || !IsWindowVisible(sheet); }, 10000));
        poll.stop();
    });
    CImportPropSheet sheet(&lock, &db, { "Daily news" }, { 1 }, QStringLiteral("Import bookmarks"));
    EXPECT_EQ(sheet.DoModal(nullptr), IDOK);
    EXPECT_TRUE(reached);
    EXPECT_EQ(endText, QStringLiteral("3 of 4 bookmarks imported: 1 was in the group already."));
    const CConnectionScope scope(lock);
    EXPECT_EQ(db.runScalar("SELECT count(*) FROM PAGES WHERE groupId = 1;"), 3);
}

TEST_F(KeysOnScreen, LinkReachedWithTabShowsTheFocusMark)
{
    SPageCtx ctx;
    ctx.Reset();
    CPageModifyDlg dlg;
    dlg.m_pPageCtx = &ctx;
    dlg.m_strUrl = QStringLiteral("http://www.example.com/News/Today.html");
    dlg.m_strUrlBrowser = QStringLiteral("http://www.example.com/News/");
    dlg.m_strDescr = QStringLiteral("Daily prices");
    dlg.m_nInterval = 3600;
    RunShown(
        dlg, IDD_PAGE_MODIFY,
        [&](HWND dialog) {
            HWND link = GetDlgItem(dialog, IDC_PAGE_URL_LINK);
            ASSERT_TRUE(link);
            SetFocus(GetDlgItem(dialog, IDC_PAGE_ENABLE));
            QImage plain;
            ASSERT_TRUE(WaitForScreen([&](const QImage& screen) {
                plain = screen;
                return true;
            }));
            for (int i = 0; i < 4 && GetFocus() != link; ++i) {
                ASSERT_TRUE(Key("Tab"));
                PumpUntil([&] { return false; }, 100);
            }
            ASSERT_EQ(GetFocus(), link) << "Tab reaches the address link";
            // A dotted frame round the text: along its top and bottom edges at the least.
            const QRect area = Px(ScreenRect(link));
            const int textWidth
                = Px(QRect(0, 0, Widget(link)->fontMetrics().horizontalAdvance(dlg.m_strUrl), 1)).width();
            QImage marked;
            const bool shown = WaitForScreen([&](const QImage& screen) {
                marked = screen;
                return Changed(plain, screen, area) > textWidth / 2;
            });
            KeepArea(marked, ScreenRect(dialog), ShotName("keys-page-modify-link-focus"));
            EXPECT_TRUE(shown) << Changed(plain, marked, area) << " pixels changed round a text " << textWidth
                               << " px wide";
            // Tab on: the mark goes with the focus.
            ASSERT_TRUE(Key("Tab"));
            EXPECT_TRUE(PumpUntil([&] { return GetFocus() != link; }, 3000));
            EXPECT_TRUE(WaitForScreen([&](const QImage& screen) { return Changed(plain, screen, area) == 0; }))
                << "the mark goes with the focus";
        },
        0);
}

} // namespace
