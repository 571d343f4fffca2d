// Where a finished check's outcome goes: its PAGES row. The window, the tests and the benchmarks
// all store results through these functions.
#pragma once

#include "core/db/SqlWrapper.h"
#include "core/db/WriteAheadLog.h"

#include <QString>

class CSqlDatabase;
struct SCheckResult;

// The page's row as it reads after its result was stored.
struct SStoredPage {
    CSqlQuery row; // positioned on the row; its texts stay valid until it steps or ends
    QString strUrlBrowser;
    QString strDescr;
    int iStatus = 0; // the status stored: the result's, or Ordinary for a page unchanged in the old cut
};

// Stores the outcome of a finished check (last check, modification time, checksum, status, error
// and HTTP status) in its PAGES row and reads the row again. A page whose row still holds a
// checksum of the old cut is judged by the result's old-cut checksum, once: the status stored says
// what became of it, and the page's mark goes with the checksum it marked. The commit is not waited for on the
// disk (see CResultWriteSync): the page's next check writes its result again. Throws
// CFailException when not exactly one row changed or the row is gone, CSqlException on a database
// error. The caller holds the database lock.
SStoredPage StoreCheckResult(CSqlDatabase& db, const SCheckResult& result);

// What the alerts of a stored result need of its row, read inside the batch that stored it.
struct SBatchedPage {
    int iStatus = 0; // as StoreCheckResult stores it
    QString strUrlBrowser;
    QString strDescr;
};

// The results that reach the window together, stored in one transaction: one commit, and under
// the write-ahead log one write of each changed page, for all of them. The commit is not waited for
// on the disk; the level is set before the transaction begins, since SQLite fixes it there (see
// CResultWriteSync). The transaction begins IMMEDIATE, so another program's lock refuses it at the
// start (under the rollback journal also at the commit, while another program reads), never
// halfway through. Nothing of the batch is stored unless Commit returns; a batch left without it
// is rolled back. The caller holds the database lock for the batch's whole life and is in no
// transaction of its own. Database errors are thrown as CSqlException, the begin's among them.
class CResultBatch {
public:
    explicit CResultBatch(CSqlDatabase& db);
    ~CResultBatch();
    CResultBatch(const CResultBatch&) = delete;
    CResultBatch& operator=(const CResultBatch&) = delete;

    // Writes one result as StoreCheckResult does, inside the batch. Throws CFailException when
    // the row is gone (nothing changed), CSqlException on a database error: SQLite then undoes that
    // statement alone, or after some errors (a full disk, a failed write) the whole transaction,
    // which Open tells.
    SBatchedPage Store(const SCheckResult& result);
    // True while the batch's transaction stands.
    bool Open() const;
    // Makes every result stored since the begin lasting; on a CSqlException the batch is rolled
    // back and nothing of it is stored.
    void Commit();

private:
    CSqlDatabase& m_db;
    CResultWriteSync m_sync; // before the begin: the level cannot change inside the transaction
    bool m_bCommitted = false;
};
