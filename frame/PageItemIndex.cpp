/*
 * Find looks a (group, page) key up in an open-addressed slot table, which IndexTree fills in one
 * walk on first use, and checks every hit against the tree with Holds before returning it. On a
 * miss or a stale entry, FindGroup locates the group through m_groups, rebuilding that map from
 * the root items when its entry is stale, and IndexGroup then re-indexes that group's pages.
 * CSlots grows in powers of two from 16 slots, stays at most half full and never deletes an entry.
 * m_nWalks counts each whole-tree or group walk.
 */
#include "frame/PageItemIndex.h"

#include <unordered_set>

namespace {

// Reads only the item's lParam; false when the tree rejects the handle, so a caller never uses
// data of a deleted item.
bool ItemData(const CTreeViewCtrl& tree, HTREEITEM hItem, DWORD_PTR& data)
{
    TVITEM item;
    item.hItem = hItem;
    item.mask = TVIF_PARAM;
    if (!tree.GetItem(&item))
        return false;
    data = static_cast<DWORD_PTR>(item.lParam);
    return true;
}

WORD IdOf(DWORD_PTR data)
{
    // The page or group id is the low 16 bits of the item data.
    return static_cast<WORD>(data & 0xFFFF);
}

bool IsRootWithId(const CTreeViewCtrl& tree, HTREEITEM hItem, WORD nId)
{
    DWORD_PTR data = 0;
    // A group must be a root item, so any item with a parent fails even when its id matches.
    return hItem && ItemData(tree, hItem, data) && IdOf(data) == nId && !tree.GetParentItem(hItem);
}

} // namespace

void CPageItemIndex::CSlots::clear()
{
    m_slots.clear();
    m_used = 0;
}

void CPageItemIndex::CSlots::reserve(size_t count)
{
    // Doubles from 16 until twice count fits, e.g. count 20 gives 16, 32, 64; a table already that
    // large is kept.
    size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    if (size <= m_slots.size())
        return;
    std::vector<std::pair<uint32_t, HTREEITEM>> old(size, { kFree, nullptr });
    old.swap(m_slots);
    // put counts the entries again as it re-inserts the old ones into the new table.
    m_used = 0;
    for (const auto& [key, hItem] : old) {
        if (key != kFree)
            put(key, hItem, true);
    }
}

size_t CPageItemIndex::CSlots::SlotOf(uint32_t key) const
{
    // Fibonacci hashing spreads the group in the high half over the slots as well as the page.
    const size_t mask = m_slots.size() - 1;
    size_t slot = static_cast<size_t>(key * 2654435769u) & mask;
    // The table is at most half full, so the probe always reaches a free slot or the key.
    while (m_slots[slot].first != kFree && m_slots[slot].first != key)
        slot = (slot + 1) & mask;
    return slot;
}

HTREEITEM CPageItemIndex::CSlots::find(uint32_t key) const
{
    if (m_slots.empty())
        return nullptr;
    const auto& [found, hItem] = m_slots[SlotOf(key)];
    // The probe stopping on a free slot means the key is absent.
    return found == key ? hItem : nullptr;
}

void CPageItemIndex::CSlots::put(uint32_t key, HTREEITEM hItem, bool keepFirst)
{
    // Grows before inserting; the first put on an empty table reserves 16 slots, since 2 > 0.
    if (2 * (m_used + 1) > m_slots.size())
        reserve(m_used + 1);
    auto& [slotKey, slotItem] = m_slots[SlotOf(key)];
    // keepFirst keeps the first item of a duplicate key, as the walk finds the first child.
    if (slotKey == key) {
        if (!keepFirst)
            slotItem = hItem;
        return;
    }
    slotKey = key;
    slotItem = hItem;
    ++m_used;
}

bool CPageItemIndex::Holds(HTREEITEM hItem, WORD nGroupId, WORD nPageId) const
{
    DWORD_PTR data = 0;
    return ItemData(m_tree, hItem, data) && IdOf(data) == nPageId
        && IsRootWithId(m_tree, m_tree.GetParentItem(hItem), nGroupId);
}

HTREEITEM CPageItemIndex::FindGroup(WORD nGroupId)
{
    auto found = m_groups.find(nGroupId);
    // A cached group still valid needs no walk; otherwise every root is mapped again, try_emplace
    // keeping the first of each id.
    if (found != m_groups.end() && IsRootWithId(m_tree, found->second, nGroupId))
        return found->second;
    m_groups.clear();
    for (HTREEITEM hGroup = m_tree.GetRootItem(); hGroup; hGroup = m_tree.GetNextSiblingItem(hGroup))
        m_groups.try_emplace(IdOf(m_tree.GetItemData(hGroup)), hGroup);
    found = m_groups.find(nGroupId);
    return found == m_groups.end() ? nullptr : found->second;
}

void CPageItemIndex::Forget()
{
    m_items.clear();
    m_groups.clear();
    // The next Find rebuilds everything through IndexTree.
    m_bTreeIndexed = false;
}

void CPageItemIndex::IndexTree()
{
    ++m_nWalks;
    m_items.clear();
    m_groups.clear();
    // GetCount counts every item, groups included, so the table never grows during the walk.
    m_items.reserve(m_tree.GetCount());
    for (HTREEITEM hGroup = m_tree.GetRootItem(); hGroup; hGroup = m_tree.GetNextSiblingItem(hGroup)) {
        const WORD nGroupId = IdOf(m_tree.GetItemData(hGroup));
        if (!m_groups.try_emplace(nGroupId, hGroup).second)
            continue; // only the first group of an id is searched, as the walk does
        for (HTREEITEM hPage = m_tree.GetChildItem(hGroup); hPage; hPage = m_tree.GetNextSiblingItem(hPage))
            m_items.put(Key(nGroupId, IdOf(m_tree.GetItemData(hPage))), hPage, true);
    }
    m_bTreeIndexed = true;
}

HTREEITEM CPageItemIndex::IndexGroup(HTREEITEM hGroup, WORD nGroupId, WORD nPageId)
{
    ++m_nWalks;
    HTREEITEM hFound = nullptr;
    // seen keeps only the first child of each id, and put without keepFirst overwrites stale
    // entries.
    std::unordered_set<WORD> seen;
    for (HTREEITEM hPage = m_tree.GetChildItem(hGroup); hPage; hPage = m_tree.GetNextSiblingItem(hPage)) {
        const WORD id = IdOf(m_tree.GetItemData(hPage));
        if (!seen.insert(id).second)
            continue;
        m_items.put(Key(nGroupId, id), hPage, false);
        if (id == nPageId)
            hFound = hPage;
    }
    return hFound;
}

HTREEITEM CPageItemIndex::Find(WORD nGroupId, WORD nPageId)
{
    if (!m_bTreeIndexed)
        IndexTree();
    // Even a hit is verified, since items may have changed behind the index.
    if (const HTREEITEM hItem = m_items.find(Key(nGroupId, nPageId)); hItem && Holds(hItem, nGroupId, nPageId))
        return hItem;
    // Only the first group with this id is searched, as the walk does; its pages are indexed anew
    // on the way, so a miss costs no more than a walk of the group.
    const HTREEITEM hGroup = FindGroup(nGroupId);
    // Null when no root item has the group's id.
    return hGroup ? IndexGroup(hGroup, nGroupId, nPageId) : nullptr;
}
