// New row ids fit 16 bits: the next after the largest while it fits, else the first gap, else none.
#include "core/db/FreeId.h"

#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// SetUp opens a new database file in the fixture's temporary directory and creates GROUPS, so each
// test starts with an empty table.
class FreeIdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db.open(m_dir.File("ids.db").c_str());
        m_db.execDML(kCreateGroupsTable);
    }
    // The id is written into the SQL as a number, so negative and over-16-bit values go in exactly
    // as given.
    void Insert(long long id)
    {
        m_db.execDML(("INSERT INTO GROUPS (id, title) VALUES (" + std::to_string(id) + ", 'G');").c_str());
    }

    // Declared before m_db, so m_dir is built first and destroyed after m_db.
    taluvo::test::TempDir m_dir;
    CSqlDatabase m_db;
};

TEST_F(FreeIdTest, NextAfterTheLargestWhileItFitsElseTheFirstGap)
{
    struct Case {
        const char* name;
        std::vector<long long> ids;
        int expected;
    };
    // Worked cases: after 65534 the next id would be 0xFFFF, so {1,2,3,5,65534} falls back to the
    // first gap, 4; 65536, 65537 and 70000 block their low bits 0, 1 and 4464, which with 2 leaves
    // 3 as the first gap.
    const Case cases[] = {
        { "empty table", {}, 1 },
        { "gaps below the largest are left alone", { 1, 2, 7 }, 8 },
        { "the last usable id (0xFFFF means none)", { 1, 65533 }, 65534 },
        { "largest taken: first gap", { 1, 2, 3, 5, 65534 }, 4 },
        { "an id of 0xFFFF is no room either", { 1, 65535 }, 2 },
        { "larger ids block their low 16 bits", { 65536, 65537, 2, 70000 }, 3 },
        { "only negative ids", { -5 }, 1 },
    };
    for (const Case& c : cases) {
        // The cases share one table, so each case clears the rows left by the one before.
        m_db.execDML("DELETE FROM GROUPS;");
        for (long long id : c.ids)
            Insert(id);
        EXPECT_EQ(NewRowId(m_db, "GROUPS"), c.expected) << c.name;
    }
}

TEST_F(FreeIdTest, NoneWhenEveryIdIsTaken)
{
    // Fills every usable id, 1 through 65534, so NewRowId returns 0; deleting 40000 then leaves it
    // as the only free id.
    m_db.execDML("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65534) "
                 "INSERT INTO GROUPS (id, title) SELECT i, 'G' FROM n;");
    EXPECT_EQ(NewRowId(m_db, "GROUPS"), 0);
    m_db.execDML("DELETE FROM GROUPS WHERE id = 40000;");
    EXPECT_EQ(NewRowId(m_db, "GROUPS"), 40000);
}

// A run of ids from one read of the table: the ids NewRowId gives one insert at a time, and none
// once the table is full.
TEST_F(FreeIdTest, ARunOfIdsIsWhatNewRowIdGivesOneInsertAtATime)
{
    struct Case {
        const char* name;
        std::vector<long long> ids;
    };
    const Case cases[] = {
        { "empty table", {} },
        { "below the end", { 1, 2, 7 } },
        { "running into the end and on into the gaps", { 2, 65530 } },
        { "largest taken", { 1, 2, 3, 5, 65534, 40000 } },
        { "larger ids block their low 16 bits", { 65536, 65537, 2, 70000 } },
        { "only negative ids", { -5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_db.execDML("DELETE FROM GROUPS;");
        for (long long id : c.ids)
            Insert(id);
        // The run reads the table once: eight Takes lower Count by eight, and each taken id must
        // match what NewRowId returns after the ids before it are inserted.
        CFreeIds run(m_db, "GROUPS");
        const int free = run.Count();
        std::vector<int> given;
        given.reserve(8);
        for (int i = 0; i < 8; ++i)
            given.push_back(run.Take());
        EXPECT_EQ(run.Count(), free - 8);
        for (int expected : given) {
            const int id = NewRowId(m_db, "GROUPS");
            EXPECT_EQ(id, expected);
            Insert(id);
        }
    }
    m_db.execDML("DELETE FROM GROUPS;");
    // Leaves only 7 and 65000 free, so Take returns them in ascending order, then 0, and Count
    // stays at 0.
    m_db.execDML("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65534) "
                 "INSERT INTO GROUPS (id, title) SELECT i, 'G' FROM n WHERE i NOT IN (7, 65000);");
    CFreeIds last(m_db, "GROUPS");
    EXPECT_EQ(last.Count(), 2);
    EXPECT_EQ(last.Take(), 7);
    EXPECT_EQ(last.Take(), 65000);
    EXPECT_EQ(last.Take(), 0);
    EXPECT_EQ(last.Count(), 0);
}

} // namespace
