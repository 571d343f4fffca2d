// The tree of groups and pages: items built from GROUPS and PAGES rows, searches by id, the order
// of a group's pages (by name, by status or the user's stored order) and the first filling.
#include "frame/mainfrm.h"

#include "core/Conversion.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/db/Database.h"
#include "core/db/RowIds.h"
#include "core/db/SqlBinary.h"
#include "engine/PagesOrder.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

TRACE_MODULE("CMainFrame");

namespace {

constexpr int kPageImageBase = 9;
constexpr UINT kDisabledOverlay = 1;

QString TextField(CSqlQuery& row, const char* field)
{
    return CAnsiToWide(row.getStringField(field)).Get();
}

constexpr UINT kPageItemMask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE;

// What a page's item shows and holds, from its PAGES row.
struct SPageItemShown {
    QString descr;
    int image = 0;
    UINT overlay = 0;
    DWORD data = 0;
    WORD nGroupId = 0; // the row's group is the item's: pages are never put under another group's item
};

// Where a PAGES row's fields are among a query's columns, found once for all the query's rows:
// looking each name up again for every row of a 50,000-page start cost as much as reading them.
struct SPageColumns {
    explicit SPageColumns(CSqlQuery& query)
        : id(query.columnIndex("id"))
        , enable(query.columnIndex("enable"))
        , status(query.columnIndex("status"))
        , descr(query.columnIndex("descr"))
        , groupId(query.columnIndex("groupId"))
    {
    }
    int id;
    int enable;
    int status;
    int descr;
    int groupId;
};

SPageItemShown PageItemOf(CSqlQuery& row, const SPageColumns& columns)
{
    const int id = row.getIntField(columns.id);
    const bool enabled = row.getIntField(columns.enable) != 0;
    const int status = row.getIntField(columns.status);
    SPageItemShown page;
    page.data = (static_cast<DWORD>(id) & 0xFFFF) | ((static_cast<DWORD>(status) & 0xFF) << 16)
        | (enabled ? TREE_IS_ENABLED : 0);
    TRACE2(u"CMainFrame::AddPageItem. Added page nPageId: %d\n", id);
    page.descr = CAnsiToWide(row.getStringField(columns.descr)).Get();
    page.image = status + kPageImageBase;
    page.overlay = enabled ? 0 : INDEXTOOVERLAYMASK(kDisabledOverlay);
    page.nGroupId = static_cast<WORD>(row.getIntField(columns.groupId));
    return page;
}

SPageItemShown PageItemOf(CSqlQuery& row)
{
    return PageItemOf(row, SPageColumns(row));
}

// The group's page items made the rows' items, in the rows' order, in one change of the tree. A
// page the group shows already keeps its item, changed to what its row says: its handle stays
// valid (the page index and the selection keep it) and the view keeps its rows, layout and scroll
// position, where taking every item out and putting it back cost a change of the view an item.
// Pages not among the rows lose their items.
void SetPageItems(CTreeViewCtrl& tree, CCheckablePages& checkable, HTREEITEM groupItem, WORD nGroupId,
    std::vector<SPageItemShown>& pages)
{
    std::vector<TVCHILD> children;
    std::unordered_map<WORD, HTREEITEM> shown; // the first item of each page id, as a search finds it
    if (tree.GetChildren(groupItem, children)) {
        shown.reserve(children.size());
        for (const TVCHILD& child : children)
            shown.try_emplace(TREE_GET_ID(child.lParam), child.hItem);
    }
    std::vector<TVITEM> items(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        TVITEM& item = items[i];
        if (const auto found = shown.find(TREE_GET_ID(pages[i].data)); found != shown.end()) {
            item.hItem = found->second;
            shown.erase(found);
        }
        item.mask = kPageItemMask;
        item.pszText = reinterpret_cast<char16_t*>(pages[i].descr.data());
        item.iImage = pages[i].image;
        item.iSelectedImage = pages[i].image;
        item.state = pages[i].overlay;
        item.stateMask = TVIS_OVERLAYMASK;
        item.lParam = static_cast<LPARAM>(pages[i].data);
    }
    std::vector<HTREEITEM> handles;
    if (!tree.SetChildren(groupItem, items, handles))
        return;
    checkable.RemovePages(nGroupId);
    for (const SPageItemShown& page : pages)
        checkable.SetPage(page.nGroupId, page.data);
}

} // namespace

HTREEITEM CMainFrame::AddGroupItem(CSqlQuery& row, HTREEITEM item)
{
    TRACE_SCOPE(u"CMainFrame::AddGroupItem");
    try {
        const int id = row.getIntField("id");
        const int sortType = row.getIntField("sortType");
        const bool enabled = row.getIntField("enable") != 0;
        const DWORD data = (static_cast<DWORD>(id) & 0xFFFF) | ((static_cast<DWORD>(sortType) & 0xFF) << 16)
            | TREE_IS_GROUP | (enabled ? TREE_IS_ENABLED : 0);
        const QString title = TextField(row, "title");
        const int image = enabled ? 0 : 2;
        if (!item) {
            item = m_mainTree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, title, image,
                image + 1, 0, 0, static_cast<LPARAM>(data), TVI_ROOT, TVI_LAST);
            if (item)
                m_checkable.SetGroup(data);
            return item;
        }
        if (!(m_mainTree.GetItemData(item) & TREE_IS_GROUP)) {
            TRACE0(u"CMainFrame::AddGroupItem - Illegal tree item data, it's not a group.\n");
            return nullptr;
        }
        if (m_mainTree.SetItem(item, TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, title, image, image + 1,
                0, 0, static_cast<LPARAM>(data)))
            m_checkable.SetGroup(data);
        return item;
    } catch (const CSqlException& e) {
        TRACE0(u"CMainFrame::AddGroupItem - SQL Exception. Error: %hs\r\n", e.errorMessage());
        return nullptr;
    }
}

HTREEITEM CMainFrame::AddPageItem(CSqlQuery& row, HTREEITEM item, HTREEITEM parent)
{
    try {
        const SPageItemShown page = PageItemOf(row);
        const auto param = static_cast<LPARAM>(page.data);
        if (!item) {
            item = m_mainTree.InsertItem(kPageItemMask, page.descr, page.image, page.image, page.overlay,
                TVIS_OVERLAYMASK, param, parent, TVI_LAST);
            if (item)
                m_checkable.SetPage(page.nGroupId, page.data);
            return item;
        }
        if (m_mainTree.GetItemData(item) & TREE_IS_GROUP) {
            TRACE0(u"CMainFrame::AddPageItem - Illegal tree item data, it's not a page.\n");
            return nullptr;
        }
        if (m_mainTree.SetItem(
                item, kPageItemMask, page.descr, page.image, page.image, page.overlay, TVIS_OVERLAYMASK, param))
            m_checkable.SetPage(page.nGroupId, page.data);
        return item;
    } catch (const CSqlException& e) {
        TRACE0(u"CMainFrame::AddPageItem - SQL Exception. Error: %hs\r\n", e.errorMessage());
        return nullptr;
    }
}

HTREEITEM CMainFrame::FindGroup(WORD nGroupId)
{
    TRACE_SCOPE(u"CMainFrame::FindGroup");
    for (HTREEITEM group = m_mainTree.GetRootItem(); group; group = m_mainTree.GetNextSiblingItem(group)) {
        const DWORD_PTR data = m_mainTree.GetItemData(group);
        if ((data & TREE_IS_GROUP) && TREE_GET_ID(data) == nGroupId)
            return group;
    }
    return nullptr;
}

HTREEITEM CMainFrame::FindPage(WORD nGroupId, WORD nPageId)
{
    // Only the first group with this id is searched.
    return m_pageItems.Find(nGroupId, nPageId);
}

BOOL CMainFrame::ResortGroup(CSqlQuery& queryGroup, HTREEITEM groupItem)
{
    TRACE_SCOPE(u"CMainFrame::ResortGroup");
    std::vector<SPageItemShown> items;
    const WORD nGroupId = TREE_GET_ID(m_mainTree.GetItemData(groupItem));
    bool reading = false; // the rows are being read: what was read before a failure is shown
    try {
        m_treeToolTip.HideTooltip();

        WORD selGroupId = 0;
        WORD selPageId = 0;
        if (HTREEITEM selected = m_mainTree.GetSelectedItem()) {
            const DWORD_PTR data = m_mainTree.GetItemData(selected);
            if (data & TREE_IS_GROUP) {
                selGroupId = TREE_GET_ID(data);
                selPageId = 0xFFFF;
            } else {
                selPageId = TREE_GET_ID(data);
                selGroupId = TREE_GET_ID(m_mainTree.GetItemData(m_mainTree.GetParentItem(selected)));
            }
        }

        if (queryGroup.eof()) {
            TRACE0(u"CMainFrame::ResortGroup - Illegal parameter. queryGroup is emptry.\n");
            return FALSE;
        }
        const int sortType = queryGroup.getIntField("sortType");
        reading = true;

        // The rows are read first and become the group's items together at the end (what was read
        // before a failure too). Pages whose ids do not fit are left out: nothing could address
        // their items.
        auto addRows = [&](CSqlQuery pages, const std::vector<WORD>* skipSorted = nullptr) {
            if (pages.eof())
                return;
            const SPageColumns columns(pages);
            for (; !pages.eof(); pages.stepRow()) {
                WORD id;
                if (!ReadRowId(pages, "PAGES", "id", id))
                    continue;
                if (skipSorted && std::binary_search(skipSorted->begin(), skipSorted->end(), id))
                    continue;
                try {
                    items.push_back(PageItemOf(pages, columns));
                } catch (const CSqlException& e) {
                    TRACE0(u"CMainFrame::AddPageItem - SQL Exception. Error: %hs\r\n", e.errorMessage());
                }
            }
        };
        // The group's rows in one order, by a statement the connection keeps: a start fills every
        // group with one of these few texts, and compiling it anew each time was a tenth of it.
        auto groupRows = [&](const char* text) {
            CSqlStatement byGroup = m_db.keptStatement(text);
            byGroup.bind(1, int(nGroupId));
            return byGroup.runQueryHandingOver();
        };
        switch (sortType) {
        case sortAlphabeticalAsc:
            addRows(groupRows("SELECT * FROM PAGES WHERE groupId = ?1 ORDER BY descr ASC;"));
            break;
        case sortAlphabeticalDesc:
            addRows(groupRows("SELECT * FROM PAGES WHERE groupId = ?1 ORDER BY descr DESC;"));
            break;
        case sortStatus:
            addRows(groupRows("SELECT * FROM PAGES WHERE groupId = ?1 ORDER BY STATUS ASC;"));
            break;
        case sortUserOrder: {
            // The ids are copied first: each query below may reuse the decoder's buffer. A page
            // listed twice keeps its first place.
            std::vector<WORD> listed;
            std::vector<WORD> listedSorted;
            std::vector<std::pair<WORD, int>> places; // each id listed with its place in the order
            try {
                FAIL_CHECK(!queryGroup.isNullField("pagesOrder"), QStringLiteral("pagesOrder field data is NULL."));
                const char* encoded = queryGroup.getStringField("pagesOrder");
                FAIL_CHECK(encoded && *encoded, QStringLiteral("pagesOrder field data length is 0."));
                CSqlBinary order;
                order.assignEncoded(encoded);
                const unsigned char* bytes = order.binaryData();
                FAIL_CHECK(bytes, QStringLiteral("pagesOrder field data is NULL after decoding."));
                const int count = order.binaryLength() / 2;
                FAIL_CHECK(count > 0, QStringLiteral("items count in pagesOrder is 0."));
                for (int i = 0; i < count; ++i) {
                    const unsigned char* pair = bytes + static_cast<size_t>(i) * 2;
                    places.emplace_back(static_cast<WORD>(pair[0] | (pair[1] << 8)), i);
                }
            } catch (CCmnException& e) {
                TRACE0(u"CMainFrame::ResortGroup - Exception: %s\n", e.GetMessage());
            } catch (const CSqlException& e) {
                // An order that does not decode (another tool's write, a damaged row) lists nothing:
                // the group's pages all follow in id order below, so their results still find items.
                TRACE0(u"CMainFrame::ResortGroup - SQL Exception. Error: %hs\r\n", e.errorMessage());
            }
            // By id, each id's first place ahead of its repeats, which go; then back in the order's
            // places. Sorting keeps this within n log n for a group of any size.
            std::sort(places.begin(), places.end());
            places.erase(std::unique(places.begin(), places.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                places.end());
            listedSorted.reserve(places.size());
            for (const auto& [id, place] : places)
                listedSorted.push_back(id);
            std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
            listed.reserve(places.size());
            for (const auto& [id, place] : places)
                listed.push_back(id);
            // One compiled statement serves every listed page: compiling it again for each of them
            // cost more than reading the rows and made up half of the start-up at 50,000 pages.
            CSqlStatement byId = m_db.keptStatement("SELECT * FROM PAGES WHERE groupId = ?1 AND id = ?2;");
            byId.bind(1, int(nGroupId));
            for (WORD id : listed) {
                byId.bind(2, int(id));
                addRows(byId.runQuery());
            }
            // Pages the stored order does not list (added by another tool, or before an order was
            // ever stored) follow in id order, as writing the order puts them: left out, their
            // checks would find no item and be thrown away every minute.
            addRows(groupRows("SELECT * FROM PAGES WHERE groupId = ?1 ORDER BY id ASC;"), &listedSorted);
            break;
        }
        default:
            // A sort the program does not know shows no pages.
            SetPageItems(m_mainTree, m_checkable, groupItem, nGroupId, items);
            return FALSE;
        }
        SetPageItems(m_mainTree, m_checkable, groupItem, nGroupId, items);

        // Looked for only when something was selected: the search walks the groups, and a start
        // that fills every group with nothing selected would walk them once per group. A page
        // item that stayed is still selected, and the view stays where it is.
        if (selGroupId || selPageId) {
            const HTREEITEM again = selPageId == 0xFFFF ? FindGroup(selGroupId) : FindPage(selGroupId, selPageId);
            if (again != m_mainTree.GetSelectedItem())
                m_mainTree.SelectItem(again);
        }
        return TRUE;
    } catch (const CSqlException& e) {
        TRACE0(u"CMainFrame::ResortGroup - SQL Exception. Error: %hs\r\n", e.errorMessage());
        if (reading)
            SetPageItems(m_mainTree, m_checkable, groupItem, nGroupId, items);
        return FALSE;
    }
}

BOOL CMainFrame::UpdateGroupPagesOrder(HTREEITEM groupItem)
{
    TRACE_SCOPE(u"CMainFrame::UpdateGroupPagesOrder");
    try {
        const DWORD_PTR groupData = m_mainTree.GetItemData(groupItem);
        if (TREE_GET_SORT_TYPE(groupData) != sortUserOrder)
            return FALSE;
        const WORD nGroupId = TREE_GET_ID(groupData);

        std::vector<WORD> ids;
        for (HTREEITEM page = m_mainTree.GetChildItem(groupItem); page; page = m_mainTree.GetNextSiblingItem(page))
            ids.push_back(TREE_GET_ID(m_mainTree.GetItemData(page)));

        AUTO_DB_LOCKER();
        SqlGuard([&] { StorePagesOrder(m_db, nGroupId, std::move(ids)); });
        return TRUE;
    } catch (CFailException& e) {
        TRACE0(u"CMainFrame::UpdateGroupPagesOrder - Exception: %s\n", e.GetMessage());
        return FALSE;
    }
}

void CMainFrame::LoadContent()
{
    TRACE_SCOPE(u"CMainFrame::LoadContent");
    m_mainTree.DeleteAllItems();
    m_pageItems.Forget();
    m_checkable.Clear();
    try {
        AUTO_DB_LOCKER();
        ForEachGroupRow(m_db, [this](CSqlQuery& group, WORD id) {
            HTREEITEM item = AddGroupItem(group, nullptr);
            if (!item) {
                TRACE2(u"CMainFrame::LoadContent - Unable to add group into tree view. Group id: %d.\n", id);
                return;
            }
            TRACE2(u"CMainFrame::LoadContent - Added group id: %d.\n", id);
            if (ResortGroup(group, item))
                m_mainTree.Expand(item);
            else
                TRACE2(u"CMainFrame::LoadContent - Unable to resort group. Group id: %d.\n", id);
        });
    } catch (const CSqlException& e) {
        TRACE0(u"CMainFrame::LoadContent - SQL Exception. Error: %hs\r\n", e.errorMessage());
        throw;
    }
    // Indexed now, while the tree is being filled anyway: otherwise the first result of the first
    // round of checks would walk the whole tree.
    m_pageItems.IndexTree();
}
