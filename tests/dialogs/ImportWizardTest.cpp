// The bookmark import wizard driven through the test hooks as a user would: the source chosen, the
// listed bookmarks ticked, a group picked, Finish pressed; the stored rows read with the sqlite3
// tool. The readers look into a prepared home folder.
#include "tests/dialogs/ImportFixtureHome.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/frame/ProgramProbes.h"
#include "tests/platform/ui/UiTestSupport.h"

#include "core/ConnectionOwner.h"
#include "core/Globals.h"
#include "core/db/Database.h"
#include "core/prefs/Preferences.h"
#include "dialogs/ImportPropSheet.h"
#include "engine/BookmarkImport.h"
#include "import/BookmarksHtml.h"
#include "platform/ui/TestHooks.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace taluvo::test;
namespace uitest = taluvo::ui::test;

// What the user does on the two pages.
struct WizardInput {
    int source = 0; // 0 favorites, 1 Firefox
    std::vector<int> ticked; // rows ticked, in this order
    int groupIndex = 0; // the entry picked in the group list
    bool clearGroup = false;
    bool goBackFirst = false; // Back to the source page and Next again before ticking
};

// What the user saw, and how the wizard ended.
struct WizardSeen {
    ImportRows rows; // the list when ticking began
    std::vector<std::string> groups;
    std::vector<std::string> boxes;
    bool stayedAfterFinish = false;
    INT_PTR result = -2;
    std::string note; // the text in the list's place
    std::string leftOut; // the line under the list
    bool noteShown = false;
    bool listShown = false;
    bool selectAllEnabled = false;
};

std::string Group(int id, const std::string& title, int enable, int sortType)
{
    return "INSERT INTO GROUPS VALUES(" + std::to_string(id) + ", '" + title + "', " + std::to_string(enable) + ", "
        + std::to_string(sortType) + ", NULL);\n";
}

std::string Text(const QString& text)
{
    return text.toStdString();
}

// Button states a page posts to the sheet take effect.
void DeliverPosted()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

HWND ActivePage(HWND sheet)
{
    return reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

ImportRows ListRows(HWND page)
{
    CListViewCtrl list(GetDlgItem(page, IDC_IMPORT_BOOKMARKS));
    ImportRows rows;
    for (int row = 0; row < list.GetItemCount(); ++row)
        rows.emplace_back(Text(list.GetItemText(row, 0)), Text(list.GetItemText(row, 1)));
    return rows;
}

class ImportWizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureUiApplication();
        taluvo::res::RegisterResources();
        m_database = HomeDir() + "/import.db";
        ::unlink(m_database.c_str());
    }

    // The tables and rows, then the database opened as the program opens it.
    void Prepare(const std::string& rows)
    {
        ASSERT_EQ(Sqlite(m_database, std::string(kCreatePagesTable) + "\n" + kCreateGroupsTable + "\n" + rows), "");
        m_db.open(m_database.c_str());
    }

    // The wizard over the groups of the database, as the main window collects them.
    WizardSeen Run(const WizardInput& input)
    {
        std::vector<QByteArray> titles;
        std::vector<WORD> ids;
        for (const std::string& line : Lines(Sqlite(m_database, "SELECT id || '|' || title FROM GROUPS;"))) {
            const size_t bar = line.find('|');
            ids.push_back(static_cast<WORD>(std::stoi(line.substr(0, bar))));
            titles.emplace_back(line.substr(bar + 1).c_str());
        }
        CImportPropSheet sheet(&m_lock, &m_db, titles, ids, QStringLiteral("Import bookmarks"));

        WizardSeen seen;
        uitest::ScopedMessageBoxHook boxes([&](const uitest::MessageBoxRequest& box) {
            seen.boxes.push_back(Text(box.caption + QStringLiteral(": ") + box.text));
            return IDOK;
        });
        uitest::ScopedDialogHook hook([&](HWND hwnd, WORD) {
            HWND sourcePage = ActivePage(hwnd);
            uitest::Click(GetDlgItem(sourcePage, input.source == 0 ? IDC_IMPORT_FROM_IE : IDC_IMPORT_FROM_FIREFOX));
            EXPECT_TRUE(uitest::PressSheetButton(hwnd, PSBTN_NEXT));
            if (input.goBackFirst) {
                HWND list = GetDlgItem(ActivePage(hwnd), IDC_IMPORT_BOOKMARKS);
                uitest::CheckListRow(list, 0, true);
                EXPECT_TRUE(uitest::PressSheetButton(hwnd, PSBTN_BACK));
                EXPECT_EQ(ActivePage(hwnd), sourcePage);
                EXPECT_EQ(taluvo::ui::GetRadioGroupIndex(sourcePage, IDC_IMPORT_FROM_IE), input.source);
                DeliverPosted();
                EXPECT_TRUE(uitest::PressSheetButton(hwnd, PSBTN_NEXT));
            }
            HWND page = ActivePage(hwnd);
            seen.rows = ListRows(page);
            seen.note = Text(GetDlgItemText(page, IDC_IMPORT_EMPTY_NOTE));
            seen.leftOut = Text(GetDlgItemText(page, IDC_IMPORT_LEFT_OUT));
            seen.noteShown = IsWindowVisible(GetDlgItem(page, IDC_IMPORT_EMPTY_NOTE)) != FALSE;
            seen.listShown = IsWindowVisible(GetDlgItem(page, IDC_IMPORT_BOOKMARKS)) != FALSE;
            seen.selectAllEnabled = IsWindowEnabled(GetDlgItem(page, IDC_IMPORT_SELECT_ALL)) != FALSE;
            CListViewCtrl list(GetDlgItem(page, IDC_IMPORT_BOOKMARKS));
            for (int row = 0; row < list.GetItemCount(); ++row)
                EXPECT_FALSE(list.GetCheckState(row)) << "row " << row << " starts ticked";
            for (int row : input.ticked)
                EXPECT_TRUE(uitest::CheckListRow(list, row, true)) << row;
            CComboBox groups(GetDlgItem(page, IDC_IMPORT_GROUP));
            for (int i = 0; i < groups.GetCount(); ++i) {
                QString text;
                groups.GetLBText(i, text);
                seen.groups.push_back(Text(text));
            }
            if (input.groupIndex != groups.GetCurSel()) {
                EXPECT_TRUE(uitest::SelectComboItem(groups, input.groupIndex));
            }
            EXPECT_EQ(IsDlgButtonChecked(page, IDC_IMPORT_CLEAR_GROUP), static_cast<UINT>(BST_UNCHECKED));
            if (input.clearGroup)
                uitest::Click(GetDlgItem(page, IDC_IMPORT_CLEAR_GROUP));
            EXPECT_TRUE(uitest::PressSheetButton(hwnd, PSBTN_FINISH));
            seen.stayedAfterFinish = IsWindow(hwnd) && IsWindowVisible(hwnd);
            if (seen.stayedAfterFinish) {
                EXPECT_TRUE(uitest::PressSheetButton(hwnd, PSBTN_CANCEL));
            }
        });
        seen.result = sheet.DoModal(nullptr);
        m_groupId = sheet.m_data.m_nGroupId;
        m_newGroup = sheet.m_data.m_bNewGroup;
        return seen;
    }

    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return lines;
    }
    std::string Pages() { return Sqlite(m_database, "SELECT id, groupId, descr, url FROM PAGES ORDER BY id;"); }
    std::string Groups() { return Sqlite(m_database, "SELECT id, title, enable, sortType FROM GROUPS ORDER BY id;"); }

    ImportFixtureHome m_home;
    std::string m_database;
    CConnectionOwner m_lock;
    CSqlDatabase m_db;
    WORD m_groupId = 0;
    BOOL m_newGroup = FALSE;
};

TEST_F(ImportWizard, FavoritesTickedIntoTheChosenGroupAreStoredInListOrderWithTheirAddressesAsGiven)
{
    m_home.Use();
    // The same address added by hand already (scheme and host lower case, path as given) and in
    // another group.
    Prepare(Group(3, "News", 1, 1) + Group(7, "WORK", 1, 4)
        + "INSERT INTO PAGES VALUES(5, 7, 'http://news.example.com/Today?Id=A', '', '', '', 'By hand', 1, 2, 3, 1, 60, "
          "3, 0, 200);\n"
        + "INSERT INTO PAGES VALUES(9, 3, 'https://tools.example/Manual', '', '', '', 'Elsewhere', 1, 2, 3, 1, 60, 3, "
          "0, 200);\n");
    g_prefs.GetParam(kDefaultUpdateInterval)->SetInt(7200);

    const WizardSeen seen = Run({ 0, { 3, 0, 2 }, 1 });
    EXPECT_EQ(seen.rows, ImportFixtureHome::FavoritesRows());
    // Shown in capitals; the second entry is group 7 whatever its title.
    EXPECT_EQ(seen.groups, (std::vector<std::string> { "NEWS", "WORK" }));
    // The end says that one ticked bookmark was in the group already.
    EXPECT_EQ(seen.boxes,
        (std::vector<std::string> { "Import bookmarks: 2 of 3 bookmarks imported: 1 was in the group already." }));
    EXPECT_EQ(seen.result, 1);
    EXPECT_EQ(m_groupId, 7);
    EXPECT_FALSE(m_newGroup);
    // List order, not ticking order; the page the group had already is not stored twice.
    EXPECT_EQ(Sqlite(m_database, "SELECT * FROM PAGES WHERE id > 9 ORDER BY id;"),
        "10|7|https://tools.example/Manual|https://tools.example/"
        "Manual|||Manual|4294967295|4294967295|4294967295|1|7200|4|0|0\n"
        "11|7|https://weather.example/|https://weather.example/"
        "|||Weather|4294967295|4294967295|4294967295|1|7200|4|0|0");
    EXPECT_EQ(Sqlite(m_database, "SELECT id, descr FROM PAGES WHERE id <= 9 ORDER BY id;"), "5|By hand\n9|Elsewhere");
    EXPECT_EQ(Groups(), "3|News|1|1\n7|WORK|1|4");
}

TEST_F(ImportWizard, OnlyWebAddressesAreListedAndTheTraceNamesEachLeftOut)
{
    // The home holds shortcuts and bookmarks to files, scripts, inline documents, a desktop file,
    // a place query and an ftp folder beside the web pages: the list shows the web pages alone.
    m_home.Use();
    Prepare(Group(1, "ONE", 1, 1));
    TempDir dir;
    for (const int source : { 0, 1 }) {
        SCOPED_TRACE(source);
        CTraceCapture trace(dir, "CImportPropSheet");
        const WizardSeen seen = Run({ source, {}, 0 });
        EXPECT_EQ(seen.rows, source == 0 ? ImportFixtureHome::FavoritesRows() : ImportFixtureHome::FirefoxRows());
        const std::vector<std::string> leftOut = source == 0
            ? std::vector<std::string> { "Left out \"Passwords\": \"file:///etc/passwd\"",
                  "Left out \"Launcher\": \"file:///home/user/Downloads/evil.desktop\"",
                  "Left out \"Script\": \"javascript:alert(document.cookie)\"",
                  "Left out \"Inline\": \"data:text/html,<script>alert(1)</script>\"",
                  "Left out \"Plain words\": \"plain words\"" }
            : std::vector<std::string> { "Left out \"Files\": \"ftp://FILES.example/pub/\"",
                  "Left out \"Recently visited\": \"place:sort=8&maxResults=10\"" };
        for (const std::string& line : leftOut)
            trace.Expect(line);
        // The page counts them under the list; the anchor without an address is one of them.
        EXPECT_EQ(seen.leftOut,
            std::string(source == 0 ? "5" : "3")
                + " bookmarks were left out: only http and https addresses up to 2,084 characters.");
    }
    EXPECT_EQ(Pages(), "");
}

// An address longer than a check sends is left out and counted with the others, from either
// source, however long it is; a name longer than a cell shows is shown in part and imported whole.
TEST_F(ImportWizard, AddressesTooLongForACheckAreLeftOutAndNoCellHoldsMoreThanAnAddress)
{
    m_home.Use();
    Prepare(Group(1, "ONE", 1, 1));
    const auto padded
        = [](const std::string& start, size_t length) { return start + std::string(length - start.size(), 'a'); };
    const std::string edge = padded("https://edge.example/", 2084);
    const std::string name(100000, 'N');
    WriteFile(m_home.Path() + "/.mozilla/firefox/Profiles/x.default/bookmarks.html",
        "<DL><p>\n<DT><A HREF=\"https://short.example/\">Short</A>\n"
        "<DT><A HREF=\""
            + padded("https://huge.example/", size_t(16) << 20)
            + "\">Huge</A>\n"
              "<DT><A HREF=\""
            + padded("https://long.example/", 2085)
            + "\">Long</A>\n"
              "<DT><A HREF=\""
            + edge
            + "\">Edge</A>\n"
              "<DT><A HREF=\"https://named.example/\">"
            + name
            + "</A>\n"
              "<DT><A HREF=\"ftp://files.example/\">Files</A>\n</DL>\n");
    WriteFile(m_home.Favorites() + "/Long.url",
        "[InternetShortcut]\r\nURL=" + padded("https://long.example/", 3000) + "\r\n");

    const WizardSeen firefox = Run({ 1, { 2 }, 0 });
    const std::string shownName = name.substr(0, 2083) + "\u2026";
    EXPECT_EQ(firefox.rows,
        (ImportRows {
            { "Short", "https://short.example/" }, { "Edge", edge }, { shownName, "https://named.example/" } }));
    EXPECT_EQ(firefox.leftOut, "3 bookmarks were left out: only http and https addresses up to 2,084 characters.");
    EXPECT_EQ(firefox.result, 1);
    EXPECT_EQ(Sqlite(m_database, "SELECT length(descr), url FROM PAGES;"), "100000|https://named.example/");

    // The fixture's five shortcuts that are no web address, and the long one.
    const WizardSeen favorites = Run({ 0, {}, 0 });
    EXPECT_EQ(favorites.rows, ImportFixtureHome::FavoritesRows());
    EXPECT_EQ(favorites.leftOut, "6 bookmarks were left out: only http and https addresses up to 2,084 characters.");
}

TEST_F(ImportWizard, AGroupStoredInLowerCaseIsFilledAndClearedByIdAndNeverDoubled)
{
    m_home.Use();
    Prepare(Group(2, "Sports", 1, 1) + Group(4, "news", 0, 3)
        + "INSERT INTO PAGES VALUES(1, 4, 'https://old.example/', '', '', '', 'Old', 1, 2, 3, 1, 60, 3, 0, 200);\n"
        + "INSERT INTO PAGES VALUES(2, 2, 'https://kept.example/', '', '', '', 'Kept', 1, 2, 3, 1, 60, 3, 0, 200);\n");

    // Without clearing: the old page stays; the same address twice is stored once.
    WizardSeen seen = Run({ 1, { 0, 1, 2, 3 }, 1 });
    EXPECT_EQ(seen.rows, ImportFixtureHome::FirefoxRows());
    EXPECT_EQ(seen.groups, (std::vector<std::string> { "SPORTS", "NEWS" }));
    EXPECT_EQ(seen.result, 1);
    EXPECT_EQ(m_groupId, 4);
    EXPECT_EQ(Pages(),
        "1|4|Old|https://old.example/\n2|2|Kept|https://kept.example/\n3|4|First "
        "post|https://blog.example/Posts/First\n"
        "4|4|Mixed & case|https://user:PW@mixed.example:8080/A/B#Top\n"
        "5|4||https://news.example.com/Today?Id=A");

    // With clearing: the group holds exactly the ticked bookmarks; the other group is untouched.
    seen = Run({ 1, { 3, 1 }, 1, true });
    EXPECT_EQ(seen.result, 1);
    // The new pages never take the ids of the pages cleared away: a check of an old page that
    // ends late must not land on a new one.
    EXPECT_EQ(Pages(),
        "2|2|Kept|https://kept.example/\n6|4|Mixed & case|https://user:PW@mixed.example:8080/A/B#Top\n"
        "7|4||https://news.example.com/Today?Id=A");
    // Cleared with nothing ticked: the group is empty.
    seen = Run({ 1, {}, 1, true });
    EXPECT_EQ(seen.result, 1);
    EXPECT_EQ(Pages(), "2|2|Kept|https://kept.example/");
    EXPECT_EQ(Groups(), "2|Sports|1|1\n4|news|0|3");
}

TEST_F(ImportWizard, WithoutGroupsTheImportMakesOneTitledImportedBookmarks)
{
    m_home.Use();
    Prepare("");
    const WizardSeen seen = Run({ 0, { 1 }, 0 });
    EXPECT_EQ(seen.groups, (std::vector<std::string> { "IMPORTED BOOKMARKS" }));
    EXPECT_EQ(seen.result, 1);
    EXPECT_EQ(m_groupId, 1);
    EXPECT_TRUE(m_newGroup);
    EXPECT_EQ(Groups(), "1|IMPORTED BOOKMARKS|1|1");
    EXPECT_EQ(Pages(), "1|1|Compiler|https://tools.example/Compiler?Lang=C");
}

TEST_F(ImportWizard, NewIdsFitSixteenBits)
{
    m_home.Use();
    // The largest ids are taken: the import finds free ones below 0xFFFF.
    Prepare(Group(65534, "LAST", 1, 1)
        + "INSERT INTO PAGES VALUES(65534, 65534, 'https://last.example/', '', '', '', 'Last', 1, 2, 3, 1, 60, 3, 0, "
          "200);\n"
        + "INSERT INTO PAGES VALUES(1, 65534, 'https://first.example/', '', '', '', 'First', 1, 2, 3, 1, 60, 3, 0, "
          "200);\n");
    const WizardSeen seen = Run({ 0, { 2, 3 }, 0 });
    EXPECT_EQ(seen.result, 1);
    EXPECT_EQ(Sqlite(m_database, "SELECT id, descr FROM PAGES WHERE id NOT IN (1, 65534) ORDER BY rowid;"),
        "2|News\n3|Weather");
}

// The pages a choice would add are counted against the ids left before anything is written: past
// them the wizard says how many fit and stays, with nothing stored; a choice that fits goes in.
TEST_F(ImportWizard, AChoicePastTheIdLimitIsRefusedBeforeTheWorkWithNothingImported)
{
    m_home.Use();
    Prepare(Group(1, "FULL", 1, 1)
        + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65532) "
          "INSERT INTO PAGES (id, groupId, url, descr) SELECT i, 1, 'https://full.example/' || i, 'Full' FROM n;\n");
    const std::string refused = "Warning: Nothing was imported: the chosen bookmarks would add 3 pages, and only 2 "
                                "more can be imported. The program holds at most 65,534 pages.";
    WizardSeen seen = Run({ 0, { 0, 1, 2 }, 0 });
    EXPECT_EQ(seen.boxes, (std::vector<std::string> { refused + "\n\nChoose at most 2 new bookmarks." }));
    EXPECT_TRUE(seen.stayedAfterFinish);
    EXPECT_EQ(seen.result, 0);
    EXPECT_EQ(Sqlite(m_database, "SELECT COUNT(*), MAX(id) FROM PAGES WHERE descr = 'Full';"), "65532|65532");
    EXPECT_EQ(Sqlite(m_database, "SELECT COUNT(*) FROM PAGES;"), "65532");

    // Clearing the group frees no id before the new pages are in.
    seen = Run({ 0, { 0, 1, 2 }, 0, true });
    EXPECT_EQ(seen.boxes,
        (std::vector<std::string> { refused
            + "\nThe pages that \"Clear group before import\" removes count until the new ones are in.\n\nChoose "
              "at most 2 new bookmarks." }));
    EXPECT_EQ(Sqlite(m_database, "SELECT COUNT(*) FROM PAGES;"), "65532");

    seen = Run({ 0, { 0, 1 }, 0 });
    EXPECT_EQ(seen.boxes, std::vector<std::string>());
    EXPECT_EQ(seen.result, 1);
    EXPECT_EQ(Sqlite(m_database, "SELECT id FROM PAGES WHERE descr != 'Full' ORDER BY id;"), "65533\n65534");
}

TEST_F(ImportWizard, AFailedStatementStoresNothingAndSaysWhy)
{
    m_home.Use();
    // The third page cannot be stored: the group created and the pages before it go too.
    Prepare("CREATE TRIGGER refuse BEFORE INSERT ON PAGES WHEN (SELECT COUNT(*) FROM PAGES) >= 2 "
            "BEGIN SELECT RAISE(ABORT, 'no room for more pages'); END;\n");
    WizardSeen seen = Run({ 0, { 0, 1, 2 }, 0 });
    EXPECT_EQ(
        seen.boxes, (std::vector<std::string> { "Error: SQL Error. SQLITE_CONSTRAINT[19]: no room for more pages" }));
    EXPECT_TRUE(seen.stayedAfterFinish);
    EXPECT_EQ(seen.result, 0);
    EXPECT_EQ(Groups(), "");
    EXPECT_EQ(Pages(), "");

    // Into an existing group with clearing: the cleared pages are back.
    ASSERT_EQ(Sqlite(m_database,
                  "DROP TRIGGER refuse;\n" + Group(1, "KEEP", 1, 1)
                      + "INSERT INTO PAGES VALUES(1, 1, 'https://old.example/', '', '', '', 'Old', 1, 2, 3, 1, 60, 3, "
                        "0, 200);\n"
                      + "CREATE TRIGGER refuse BEFORE INSERT ON PAGES WHEN NEW.descr = 'News' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;\n"),
        "");
    seen = Run({ 0, { 0, 2 }, 0, true });
    EXPECT_EQ(seen.boxes, (std::vector<std::string> { "Error: SQL Error. SQLITE_CONSTRAINT[19]: refused" }));
    EXPECT_EQ(seen.result, 0);
    EXPECT_EQ(Pages(), "1|1|Old|https://old.example/");
}

TEST_F(ImportWizard, BackKeepsTheSourceAndEveryVisitListsAfreshUnticked)
{
    m_home.Use();
    Prepare(Group(1, "ONE", 1, 1));
    // Row 0 was ticked before Back; after Next it is unticked again, so nothing is stored.
    WizardSeen seen = Run({ 1, {}, 0, false, true });
    EXPECT_EQ(seen.rows, ImportFixtureHome::FirefoxRows());
    EXPECT_EQ(seen.result, 1);
    EXPECT_EQ(Pages(), "");
}

TEST_F(ImportWizard, SelectAllAndNoneTickEveryRow)
{
    m_home.Use();
    Prepare(Group(1, "ONE", 1, 1));
    std::vector<std::vector<bool>> states;
    uitest::ScopedDialogHook hook([&](HWND sheet, WORD) {
        EXPECT_TRUE(uitest::PressSheetButton(sheet, PSBTN_NEXT));
        HWND page = ActivePage(sheet);
        CListViewCtrl list(GetDlgItem(page, IDC_IMPORT_BOOKMARKS));
        auto record = [&] {
            std::vector<bool> state;
            state.reserve(static_cast<size_t>(list.GetItemCount()));
            for (int row = 0; row < list.GetItemCount(); ++row)

                state.push_back(list.GetCheckState(row) != FALSE);
            states.push_back(state);
        };
        uitest::Click(GetDlgItem(page, IDC_IMPORT_SELECT_ALL));
        record();
        uitest::CheckListRow(list, 1, false);
        record();
        uitest::Click(GetDlgItem(page, IDC_IMPORT_SELECT_NONE));
        record();
        uitest::Click(GetDlgItem(page, IDC_IMPORT_SELECT_ALL));
        EXPECT_TRUE(uitest::PressSheetButton(sheet, PSBTN_FINISH));
    });
    CImportPropSheet sheet(&m_lock, &m_db, { "ONE" }, { 1 }, QStringLiteral("Import bookmarks"));
    EXPECT_EQ(sheet.DoModal(nullptr), 1);
    const std::vector<bool> all(4, true);
    const std::vector<bool> none(4, false);
    EXPECT_EQ(states, (std::vector<std::vector<bool>> { all, { true, false, true, true }, none }));
    EXPECT_EQ(Sqlite(m_database, "SELECT descr FROM PAGES ORDER BY id;"), "Manual\nCompiler\nNews\nWeather");
}

TEST_F(ImportWizard, APipeAsProfileListAndALoopInTheFavoritesEndAtOnce)
{
    m_home.ProfileListAsFifo();
    m_home.Use();
    Prepare(Group(1, "ONE", 1, 1));
    // The loop (Favorites/Loop is Favorites itself) adds nothing; the pipe gives an empty list.
    EXPECT_EQ(Run({ 0, {}, 0 }).rows, ImportFixtureHome::FavoritesRows());
    EXPECT_EQ(Run({ 1, {}, 0 }).rows, ImportRows());
}

// An empty list says which folder or file the chosen source read and what was wrong there; a
// list with rows says nothing.
TEST_F(ImportWizard, AnEmptyListSaysWhereTheImportLookedAndWhatItFound)
{
    namespace fs = std::filesystem;
    using Strings = std::vector<std::string>;
    const auto profiles = [](const ImportFixtureHome& h) { return h.ProfileList(); };
    const auto bookmarks
        = [](const ImportFixtureHome& h) { return h.Path() + "/.mozilla/firefox/Profiles/x.default/bookmarks.html"; };
    struct Case {
        const char* what;
        int source;
        std::function<void(ImportFixtureHome&)> prepare;
        std::function<Strings(ImportFixtureHome&)> said; // each in the note, in this order
    };
    const std::vector<Case> cases {
        { "favorites folder missing", 0, [](ImportFixtureHome& h) { fs::remove_all(h.Favorites()); },
            [](ImportFixtureHome& h) {
                return Strings { "No bookmarks were found.", "Internet shortcut files (*.url)", h.Favorites(),
                    "That folder does not exist." };
            } },
        { "favorites without a usable shortcut", 0,
            [](ImportFixtureHome& h) {
                fs::remove_all(h.Favorites());
                fs::create_directories(h.Favorites() + "/Empty");
                WriteFile(h.Favorites() + "/Plain.url", "[InternetShortcut]\r\nURL=plain words\r\n");
            },
            [](ImportFixtureHome& h) {
                return Strings { h.Favorites(), "None of them holds a web address." };
            } },
        // FireFox's XDG place is looked at first, then the home's.
        { "profile list missing", 1, [&](ImportFixtureHome& h) { fs::remove(profiles(h)); },
            [&](ImportFixtureHome& h) {
                return Strings { "No bookmarks were found.", "bookmarks.html",
                    std::string(std::getenv("XDG_CONFIG_HOME")) + "/mozilla/firefox/profiles.ini", profiles(h),
                    "Neither of them exists." };
            } },
        { "profile list without Profile0", 1,
            [&](ImportFixtureHome& h) { WriteFile(profiles(h), "[General]\nStartWithLastProfile=1\n"); },
            [&](ImportFixtureHome& h) {
                return Strings { profiles(h), "names no profile" };
            } },
        { "bookmarks file not written", 1, [&](ImportFixtureHome& h) { fs::remove(bookmarks(h)); },
            [&](ImportFixtureHome& h) {
                return Strings { profiles(h), bookmarks(h), "does not exist", "browser.bookmarks.autoExportHTML" };
            } },
        { "bookmarks file without links", 1,
            [&](ImportFixtureHome& h) { WriteFile(bookmarks(h), "<DL><p><DT><H3>Empty</H3></DL>\n"); },
            [&](ImportFixtureHome& h) {
                return Strings { bookmarks(h), "holds no link with a web address." };
            } },
        { "bookmarks file over the size bound", 1,
            [&](ImportFixtureHome& h) {
                ASSERT_EQ(::truncate(bookmarks(h).c_str(), taluvo::import::kMaxBookmarksFileSize + 1), 0);
            },
            [&](ImportFixtureHome& h) {
                return Strings { profiles(h), bookmarks(h), "is too large" };
            } },
    };
    Prepare(Group(1, "ONE", 1, 1));
    m_home.Use();
    const WizardSeen full = Run({ 1, {}, 0 });
    EXPECT_EQ(full.rows, ImportFixtureHome::FirefoxRows());
    EXPECT_FALSE(full.noteShown);
    EXPECT_TRUE(full.listShown);
    EXPECT_TRUE(full.selectAllEnabled);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportFixtureHome home;
        home.Use();
        c.prepare(home);
        const WizardSeen seen = Run({ c.source, {}, 0 });
        EXPECT_EQ(seen.rows, ImportRows());
        EXPECT_TRUE(seen.noteShown);
        EXPECT_FALSE(seen.listShown);
        EXPECT_FALSE(seen.selectAllEnabled);
        size_t at = 0;
        for (const std::string& part : c.said(home)) {
            const size_t found = seen.note.find(part, at);
            EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in:\n" << seen.note;
            if (found != std::string::npos)
                at = found + 1;
        }
    }
}

// The database's folder is made read-only for a child process of this suite alone (a bind mount in
// a private mount namespace); the child runs the wizard over it and says what it saw.
TEST_F(ImportWizard, AReadOnlyDatabaseEndsWithTheErrorShownAndNothingStored)
{
    m_home.Use();
    if (const char* childDatabase = std::getenv("TALUVO_IMPORT_READONLY_DB")) {
        m_database = childDatabase;
        m_db.open(m_database.c_str());
        const WizardSeen seen = Run({ 0, { 0, 1 }, 0, true });
        for (const std::string& box : seen.boxes)
            std::printf("box: %s\n", box.c_str());
        std::printf("stayed after finish: %s\nresult: %d\n", seen.stayedAfterFinish ? "yes" : "no", int(seen.result));
        return;
    }
    TempDir folder;
    m_database = folder.File("import.db");
    Prepare(Group(1, "KEEP", 1, 1)
        + "INSERT INTO PAGES VALUES(1, 1, 'https://old.example/', '', '', '', 'Old', 1, 2, 3, 1, 60, 3, 0, 200);\n");
    m_db.close();
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = "TALUVO_IMPORT_READONLY_DB='" + m_database + "' DIR='" + folder.Path() + "' SELF='"
        + self
        + "' /usr/bin/unshare -rm /bin/sh -c 'mount --bind \"$DIR\" \"$DIR\" && mount -o remount,bind,ro \"$DIR\" && "
          "exec \"$SELF\" --gtest_filter=ImportWizard.AReadOnlyDatabaseEndsWithTheErrorShownAndNothingStored' 2>&1";
    std::string output;
    int status = -1;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        status = ::pclose(pipe);
    }
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_NE(output.find("box: Error: SQL Error. SQLITE_READONLY[8]: attempt to write a readonly database\n"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("stayed after finish: yes\nresult: 0\n"), std::string::npos) << output;
    EXPECT_EQ(Pages(), "1|1|Old|https://old.example/");
    EXPECT_EQ(Groups(), "1|KEEP|1|1");
}

TEST(ImportedAddress, OnlySchemeAndHostLoseTheirCase)
{
    const std::pair<const char*, const char*> cases[] = {
        { "HTTP://WWW.Example.COM/Path/File.HTML?Q=A#Frag", "http://www.example.com/Path/File.HTML?Q=A#Frag" },
        { "https://User:Pass@Host.Example:8443/X", "https://User:Pass@host.example:8443/X" },
        { "https://Host.Example?Query=Up", "https://host.example?Query=Up" },
        { "https://Host.Example#Top", "https://host.example#Top" },
        { "https://[2001:DB8::A]:80/P", "https://[2001:db8::a]:80/P" },
        { "MAILTO:Someone@Example.COM", "mailto:Someone@Example.COM" },
        { "File:///Home/User/Page.html", "file:///Home/User/Page.html" },
        { "https://a.example/path@Not.Host", "https://a.example/path@Not.Host" },
        { "no scheme", "no scheme" },
    };
    for (const auto& [given, stored] : cases)
        EXPECT_EQ(Text(ImportedAddress(QString::fromUtf8(given))), stored) << given;
}

} // namespace
