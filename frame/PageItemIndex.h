// The tree items of pages by (group id, page id). Every progress notice of a check looks its page
// up; walking the tree for it made each notice cost as much as the tree is large. The index answers
// what the walk answers (the first root item with the group's id, in it the first child with the
// page's id) and checks each answer against the tree before giving it, so items added, deleted or
// changed behind its back never yield a wrong item. The whole tree is indexed in one walk when it
// has been filled (IndexTree), so no check's notice pays for it in the middle of a round; its table
// is one block of slots sized for every item, where a node per item made 50,000 allocations of the
// walk. Afterwards a stale or missing entry walks the group's pages and indexes them on the way, and
// a stale group walks the root items once and indexes every group; a group the tree does not hold
// (a notice of a group deleted meanwhile) walks the root items at each look-up, as many steps as
// there are groups, since a group added behind the index's back must still be found. Items keep their
// handles when they move, so a move leaves the index as it is. Ids are primary keys of GROUPS and
// PAGES, so an item that still carries the ids under a group of that id is the walk's answer.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/ui/CommCtrl.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class CPageItemIndex {
public:
    explicit CPageItemIndex(CTreeViewCtrl& tree)
        : m_tree(tree)
    {
    }

    // The page's item, or null when the tree does not hold it.
    HTREEITEM Find(WORD nGroupId, WORD nPageId);
    // Indexes the first group of each id and its pages (the first child of each id), for a tree
    // filled anew.
    void IndexTree();
    // Forgets every entry, for a tree emptied: the next look-up indexes the whole tree again.
    void Forget();
    // How many walks of the whole tree or of a group filled the index so far.
    int Walks() const { return m_nWalks; }

private:
    static uint32_t Key(WORD nGroupId, WORD nPageId) { return (uint32_t { nGroupId } << 16) | nPageId; }
    // True when the item still is the page's item under a root item of the group.
    bool Holds(HTREEITEM hItem, WORD nGroupId, WORD nPageId) const;
    // The first root item with the group's id, or null.
    HTREEITEM FindGroup(WORD nGroupId);
    // Indexes the group's pages anew; the item of nPageId among them, or null.
    HTREEITEM IndexGroup(HTREEITEM hGroup, WORD nGroupId, WORD nPageId);

    // Items by key in one block: open addressing with linear probing, at most half full. Entries
    // are replaced, never removed (a stale one fails Holds).
    class CSlots {
    public:
        void clear();
        void reserve(size_t count);
        HTREEITEM find(uint32_t key) const;
        // Sets the key's item; with keepFirst, an item already there stays.
        void put(uint32_t key, HTREEITEM hItem, bool keepFirst);

    private:
        static constexpr uint32_t kFree = UINT32_MAX; // no page has id 0xFFFF, so no key is this
        size_t SlotOf(uint32_t key) const;
        std::vector<std::pair<uint32_t, HTREEITEM>> m_slots;
        size_t m_used = 0;
    };

    CTreeViewCtrl& m_tree;
    CSlots m_items;
    std::unordered_map<WORD, HTREEITEM> m_groups;
    bool m_bTreeIndexed = false;
    int m_nWalks = 0;
};
