// The due pages one minute tick found, kept as keys until they are queued. The tick finds them in
// one statement over two indexes that hold every column it reads, and that statement ends before
// the window's loop turns again (a statement left open would keep the results stored meanwhile on
// the same connection uncommitted). Reading a page's row and making its record is what costs with
// thousands due, so that is done a slice at a time (QueueDueSlice), and the window's loop turns
// between slices.
#pragma once

#include "platform/base/WinTypes.h"

#include <cstdint>
#include <vector>

class CDueRows {
public:
    // The tick that found the pages began at now: its slices ask each page's row whether it is still
    // due at that tick.
    void SetTickTime(uint32_t now) { m_tickTime = now; }
    uint32_t TickTime() const { return m_tickTime; }
    // Adds a page behind the others.
    void Add(WORD nGroupId, WORD nPageId, uint32_t tLastChecked);
    // Puts the pages not taken yet in the order they are queued in: by group id, then oldest check
    // first, then by page id.
    void SortForQueue();
    // Forgets every page; the room stays for the next tick.
    void clear();
    // True when no page is left to queue.
    bool empty() const { return m_next == m_rows.size(); }
    WORD FrontGroup() const { return m_rows[m_next].nGroupId; }
    WORD FrontPage() const { return m_rows[m_next].nPageId; }
    // The last check the tick read for the first page left.
    uint32_t FrontLastChecked() const { return m_rows[m_next].tLastChecked; }
    // Passes over the first page left.
    void SkipFront();
    // Leaves out one page (nPageId 0xFFFF: every page of the group), as the queue's own drop does,
    // so that a page dropped between slices is not queued from what the tick found.
    void Drop(WORD nGroupId, WORD nPageId);

private:
    struct SRow {
        uint32_t tLastChecked;
        WORD nGroupId;
        WORD nPageId;
        bool dropped;
    };
    void SkipDropped();

    std::vector<SRow> m_rows;
    size_t m_next = 0;
    uint32_t m_tickTime = 0;
};
