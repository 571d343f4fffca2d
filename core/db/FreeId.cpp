#include "core/db/FreeId.h"

#include "core/db/SqlWrapper.h"

#include <QByteArray>

#include <algorithm>

CFreeIds::CFreeIds(CSqlDatabase& db, const char* table)
    : m_used(0x10000, false)
{
    CSqlBuffer sql;
    CSqlQuery ids = db.runQuery(sql.format("SELECT id FROM %s;", table));
    long long largest = 0;
    bool any = false;
    for (; !ids.eof(); ids.stepRow()) {
        const long long id = QByteArray(ids.columnText(0)).toLongLong();
        m_used[static_cast<size_t>(id & 0xFFFF)] = true;
        largest = any ? std::max(largest, id) : id;
        any = true;
    }
    ids.finalize();
    // The next after the largest while it fits; a largest outside 1..kMaxRowIds sends every
    // later id to the gaps.
    m_nLargest = !any || largest < 1 ? 0 : largest <= kMaxRowIds ? static_cast<int>(largest) : kMaxRowIds;
    for (int id = 1; id <= kMaxRowIds; ++id)
        m_nFree += m_used[static_cast<size_t>(id)] ? 0 : 1;
}

int CFreeIds::Take()
{
    int id = 0;
    if (m_nLargest < kMaxRowIds && !m_used[static_cast<size_t>(m_nLargest) + 1]) {
        id = ++m_nLargest;
    } else {
        // Rare: the ids have reached the end of the 16-bit range once; the gaps, lowest first.
        // The search goes on from the last gap given, so a run of ids costs one pass in all.
        m_nLargest = kMaxRowIds;
        while (m_nGap <= kMaxRowIds && m_used[static_cast<size_t>(m_nGap)])
            ++m_nGap;
        if (m_nGap > kMaxRowIds)
            return 0;
        id = m_nGap;
    }
    m_used[static_cast<size_t>(id)] = true;
    --m_nFree;
    return id;
}

int NewRowId(CSqlDatabase& db, const char* table)
{
    CSqlBuffer sql;
    CSqlQuery largest = db.runQuery(sql.format("SELECT MAX(id) FROM %s;", table));
    if (largest.isNullField(0))
        return 1;
    const long long next = QByteArray(largest.columnText(0)).toLongLong() + 1;
    largest.finalize();
    if (next >= 1 && next <= kMaxRowIds)
        return static_cast<int>(next);
    return CFreeIds(db, table).Take();
}
