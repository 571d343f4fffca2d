// The due pages one minute tick read, kept compactly until they are queued. The tick reads them in
// one statement, which ends before the window's loop turns again (a statement left open would keep
// the results stored meanwhile on the same connection uncommitted); making each page's record
// (its texts decoded, its key listed) is what costs with thousands due, so the records are made a
// slice at a time, and the window's loop turns between slices. A row is copied as SQLite gave it:
// its numbers, and its texts' bytes in one buffer for all rows.
#pragma once

#include "engine/PageCtx.h"
#include "platform/base/WinTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SQueuedCheck;

class CDueRows {
public:
    // The texts of a row, in the order of a queued check's fields: url, description, start text,
    // stop text. Null stays null.
    static constexpr size_t kTexts = 4;
    using Texts = std::array<const char*, kTexts>;

    // Adds a row behind the others: its numbers (its keys among them) and its texts, copied.
    void Add(const SCheckResult& numbers, const Texts& texts);
    // Puts the rows not taken yet in the order they are queued in: by group id, then oldest check
    // first, then by page id.
    void SortForQueue();
    // Forgets every row.
    void clear();
    // True when no row is left to queue.
    bool empty() const { return m_next == m_rows.size(); }
    // True until the first row is taken.
    bool NoneTaken() const { return m_next == 0; }
    WORD FrontGroup() const { return m_rows[m_next].numbers.nGroupId; }
    WORD FrontPage() const { return m_rows[m_next].numbers.nPageId; }
    // The first row left, as the record a check is made of; it leaves the rows.
    SQueuedCheck TakeFront();
    // Passes over the first row left.
    void SkipFront();
    // Leaves out the rows of one page (nPageId 0xFFFF: of every page of the group), as the queue's
    // own drop does, so that a page deleted or changed between slices is not queued from what was
    // read before.
    void Drop(WORD nGroupId, WORD nPageId);

private:
    static constexpr uint32_t kNull = UINT32_MAX;
    struct SRow {
        SCheckResult numbers; // its url left empty: the texts are in m_text
        std::array<uint32_t, kTexts> text; // where each starts in m_text (NUL-ended), or kNull
        bool dropped = false;
    };
    void SkipDropped();

    std::vector<SRow> m_rows;
    size_t m_next = 0;
    std::string m_text;
};
