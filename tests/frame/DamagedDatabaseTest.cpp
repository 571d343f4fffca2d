// A database file with one page overwritten, as a disk fault leaves it: the start's own reads meet
// the damage, the start stops with one box that names the file, the reason and what to do, and
// nothing is written to the file, at the start or at the exit that follows.
#include "tests/frame/FrameTestSupport.h"

#include "core/prefs/Preferences.h"

#include <ostream>

TRACE_MODULE("FrameTest");

using namespace taluvo::test;

namespace {

struct SDamageCase {
    const char* name;
    bool withGroupIndex; // false: the start's index creation reads the table first
    const char* table; // whose leaf page is overwritten; null: the file's first page
    int leaf; // which of its leaf pages
    const char* reason;
};

void PrintTo(const SDamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedDatabase : public MainFrameTest, public ::testing::WithParamInterface<SDamageCase> { };

TEST_P(DamagedDatabase, StopsTheStartWithOneBoxAndStaysAsItWas)
{
    const SDamageCase& c = GetParam();
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        std::remove((DatabasePath() + suffix).c_str());
    {
        // The tables, the index and the settings row a start of the program makes.
        CSqlDatabase db;
        CConnectionOwner owner;
        CPreferences prefs;
        db.open(DatabasePath().c_str());
        CheckDb(db, owner, prefs);
    }
    ASSERT_EQ(Sqlite(DatabasePath(), ManyPagesRows() + (c.withGroupIndex ? "" : "DROP INDEX PAGES_groupId;\n")), "");
    ASSERT_GT(std::stoi(Sqlite(DatabasePath(), "PRAGMA page_count;")), 200);
    OverwritePage(DatabasePath(), c.table ? LeafPage(DatabasePath(), c.table, c.leaf) : 1);
    const std::string damaged = ReadFile(DatabasePath());

    ASSERT_TRUE(Create());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].toStdString(),
        "Error: Database initialization error.\n" + DatabasePath() + ": " + c.reason + "\n" + kDamageAdvice);
    EXPECT_FALSE(m_db.opened()) << "closed before the box";
    DrainMessages(); // the failed start's WM_CLOSE: the exit
    EXPECT_FALSE(m_frame.IsWindow());
    EXPECT_EQ(m_messages.size(), 1u) << m_messages.back().toStdString();
    EXPECT_TRUE(ReadFile(DatabasePath()) == damaged) << "the file was written";
    EXPECT_EQ(FileMode(DatabasePath() + "-wal"), -1);
    EXPECT_EQ(FileMode(DatabasePath() + "-journal"), -1);
}

INSTANTIATE_TEST_SUITE_P(OnePageOverwritten, DamagedDatabase,
    ::testing::Values(SDamageCase { "PagesRowsMetByTheTree", true, "PAGES", 100, "database disk image is malformed" },
        SDamageCase { "PagesRowsMetByTheNewIndex", false, "PAGES", 100, "database disk image is malformed" },
        SDamageCase { "SettingsRow", true, "PREFS", 0, "database disk image is malformed" },
        SDamageCase { "Header", true, nullptr, 0, "file is not a database" }),
    [](const ::testing::TestParamInfo<SDamageCase>& info) { return std::string(info.param.name); });

} // namespace
