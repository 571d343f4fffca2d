/*
 * Keeps the due pages in a vector read front to back through m_next. Rows before m_next are taken,
 * and dropped rows are only flagged and then passed over. Once no row is left, the vector is
 * emptied and m_next reset, so the next tick starts from zero.
 */
#include "engine/DueRows.h"

#include <algorithm>
#include <tuple>

void CDueRows::Add(WORD nGroupId, WORD nPageId, uint32_t tLastChecked)
{
    m_rows.push_back({ tLastChecked, nGroupId, nPageId, false });
}

void CDueRows::SortForQueue()
{
    // Rows already taken stay where they are; only the rest are sorted.
    const auto first = m_rows.begin() + static_cast<std::ptrdiff_t>(m_next);
    std::sort(first, m_rows.end(), [](const SRow& a, const SRow& b) {
        return std::tie(a.nGroupId, a.tLastChecked, a.nPageId) < std::tie(b.nGroupId, b.tLastChecked, b.nPageId);
    });
    SkipDropped();
}

void CDueRows::clear()
{
    m_rows.clear();
    m_next = 0;
}

void CDueRows::SkipFront()
{
    ++m_next;
    SkipDropped();
    if (empty())
        clear();
}

void CDueRows::SkipDropped()
{
    while (m_next < m_rows.size() && m_rows[m_next].dropped)
        ++m_next;
}

void CDueRows::Drop(WORD nGroupId, WORD nPageId)
{
    for (size_t i = m_next; i < m_rows.size(); ++i) {
        SRow& row = m_rows[i];
        if (row.nGroupId == nGroupId && (nPageId == 0xFFFF || row.nPageId == nPageId))
            row.dropped = true;
    }
    SkipDropped();
    if (empty())
        clear();
}
