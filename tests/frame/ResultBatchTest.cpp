// The results that reach the window in one turn of its loop are stored in one transaction, and
// their alerts come only once it is committed: another program's lock that refuses or rolls back
// the batch keeps every result waiting, in order, with no alert, until it goes.
#include "tests/frame/CheckTestSupport.h"
#include "tests/frame/ForeignLock.h"

#include "core/prefs/Preferences.h"
#include "engine/CheckNotice.h"

#include <QDateTime>

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace taluvo::test;

namespace {

// Counts the commits and rollbacks of the connections this thread opens on the database from now
// on (the window's own among them), through SQLite's hooks; the sqlite3 tool the test reads with
// runs in a process of its own. The hooks stay on the connections, which may outlive the counter
// (the window closes in the fixture's tear-down): they count only while it lives.
class CTransactionCounter {
public:
    CTransactionCounter()
    {
        s_counter = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Install));
    }
    ~CTransactionCounter()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Install));
        s_counter = nullptr;
    }
    CTransactionCounter(const CTransactionCounter&) = delete;
    CTransactionCounter& operator=(const CTransactionCounter&) = delete;

    int Commits() const { return m_commits; }
    int Rollbacks() const { return m_rollbacks; }

private:
    static int Install(sqlite3* db, char**, const sqlite3_api_routines*)
    {
        const char* file = sqlite3_db_filename(db, "main");
        if (s_counter && file && DatabasePath() == file && std::this_thread::get_id() == s_counter->m_thread) {
            sqlite3_commit_hook(db, &OnCommit, nullptr);
            sqlite3_rollback_hook(db, &OnRollback, nullptr);
        }
        return SQLITE_OK;
    }
    // On the window's thread, which opened the connection: the counter's own.
    static int OnCommit(void*)
    {
        if (s_counter)
            ++s_counter->m_commits;
        return 0;
    }
    static void OnRollback(void*)
    {
        if (s_counter)
            ++s_counter->m_rollbacks;
    }

    static inline CTransactionCounter* s_counter = nullptr;
    std::thread::id m_thread = std::this_thread::get_id();
    std::atomic<int> m_commits { 0 };
    std::atomic<int> m_rollbacks { 0 };
};

// The alert command's runs, each with what another program read of its page's row at that moment.
class CAlertRuns {
public:
    CAlertRuns()
    {
        m_previous = taluvo::shell::SetRequestHook([this](const taluvo::shell::Request& r) {
            if (r.kind != taluvo::shell::RequestKind::RunProgram)
                return true;
            const std::string address = r.arguments.value(1).toStdString();
            const std::string row = Sqlite(DatabasePath(),
                "SELECT id || ' ' || status || ' ' || checkSum FROM PAGES WHERE urlBrowser = " + SqlText(address)
                    + ";");
            std::lock_guard<std::mutex> guard(m_lock);
            m_runs.push_back(row);
            return true;
        });
    }
    ~CAlertRuns() { taluvo::shell::SetRequestHook(m_previous); }
    CAlertRuns(const CAlertRuns&) = delete;
    CAlertRuns& operator=(const CAlertRuns&) = delete;

    std::vector<std::string> Runs() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_runs;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_runs;
    taluvo::shell::RequestHook m_previous;
};

constexpr int kPages = 6;

// Pages 1-6 in a group sorted by status, each Ordinary with checksum 1; its browser address names it.
std::string PagesSql()
{
    const long long now = QDateTime::currentSecsSinceEpoch();
    std::string rows = Group(1, "BY STATUS", 1, sortStatus);
    for (int id = 1; id <= kPages; ++id)
        rows += Insert({ id, 1, "http://127.0.0.1:9/" + std::to_string(id), "http://page/" + std::to_string(id),
            "p" + std::to_string(id), now, 1, 86400, statusOrdinary });
    return rows + "UPDATE PAGES SET checkSum = 1;\n";
}

// What the rows hold, one line a page: id, status, checksum.
std::string StoredRows()
{
    return Sqlite(DatabasePath(), "SELECT id || ' ' || status || ' ' || checkSum FROM PAGES ORDER BY id;");
}

class ResultBatch : public MainFrameTest {
protected:
    void Configure()
    {
        g_prefs.GetParam(kRunCmdEnable)->SetBool(true);
        g_prefs.GetParam(kRunCmdText)->SetString(QStringLiteral("/usr/bin/notify %1"));
        g_prefs.GetParam(kErrorSoundEnable)->SetBool(false);
        g_prefs.GetParam(kAlertSoundEnable)->SetBool(false);
        g_prefs.GetParam(kPopupAlertEnable)->SetBool(false);
    }

    // Every page's check ends within one turn of the loop, each notice sent as a worker sends it:
    // pages 2, 4 and 6 changed (checksum 100 + id), the others did not (checksum 1), in the order
    // 6, 1, 2, ..., 5.
    void FinishAllChecks()
    {
        const long long now = QDateTime::currentSecsSinceEpoch();
        for (int id : { 6, 1, 2, 3, 4, 5 }) {
            auto ctx = std::make_unique<SPageCtx>();
            ctx->Reset();
            ctx->m_nGroupId = 1;
            ctx->m_nPageId = static_cast<WORD>(id);
            ctx->m_tLastChecked = static_cast<DWORD>(now);
            ctx->m_dwHttpStatusCode = 200;
            const bool changed = id % 2 == 0;
            ctx->m_dwCheckSum = changed ? static_cast<DWORD>(100 + id) : 1u;
            ctx->m_iStatus = changed ? statusNew : statusOrdinary;
            SPageCtx* sent = ctx.get();
            Inside(m_frame).m_checks.AddRunning(std::make_unique<CPageCheck>(std::move(ctx)));
            m_frame.SendMessage(WM_UPDATER_NOTIFY, reinterpret_cast<WPARAM>(sent), StateNotice(stateFinished));
        }
    }

    // The results waiting, by page, in their order.
    std::vector<int> WaitingPages()
    {
        std::vector<int> pages;
        for (const SCheckResult& result : Inside(m_frame).m_checks.ResultsWaiting())
            pages.push_back(result.nPageId);
        return pages;
    }

    bool WaitStored()
    {
        return WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return Inside(m_frame).m_checks.ResultsWaiting().empty();
            },
            std::chrono::seconds(20));
    }

    // Another program's lock (after a reader at the start kept the file on its rollback journal,
    // when asked) meets the batch: every result waits, in order, with no alert, no row changed and
    // no item moved; once the lock has gone they are stored together and each alerted once.
    void ExpectLockKeepsTheBatch(bool rollbackJournal, ForeignLock::Kind kind)
    {
        TempDir dir;
        MakeProgramTables();
        ASSERT_EQ(Sqlite(DatabasePath(), PagesSql()), "");
        CTransactionCounter transactions;
        {
            std::unique_ptr<ForeignLock> reader;
            if (rollbackJournal) {
                reader = std::make_unique<ForeignLock>(
                    dir, DatabasePath(), std::chrono::seconds(60), ForeignLock::Kind::Read, "start");
                ASSERT_TRUE(reader->WaitHeld());
            }
            ASSERT_TRUE(Create());
        }
        ASSERT_TRUE(m_messages.empty()) << m_messages[0].toStdString();
        ASSERT_EQ(Sqlite(DatabasePath(), "PRAGMA journal_mode;"), rollbackJournal ? "delete" : "wal");
        Configure();
        CAlertRuns alerts;

        const std::string rowsBefore = StoredRows();
        ForeignLock lock(dir, DatabasePath(), std::chrono::seconds(60), kind);
        ASSERT_TRUE(lock.WaitHeld());
        const int rollbacks = transactions.Rollbacks();
        FinishAllChecks();
        // The store's turn comes, meets the lock and leaves everything to the retry timer.
        ASSERT_TRUE(WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return !Inside(m_frame).m_bStoreResultsPosted && Inside(m_frame).m_iResultRetryTimer != 0;
            },
            std::chrono::seconds(20)));
        if (rollbackJournal) {
            EXPECT_GT(transactions.Rollbacks(), rollbacks) << "the batch was refused before it wrote";
        }
        EXPECT_EQ(WaitingPages(), (std::vector<int> { 6, 1, 2, 3, 4, 5 }));
        EXPECT_TRUE(alerts.Runs().empty());
        EXPECT_EQ(StoredRows(), rowsBefore);
        EXPECT_EQ(
            TREE_GET_STATUS(Inside(m_frame).m_mainTree.GetItemData(Inside(m_frame).FindPage(1, 6))), statusOrdinary);

        const int commits = transactions.Commits();
        ASSERT_TRUE(lock.Release());
        ASSERT_TRUE(WaitStored());
        EXPECT_EQ(transactions.Commits() - commits, 1);
        EXPECT_EQ(StoredRows(), m_stored);
        EXPECT_EQ(alerts.Runs(), m_alerts);
        EXPECT_EQ(TREE_GET_STATUS(Inside(m_frame).m_mainTree.GetItemData(Inside(m_frame).FindPage(1, 6))), statusNew);
    }

    // The rows once every result of FinishAllChecks is stored, and the alerts' runs, each having
    // found its row stored already.
    const std::string m_stored = "1 3 1\n2 1 102\n3 3 1\n4 1 104\n5 3 1\n6 1 106";
    const std::vector<std::string> m_alerts { "6 1 106", "2 1 102", "4 1 104" };
};

TEST_F(ResultBatch, TheResultsOfOneTurnAreStoredInOneTransactionAndAlertedOnlyOnceItIsCommitted)
{
    ASSERT_EQ(Sqlite(DatabasePath(), SchemaSql() + PagesSql()), "");
    CTransactionCounter transactions;
    ASSERT_TRUE(Create());
    ASSERT_TRUE(m_messages.empty()) << m_messages[0].toStdString();
    Configure();
    CAlertRuns alerts;

    const int before = transactions.Commits();
    FinishAllChecks();
    // The turn's notices only gather the results; the loop's next turn stores them.
    EXPECT_EQ(WaitingPages(), (std::vector<int> { 6, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(transactions.Commits(), before);
    EXPECT_TRUE(alerts.Runs().empty());

    ASSERT_TRUE(WaitStored());
    EXPECT_EQ(transactions.Commits() - before, 1);
    EXPECT_EQ(StoredRows(), m_stored);
    EXPECT_EQ(alerts.Runs(), m_alerts);
    // The changed pages went to the top of their group, in the order their results came.
    const HTREEITEM group = Inside(m_frame).FindGroup(1);
    ASSERT_NE(group, nullptr);
    HTREEITEM item = Inside(m_frame).m_mainTree.GetChildItem(group);
    std::vector<int> shown;
    for (; item; item = Inside(m_frame).m_mainTree.GetNextSiblingItem(item))
        shown.push_back(TREE_GET_ID(Inside(m_frame).m_mainTree.GetItemData(item)));
    EXPECT_EQ(shown, (std::vector<int> { 6, 2, 4, 1, 3, 5 }));
}

// Under the write-ahead log another program's write lock refuses the batch at its begin.
TEST_F(ResultBatch, AWriteLockOnTheLogKeepsEveryResultWithoutAlertsUntilItGoes)
{
    ExpectLockKeepsTheBatch(false, ForeignLock::Kind::Exclusive);
}

// Under the rollback journal a reader lets the batch begin and write, and refuses its commit: the
// batch is rolled back.
TEST_F(ResultBatch, ABatchRolledBackUnderAReaderKeepsEveryResultWithoutAlertsUntilItGoes)
{
    ExpectLockKeepsTheBatch(true, ForeignLock::Kind::Read);
}

} // namespace
