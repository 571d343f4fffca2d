// Ids for new rows of PAGES and GROUPS. The tree's item data, the toolbar protocol and the links
// of the popups carry ids in 16 bits, so a new id must fit them: the next id after the largest
// while that fits, else the smallest id in 1..65534 (0xFFFF means "none") that no row uses yet (rows made by another
// tool may hold larger ids; one whose low 16 bits equal a candidate counts as using it).
#pragma once

#include <vector>

class CSqlDatabase;

// The most rows a table can hold with ids that fit: 1..65534.
constexpr int kMaxRowIds = 0xFFFE;

// The ids for the new rows of one piece of work (an import), given one after another without
// reading the table again: the table's ids are read once, at construction, and each id given is
// taken. The caller holds the database lock from construction until the last row is inserted.
class CFreeIds {
public:
    // Database errors are thrown.
    CFreeIds(CSqlDatabase& db, const char* table);

    // How many ids are still free.
    int Count() const { return m_nFree; }
    // The next id, taken; 0 when none is free.
    int Take();

private:
    std::vector<bool> m_used; // by the low 16 bits of each id
    int m_nLargest = 0; // the largest id in 1..kMaxRowIds given or found
    int m_nGap = 1; // no free id below it once the ids are past kMaxRowIds
    int m_nFree = 0;
};

// The id for a new row of table ("PAGES" or "GROUPS"); 0 when every such id is taken. Takes no
// lock: the caller holds the database lock until the row is inserted. Database errors are thrown.
int NewRowId(CSqlDatabase& db, const char* table);
