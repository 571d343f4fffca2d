// The import's store against a real database: the statements SQLite runs are counted by a trace of
// the connection, so a store that looks the group up once per bookmark shows, whatever it costs.
#include "engine/BookmarkImport.h"

#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QByteArray>

#include <string>
#include <vector>

namespace {

// The statements that read PAGES, on every connection opened while a counter is watching.
class CPagesReadCounter {
public:
    CPagesReadCounter()
    {
        s_counter = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&CPagesReadCounter::Attach));
    }
    ~CPagesReadCounter()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&CPagesReadCounter::Attach));
        s_counter = nullptr;
    }
    CPagesReadCounter(const CPagesReadCounter&) = delete;
    CPagesReadCounter& operator=(const CPagesReadCounter&) = delete;

    int reads = 0;

private:
    static int Attach(sqlite3* db, const char**, const void*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &CPagesReadCounter::OnStatement, nullptr);
        return SQLITE_OK;
    }
    static int OnStatement(unsigned, void*, void*, void* text)
    {
        const std::string sql = static_cast<const char*>(text);
        if (s_counter && sql.rfind("SELECT", 0) == 0 && sql.find("FROM PAGES") != std::string::npos)
            ++s_counter->reads;
        return 0;
    }
    static inline CPagesReadCounter* s_counter = nullptr;
};

class BookmarkImport : public ::testing::Test {
protected:
    void SetUp() override { Open(); }

    void Open()
    {
        m_db.open(m_dir.File("import.db").c_str());
        m_db.execDML(kCreatePagesTable);
        m_db.execDML(kCreateGroupsTable);
        m_db.execDML("INSERT INTO GROUPS (id, title, enable, sortType) VALUES (1, 'ONE', 1, 1), (2, 'TWO', 1, 1);");
    }
    // Pages first..last of group, with the address of their number.
    void Pages(int group, int first, int last)
    {
        m_db.execDML(("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first)
            + " UNION ALL SELECT i + 1 FROM n "
              "WHERE i < "
            + std::to_string(last) + ") INSERT INTO PAGES (id, groupId, url, descr) SELECT i, " + std::to_string(group)
            + ", 'https://p.example/' || i, 'old' FROM n;")
                         .c_str());
    }
    static std::vector<SImportedBookmark> Bookmarks(int first, int last)
    {
        std::vector<SImportedBookmark> bookmarks;
        for (int i = first; i <= last; ++i)
            bookmarks.push_back({ QStringLiteral("Page %1").arg(i), QStringLiteral("https://p.example/%1").arg(i) });
        return bookmarks;
    }
    int Scalar(const std::string& sql) { return m_db.runScalar(sql.c_str()); }

    taluvo::test::TempDir m_dir;
    CSqlDatabase m_db;
};

// Whatever the number of bookmarks, PAGES is read the same number of times; the repeats (pages the
// group holds, and bookmarks given twice) are still found.
TEST_F(BookmarkImport, RepeatsAreFoundWithReadsThatDoNotGrowWithTheBookmarks)
{
    std::vector<int> reads;
    for (const int count : { 100, 3000 }) {
        SCOPED_TRACE(count);
        m_db.close();
        ::unlink(m_dir.File("import.db").c_str());
        CPagesReadCounter counter;
        Open();
        Pages(1, 1, 1000);
        Pages(2, 1001, 1000 + count); // the same addresses in another group keep nothing out
        std::vector<SImportedBookmark> bookmarks = Bookmarks(1, count);
        const std::vector<SImportedBookmark> again = Bookmarks(count - 9, count);
        bookmarks.insert(bookmarks.end(), again.begin(), again.end());
        counter.reads = 0;
        const SImportOutcome outcome = StoreImportedBookmarks(m_db, 1, QString(), false, bookmarks, 3600);
        reads.push_back(counter.reads);
        const int added = count > 1000 ? count - 1000 : 0;
        EXPECT_EQ(outcome.m_nAdded, added);
        EXPECT_FALSE(outcome.m_bNoRoom);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PAGES WHERE groupId = 1;"), std::max(count, 1000));
        EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT url) FROM PAGES WHERE groupId = 1;"), std::max(count, 1000));
        if (added > 0) {
            // The new pages: never checked, the interval given, their names as descriptions.
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PAGES WHERE groupId = 1 AND descr LIKE 'Page %' AND interval = 3600 "
                             "AND status = 4 AND lastChecked = 4294967295 AND url = urlBrowser;"),
                added);
        }
    }
    EXPECT_EQ(reads[0], reads[1]) << "PAGES read " << reads[0] << " times for 100 bookmarks, " << reads[1]
                                  << " for 3000";
}

// More new pages than free ids: refused before anything is written, with the numbers the wizard
// shows; the pages a clearing removes hold their ids until the new ones are in.
TEST_F(BookmarkImport, AChoicePastTheIdLimitStoresNothingAndSaysHowManyFit)
{
    Pages(1, 1, 10);
    Pages(2, 11, 65530); // 4 ids left
    const int before = Scalar("SELECT COUNT(*) FROM PAGES;");
    std::vector<SImportedBookmark> bookmarks = Bookmarks(1, 2); // in group 1 already
    const std::vector<SImportedBookmark> fresh = Bookmarks(70001, 70005);
    bookmarks.insert(bookmarks.end(), fresh.begin(), fresh.end());

    struct Case {
        const char* what;
        WORD group;
        bool clear;
        int needed;
    } const cases[] = {
        { "into a group", 1, false, 5 },
        { "into a new group", kNewImportGroup, false, 7 },
        { "clearing the group", 1, true, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SImportOutcome outcome
            = StoreImportedBookmarks(m_db, c.group, QStringLiteral("NEW"), c.clear, bookmarks, 60);
        EXPECT_TRUE(outcome.m_bNoRoom);
        EXPECT_EQ(outcome.m_nNeeded, c.needed);
        EXPECT_EQ(outcome.m_nRoom, 4);
        EXPECT_EQ(outcome.m_nAdded, 0);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PAGES;"), before);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PAGES WHERE groupId = 1;"), 10);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM GROUPS;"), 2);
        EXPECT_FALSE(m_db.inTransaction());
    }

    // A choice that fits the ids left: the last ones are given, and the cleared pages go after.
    const SImportOutcome outcome = StoreImportedBookmarks(m_db, 1, QString(), true, Bookmarks(70001, 70004), 60);
    EXPECT_FALSE(outcome.m_bNoRoom);
    EXPECT_EQ(outcome.m_nAdded, 4);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PAGES WHERE groupId = 1;"), 4);
    EXPECT_EQ(Scalar("SELECT MIN(id) FROM PAGES WHERE groupId = 1;"), 65531);
    EXPECT_EQ(Scalar("SELECT MAX(id) FROM PAGES WHERE groupId = 1;"), 65534);
    // Now the cleared ids are free again, and nothing more than they hold fits.
    EXPECT_TRUE(StoreImportedBookmarks(m_db, 2, QString(), false, Bookmarks(80001, 80011), 60).m_bNoRoom);
    EXPECT_EQ(StoreImportedBookmarks(m_db, 2, QString(), false, Bookmarks(80001, 80010), 60).m_nAdded, 10);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PAGES WHERE groupId = 2 AND id <= 10;"), 10);
}

} // namespace
