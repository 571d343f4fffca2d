// The page commands of the main window over a prepared database: delete (confirmation, running and
// queued checks, the stored order), switch on and off, cancel "new", copy the browser address and
// move in a user-order group; each checks its own selection, since accelerators reach it when it
// is disabled. Rows are read back with the sqlite3 tool.
#include "tests/frame/TreeCommandsSupport.h"

#include "platform/ui/Clipboard.h"

using namespace taluvo::test;

namespace {

// Group 1 sorts by one type, group 2 by user order (4), group 3 by status (3). Beta is stored
// disabled, and Fresh, Broken and Plain have statuses 1, 2 and 3. The closing UPDATE clears every
// stored order, so a user-order test first stores one with UpdateGroupPagesOrder and then refills
// the tree.
const std::string kRows = Group(1, "NEWS", 1, 1) + Group(2, "MINE", 1, 4) + Group(3, "BY STATUS", 1, 3)
    + Page(1, 1, "Alpha") + Page(2, 1, "Beta", 3, 0) + Page(3, 2, "One") + Page(4, 2, "Two") + Page(5, 2, "Three")
    + Page(6, 3, "Fresh", 1) + Page(7, 3, "Plain", 3) + Page(8, 3, "Broken", 2)
    + "UPDATE GROUPS SET pagesOrder = NULL;\n";

// Adds helpers that read the page ids back and build the entries the tests put straight into the
// frame's running and queued check lists.
class PageCommands : public TreeCommands {
protected:
    std::string PageIds()
    {
        // The inner ORDER BY fixes the order group_concat sees. With kRows this gives
        // "1,2,3,4,5,6,7,8", and after a delete the missing id shows as a gap.
        return Sqlite(DatabasePath(), "SELECT group_concat(id) FROM (SELECT id FROM PAGES ORDER BY id);");
    }
    // Makes a reset context that names only the group and the page, moves it into a CPageCheck and
    // hands that back, so AddRunning holds a check of that page.
    std::unique_ptr<CPageCheck> RunningContext(WORD group, WORD page)
    {
        auto ctx = std::make_unique<SPageCtx>();
        ctx->Reset();
        ctx->m_nGroupId = group;
        ctx->m_nPageId = page;
        return std::make_unique<CPageCheck>(std::move(ctx));
    }
    // Only the group and page ids are set; the rest of the entry stays as default-constructed.
    // Those two ids are all the delete tests compare.
    static SQueuedCheck Queued(WORD group, WORD page)
    {
        SQueuedCheck queued;
        queued.nGroupId = group;
        queued.nPageId = page;
        return queued;
    }
};

// Each command runs twice: once with the group selected and once with nothing selected. Some
// commands word the empty-selection error differently, so each case lists both texts.
TEST_F(PageCommands, EveryPageCommandRefusesWithoutAPageSelected)
{
    ASSERT_TRUE(Start(kRows));
    const struct {
        UINT id;
        const char* onGroup;
        const char* onNothing;
    } cases[] = {
        { ID_PAGE_DELETE, "Error: Please select page.", "Error: Please select page." },
        { ID_PAGE_TOGGLE, "Error: Please select page.", "Error: Selected item is NULL." },
        { ID_PAGE_CANCEL_STATUS, "Error: Please select page.", "Error: Selected item is NULL." },
        { ID_PAGE_COPY_ADDRESS, "Error: Please select page.", "Error: Selected item is NULL." },
        { ID_PAGE_PROPERTIES, "Error: Please select page.", "Error: Selected item is NULL." },
        { ID_PAGE_MOVE_UP, "Error: Please select page.", "Error: Please select page." },
        { ID_PAGE_MOVE_DOWN, "Error: Please select page.", "Error: Please select page." },
    };
    // Both tables are read before and after, so a refused command that still wrote a row would
    // fail the last comparison.
    const std::string before = Sqlite(DatabasePath(), "SELECT * FROM PAGES; SELECT * FROM GROUPS;");
    for (const auto& c : cases) {
        m_messages.clear();
        Select(1);
        // Command sends WM_COMMAND directly, as an accelerator would, so the handler runs even
        // though the menu item is disabled.
        ASSERT_FALSE(Enabled(c.id)); // disabled in the menus, yet the key reaches the handler
        Command(c.id);
        Inside(m_frame).ClearTreeSelection();
        Command(c.id);
        // Exactly one box per run. A second box, or a silent refusal, changes this count.
        ASSERT_EQ(m_messages.size(), 2u) << c.id;
        EXPECT_EQ(m_messages[0].toStdString(), c.onGroup) << c.id;
        EXPECT_EQ(m_messages[1].toStdString(), c.onNothing) << c.id;
    }
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT * FROM PAGES; SELECT * FROM GROUPS;"), before);
    // Group 1's items are read from the tree as well, so a refused command must not have touched
    // the tree either.
    EXPECT_EQ(PageLabels(1), (std::vector<QString> { QStringLiteral("Alpha"), QStringLiteral("Beta") }));
}

TEST_F(PageCommands, DeleteAsksWhenSetAndRefusesARunningCheck)
{
    ASSERT_TRUE(Start(kRows));
    g_prefs.GetParam(kConfirmDelete)->SetBool(true);
    int answer = IDNO;
    std::vector<QString> questions;
    // Boxes captioned as confirmations are recorded and answered with answer. Every other box is
    // added to m_messages as "caption: text", the form Messages() returns.
    taluvo::ui::test::ScopedMessageBoxHook boxes([&](const taluvo::ui::test::MessageBoxRequest& r) {
        if (r.caption == QStringLiteral("Confirmation.")) {
            questions.push_back(r.text);
            return answer;
        }
        m_messages.push_back(r.caption + QStringLiteral(": ") + r.text);
        return IDOK;
    });
    Select(1, 1);
    // The first question is answered IDNO, so the question is asked but no row goes.
    Command(ID_PAGE_DELETE);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0],
        QStringLiteral(
            "Taking this action will permanently delete this URL from database.\n\nAre you sure you want do this?"));
    EXPECT_EQ(PageIds(), "1,2,3,4,5,6,7,8");

    // A running check of the page: refused, and its queued twin is left alone too.
    Inside(m_frame).m_checks.AddRunning(RunningContext(1, 1));
    Inside(m_frame).m_checks.Queue(Queued(1, 1));
    answer = IDYES;
    Command(ID_PAGE_DELETE);
    EXPECT_EQ(Messages(), "Error: This page now in processing. Try this operation later.\n");
    EXPECT_EQ(Inside(m_frame).m_checks.PendingChecks().size(), 1u);
    // Removes the running check at index 0, the only one, so the next delete is no longer refused.
    Inside(m_frame).m_checks.CancelRunning(0);

    Command(ID_PAGE_DELETE);
    EXPECT_EQ(PageIds(), "2,3,4,5,6,7,8");
    EXPECT_EQ(PageLabels(1), std::vector<QString> { QStringLiteral("Beta") });
    // The delete that goes through takes the page's queued check with it.
    EXPECT_TRUE(Inside(m_frame).m_checks.PendingChecks().empty());
}

TEST_F(PageCommands, DeleteDropsOnlyThePagesQueuedCheckAndFindsThePageAgainAfterTheQuestion)
{
    ASSERT_TRUE(Start(kRows));
    g_prefs.GetParam(kConfirmDelete)->SetBool(true);
    Inside(m_frame).m_checks.Queue(Queued(1, 2));
    Inside(m_frame).m_checks.Queue(Queued(1, 1));
    Inside(m_frame).m_checks.Queue(Queued(3, 6));
    // While the question is open, something else fills the tree anew: every item is replaced.
    taluvo::ui::test::ScopedMessageBoxHook boxes([&](const taluvo::ui::test::MessageBoxRequest&) {
        Inside(m_frame).LoadContent();
        return IDYES;
    });
    Select(1, 1);
    Command(ID_PAGE_DELETE);
    EXPECT_EQ(PageIds(), "2,3,4,5,6,7,8");
    EXPECT_EQ(PageLabels(1), std::vector<QString> { QStringLiteral("Beta") });
    // Of the three queued checks only page 1's is dropped. The other two keep their order: page 2
    // first, page 6 last.
    ASSERT_EQ(Inside(m_frame).m_checks.PendingChecks().size(), 2u);
    EXPECT_EQ(Inside(m_frame).m_checks.PendingChecks().front().nPageId, 2);
    EXPECT_EQ(Inside(m_frame).m_checks.PendingChecks().back().nPageId, 6);

    // Gone from the database and the tree while the question was open: the command's own text.
    std::vector<QString> errors;
    // This hook deletes row 7 and refills the tree inside the question. After it, the command's
    // lookup finds nothing and shows its own text, which is collected in errors.
    taluvo::ui::test::ScopedMessageBoxHook vanish([&](const taluvo::ui::test::MessageBoxRequest& r) {
        if (r.caption == QStringLiteral("Confirmation.")) {
            Sqlite(DatabasePath(), "DELETE FROM PAGES WHERE id = 7;");
            Inside(m_frame).LoadContent();
            return IDYES;
        }
        errors.push_back(r.text);
        return IDOK;
    });
    Select(3, 7);
    Command(ID_PAGE_DELETE);
    EXPECT_EQ(errors, std::vector<QString> { QStringLiteral("Please select page.") });
}

TEST_F(PageCommands, DeletingFromAUserOrderGroupStoresTheOrderWithoutThePage)
{
    ASSERT_TRUE(Start(Group(1, "MINE", 1, 4) + Page(3, 1, "One") + Page(4, 1, "Two") + Page(5, 1, "Three")
        + "UPDATE GROUPS SET pagesOrder = NULL;\n" + Group(2, "ABC", 1, 1) + Page(9, 2, "Nine")));
    Select(1);
    // Stores group 1's order from its pages, "3,4,5". The refill below then shows the pages in
    // that order.
    ASSERT_TRUE(Inside(m_frame).UpdateGroupPagesOrder(Inside(m_frame).FindGroup(1)));
    // The group shows its pages once the order exists.
    Inside(m_frame).LoadContent();
    ASSERT_EQ(StoredOrder(1), "3,4,5");
    // Deletes the middle, the first and then the last page, so each position's removal from the
    // stored order is exercised.
    for (WORD page : { 4, 3, 5 }) {
        Select(1, page);
        Command(ID_PAGE_DELETE);
    }
    EXPECT_EQ(Messages(), "");
    // With all three gone the stored order is an empty text and not NULL. The last id deleted must
    // not be left behind.
    EXPECT_EQ(StoredOrder(1), ""); // empty, not the last deleted id
    EXPECT_TRUE(PageLabels(1).empty());

    Select(2, 9);
    Command(ID_PAGE_DELETE);
    // Group 2 uses another sort type, so its order stays NULL after a delete.
    EXPECT_EQ(StoredOrder(2), "NULL"); // other sort types store no order
}

TEST_F(PageCommands, DeleteOfARowAlreadyGoneKeepsTheItem)
{
    ASSERT_TRUE(Start(kRows));
    // The row is removed behind the window's back, so the delete fails in the database and the
    // tree keeps the item.
    Sqlite(DatabasePath(), "DELETE FROM PAGES WHERE id = 7;");
    Select(3, 7);
    Command(ID_PAGE_DELETE);
    EXPECT_EQ(Messages(), "Error: Unable to delete page.\n");
    EXPECT_TRUE(Inside(m_frame).FindPage(3, 7));
}

TEST_F(PageCommands, ToggleFlipsTheRowTheItemAndTheToolbarPicture)
{
    ASSERT_TRUE(Start(kRows));
    // Reads the image index of the toggle button. Here 25 goes with an enabled page and 12 with a
    // disabled one.
    auto toggleImage = [&] {
        TBBUTTONINFO info;
        info.dwMask = TBIF_IMAGE;
        ::SendMessage(
            Inside(m_frame).m_hWndToolBarCtrl, TB_GETBUTTONINFO, ID_PAGE_TOGGLE, reinterpret_cast<LPARAM>(&info));
        return info.iImage;
    };
    auto overlay = [&](WORD page) {
        // Overlay index 1 marks a disabled page; an enabled page has no overlay.
        return Inside(m_frame).m_mainTree.GetItemState(Inside(m_frame).FindPage(1, page), TVIS_OVERLAYMASK);
    };
    Select(1, 1);
    EXPECT_EQ(toggleImage(), 25);
    EXPECT_EQ(overlay(1), 0u);
    Command(ID_PAGE_TOGGLE);
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT enable FROM PAGES WHERE id = 1;"), "0");
    // The enabled flag in the item's data must follow the row as well as the overlay does.
    EXPECT_FALSE(Inside(m_frame).m_mainTree.GetItemData(Inside(m_frame).FindPage(1, 1)) & TREE_IS_ENABLED);
    EXPECT_EQ(overlay(1), INDEXTOOVERLAYMASK(1));
    EXPECT_EQ(toggleImage(), 12);
    EXPECT_TRUE(Enabled(ID_PAGE_TOGGLE));
    Command(ID_PAGE_TOGGLE);
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT enable FROM PAGES WHERE id = 1;"), "1");
    EXPECT_EQ(overlay(1), 0u);
    EXPECT_EQ(toggleImage(), 25);
    EXPECT_EQ(Messages(), "");

    // Selecting decides the picture: a disabled page 12, a group leaves it as it was.
    Select(1, 2);
    EXPECT_EQ(toggleImage(), 12);
    Select(2);
    EXPECT_EQ(toggleImage(), 12);
    Select(1, 1);
    EXPECT_EQ(toggleImage(), 25);
}

TEST_F(PageCommands, CancelNewMovesThePageInAStatusSortedGroupAndRefusesOtherStatuses)
{
    ASSERT_TRUE(Start(kRows));
    // Ascending status puts Fresh (1), Broken (2) and Plain (3) in this order. Once Fresh is 3 it
    // moves behind Broken.
    EXPECT_EQ(PageLabels(3),
        (std::vector<QString> { QStringLiteral("Fresh"), QStringLiteral("Broken"), QStringLiteral("Plain") }));
    Select(3, 6);
    Command(ID_PAGE_CANCEL_STATUS);
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT status FROM PAGES WHERE id = 6;"), "3");
    EXPECT_EQ(PageLabels(3),
        (std::vector<QString> { QStringLiteral("Broken"), QStringLiteral("Fresh"), QStringLiteral("Plain") }));
    // The item is moved within the group, and the selection stays on it.
    EXPECT_EQ(Inside(m_frame).m_mainTree.GetSelectedItem(), Inside(m_frame).FindPage(3, 6));
    EXPECT_EQ(TREE_GET_STATUS(Inside(m_frame).m_mainTree.GetItemData(Inside(m_frame).FindPage(3, 6))), 3);
    EXPECT_EQ(Messages(), "");

    // Fresh now has status 3 and Broken has 2. Both are refused with the same text, and Broken's
    // row keeps 2.
    Command(ID_PAGE_CANCEL_STATUS);
    Select(3, 8);
    Command(ID_PAGE_CANCEL_STATUS);
    EXPECT_EQ(Messages(), "Error: Unable reset page \"new\" status.\nError: Unable reset page \"new\" status.\n");
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT status FROM PAGES WHERE id = 8;"), "2");
}

// The idle handler answers from counts the window keeps as it changes items: each command that
// changes a page or a group must leave them as a walk of the tree would find them.
TEST_F(PageCommands, TheIdleStateFollowsEveryCommandThatChangesAnItem)
{
    ASSERT_TRUE(Start(Group(1, "G", 1, 1) + Group(2, "H", 1, 3) + Page(1, 1, "Fresh", 1) + Page(2, 1, "Plain", 3)
        + Page(3, 2, "Other", 3, 0)));
    // OnIdle refreshes the command states from the kept counts. "check" means check-all is enabled
    // and "new" means open-all-updated is. Page 1 is the only new page, and page 3 starts
    // disabled.
    auto state = [&] {
        m_frame.OnIdle();
        return std::string(Enabled(ID_TOOLS_CHECK_ALL) ? "check" : "-")
            + (Enabled(ID_TOOLS_OPEN_ALL_UPDATED) ? " new" : " -");
    };
    EXPECT_EQ(state(), "check new");
    Select(1, 1);
    Command(ID_PAGE_CANCEL_STATUS);
    EXPECT_EQ(state(), "check -");
    Command(ID_PAGE_TOGGLE);
    Select(1, 2);
    Command(ID_PAGE_TOGGLE);
    // Pages 1 and 2 are now off, and page 3 was off from the start, so no page can be checked.
    EXPECT_EQ(state(), "- -") << "both pages of the enabled group are off; the other group's page is off too";
    Select(2, 3);
    Command(ID_PAGE_TOGGLE);
    EXPECT_EQ(state(), "check -");
    Select(2);
    // Switching group 2 off hides page 3 from check-all even though the page itself is on.
    // Switching the group on brings it back.
    Command(ID_GROUP_TOGGLE);
    EXPECT_EQ(state(), "- -");
    Command(ID_GROUP_TOGGLE);
    EXPECT_EQ(state(), "check -");
    Select(2, 3);
    Command(ID_PAGE_DELETE);
    EXPECT_EQ(state(), "- -");
    // A refill of the tree starts the counts again from the rows.
    Sqlite(DatabasePath(), "UPDATE PAGES SET enable = 1, status = 1 WHERE id = 2;");
    Inside(m_frame).LoadContent();
    EXPECT_EQ(state(), "check new");
    Select(1);
    Command(ID_GROUP_DELETE);
    EXPECT_EQ(state(), "- -");
    EXPECT_EQ(Messages(), "");
}

TEST_F(PageCommands, CopyPutsTheBrowserAddressOnTheClipboardInEveryFormat)
{
    // The sixth argument is the browser address in UTF-8, with é twice, so each format's encoding
    // shows.
    ASSERT_TRUE(
        Start(Group(1, "G", 1, 1) + Page(1, 1, "A", 3, 1, "http://browser.test/\xC3\xA9t\xC3\xA9") + Page(2, 1, "B")));
    // Copies the handle's whole allocated block, which may be longer than the text. The checks cut
    // it at the first NUL through constData().
    auto block = [](UINT format) {
        HANDLE handle = GetClipboardData(format);
        const auto* bytes = static_cast<const char*>(GlobalLock(handle));
        QByteArray copy = bytes ? QByteArray(bytes, static_cast<qsizetype>(GlobalSize(handle))) : QByteArray();
        GlobalUnlock(handle);
        return copy;
    };
    Select(1, 1);
    Command(ID_PAGE_COPY_ADDRESS);
    EXPECT_EQ(Messages(), "");
    EXPECT_EQ(taluvo::ui::ClipboardText(), QStringLiteral("http://browser.test/\u00E9t\u00E9"));
    // GetClipboardData needs the clipboard open. The test holds it open from here until
    // CloseClipboard.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The expected bytes in both narrow formats are the UTF-8 form of the address, not a code page
    // form.
    EXPECT_EQ(QByteArray(block(CF_TEXT).constData()), QByteArray("http://browser.test/\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(QByteArray(block(CF_OEMTEXT).constData()), QByteArray("http://browser.test/\xC3\xA9t\xC3\xA9"));
    const QByteArray wide = block(CF_UNICODETEXT);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(wide.constData())),
        QStringLiteral("http://browser.test/\u00E9t\u00E9"));
    CloseClipboard();

    // An empty browser address: an empty text.
    Select(1, 2);
    Command(ID_PAGE_COPY_ADDRESS);
    EXPECT_EQ(taluvo::ui::ClipboardText(), QString());

    // Someone else holds the clipboard open.
    ASSERT_TRUE(taluvo::ui::SetClipboardText(QStringLiteral("kept")));
    // The test keeps the clipboard open itself. The command's own open fails, it reports an error
    // and the earlier text stays.
    ASSERT_TRUE(OpenClipboard(nullptr));
    Select(1, 1);
    Command(ID_PAGE_COPY_ADDRESS);
    CloseClipboard();
    EXPECT_EQ(Messages(), "Error: Unable to open clipboard.\n");
    EXPECT_EQ(taluvo::ui::ClipboardText(), QStringLiteral("kept"));
}

TEST_F(PageCommands, MoveWrapsRoundAndStoresTheOrder)
{
    ASSERT_TRUE(Start(kRows));
    // Stores group 2's order "3,4,5" and refills the tree so the moves start from it.
    ASSERT_TRUE(Inside(m_frame).UpdateGroupPagesOrder(Inside(m_frame).FindGroup(2)));
    Inside(m_frame).LoadContent();
    ASSERT_EQ(PageLabels(2),
        (std::vector<QString> { QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three") }));
    const struct {
        WORD page;
        UINT command;
        const char* order;
    } moves[] = {
        { 3, ID_PAGE_MOVE_UP, "4,5,3" }, // first goes last
        { 3, ID_PAGE_MOVE_DOWN, "3,4,5" }, // last goes first
        { 4, ID_PAGE_MOVE_DOWN, "3,5,4" },
        { 4, ID_PAGE_MOVE_UP, "3,4,5" }, // up after down: back where it was
        { 5, ID_PAGE_MOVE_UP, "3,5,4" },
    };
    for (const auto& m : moves) {
        Select(2, m.page);
        Command(m.command);
        EXPECT_EQ(StoredOrder(2), m.order) << m.page;
        // After each move the selection is on the moved page, looked up again by its ids.
        EXPECT_EQ(Inside(m_frame).m_mainTree.GetSelectedItem(), Inside(m_frame).FindPage(2, m.page));
    }
    EXPECT_EQ(Messages(), "");
    // The refill builds the tree from the stored 3,5,4, giving One, Three, Two.
    Inside(m_frame).LoadContent();
    EXPECT_EQ(PageLabels(2),
        (std::vector<QString> { QStringLiteral("One"), QStringLiteral("Three"), QStringLiteral("Two") }));

    // Only a user-order group moves.
    Select(1, 1);
    Command(ID_PAGE_MOVE_DOWN);
    EXPECT_EQ(Messages(), "Error: Group must have sort type \"User Order\"\n");
    EXPECT_EQ(PageLabels(1), (std::vector<QString> { QStringLiteral("Alpha"), QStringLiteral("Beta") }));
}

TEST_F(PageCommands, AMovedPageKeepsItsLookAndItsWholeLabel)
{
    // A 300-character label, checked whole after the move, together with the disabled page's
    // overlay, image and exact data word.
    const std::string longLabel(300, 'x');
    ASSERT_TRUE(Start(Group(1, "MINE", 1, 4) + Page(1, 1, longLabel, 1, 0) + Page(2, 1, "Two")));
    ASSERT_TRUE(Inside(m_frame).UpdateGroupPagesOrder(Inside(m_frame).FindGroup(1)));
    Inside(m_frame).LoadContent();
    Select(1, 1);
    Command(ID_PAGE_MOVE_DOWN);
    HTREEITEM moved = Inside(m_frame).FindPage(1, 1);
    EXPECT_EQ(StoredOrder(1), "2,1");
    EXPECT_EQ(Inside(m_frame).ItemLabel(moved).toStdString(), longLabel);
    EXPECT_EQ(Inside(m_frame).m_mainTree.GetItemState(moved, TVIS_OVERLAYMASK), INDEXTOOVERLAYMASK(1));
    int image = 0;
    int selected = 0;
    Inside(m_frame).m_mainTree.GetItemImage(moved, image, selected);
    EXPECT_EQ(image, 10);
    // The item's data is compared whole, so any field the move rebuilt wrongly fails here.
    EXPECT_EQ(Inside(m_frame).m_mainTree.GetItemData(moved), static_cast<DWORD_PTR>(1 | (1 << 16)));

    // A group with one page: the page stays, and the order lists it.
    ASSERT_TRUE(Sqlite(DatabasePath(), "DELETE FROM PAGES WHERE id = 2;").empty());
    Inside(m_frame).LoadContent();
    Select(1, 1);
    // With a single page the wrap lands on the page itself, and the stored order is still written,
    // as "1".
    Command(ID_PAGE_MOVE_UP);
    EXPECT_EQ(StoredOrder(1), "1");
    EXPECT_EQ(PageLabels(1).size(), 1u);
}

} // namespace
