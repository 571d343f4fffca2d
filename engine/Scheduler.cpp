#include "engine/Scheduler.h"

#include "core/Conversion.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/db/Database.h"
#include "core/db/RowIds.h"
#include "core/db/SqlWrapper.h"
#include "platform/inet/WinInet.h"

TRACE_MODULE("CMainFrame");

namespace {

// The columns a check is made of, in the order QueuedCheckAt reads them; the selections add theirs
// after them.
#define CHECK_COLUMNS                                                                                                  \
    "PAGES.id, PAGES.url, PAGES.descr, PAGES.startCheckMask, PAGES.stopCheckMask, PAGES.lastChecked, "                 \
    "PAGES.lastModified, PAGES.checkSum, PAGES.status, PAGES.errorCode, PAGES.httpStatusCode"
enum : int {
    kColUrl = 1,
    kColDescr,
    kColStart,
    kColStop,
    kColLastChecked,
    kColLastModified,
    kColCheckSum,
    kColStatus,
    kColErrorCode,
    kColHttpStatus,
    kColGroupId, // the due pages' statement only: its group's id, sort type and title
    kColGroupSort,
    kColGroupTitle,
};

QString TextAt(CSqlQuery& row, int col)
{
    const char* text = row.columnText(col);
    return text ? CAnsiToWide(text).Get() : QString();
}

DWORD NumberAt(CSqlQuery& row, int col)
{
    return static_cast<DWORD>(row.getIntField(col, 0));
}

// The record of the current row of a statement that starts with CHECK_COLUMNS; false (traced
// once) when its id does not fit.
bool QueuedCheckAt(CSqlQuery& row, WORD nGroupId, SQueuedCheck& queued)
{
    if (!ReadRowId(row, "PAGES", "id", queued.nPageId))
        return false;
    queued.nGroupId = nGroupId;
    queued.url = TextAt(row, kColUrl);
    queued.strDescr = TextAt(row, kColDescr);
    queued.strStartCheckMask = TextAt(row, kColStart);
    queued.strStopCheckMask = TextAt(row, kColStop);
    queued.tLastChecked = NumberAt(row, kColLastChecked);
    queued.tLastModified = NumberAt(row, kColLastModified);
    queued.dwCheckSum = NumberAt(row, kColCheckSum);
    queued.iStatus = static_cast<int>(NumberAt(row, kColStatus));
    queued.dwErrorCode = NumberAt(row, kColErrorCode);
    queued.dwHttpStatusCode = NumberAt(row, kColHttpStatus);
    return true;
}

// The sort types the tree lists pages for: alphabetical ascending and descending, by status, in the
// user's order.
constexpr int kFirstSortType = 1;
constexpr int kLastSortType = 4;

} // namespace

QByteArray DuePagesStatement(uint32_t now)
{
    // Two ranges of two indexes, each read only as far as it holds due pages: the pages whose next
    // due time (PAGES_nextDue, on lastChecked + interval) has come, and the pages checked after now
    // (PAGES_checkedAhead, on lastChecked), the never-checked value left out of the second and out
    // of reach of the first. With nothing due, the tick reads two index pages, not the table. One
    // statement for all groups: one per group made every tick cost as many statements as there are
    // groups, however few pages were due.
    CSqlBuffer sql;
    return QByteArray(sql.format(
        "SELECT " CHECK_COLUMNS ", GROUPS.id AS dueGroupId, GROUPS.sortType, GROUPS.title "
        "FROM PAGES JOIN GROUPS ON PAGES.groupId = GROUPS.id "
        "WHERE PAGES.enable = 1 AND GROUPS.enable = 1 AND PAGES.lastChecked + PAGES.interval <= %u "
        "AND NOT (PAGES.lastChecked > %u) "
        "UNION ALL "
        "SELECT " CHECK_COLUMNS ", GROUPS.id, GROUPS.sortType, GROUPS.title "
        "FROM PAGES JOIN GROUPS ON PAGES.groupId = GROUPS.id "
        "WHERE PAGES.enable = 1 AND GROUPS.enable = 1 AND PAGES.lastChecked > %u AND PAGES.lastChecked < 4294967295 "
        "ORDER BY %d, %d, 1;",
        now, now, now, kColGroupId + 1, kColLastChecked + 1));
}

SQueuedCheck ReadQueuedCheck(CSqlDatabase& db, WORD nGroupId, WORD nPageId)
{
    CSqlStatement select = db.keptStatement("SELECT " CHECK_COLUMNS " FROM PAGES WHERE id = ?1 AND groupId = ?2;");
    select.bind(1, static_cast<int>(nPageId));
    select.bind(2, static_cast<int>(nGroupId));
    CSqlQuery row = select.runQueryHandingOver();
    FAIL_CHECK(!row.eof(), QStringLiteral("Unable to find page in database."));
    SQueuedCheck queued;
    FAIL_CHECK(QueuedCheckAt(row, nGroupId, queued), QStringLiteral("The page's id does not fit in 16 bits."));
    return queued;
}

void QueueDuePages(const SCheckSource& source, CCheckLists& lists, uint32_t now)
{
    AUTO_DB_LOCKER_ON(source.dbMutex);
    const bool wasEmpty = lists.PendingChecks().empty();
    try {
        CSqlQuery pages = source.db.runQuery(DuePagesStatement(now).constData());
        for (; !pages.eof(); pages.stepRow()) {
            WORD nGroupId;
            if (!ReadRowId(pages, "GROUPS", "dueGroupId", nGroupId))
                continue;
            // The tree lists the pages of a group only for the sort types it knows, and a result
            // is stored and shown through the page's item: without one it would be fetched only
            // to be dropped, at every tick.
            const int sortType = pages.getIntField(kColGroupSort, 0);
            if (sortType < kFirstSortType || sortType > kLastSortType) {
                if (lists.FirstTimeLeftAlone(nGroupId))
                    TRACE0(u"CMainFrame::OnTimer(g_iIntervalTimerId). Group %d \"%s\" has the unknown sort type %d: "
                           u"the tree shows none of its pages, so they are not checked.\n",
                        static_cast<int>(nGroupId), TextAt(pages, kColGroupTitle), sortType);
                continue;
            }
            WORD nPageId;
            if (!ReadRowId(pages, "PAGES", "id", nPageId))
                continue;
            if (lists.IsRunning(nGroupId, nPageId)) {
                TRACE1(u"CMainFrame::OnTimer(g_iIntervalTimerId). Exception: %s.\n",
                    QStringLiteral("This page now in processing. Skip it."));
                continue;
            }
            if (lists.IsPending(nGroupId, nPageId)) {
                TRACE1(u"CMainFrame::OnTimer(g_iIntervalTimerId). Exception: %s.\n",
                    QStringLiteral("This page now in pending list. Skip it."));
                continue;
            }
            SQueuedCheck queued;
            if (QueuedCheckAt(pages, nGroupId, queued))
                lists.Queue(std::move(queued));
        }
    } catch (const CSqlException& e) {
        TRACE0(u"CMainFrame::OnTimer(g_iIntervalTimerId). %s.\n", SqlErrorText(e));
    }
    if (wasEmpty)
        lists.CheckPendingList(source.Target());
}

void QueueGroupPages(const SCheckSource& source, CCheckLists& lists, WORD nGroupId, int sortType)
{
    const char* order = nullptr;
    switch (sortType) {
    case 1:
        order = " ORDER BY descr ASC";
        break;
    case 2:
        order = " ORDER BY descr DESC";
        break;
    case 3:
        order = " ORDER BY status ASC";
        break;
    case 4:
        order = ""; // the database's own row order
        break;
    default:
        FAIL_CHECK(FALSE, QStringLiteral("Unknown group sort type."));
    }
    CSqlBuffer sql;
    const char* query = sql.format("SELECT " CHECK_COLUMNS " FROM PAGES WHERE (groupId = %d) AND (enable = 1)%s;",
        static_cast<int>(nGroupId), order);
    AUTO_DB_LOCKER_ON(source.dbMutex);
    const bool wasEmpty = lists.PendingChecks().empty();
    try {
        CSqlQuery pages = source.db.runQuery(query);
        FAIL_CHECK(!pages.eof(), QStringLiteral("Group is empty."));
        for (; !pages.eof(); pages.stepRow()) {
            SQueuedCheck queued;
            if (!QueuedCheckAt(pages, nGroupId, queued))
                continue;
            if (lists.IsPending(nGroupId, queued.nPageId)) {
                TRACE2(u"CMainFrame::OnGroupCheckAll. Page already in processing. Skipping.\n");
                continue;
            }
            lists.Queue(std::move(queued));
        }
    } catch (const CSqlException& e) {
        // Pages queued before the failure still get their turn; left alone, nothing would ever
        // start them.
        if (wasEmpty)
            lists.CheckPendingList(source.Target());
        throw CCmnException(SqlErrorText(e));
    }
    if (wasEmpty)
        lists.CheckPendingList(source.Target());
}

bool IsOfflineConnection(BOOL connected, DWORD flags, bool dialUpLinkUp)
{
    if (!connected)
        return true;
    return !(flags & INTERNET_CONNECTION_LAN) && (flags & INTERNET_CONNECTION_MODEM) && !dialUpLinkUp;
}
