#include "core/db/SqlWrapper.h"

#include "tests/core/db/DbTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using taluvo::test::Sqlite3;
using taluvo::test::TempDir;

// Runs the action and returns the message of the CSqlException it throws ("" when none).
std::string SqlError(const std::function<void()>& action, int* code = nullptr)
{
    try {
        action();
    } catch (const CSqlException& e) {
        if (code)
            *code = e.errorCode();
        return e.errorMessage();
    }
    return {};
}

class SqlWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db.open(m_dir.File("test.db").c_str());
        m_db.execDML("CREATE TABLE T(id INTEGER PRIMARY KEY, name TEXT, n INT, x REAL);");
        m_db.execDML("INSERT INTO T VALUES (1, 'one', 10, 1.5), (2, NULL, NULL, NULL), (3, 'three', 4294967295, 2);");
    }

    TempDir m_dir;
    CSqlDatabase m_db;
};

} // namespace

TEST(SqlException, MessagesNameTheCode)
{
    struct Case {
        int code;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        { 1, "near \"x\": syntax error", "SQLITE_ERROR[1]: near \"x\": syntax error" },
        { 1000, "Database not open", "SQLWRAP_ERROR[1000]: Database not open" },
        { 1000, nullptr, "SQLWRAP_ERROR[1000]: " },
        { 5, "database is locked", "SQLITE_BUSY[5]: database is locked" },
        { 101, "", "SQLITE_DONE[101]: " },
        { 26, "file is not a database", "UNKNOWN_ERROR[26]: file is not a database" },
        { -3, "x", "UNKNOWN_ERROR[-3]: x" },
    };
    for (const Case& c : cases) {
        CSqlException e(c.code, c.message);
        EXPECT_STREQ(e.errorMessage(), c.expected);
        EXPECT_EQ(e.errorCode(), c.code);
    }

    CSqlException original(19, "UNIQUE constraint failed");
    CSqlException copy(original); // NOLINT(performance-unnecessary-copy-initialization): the copy is under test
    CSqlException assigned(0, "x");
    assigned = original;
    EXPECT_NE(copy.errorMessage(), original.errorMessage());
    EXPECT_STREQ(copy.errorMessage(), "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed");
    EXPECT_STREQ(assigned.errorMessage(), copy.errorMessage());
    const CSqlException& itself = assigned; // through a reference: the compiler questions a plain x = x
    assigned = itself;

    EXPECT_STREQ(assigned.errorMessage(), copy.errorMessage());
}

TEST(SqlDatabase, EveryOperationNeedsAnOpenDatabase)
{
    CSqlDatabase db;
    EXPECT_FALSE(db.opened());
    const std::function<void()> operations[] = {
        [&] { db.execDML("SELECT 1;"); },
        [&] { db.runQuery("SELECT 1;"); },
        [&] { db.runScalar("SELECT 1;"); },
        [&] { db.hasTable("PAGES"); },
        [&] { db.lastInsertId(); },
        [&] { db.loadTable("SELECT 1;"); },
        [&] { db.prepareStatement("SELECT 1;"); },
        [&] { db.keptStatement("SELECT 1;"); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(SqlError(operation), "SQLWRAP_ERROR[1000]: Database not open");
}

TEST(SqlDatabase, FailedOpenLeavesItClosed)
{
    TempDir dir;
    taluvo::test::WriteFile(dir.File("plain"), "x");
    CSqlDatabase db;
    int code = 0;
    const std::string error = SqlError([&] { db.open(dir.File("plain/database.db").c_str()); }, &code);
    EXPECT_EQ(code, 14);
    EXPECT_EQ(error.rfind("SQLITE_CANTOPEN[14]: ", 0), 0u) << error;
    EXPECT_FALSE(db.opened());

    // A file that is not a database opens, and the first statement says what it is.
    taluvo::test::WriteFile(dir.File("garbage.db"), std::string(4096, 'g'));
    db.open(dir.File("garbage.db").c_str());
    EXPECT_EQ(SqlError([&] { db.execDML("SELECT * FROM sqlite_master;"); }, &code),
        "UNKNOWN_ERROR[26]: file is not a database");
}

TEST_F(SqlWrapperTest, ExecReportsChangedRowsAndErrors)
{
    EXPECT_EQ(m_db.execDML("UPDATE T SET n = 0 WHERE id = 99;"), 0);
    EXPECT_EQ(m_db.execDML("UPDATE T SET n = n WHERE id >= 2;"), 2);
    EXPECT_EQ(m_db.execDML("INSERT INTO T (id, name) VALUES (?, 'unbound id');"), 1);
    EXPECT_EQ(m_db.lastInsertId(), 4);

    int code = 0;
    EXPECT_EQ(SqlError([&] { m_db.execDML("INSERT INTO T (id) VALUES (1);"); }, &code),
        "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: T.id");
    EXPECT_EQ(SqlError([&] { m_db.execDML("SELEC 1;"); }, &code), "SQLITE_ERROR[1]: near \"SELEC\": syntax error");
    EXPECT_EQ(
        SqlError([&] { m_db.runQuery("SELECT * FROM Missing;"); }, &code), "SQLITE_ERROR[1]: no such table: Missing");
    EXPECT_EQ(SqlError([&] { m_db.runQuery("  "); }), "SQLWRAP_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(SqlWrapperTest, QueryWalksRowsAndReadsColumns)
{
    CSqlQuery query;
    query = m_db.runQuery("SELECT * FROM T ORDER BY id;");
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(query.columnCount(), 4);
    EXPECT_STREQ(query.columnName(1), "name");
    EXPECT_STREQ(query.columnDeclType(2), "INT");
    EXPECT_EQ(query.getIntField("n"), 10);
    EXPECT_STREQ(query.getStringField("name"), "one");
    EXPECT_DOUBLE_EQ(query.getDoubleField("x"), 1.5);
    EXPECT_FALSE(query.isNullField("name"));

    query.stepRow();
    EXPECT_TRUE(query.isNullField(1));
    EXPECT_EQ(query.getIntField("n", -7), -7);
    EXPECT_STREQ(query.getStringField("name", "none"), "none");
    EXPECT_DOUBLE_EQ(query.getDoubleField(3, 9.0), 9.0);
    int length = -1;
    EXPECT_EQ(query.blobField("name", length), nullptr);
    EXPECT_EQ(length, 0);

    query.stepRow();
    // Values written unsigned read back as 32-bit signed.
    EXPECT_EQ(query.getIntField("n"), -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(query.blobField("name", length)), "three");
    EXPECT_EQ(length, 5);

    query.stepRow();
    EXPECT_TRUE(query.eof());
    // Stepping again stays at the end rather than starting over.
    query.stepRow();
    EXPECT_TRUE(query.eof());

    query.finalize();
    EXPECT_EQ(SqlError([&] { query.eof(); }), "SQLWRAP_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(SqlWrapperTest, QueryRejectsUnknownColumns)
{
    CSqlQuery query = m_db.runQuery("SELECT id, name FROM T;");
    const std::function<void()> bad[] = {
        [&] { query.getIntField("missing"); },
        [&] { query.getStringField("ID"); },
        [&] { query.getIntField(nullptr); },
        [&] { query.isNullField("n"); },
    };
    for (const auto& action : bad)
        EXPECT_EQ(SqlError(action), "SQLWRAP_ERROR[1000]: Invalid field name requested");
    const std::function<void()> badIndex[] = {
        [&] { query.columnText(2); },
        [&] { query.columnName(-1); },
        [&] { query.columnType(5); },
        [&] { query.getDoubleField(2); },
    };
    for (const auto& action : badIndex)
        EXPECT_EQ(SqlError(action), "SQLWRAP_ERROR[1000]: Invalid field index requested");

    CSqlQuery none = m_db.runQuery("SELECT * FROM T WHERE id = 99;");
    EXPECT_TRUE(none.eof());
    CSqlQuery empty;
    EXPECT_EQ(SqlError([&] { empty.columnCount(); }), "SQLWRAP_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(SqlWrapperTest, AssigningAQueryReleasesTheOldStatement)
{
    CSqlQuery query = m_db.runQuery("SELECT * FROM T;");
    CSqlQuery other = std::move(query);
    // What a moved-from query reports is the point here.
    EXPECT_EQ(SqlError([&] { query.eof(); }), // NOLINT(bugprone-use-after-move): the moved-from query is under test
        "SQLWRAP_ERROR[1000]: Null Virtual Machine pointer");
    EXPECT_FALSE(other.eof());
    other = m_db.runQuery("SELECT count(*) AS c FROM T;");
    EXPECT_EQ(other.getIntField("c"), 3);
    // With the first statement gone, the table can be dropped.
    other.finalize();
    EXPECT_EQ(SqlError([&] { m_db.execDML("DROP TABLE T;"); }), "");
}

TEST_F(SqlWrapperTest, ScalarsAndTableLookup)
{
    EXPECT_EQ(m_db.runScalar("SELECT count(*) FROM T;"), 3);
    EXPECT_EQ(m_db.runScalar("SELECT n FROM T WHERE id = 3;"), -1);
    EXPECT_EQ(m_db.runScalar("SELECT max(n) FROM T WHERE id = 99;"), 0); // NULL
    EXPECT_EQ(SqlError([&] { m_db.runScalar("SELECT n FROM T WHERE id = 99;"); }),
        "SQLWRAP_ERROR[1000]: Invalid scalar query");
    EXPECT_TRUE(m_db.hasTable("T"));
    EXPECT_FALSE(m_db.hasTable("t2"));
    EXPECT_FALSE(m_db.hasTable("x' OR '1'='1"));
}

TEST_F(SqlWrapperTest, BufferQuotesTexts)
{
    CSqlBuffer bufSQL;
    EXPECT_EQ(bufSQL.text(), nullptr);
    bufSQL.format("INSERT INTO T (id, name, n) VALUES (%d, %Q, %u);", 7, "it's \"quoted\"", 4294967295u);
    EXPECT_STREQ(bufSQL, "INSERT INTO T (id, name, n) VALUES (7, 'it''s \"quoted\"', 4294967295);");
    EXPECT_EQ(m_db.execDML(bufSQL), 1);
    bufSQL.format("INSERT INTO T (id, name) VALUES (8, %Q);", static_cast<const char*>(nullptr));
    EXPECT_STREQ(bufSQL, "INSERT INTO T (id, name) VALUES (8, NULL);");
    m_db.execDML(bufSQL);

    CSqlQuery query = m_db.runQuery(bufSQL.format("SELECT name, n FROM T WHERE id IN (%d, %d) ORDER BY id;", 7, 8));
    EXPECT_STREQ(query.getStringField("name"), "it's \"quoted\"");
    EXPECT_EQ(query.getIntField("n"), -1);
    query.stepRow();
    EXPECT_TRUE(query.isNullField("name"));
}

TEST_F(SqlWrapperTest, TableHoldsTheWholeResult)
{
    CSqlTable table = m_db.loadTable("SELECT id, name, n FROM T ORDER BY id;");
    EXPECT_EQ(table.numRows(), 3);
    EXPECT_EQ(table.numFields(), 3);
    EXPECT_STREQ(table.fieldName(1), "name");
    EXPECT_EQ(table.getIntField("id"), 1);
    table.setRow(1);
    EXPECT_TRUE(table.fieldIsNull("name"));
    EXPECT_EQ(table.getIntField(2, 42), 42);
    EXPECT_STREQ(table.getStringField("name", "-"), "-");
    table.setRow(2);
    EXPECT_EQ(table.getIntField("n"), -1);
    EXPECT_EQ(SqlError([&] { table.setRow(3); }), "SQLWRAP_ERROR[1000]: Invalid row index requested");
    EXPECT_EQ(SqlError([&] { table.fieldValue("nope"); }), "SQLWRAP_ERROR[1000]: Invalid field name requested");
    EXPECT_EQ(SqlError([&] { table.fieldValue(3); }), "SQLWRAP_ERROR[1000]: Invalid field index requested");

    CSqlTable none = m_db.loadTable("SELECT id FROM T WHERE id = 99;");
    EXPECT_EQ(none.numRows(), 0);
    EXPECT_NE(SqlError([&] { none.fieldValue(0); }), "");

    CSqlTable empty;
    EXPECT_EQ(SqlError([&] { empty.numRows(); }), "SQLWRAP_ERROR[1000]: Null Results pointer");
    EXPECT_EQ(SqlError([&] { m_db.loadTable("SELECT * FROM Missing;"); }), "SQLITE_ERROR[1]: no such table: Missing");
}

TEST_F(SqlWrapperTest, StatementBindsAndRuns)
{
    CSqlStatement insert = m_db.prepareStatement("INSERT INTO T (id, name, n, x) VALUES (?, ?, ?, ?);");
    insert.bind(1, 10);
    insert.bind(2, "ten");
    insert.bind(3, 100);
    insert.bind(4, 0.25);
    EXPECT_EQ(insert.execDML(), 1);
    insert.bind(1, 11);
    const unsigned char blob[] = { 0, 1, 2, 0xFF };
    insert.bind(2, blob, 4);
    insert.bindNull(3);
    EXPECT_EQ(insert.execDML(), 1);
    EXPECT_EQ(SqlError([&] { insert.bind(5, 1); }), "SQLITE_RANGE[25]: Error binding int param");
    EXPECT_EQ(SqlError([&] {
        insert.bind(1, 10);
        insert.execDML();
    }),
        "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: T.id");

    CSqlStatement select = m_db.prepareStatement("SELECT name, n FROM T WHERE id >= ? ORDER BY id;");
    select.bind(1, 10);
    {
        CSqlQuery rows = select.runQuery();
        EXPECT_STREQ(rows.getStringField("name"), "ten");
        rows.stepRow();
        int length = 0;
        const unsigned char* data = rows.blobField("name", length);
        ASSERT_EQ(length, 4);
        EXPECT_EQ(data[3], 0xFF);
        EXPECT_TRUE(rows.isNullField("n"));
        rows.stepRow();
        EXPECT_TRUE(rows.eof());
    }
    // The query did not own the statement: it runs again.
    select.reset();
    select.bind(1, 11);
    CSqlQuery again = select.runQuery();
    EXPECT_FALSE(again.eof());
    again.finalize();
    select.finalize();
    EXPECT_EQ(SqlError([&] { select.execDML(); }), "SQLWRAP_ERROR[1000]: Null Virtual Machine pointer");
    EXPECT_EQ(SqlError([&] { select.bind(1, "x"); }), "SQLWRAP_ERROR[1000]: Null Virtual Machine pointer");
}

// Kept statements are compiled once and run with each use's own values; a held one (a query still
// on its row) is never handed to another use, whose reset would move the holder's row.
TEST_F(SqlWrapperTest, KeptStatementsRunAgainWithTheirOwnValues)
{
    const char* byId = "SELECT id, name FROM T WHERE id = ?1;";
    {
        CSqlStatement insert = m_db.keptStatement("INSERT INTO T (id, name, n) VALUES (?1, ?2, ?3);");
        insert.bind(1, 20);
        insert.bind(2, "twenty");
        insert.bind(3, int64_t { 4294967295 });
        EXPECT_EQ(insert.execDML(), 1);
    }
    {
        // The values of the use before are gone: ?2 and ?3 are NULL now.
        CSqlStatement insert = m_db.keptStatement("INSERT INTO T (id, name, n) VALUES (?1, ?2, ?3);");
        insert.bind(1, 21);
        EXPECT_EQ(insert.execDML(), 1);
    }
    EXPECT_EQ(Sqlite3(m_dir.File("test.db"), "SELECT id, quote(name), quote(n) FROM T WHERE id >= 20;"),
        "20|'twenty'|4294967295\n21|NULL|NULL\n");

    const auto read = [&](int id) {
        CSqlStatement select = m_db.keptStatement(byId);
        select.bind(1, id);
        return select.runQueryHandingOver();
    };
    for (const int id : { 1, 3, 1 }) {
        CSqlQuery row = read(id);
        EXPECT_EQ(row.getIntField("id"), id);
    }
    CSqlQuery one = read(1);
    CSqlQuery three = read(3);
    CSqlQuery none = read(99);
    EXPECT_STREQ(one.getStringField("name"), "one");
    EXPECT_STREQ(three.getStringField("name"), "three");
    EXPECT_TRUE(none.eof());
    one.stepRow();
    EXPECT_TRUE(one.eof());

    EXPECT_EQ(SqlError([&] { m_db.keptStatement("SELECT * FROM Missing WHERE id = ?1;"); }),
        "SQLITE_ERROR[1]: no such table: Missing");
    EXPECT_EQ(SqlError([&] { m_db.keptStatement(""); }), "SQLWRAP_ERROR[1000]: Null Virtual Machine pointer");
}

// A kept statement let go of is no statement in progress: a VACUUM (which needs none on the
// connection) runs. Closing the database finalizes the kept statements, so the connection really
// ends and lets go of its file; one still held by a query keeps its row readable until the query ends.
TEST_F(SqlWrapperTest, KeptStatementsLeaveNothingInProgressAndGoWithTheClose)
{
    const std::string path = m_dir.File("test.db");
    const auto fileOpen = [&] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error).string() == path)
                return true;
        }
        return false;
    };
    const auto read = [&](int id) {
        CSqlStatement select = m_db.keptStatement("SELECT name FROM T WHERE id = ?1;");
        select.bind(1, id);
        return select.runQueryHandingOver();
    };
    {
        CSqlQuery held = read(1);
        EXPECT_NE(SqlError([&] { m_db.execDML("VACUUM;"); }), "");
    }
    EXPECT_STREQ(read(3).getStringField("name"), "three");
    CSqlStatement update = m_db.keptStatement("UPDATE T SET n = ?1 WHERE id = ?2;");
    update.bind(1, 5);
    update.bind(2, 1);
    EXPECT_EQ(update.execDML(), 1);
    EXPECT_EQ(SqlError([&] { m_db.execDML("VACUUM;"); }), "");
    update.finalize();

    ASSERT_TRUE(fileOpen());
    m_db.close();
    EXPECT_FALSE(fileOpen());

    m_db.open(path.c_str());
    CSqlQuery held = read(3);
    m_db.close();
    EXPECT_STREQ(held.getStringField("name"), "three");
    EXPECT_TRUE(fileOpen());
    held.finalize();
    EXPECT_FALSE(fileOpen());
}

TEST_F(SqlWrapperTest, BusyWaitBoundsTheWaitForAnotherConnection)
{
    CSqlDatabase other;
    other.open(m_dir.File("test.db").c_str());
    other.execDML("BEGIN EXCLUSIVE;");
    m_db.setBusyWait(200);
    const auto start = std::chrono::steady_clock::now();
    int code = 0;
    SqlError([&] { m_db.execDML("UPDATE T SET n = 1;"); }, &code);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(code, 5);
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(10));
    other.execDML("COMMIT;");
    EXPECT_EQ(m_db.execDML("UPDATE T SET n = 1;"), 3);
}

TEST_F(SqlWrapperTest, OneThreadsWaitForAnotherConnectionCanBeCutShort)
{
    CSqlDatabase other;
    other.open(m_dir.File("test.db").c_str());
    other.execDML("BEGIN EXCLUSIVE;");
    int code = 0;
    {
        // This thread gives up at once; the connection's busy wait (60 s) is not waited.
        const CThreadBusyLimit limit(m_db, 0);
        const std::string error = SqlError([&] { m_db.execDML("UPDATE T SET n = 1;"); }, &code);
        EXPECT_EQ(code, 5);
        EXPECT_EQ(error.rfind("SQLITE_BUSY[5]: ", 0), 0u) << error;
    }
    // Out of the scope the busy wait holds again: the write waits until the other connection lets
    // go (a thread of its own commits a moment later).
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.execDML("COMMIT;");
    });
    EXPECT_EQ(m_db.execDML("UPDATE T SET n = 2;"), 3);
    const std::thread::id elsewhere = releaser.get_id();
    releaser.join();
    // A limit set for another thread does not cut this one's wait.
    other.execDML("BEGIN EXCLUSIVE;");
    m_db.setThreadBusyLimit(elsewhere, 0);
    std::thread second([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.execDML("COMMIT;");
    });
    EXPECT_EQ(m_db.execDML("UPDATE T SET n = 3;"), 3);
    second.join();
}

// The exit's compaction under its deadline: one past its end is interrupted and rolled back (the
// file whole, its free pages still there), one with time left runs; and a wait for another
// connection's lock ends at the deadline too.
TEST_F(SqlWrapperTest, ADeadlineInterruptsAStatementAndSQLiteRollsItBack)
{
    m_db.setBusyWait(600000); // without the deadline, the lock below would hold the test to its time-out
    m_db.execDML("CREATE TABLE FILLER(x BLOB);");
    m_db.execDML("INSERT INTO FILLER WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                 "SELECT randomblob(4000) FROM n;");
    m_db.execDML("DROP TABLE FILLER;");
    // Rows enough that copying them takes the compaction many steps.
    m_db.execDML("CREATE TABLE KEPT(x BLOB);");
    m_db.execDML("INSERT INTO KEPT WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                 "SELECT randomblob(100) FROM n;");
    const int freePages = m_db.runScalar("PRAGMA freelist_count;");
    ASSERT_GT(freePages, 0);
    const auto now = std::chrono::steady_clock::now();
    {
        const CSqlDeadline deadline(m_db, now);
        int code = 0;
        SqlError([&] { m_db.execDML("VACUUM;"); }, &code);
        EXPECT_EQ(code, 9); // SQLITE_INTERRUPT
    }
    EXPECT_EQ(m_db.runScalar("PRAGMA freelist_count;"), freePages);
    EXPECT_EQ(taluvo::test::Sqlite3(m_dir.File("test.db"), "PRAGMA integrity_check;"), "ok\n");

    // Another connection's lock: the wait (60 s by the busy wait) ends at the deadline.
    CSqlDatabase other;
    other.open(m_dir.File("test.db").c_str());
    other.execDML("BEGIN EXCLUSIVE;");
    {
        const CSqlDeadline deadline(m_db, std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
        int code = 0;
        SqlError([&] { m_db.execDML("VACUUM;"); }, &code);
        EXPECT_EQ(code, 5);
    }
    other.execDML("COMMIT;");

    {
        const CSqlDeadline deadline(m_db, std::chrono::steady_clock::now() + std::chrono::minutes(1));
        m_db.execDML("VACUUM;");
    }
    EXPECT_EQ(m_db.runScalar("PRAGMA freelist_count;"), 0);
    // Out of the scope nothing is interrupted any more.
    EXPECT_EQ(m_db.execDML("UPDATE T SET n = 5;"), 3);
}

namespace {

// Rows of a page each (as SQLite lays out rows of 3,000 bytes); the 20th row's page overwritten as
// a disk fault does, so that its row, and any read that passes it, meets SQLITE_CORRUPT.
class SqlDamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CSqlDatabase db;
        db.open(m_path.c_str());
        db.execDML("CREATE TABLE D(id INTEGER PRIMARY KEY, t TEXT); CREATE TABLE W(n INT);");
        db.execDML("INSERT INTO D WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                   "SELECT i, printf('%03000d', i) FROM n;");
        const int page
            = db.runScalar("SELECT pageno FROM dbstat WHERE name = 'D' AND pagetype = 'leaf' LIMIT 1 OFFSET 19;");
        db.close();
        std::string bytes = taluvo::test::ReadFile(m_path);
        ASSERT_GE(bytes.size(), static_cast<size_t>(page) * 4096);
        bytes.replace(static_cast<size_t>(page - 1) * 4096, 4096, 4096, '\xA5');
        taluvo::test::WriteFile(m_path, bytes);
    }
    void Open()
    {
        m_db.open(m_path.c_str());
        m_db.setOnDamage([this](const CSqlException& e) { m_said.emplace_back(e.errorMessage()); });
    }
    static void ReadTheDamagedRow(CSqlDatabase& db) { db.runQuery("SELECT t FROM D WHERE id = 20;"); }

    static constexpr char kCorrupt[] = "SQLITE_CORRUPT[11]: database disk image is malformed";
    TempDir m_dir;
    const std::string m_path = m_dir.File("damaged.db");
    CSqlDatabase m_db;
    std::vector<std::string> m_said;
};

} // namespace

// Whichever statement meets the damage, and whoever catches its error, the connection is marked and
// its owner told once; other errors mark nothing, and the next open starts unmarked.
TEST_F(SqlDamageTest, AnyStatementThatMeetsDamageMarksTheConnectionOnce)
{
    const std::pair<const char*, std::function<void(CSqlDatabase&)>> ways[] = {
        { "exec", [](CSqlDatabase& db) { db.execDML("UPDATE D SET t = 'x';"); } },
        { "query", ReadTheDamagedRow },
        { "step",
            [](CSqlDatabase& db) {
                for (CSqlQuery rows = db.runQuery("SELECT id FROM D ORDER BY id;"); !rows.eof(); rows.stepRow()) { }
            } },
        { "kept statement",
            [](CSqlDatabase& db) {
                CSqlStatement select = db.keptStatement("SELECT t FROM D WHERE id = ?1;");
                select.bind(1, 20);
                select.runQueryHandingOver();
            } },
        { "statement",
            [](CSqlDatabase& db) {
                CSqlStatement remove = db.prepareStatement("DELETE FROM D WHERE id = ?1;");
                remove.bind(1, 20);
                remove.execDML();
            } },
        { "table", [](CSqlDatabase& db) { db.loadTable("SELECT * FROM D;"); } },
    };
    for (const auto& entry : ways) {
        SCOPED_TRACE(entry.first);
        const std::function<void(CSqlDatabase&)>& way = entry.second;
        Open();
        EXPECT_EQ(m_db.runScalar("SELECT length(t) FROM D WHERE id = 19;"), 3000);
        EXPECT_NE(SqlError([&] { m_db.execDML("SELECT * FROM NOWHERE;"); }), "");
        EXPECT_EQ(m_db.damage(), nullptr);

        EXPECT_EQ(SqlError([&] { way(m_db); }), kCorrupt);
        ASSERT_NE(m_db.damage(), nullptr);
        EXPECT_STREQ(m_db.damage()->errorMessage(), kCorrupt);
        EXPECT_EQ(SqlError([&] { way(m_db); }), kCorrupt);
        EXPECT_EQ(m_said, std::vector<std::string> { kCorrupt });
        m_said.clear();
        m_db.close();
        EXPECT_NE(m_db.damage(), nullptr) << "kept until the next open";
    }
    Open();
    EXPECT_EQ(m_db.damage(), nullptr);
}

// Copying the log into a damaged file at the close would write into it what SQLite cannot vouch
// for: the log stays beside it, as it does for a whole file only while another program reads it.
TEST_F(SqlDamageTest, ADamagedConnectionClosesWithoutCopyingItsLogIntoTheFile)
{
    for (const bool damaged : { false, true }) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        Open();
        EXPECT_STREQ(m_db.runQuery("PRAGMA journal_mode = WAL;").columnText(0), "wal");
        m_db.execDML("INSERT INTO W VALUES (1);");
        const std::string before = taluvo::test::ReadFile(m_path);
        if (damaged) {
            EXPECT_EQ(SqlError([&] { ReadTheDamagedRow(m_db); }), kCorrupt);
        }
        m_db.close();
        EXPECT_EQ(taluvo::test::ReadFile(m_path) == before, damaged);
        EXPECT_EQ(taluvo::test::FileMode(m_path + "-wal") > 0, damaged);
    }
}
