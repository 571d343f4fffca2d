// dialogs_import_wizard_shots <folder> <database> <empty home>: runs the bookmark import wizard on
// the X server of the environment over the bookmarks below $HOME and saves each page, framed, as
// <folder>/import-source.png and <folder>/import-list.png (Firefox chosen, two rows ticked, the
// second group picked), and prints the widths of the list's columns. Then it runs the wizard again
// over the empty home and saves the list page of each source as <folder>/import-empty-firefox.png
// and import-empty-favorites.png with the note's text. Given a fourth folder, a home whose Firefox
// bookmark has an address longer than the list, it points the real pointer (xdotool) at that
// address and saves the tooltip that shows it whole as <folder>/import-address-tip.png. Exit code
// 0 when all pictures were written.
// Given a fifth, a home whose bookmark names hold U+202E and one name too long for its column, it
// shows the list (blanks in place of the marks, the cut name whole under the pointer), imports the
// first bookmark and prints what the database stored.
#include "core/ConnectionOwner.h"
#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "dialogs/ImportPropSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/TestHooks.h"
#include "res/resource.h"
#include "tests/platform/ui/WindowShot.h"
#include "tests/support/ProbeMain.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolTip>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace uitest = taluvo::ui::test;

namespace {

bool Save(HWND sheet, const QString& path)
{
    const bool saved = taluvo::test::GrabFramed(sheet).save(path, "PNG");
    std::printf("screenshot %s: %s\n", saved ? "saved" : "NOT saved", qPrintable(path));
    return saved;
}

HWND ActivePage(HWND sheet)
{
    return reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

// The tooltip Qt shows, when one is on the screen.
QLabel* ShownTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), "QTipLabel") == 0)
            return qobject_cast<QLabel*>(widget);
    return nullptr;
}

// Points at one cell of the list and reports the tooltip that comes, which shows the cell's text
// whole; the screen around the sheet and the tip is kept as <folder>/<picture>.
bool CheckCellTip(HWND sheet, int row, int column, const char* what, const QString& folder, const char* picture)
{
    HWND list = GetDlgItem(ActivePage(sheet), IDC_IMPORT_BOOKMARKS);
    auto* table = qobject_cast<QTableWidget*>(taluvo::ui::detail::WidgetOf(list));
    if (!table || table->rowCount() <= row) {
        std::printf("%s tip: no row listed\n", what);
        return false;
    }
    const QString text = table->item(row, column)->text();
    const QRect cell = table->visualRect(table->model()->index(row, column));
    const QPoint at = table->viewport()->mapToGlobal(cell.center());
    std::printf("%s of %d characters in a cell %d px wide\n", what, int(text.size()), cell.width());
    taluvo::test::ProcessEventsUntil([] { return false; }, 200);
    std::system(("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y() + 1)).c_str());
    std::system(("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y())).c_str());
    // A tip of the cell the pointer came from may still show for a moment.
    const auto tipText = [] {
        QLabel* shown = ShownTip();
        return shown ? shown->text().remove(QLatin1Char('\n')) : QString();
    };
    taluvo::test::ProcessEventsUntil([&] { return tipText() == text; }, 8000);
    QLabel* tip = ShownTip();
    if (!tip) {
        std::printf("%s tip shown: NO\n", what);
        return false;
    }
    taluvo::test::ProcessEventsUntil([tip] { return tip->windowHandle() && tip->windowHandle()->isExposed(); });
    QString shown = tip->text();
    shown.remove(QLatin1Char('\n'));
    const QRect where = tip->frameGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::printf("%s tip shown: yes\n", what);
    std::printf("%s tip holds the whole %s: %s\n", what, what, shown == text ? "yes" : "NO");
    std::printf("%s tip within the screen: %s (%d,%d %dx%d)\n", what, screen.contains(where) ? "yes" : "NO", where.x(),
        where.y(), where.width(), where.height());
    RECT frame {};
    GetWindowRect(sheet, &frame);
    const QRect around = QRect(QPoint(frame.left, frame.top), QPoint(frame.right, frame.bottom))
                             .united(where)
                             .adjusted(-30, -40, 30, 30)
                             .intersected(screen);
    const QString path = folder + QLatin1Char('/') + QLatin1String(picture);
    const bool saved = QGuiApplication::primaryScreen()
                           ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                           .save(path, "PNG");
    std::printf("screenshot %s: %s\n", saved ? "saved" : "NOT saved", qPrintable(path));
    return saved && shown == text && screen.contains(where);
}

// The cell as the screen shows it.
QImage CellPixels(QTableWidget* table, int row, int column)
{
    const QRect cell = table->visualRect(table->model()->index(row, column));
    const QPoint at = table->viewport()->mapToGlobal(cell.topLeft());
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), cell.width(), cell.height()).toImage();
}

// The line under the list: its text, and whether it shows on one line of the page.
void PrintLeftOutLine(HWND page)
{
    HWND line = GetDlgItem(page, IDC_IMPORT_LEFT_OUT);
    auto* label = qobject_cast<QLabel*>(taluvo::ui::detail::WidgetOf(line));
    const QString text = GetWindowText(line);
    const bool oneLine = label && label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width()
        && label->height() < 2 * label->fontMetrics().height();
    std::printf("left-out line: <%s>, shown: %s, on one line: %s\n", qPrintable(text),
        IsWindowVisible(line) ? "yes" : "no", oneLine ? "yes" : "NO");
}

} // namespace

// Takes the shots once the application is made.
int Shoot(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: dialogs_import_wizard_shots <folder> <database>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    taluvo::res::RegisterResources();
    CSqlDatabase db;
    db.open(argv[2]);
    CConnectionOwner lock;

    int saved = 0;
    uitest::ScopedDialogHook hook([&](HWND sheet, WORD) {
        saved += Save(sheet, folder + QStringLiteral("/import-source.png")) ? 1 : 0;
        HWND sourcePage = ActivePage(sheet);
        uitest::Click(GetDlgItem(sourcePage, IDC_IMPORT_FROM_FIREFOX));
        uitest::PressSheetButton(sheet, PSBTN_NEXT);
        HWND page = ActivePage(sheet);
        HWND list = GetDlgItem(page, IDC_IMPORT_BOOKMARKS);
        uitest::CheckListRow(list, 0, true);
        uitest::CheckListRow(list, 3, true);
        uitest::SelectComboItem(GetDlgItem(page, IDC_IMPORT_GROUP), 1);
        std::printf("rows listed: %d\n", CListViewCtrl(list).GetItemCount());
        std::printf("source page visible: %s, list page visible: %s\n", IsWindowVisible(sourcePage) ? "yes" : "no",
            IsWindowVisible(page) ? "yes" : "no");
        PrintLeftOutLine(page);
        saved += Save(sheet, folder + QStringLiteral("/import-list.png")) ? 1 : 0;
        // The columns as shown, and what the addresses need to be shown whole.
        CListViewCtrl view(list);
        auto* area = qobject_cast<QAbstractScrollArea*>(taluvo::ui::detail::WidgetOf(list));
        const int name = view.GetColumnWidth(0);
        const int url = view.GetColumnWidth(1);
        std::printf(
            "horizontal scroll bar: %s\n", area && area->horizontalScrollBar()->isVisible() ? "shown" : "hidden");
        view.SetColumnWidth(1, LVSCW_AUTOSIZE);
        std::printf("columns: name %d, url %d, list %d, addresses need %d\n", name, url,
            area ? area->viewport()->width() : -1, view.GetColumnWidth(1));
        uitest::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    CImportPropSheet sheet(&lock, &db, { "Daily news", "Sports" }, { 1, 2 }, QStringLiteral("Import bookmarks"));
    const INT_PTR result = sheet.DoModal(nullptr);
    std::printf("wizard result: %d\n", int(result));

    // A home where no browser left anything: each source says in the list's place where it looked.
    if (argc > 3)
        ::setenv("HOME", argv[3], 1);
    uitest::ScopedDialogHook emptyHook([&](HWND sheet, WORD) {
        const std::pair<int, const char*> sources[]
            = { { IDC_IMPORT_FROM_FIREFOX, "firefox" }, { IDC_IMPORT_FROM_IE, "favorites" } };
        for (const auto& [radio, name] : sources) {
            uitest::Click(GetDlgItem(ActivePage(sheet), radio));
            uitest::PressSheetButton(sheet, PSBTN_NEXT);
            HWND page = ActivePage(sheet);
            HWND note = GetDlgItem(page, IDC_IMPORT_EMPTY_NOTE);
            std::printf("%s: note shown: %s, list shown: %s\n", name, IsWindowVisible(note) ? "yes" : "no",
                IsWindowVisible(GetDlgItem(page, IDC_IMPORT_BOOKMARKS)) ? "yes" : "no");
            std::printf("%s note: <%s>\n", name, qPrintable(GetWindowText(note)));
            saved
                += Save(sheet, folder + QStringLiteral("/import-empty-%1.png").arg(QString::fromLatin1(name))) ? 1 : 0;
            uitest::PressSheetButton(sheet, PSBTN_BACK);
            // The source page enables Next through a posted message.
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
        }
        uitest::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    CImportPropSheet empty(&lock, &db, { "Daily news" }, { 1 }, QStringLiteral("Import bookmarks"));
    const INT_PTR emptyResult = empty.DoModal(nullptr);
    if (argc <= 4)
        return saved == 4 && result == 0 && emptyResult == 0 ? 0 : 1;

    // A home whose one bookmark has an address longer than the list is wide.
    ::setenv("HOME", argv[4], 1);
    bool tipShown = false;
    uitest::ScopedDialogHook longHook([&](HWND sheet, WORD) {
        uitest::Click(GetDlgItem(ActivePage(sheet), IDC_IMPORT_FROM_FIREFOX));
        uitest::PressSheetButton(sheet, PSBTN_NEXT);
        taluvo::test::WaitFramed(sheet);
        tipShown = CheckCellTip(sheet, 0, 1, "address", folder, "import-address-tip.png");
        uitest::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    CImportPropSheet longAddress(&lock, &db, { "Daily news" }, { 1 }, QStringLiteral("Import bookmarks"));
    longAddress.DoModal(nullptr);
    if (argc <= 5)
        return saved == 4 && tipShown && result == 0 && emptyResult == 0 ? 0 : 1;

    // A home whose names turn their order with U+202E, one of them shown beside the same name with
    // a blank in its place, and one name too long for its column: the list shows blanks, the cut
    // name shows whole under the pointer, and Finish stores the ticked name as it was read.
    ::setenv("HOME", argv[5], 1);
    db.execDML(kCreatePagesTable);
    db.execDML(kCreateGroupsTable);
    bool turnedShown = false;
    uitest::ScopedDialogHook turnedHook([&](HWND sheet, WORD) {
        uitest::Click(GetDlgItem(ActivePage(sheet), IDC_IMPORT_FROM_FIREFOX));
        uitest::PressSheetButton(sheet, PSBTN_NEXT);
        taluvo::test::WaitFramed(sheet);
        HWND page = ActivePage(sheet);
        HWND list = GetDlgItem(page, IDC_IMPORT_BOOKMARKS);
        auto* table = qobject_cast<QTableWidget*>(taluvo::ui::detail::WidgetOf(list));
        std::printf("turned list shown\n");
        PrintLeftOutLine(page);
        saved += Save(sheet, folder + QStringLiteral("/import-turned-names.png")) ? 1 : 0;
        // Rows 1 and 2, neither the current row nor under the pointer, drawn side by side.
        std::system("xdotool mousemove 0 0");
        taluvo::test::ProcessEventsUntil([] { return false; }, 300);
        bool same = table && table->rowCount() >= 3;
        for (int column = 0; same && column < 2; ++column) {
            const QString turned = table->item(1, column)->text();
            const QString plain = table->item(2, column)->text();
            const bool textSame = turned == plain && !turned.contains(QChar(0x202E));
            const bool pixelsSame = CellPixels(table, 1, column) == CellPixels(table, 2, column);
            std::printf("column %d: turned row shows <%s>, the plain row <%s>: %s; drawn alike: %s\n", column,
                qPrintable(turned), qPrintable(plain), textSame ? "same" : "DIFFERENT", pixelsSame ? "yes" : "NO");
            same = same && textSame && pixelsSame;
        }
        std::printf("turned names show blanks: %s\n", same ? "yes" : "NO");
        // As a user reads along the row: the address's tip first, then the name's.
        CheckCellTip(sheet, 0, 1, "row's address", folder, "import-row-address-tip.png");
        const bool nameTip = CheckCellTip(sheet, 0, 0, "name", folder, "import-name-tip.png");
        turnedShown = same && nameTip;
        uitest::CheckListRow(list, 1, true);
        uitest::PressSheetButton(sheet, PSBTN_FINISH);
    });
    CImportPropSheet turned(&lock, &db, {}, {}, QStringLiteral("Import bookmarks"));
    const INT_PTR turnedResult = turned.DoModal(nullptr);
    std::printf("turned wizard result: %d\n", int(turnedResult));
    // The stored texts with the direction mark named, so the log shows where it stands.
    const auto named
        = [](const char* text) { return QString::fromUtf8(text).replace(QChar(0x202E), QStringLiteral("<U+202E>")); };
    CSqlQuery stored = db.runQuery("SELECT descr, url FROM PAGES;");
    for (; !stored.eof(); stored.stepRow())
        std::printf("stored page: descr <%s>, url <%s>\n", qPrintable(named(stored.getStringField("descr"))),
            qPrintable(named(stored.getStringField("url"))));
    return saved == 5 && tipShown && turnedShown && result == 0 && emptyResult == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The application is given the program's name alone: the other arguments are the shots' own.
    int one = 1;
    return taluvo::test::RunProbe(one, argv, [&] { return Shoot(argc, argv); });
}
