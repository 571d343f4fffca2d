#include "engine/CheckResultStore.h"

#include "core/Conversion.h"
#include "core/Exceptions.h"
#include "core/db/Database.h"
#include "core/db/WriteAheadLog.h"
#include "engine/PageCtx.h"
#include "engine/PageRows.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace {

// The old-cut checksum a page is marked with, when its row still holds it; nothing for a page
// without a mark (or a database without marks).
struct SOldCutMark {
    bool present = false; // a mark of the page, holding or not
    std::optional<DWORD> holding;
};

constexpr char kReadOldCutMark[] = "SELECT m.checkSum, m.checkSum = p.checkSum FROM OLDCUTCHECKSUMS m "
                                   "LEFT JOIN PAGES p ON p.id = m.id WHERE m.id = ?1;";

SOldCutMark ReadOldCutMark(CSqlDatabase& db, WORD nPageId)
{
    SOldCutMark mark;
    CSqlStatement select;
    try {
        select = db.keptStatement(kReadOldCutMark);
    } catch (const CSqlException& e) {
        // The start could not make the marks (another program held the file): they are made before
        // the first result is stored, or that page would be taken for changed.
        if ((e.errorCode() & 0xFF) != 1 || !std::strstr(e.errorMessage(), "no such table"))
            throw;
        MarkOldCutChecksums(db, false);
        select = db.keptStatement(kReadOldCutMark);
    }
    select.bind(1, static_cast<int>(nPageId));
    CSqlQuery row = select.runQuery();
    if (row.eof())
        return mark;
    mark.present = true;
    const std::optional<long long> checksum = row.integerField(0);
    if (checksum && row.getIntField(1, 0) == 1)
        mark.holding = static_cast<DWORD>(*checksum);
    return mark;
}

// A page whose stored checksum is of the old cut is unchanged when its part's old cut gives that
// checksum, and changed otherwise, whatever the whole part's checksum says.
int SettledStatus(const SCheckResult& result, const SOldCutMark& mark)
{
    if (!mark.holding || result.iStatus == statusError)
        return result.iStatus;
    if (result.oldCutCheckSum == mark.holding)
        return result.iStatus == statusNew ? statusOrdinary : result.iStatus;
    return statusNew;
}

// Only a checksum taken of the page replaces an old-cut one; then its mark goes.
SOldCutMark MarkToSettle(CSqlDatabase& db, const SCheckResult& result)
{
    return result.bCheckSumTaken ? ReadOldCutMark(db, result.nPageId) : SOldCutMark();
}

// Writes the result into its row (and lets go of its old-cut mark); returns the status stored.
int WriteCheckResult(CSqlDatabase& db, const SCheckResult& result, const SOldCutMark& mark)
{
    const int status = SettledStatus(result, mark);
    // Kept by the connection: a result comes with every check. The times and the checksum are
    // stored as the unsigned numbers they are, the codes as signed ones.
    CSqlStatement update = db.keptStatement(
        "UPDATE PAGES SET lastChecked = ?1, lastModified = ?2, checkSum = ?3, status = ?4, errorCode = ?5, "
        "httpStatusCode = ?6 WHERE id = ?7 AND groupId = ?8;");
    update.bind(1, int64_t { result.tLastChecked });
    update.bind(2, int64_t { result.tLastModified });
    update.bind(3, int64_t { result.dwCheckSum });
    update.bind(4, status);
    update.bind(5, static_cast<int>(result.dwErrorCode));
    update.bind(6, static_cast<int>(result.dwHttpStatusCode));
    update.bind(7, static_cast<int>(result.nPageId));
    update.bind(8, static_cast<int>(result.nGroupId));
    const int changed = update.execDML();
    FAIL_CHECK((1 == changed), QStringLiteral("Unable to update database record."));
    if (mark.present) {
        CSqlStatement drop = db.keptStatement("DELETE FROM OLDCUTCHECKSUMS WHERE id = ?1;");
        drop.bind(1, static_cast<int>(result.nPageId));
        drop.execDML();
    }
    return status;
}

} // namespace

SStoredPage StoreCheckResult(CSqlDatabase& db, const SCheckResult& result)
{
    const SOldCutMark mark = MarkToSettle(db, result);
    SStoredPage stored;
    {
        const CResultWriteSync relaxed(db);
        stored.iStatus = WriteCheckResult(db, result, mark);
    }
    stored.row = ReadPageRow(db, result.nGroupId, result.nPageId);
    stored.strUrlBrowser = CAnsiToWide(stored.row.getStringField("urlBrowser", "")).Get();
    stored.strDescr = CAnsiToWide(stored.row.getStringField("descr", "")).Get();
    return stored;
}

CResultBatch::CResultBatch(CSqlDatabase& db)
    : m_db(db)
    , m_sync(db)
{
    m_db.execDML("BEGIN IMMEDIATE;");
}

CResultBatch::~CResultBatch()
{
    if (m_bCommitted || !m_db.inTransaction())
        return;
    try {
        m_db.execDML("ROLLBACK;");
    } catch (const CSqlException&) {
        // Nothing more can be done: the connection's close ends it.
    }
}

SBatchedPage CResultBatch::Store(const SCheckResult& result)
{
    SBatchedPage page;
    page.iStatus = WriteCheckResult(m_db, result, MarkToSettle(m_db, result));
    // Only the texts: the row as a whole is read again once the batch is committed.
    CSqlStatement select = m_db.keptStatement("SELECT urlBrowser, descr FROM PAGES WHERE id = ?1 AND groupId = ?2;");
    select.bind(1, static_cast<int>(result.nPageId));
    select.bind(2, static_cast<int>(result.nGroupId));
    CSqlQuery row = select.runQuery();
    FAIL_CHECK(!row.eof(), QStringLiteral("Unable to find page in database."));
    page.strUrlBrowser = CAnsiToWide(row.getStringField(0, "")).Get();
    page.strDescr = CAnsiToWide(row.getStringField(1, "")).Get();
    return page;
}

bool CResultBatch::Open() const
{
    return !m_bCommitted && m_db.inTransaction();
}

void CResultBatch::Commit()
{
    // A commit refused for another program's lock leaves the transaction open; the destructor
    // rolls it back.
    m_db.execDML("COMMIT;");
    m_bCommitted = true;
}
