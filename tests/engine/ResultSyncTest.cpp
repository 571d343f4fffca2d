// Which writes wait for the disk: a check result under the write-ahead log does not; the settings,
// the user's edits, a result inside a caller's transaction and any write under the rollback
// journal do. Counted at SQLite's file layer, so a level that silently stays or leaks shows.
#include "engine/CheckResultStore.h"

#include "core/Exceptions.h"
#include "core/Mutex.h"
#include "core/db/Database.h"
#include "core/db/LogCheckpointer.h"
#include "core/db/SqlWrapper.h"
#include "core/db/WriteAheadLog.h"
#include "core/prefs/Preferences.h"
#include "engine/PageCtx.h"
#include "engine/PageRows.h"
#include "tests/engine/SyncCountingVfs.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using taluvo::test::CSyncCountingVfs;
using taluvo::test::SSyncCounts;
using taluvo::test::TempDir;

namespace {

void WriteResult(CSqlDatabase& db, DWORD lastChecked)
{
    SPageCtx ctx;
    ctx.Reset();
    ctx.m_nGroupId = 1;
    ctx.m_nPageId = 1;
    ctx.m_tLastChecked = lastChecked;
    ctx.m_tLastModified = kNoTime;
    ctx.m_dwCheckSum = lastChecked ^ 0x5A5A5A5Au;
    ctx.m_iStatus = statusOrdinary;
    ctx.m_dwHttpStatusCode = 200;
    StoreCheckResult(db, ctx.Result());
}

// The window's database as the program opens it, under the log, with page 1 of group 1.
void OpenWithOnePage(CSqlDatabase& db, const std::string& path)
{
    CConnectionOwner owner;
    CPreferences prefs;
    db.open(path.c_str());
    ASSERT_TRUE(UseWriteAheadLog(db));
    CheckDb(db, owner, prefs);
    db.execDML("INSERT INTO PAGES (id, groupId, url, enable, status) VALUES (1, 1, 'http://a/', 1, 3);");
}

struct SWriteCase {
    const char* what;
    bool log; // the database runs with the write-ahead log
    std::function<void(CSqlDatabase&, CConnectionOwner&, CPreferences&)> write;
    bool waitsForDisk;
};

} // namespace

TEST(ResultSync, OnlyResultsUnderTheLogSkipTheDiskWait)
{
    const SWriteCase cases[] = {
        { "check result", true, [](CSqlDatabase& db, CConnectionOwner&, CPreferences&) { WriteResult(db, 1000); },
            false },
        { "settings", true,
            [](CSqlDatabase& db, CConnectionOwner& m, CPreferences& p) { EXPECT_TRUE(SavePrefs(db, m, p)); }, true },
        { "page disabled by the user", true,
            [](CSqlDatabase& db, CConnectionOwner&, CPreferences&) { EXPECT_EQ(SetPageEnable(db, 1, 1, false), 1); },
            true },
        { "check result inside a caller's transaction", true,
            [](CSqlDatabase& db, CConnectionOwner&, CPreferences&) {
                db.execDML("BEGIN;");
                WriteResult(db, 1001);
                db.execDML("COMMIT;");
            },
            true },
        { "check result under the rollback journal", false,
            [](CSqlDatabase& db, CConnectionOwner&, CPreferences&) { WriteResult(db, 1002); }, true },
    };
    for (const SWriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CSyncCountingVfs counting;
        CSqlDatabase db;
        CConnectionOwner mutex;
        CPreferences prefs;
        db.open(dir.File("database.db").c_str());
        if (c.log) {
            ASSERT_TRUE(UseWriteAheadLog(db));
        }
        CheckDb(db, mutex, prefs);
        db.execDML("INSERT INTO PAGES (id, groupId, url, enable, status) VALUES (1, 1, 'http://a/', 1, 3);");
        // A first result, so the case's own write is not the first to touch the log.
        WriteResult(db, 999);
        counting.Reset();

        c.write(db, mutex, prefs);
        const SSyncCounts syncs = counting.Counts();
        EXPECT_EQ(syncs.Total() > 0, c.waitsForDisk)
            << "database " << syncs.database << ", journal " << syncs.journal << ", log " << syncs.log;
        // Whatever the write was, the connection is back to waiting for the disk.
        EXPECT_EQ(db.runScalar("PRAGMA synchronous;"), 2);
    }
}

// A checkpoint copies the log into the file and waits for the disk: the program's own connection
// (the window's) hands it to a thread of its own, whatever the number of its commits.
TEST(ResultSync, TheLogIsCopiedIntoTheFileByAThreadOfItsOwnNotByTheCommits)
{
    TempDir dir;
    CSyncCountingVfs counting;
    CSqlDatabase db;
    OpenWithOnePage(db, dir.File("database.db"));
    std::optional<CLogCheckpointer> checkpointer(std::in_place, db);
    counting.CountThread(std::this_thread::get_id());
    // Three times the pages at which SQLite would copy the log inside a commit.
    for (DWORD i = 0; i < 3 * CLogCheckpointer::kFrames; ++i)
        WriteResult(db, 1000 + i);
    EXPECT_EQ(counting.DatabaseSyncsOfCountedThread(), 0) << "a commit copied the log and waited for the disk";
    ASSERT_TRUE(taluvo::test::WaitUntil([&] { return checkpointer->Made() > 0; }));
    EXPECT_GT(counting.Counts().database, 0) << "the copy into the file waited for the disk";
    // Ended, it gives the checkpoints back: the exit's own leaves a single file with every result.
    checkpointer.reset();
    EXPECT_TRUE(LeaveWriteAheadLog(db));
    db.close();
    EXPECT_FALSE(std::filesystem::exists(dir.File("database.db-wal")));
    CSqlDatabase next;
    next.open(dir.File("database.db").c_str());
    EXPECT_EQ(next.runScalar("SELECT lastChecked FROM PAGES WHERE id = 1;"),
        static_cast<int>(1000 + 3 * CLogCheckpointer::kFrames - 1));
}

// A connection that cannot take the checkpoints (closed) is refused as a database error, which the
// caller handles, and no thread is left running behind the refusal to end the process.
TEST(ResultSync, ACheckpointThreadIsNotStartedForAConnectionThatRefusesIt)
{
    CSqlDatabase closed;
    EXPECT_THROW(CLogCheckpointer { closed }, CSqlException);
}

// The journal a result's write follows is the one the program last switched to: leaving the log
// makes every result's commit wait for the disk again, and going back to the log lets results go
// without waiting once more.
TEST(ResultSync, ResultsFollowTheJournalAcrossSwitches)
{
    TempDir dir;
    CSyncCountingVfs counting;
    CSqlDatabase db;
    OpenWithOnePage(db, dir.File("database.db"));
    WriteResult(db, 999);

    struct SStep {
        const char* what;
        std::function<bool(CSqlDatabase&)> switchJournal;
        bool waitsForDisk;
    };
    const SStep steps[] = {
        { "under the log", [](CSqlDatabase&) { return true; }, false },
        { "after leaving the log", LeaveWriteAheadLog, true },
        { "back under the log", UseWriteAheadLog, false },
        { "after leaving it again", LeaveWriteAheadLog, true },
    };
    DWORD lastChecked = 1000;
    bool enable = true;
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.switchJournal(db));
        // The first write into a new log waits for its header, whatever the level.
        WriteResult(db, ++lastChecked);
        // Each result of the step, not only the first after the switch. A result that waits does
        // so as fully as a user's edit of the same row (the rollback journal waits even at a
        // relaxed level, only less).
        for (int n = 0; n < 3; ++n) {
            counting.Reset();
            WriteResult(db, ++lastChecked);
            const SSyncCounts result = counting.Counts();
            counting.Reset();
            // A changed value: a row written as it was is no write at all.
            enable = !enable;
            EXPECT_EQ(SetPageEnable(db, 1, 1, enable), 1);
            const SSyncCounts edit = counting.Counts();
            EXPECT_GT(edit.Total(), 0);
            EXPECT_EQ(result.Total(), step.waitsForDisk ? edit.Total() : 0)
                << "database " << result.database << ", journal " << result.journal << ", log " << result.log;
            EXPECT_EQ(db.runScalar("PRAGMA synchronous;"), 2);
        }
        CSqlQuery row = ReadPageRow(db, 1, 1);
        EXPECT_EQ(static_cast<DWORD>(row.getIntField("lastChecked")), lastChecked);
    }
}

// The exit after a run of results and reads of their rows: nothing of theirs is in progress, so
// the log is left and the file compacted, and the close lets go of the file with every result in it.
TEST(ResultSync, TheExitAfterResultsLeavesTheLogAndCompacts)
{
    TempDir dir;
    const std::string path = dir.File("database.db");
    CSqlDatabase db;
    OpenWithOnePage(db, path);
    for (DWORD n = 1; n <= 5; ++n) {
        WriteResult(db, 4000000000u + n);
        // What a tooltip reads between results.
        EXPECT_EQ(ReadPageRow(db, 1, 1).getIntField("status"), statusOrdinary);
    }
    EXPECT_THROW(ReadPageRow(db, 1, 2), CFailException);
    EXPECT_TRUE(LeaveWriteAheadLog(db));
    EXPECT_NO_THROW(db.execDML("VACUUM;"));
    db.close();
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));

    CSqlDatabase next;
    next.open(path.c_str());
    EXPECT_EQ(static_cast<DWORD>(next.runScalar("SELECT lastChecked FROM PAGES WHERE id = 1;")), 4000000005u);
    CSqlQuery mode = next.runQuery("PRAGMA journal_mode;");
    EXPECT_STREQ(mode.columnText(0), "delete");
}

// A result the disk was not waited for is still committed: another connection, as after a kill,
// reads it at once.
TEST(ResultSync, AResultNotWaitedForIsReadByTheNextConnection)
{
    TempDir dir;
    const std::string path = dir.File("database.db");
    CSqlDatabase db;
    OpenWithOnePage(db, path);
    WriteResult(db, 4000000000u);

    CSqlDatabase other;
    other.open(path.c_str());
    CSqlQuery row = other.runQuery("SELECT lastChecked FROM PAGES WHERE id = 1;");
    EXPECT_EQ(static_cast<uint32_t>(row.getIntField("lastChecked")), 4000000000u);
}

// The results of one turn of the window's loop are stored in one transaction, which waits for the
// disk no more than one result's write does: its level is set before the transaction begins, as
// SQLite takes no other level inside one. The connection is back to waiting for the disk after.
TEST(ResultSync, ABatchOfResultsUnderTheLogSkipsTheDiskWaitAsOneResultDoes)
{
    TempDir dir;
    CSyncCountingVfs counting;
    CSqlDatabase db;
    OpenWithOnePage(db, dir.File("database.db"));
    db.execDML("INSERT INTO PAGES (id, groupId, url, enable, status) VALUES (2, 1, 'http://b/', 1, 3);");
    WriteResult(db, 999);
    counting.Reset();

    {
        CResultBatch batch(db);
        for (const WORD page : { 1, 2 }) {
            SPageCtx ctx;
            ctx.Reset();
            ctx.m_nGroupId = 1;
            ctx.m_nPageId = page;
            ctx.m_tLastChecked = 5000u + page;
            ctx.m_iStatus = statusOrdinary;
            ctx.m_dwHttpStatusCode = 200;
            batch.Store(ctx.Result());
        }
        batch.Commit();
    }
    const SSyncCounts syncs = counting.Counts();
    EXPECT_EQ(syncs.Total(), 0) << "database " << syncs.database << ", journal " << syncs.journal << ", log "
                                << syncs.log;
    EXPECT_EQ(db.runScalar("PRAGMA synchronous;"), 2);
    EXPECT_EQ(db.runScalar("SELECT SUM(lastChecked) FROM PAGES;"), 5001 + 5002);
}
