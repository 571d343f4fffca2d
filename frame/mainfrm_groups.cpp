// The Group menu's commands that change groups: add, modify, delete and switch on or off. Each
// keeps table GROUPS, the group's root item and (except the switch) the toolbars' list in step.
#include "frame/mainfrm.h"

#include "core/Conversion.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/db/Database.h"
#include "core/prefs/Preferences.h"
#include "dialogs/GroupDlg.h"
#include "engine/GroupRows.h"

TRACE_MODULE("CMainFrame");

namespace {

// Add shows this text in a warning box and returns; Modify passes it to FAIL_CHECK instead, so
// CommandFrame deals with it.
const QString kTitleTaken = QStringLiteral("Group with name alread exists.");

} // namespace

LRESULT CMainFrame::OnGroupAdd(WORD, WORD, HWND, BOOL&)
{
    TRACE_SCOPE(u"CMainFrame::OnGroupAdd");
    CommandFrame(u"CMainFrame::OnGroupAdd", [this] {
        CGroupDlg dlg;
        if (dlg.DoModal(::GetActiveWindow(), CGroupDlg::modeAddGroup) != IDOK)
            return;

        // The title check takes its own lock, so the warning box below is shown with the database
        // unlocked.
        bool taken = false;
        {
            AUTO_DB_LOCKER();
            taken = SqlGuard([&] { return IsGroupTitleTaken(m_db, dlg.m_strTitle); });
        }
        if (taken) {
            MessageBox(kTitleTaken, QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
            return;
        }
        {
            AUTO_DB_LOCKER();
            SqlGuard([&] {
                // An id of 0 means the insert failed. The row is then read back, so the new tree
                // item is built from what the table now holds.
                const int id = InsertGroup(m_db, dlg.m_strTitle, dlg.m_bEnable, dlg.m_sortType);
                FAIL_CHECK(id != 0, QStringLiteral("Unable to add group."));
                CSqlQuery row = ReadGroupRow(m_db, static_cast<WORD>(id));
                // A null parent makes AddGroupItem create a new root item; an eof row leaves hItem
                // null, and the check below fails.
                HTREEITEM hItem = row.eof() ? nullptr : AddGroupItem(row, nullptr);
                FAIL_CHECK(hItem, QStringLiteral("Unable to add group."));
                m_mainTree.SelectItem(hItem);
            });
        }
        // Toolbars hear of the new group only after the lock is released.
        TellToolbarsGroups();
    });
    return 0;
}

LRESULT CMainFrame::OnGroupModify(WORD, WORD, HWND, BOOL&)
{
    TRACE_SCOPE(u"CMainFrame::OnGroupModify");
    CommandFrame(u"CMainFrame::OnGroupModify", [this] {
        const QString noSelection = QStringLiteral("Select item is NULL.");
        const WORD nGroupId = SelectedGroupId(noSelection);

        CGroupDlg dlg;
        {
            AUTO_DB_LOCKER();
            SqlGuard([&] {
                CSqlQuery row = ReadGroupRow(m_db, nGroupId);
                FAIL_CHECK(!row.eof(), QStringLiteral("Unable to find group in database."));
                // The stored title is ANSI bytes; the dialog edits it as a wide string.
                dlg.m_strTitle = CAnsiToWide(QByteArray(row.getStringField("title", ""))).Get();
                dlg.m_bEnable = row.getIntField("enable", 0) != 0;
                dlg.m_sortType = static_cast<BYTE>(row.getIntField("sortType", 0));
            });
        }
        // The old title is kept so that the taken check runs only for a changed title. Keeping the
        // same title is never checked.
        const QString oldTitle = dlg.m_strTitle;
        if (dlg.DoModal(::GetActiveWindow(), CGroupDlg::modeModifyGroup) != IDOK)
            return;

        if (dlg.m_strTitle != oldTitle) {
            AUTO_DB_LOCKER();
            const bool taken = SqlGuard([&] { return IsGroupTitleTaken(m_db, dlg.m_strTitle); });
            FAIL_CHECK(!taken, kTitleTaken);
        }
        {
            AUTO_DB_LOCKER();
            SqlGuard([&] {
                // The item is looked up again by id, because the tree may have been filled again
                // while the dialog was open.
                HTREEITEM hGroup = GroupItemAgain(nGroupId, noSelection);
                UpdateGroup(m_db, nGroupId, dlg.m_strTitle, dlg.m_bEnable, dlg.m_sortType);
                CSqlQuery row = ReadGroupRow(m_db, nGroupId);
                FAIL_CHECK(!row.eof(), QStringLiteral("Unable to find group in database."));
                // Given an existing item, AddGroupItem refreshes it in place from the updated row.
                AddGroupItem(row, hGroup);
                // The first query is finalized before the same row is read again for the resort.
                row.finalize();
                // The item carries the new sort type already: a group switched to user order keeps
                // the order it shows now.
                UpdateGroupPagesOrder(hGroup);
                CSqlQuery again = ReadGroupRow(m_db, nGroupId);
                ResortGroup(again, hGroup);
            });
        }
        TellToolbarsGroups();
    });
    return 0;
}

LRESULT CMainFrame::OnGroupDelete(WORD, WORD, HWND, BOOL&)
{
    TRACE_SCOPE(u"CMainFrame::OnGroupDelete");
    CommandFrame(u"CMainFrame::OnGroupDelete", [this] {
        const QString noSelection = QStringLiteral("Selected item is NULL.");
        const WORD nGroupId = SelectedGroupId(noSelection);
        // With confirmation switched off, the group is deleted without asking.
        if (g_prefs.GetParam(kConfirmDelete)->GetBool()) {
            const int answer
                = MessageBox(QStringLiteral("Taking this action will permanently delete this group and "
                                            "pages in it from database.\n\nAre you sure you want do this?"),
                    QStringLiteral("Confirmation."), MB_YESNO | MB_ICONQUESTION);
            if (answer != IDYES)
                return;
        }
        // The item is looked up again after the question box, for the same reason as in Modify.
        HTREEITEM hGroup = GroupItemAgain(nGroupId, noSelection);
        // 0xFFFF as the page id covers every page of the group, as it does for DropPending below.
        FAIL_CHECK(!IsPageInProcessing(nGroupId, 0xFFFF),
            QStringLiteral("At least one page now in processing from this group. Try this operation later"));
        // Queued checks of the group are dropped before its rows go, so none of them runs on a
        // deleted page.
        m_checks.DropPending(nGroupId, 0xFFFF);
        {
            AUTO_DB_LOCKER();
            SqlGuard([&] { DeleteGroupWithPages(m_db, nGroupId); });
            // The tree item and the checkable entries are removed under the same lock as the rows.
            m_mainTree.DeleteItem(hGroup);
            m_checkable.RemoveGroup(nGroupId);
        }
        ClearTreeSelection();
        TellToolbarsGroups();
    });
    return 0;
}

LRESULT CMainFrame::OnGroupToggle(WORD, WORD, HWND, BOOL&)
{
    TRACE_SCOPE(u"CMainFrame::OnGroupToggle");
    CommandFrame(u"CMainFrame::OnGroupToggle", [this] {
        const WORD nGroupId = SelectedGroupId(QStringLiteral("Selected item is NULL."));
        // SelectedGroupId has already failed on an empty selection, so this item is the group.
        HTREEITEM hGroup = m_mainTree.GetSelectedItem();
        // The tree decides, not the stored row.
        const bool enable = !(m_mainTree.GetItemData(hGroup) & TREE_IS_ENABLED);
        AUTO_DB_LOCKER();
        SqlGuard([&] {
            // Exactly one row must change; any other count is treated as a failure.
            FAIL_CHECK(SetGroupEnable(m_db, nGroupId, enable) == 1,
                QStringLiteral("Unable to update database record \"enable\"."));
            CSqlQuery row = ReadGroupRow(m_db, nGroupId);
            FAIL_CHECK(!row.eof(), QStringLiteral("Unable to find group in database."));
            // Refreshing the item from the row updates TREE_IS_ENABLED, which the next toggle
            // reads.
            AddGroupItem(row, hGroup);
        });
        // No groups message: it carries no enable state.
    });
    return 0;
}
