#include "engine/Scheduler.h"

#include "core/Conversion.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/db/Database.h"
#include "core/db/RowIds.h"
#include "core/db/SqlWrapper.h"
#include "platform/inet/WinInet.h"

#include <algorithm>
#include <optional>
#include <vector>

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
    kColInterval, // added by the selections that ask whether the page is due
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

// The numbers of the current row of a statement that starts with CHECK_COLUMNS, its ids aside.
void NumbersAt(CSqlQuery& row, SCheckResult& numbers)
{
    numbers.tLastChecked = NumberAt(row, kColLastChecked);
    numbers.tLastModified = NumberAt(row, kColLastModified);
    numbers.dwCheckSum = NumberAt(row, kColCheckSum);
    numbers.iStatus = static_cast<int>(NumberAt(row, kColStatus));
    numbers.dwErrorCode = NumberAt(row, kColErrorCode);
    numbers.dwHttpStatusCode = NumberAt(row, kColHttpStatus);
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
    NumbersAt(row, queued);
    return true;
}

// The sort types the tree lists pages for: alphabetical ascending and descending, by status, in the
// user's order.
constexpr int kFirstSortType = 1;
constexpr int kLastSortType = 4;

// The columns of DuePagesStatement.
enum : int { kDueColPageId, kDueColGroupId, kDueColLastChecked };

// What the tick needs to know of a group, read once per tick: the due pages' statement reads
// indexes of PAGES alone.
struct SDueGroup {
    WORD nGroupId;
    bool enabled;
    int sortType;
};

// Every addressable group, by id.
std::vector<SDueGroup> ReadDueGroups(CSqlDatabase& db)
{
    std::vector<SDueGroup> groups;
    ForEachGroupRow(db, [&groups](CSqlQuery& row, WORD id) {
        groups.push_back({ id, row.getIntField("enable", 0) == 1, row.getIntField("sortType", 0) });
    });
    std::sort(
        groups.begin(), groups.end(), [](const SDueGroup& a, const SDueGroup& b) { return a.nGroupId < b.nGroupId; });
    return groups;
}

QString GroupTitle(CSqlDatabase& db, WORD nGroupId)
{
    CSqlStatement select = db.keptStatement("SELECT title FROM GROUPS WHERE id = ?1;");
    select.bind(1, static_cast<int>(nGroupId));
    CSqlQuery row = select.runQueryHandingOver();
    return row.eof() ? QString() : TextAt(row, 0);
}

// The row that sql, a statement of CHECK_COLUMNS kept by the connection, selects for the page id
// (?1) and group id (?2); the statement goes back to the connection when the query ends.
CSqlQuery SelectPageRow(CSqlDatabase& db, const char* sql, WORD nGroupId, WORD nPageId)
{
    CSqlStatement select = db.keptStatement(sql);
    select.bind(1, static_cast<int>(nPageId));
    select.bind(2, static_cast<int>(nGroupId));
    return select.runQueryHandingOver();
}

// The record of a due page as its row stands now; nothing when it is gone from its group, no
// longer enabled, or no longer due at the tick that found it: its last check is not the one the
// tick read (a check of it ended, or its waiting result was stored, since the tick's statement), or
// its interval was made longer meanwhile. Without this a page whose check ended while the tick was
// still queueing its due pages a slice at a time was fetched again seconds after its answer.
std::optional<SQueuedCheck> ReadStillDuePage(CSqlDatabase& db, const CDueRows& due)
{
    const WORD nGroupId = due.FrontGroup();
    CSqlQuery row = SelectPageRow(db,
        "SELECT " CHECK_COLUMNS ", PAGES.interval FROM PAGES WHERE id = ?1 AND groupId = ?2 AND enable = 1;", nGroupId,
        due.FrontPage());
    SQueuedCheck queued;
    if (row.eof() || !QueuedCheckAt(row, nGroupId, queued))
        return std::nullopt;
    if (queued.tLastChecked != due.FrontLastChecked()
        || !IsDueAtTick(queued.tLastChecked, row.integerField(kColInterval).value_or(0), due.TickTime()))
        return std::nullopt;
    return queued;
}

} // namespace

std::chrono::milliseconds TimeToNextTick(std::chrono::steady_clock::time_point& dueAt,
    std::chrono::steady_clock::time_point began, std::chrono::steady_clock::time_point now)
{
    const std::chrono::milliseconds tick = std::chrono::seconds(kTickSeconds);
    if (dueAt == std::chrono::steady_clock::time_point {} || began - dueAt >= tick || dueAt - began >= tick / 10)
        dueAt = began;
    dueAt += tick;
    return std::clamp(
        std::chrono::duration_cast<std::chrono::milliseconds>(dueAt - now), std::chrono::milliseconds(1), tick);
}

bool IsDueAtTick(uint32_t lastChecked, int64_t interval, uint32_t now)
{
    if (lastChecked == 0xFFFFFFFFu)
        return false;
    return lastChecked > now || int64_t { lastChecked } + interval < int64_t { now } + kTickSeconds;
}

QByteArray DuePagesStatement(uint32_t now)
{
    // Two ranges of two indexes, each read only as far as it holds due pages: the pages whose next
    // due time (PAGES_dueTime, on lastChecked + interval) comes before the next tick, and the pages
    // checked after now (PAGES_checkedLater, on lastChecked), the never-checked value left out of
    // the second and out of reach of the first. Both indexes hold every column named here, so the
    // statement never reads the table: with nothing due it reads two index pages, with thousands
    // due as many index entries. One statement for all groups: one per group made every tick cost
    // as many statements as there are groups, however few pages were due. No ORDER BY: SQLite
    // would sort in a temporary tree before handing out the first row; the rows' order is made
    // after the statement. Keep it in step with IsDueAtTick.
    CSqlBuffer sql;
    const long long nextTick = static_cast<long long>(now) + kTickSeconds;
    return QByteArray(sql.format("SELECT id, groupId, lastChecked FROM PAGES "
                                 "WHERE enable = 1 AND lastChecked + interval < %lld AND NOT (lastChecked > %u) "
                                 "UNION ALL "
                                 "SELECT id, groupId, lastChecked FROM PAGES "
                                 "WHERE enable = 1 AND lastChecked > %u AND lastChecked < 4294967295;",
        nextTick, now, now));
}

SQueuedCheck ReadQueuedCheck(CSqlDatabase& db, WORD nGroupId, WORD nPageId)
{
    CSqlQuery row
        = SelectPageRow(db, "SELECT " CHECK_COLUMNS " FROM PAGES WHERE id = ?1 AND groupId = ?2;", nGroupId, nPageId);
    FAIL_CHECK(!row.eof(), QStringLiteral("Unable to find page in database."));
    SQueuedCheck queued;
    FAIL_CHECK(QueuedCheckAt(row, nGroupId, queued), QStringLiteral("The page's id does not fit in 16 bits."));
    return queued;
}

void ReadDuePages(const SCheckSource& source, CCheckLists& lists, uint32_t now)
{
    CDueRows& due = lists.DueRows();
    // What an earlier tick found and did not queue yet is found again, as it stands now.
    due.clear();
    due.SetTickTime(now);
    AUTO_DB_LOCKER_ON(source.dbMutex);
    try {
        const std::vector<SDueGroup> groups = ReadDueGroups(source.db);
        CSqlQuery pages = source.db.runQuery(DuePagesStatement(now).constData());
        for (; !pages.eof(); pages.stepRow()) {
            WORD nGroupId;
            WORD nPageId;
            if (!ReadRowIdAt(pages, kDueColGroupId, "GROUPS", nGroupId)
                || !ReadRowIdAt(pages, kDueColPageId, "PAGES", nPageId))
                continue;
            const auto group = std::lower_bound(
                groups.begin(), groups.end(), nGroupId, [](const SDueGroup& g, WORD id) { return g.nGroupId < id; });
            if (group == groups.end() || group->nGroupId != nGroupId || !group->enabled)
                continue;
            // The tree lists the pages of a group only for the sort types it knows, and a result
            // is stored and shown through the page's item: without one it would be fetched only
            // to be dropped, at every tick.
            if (group->sortType < kFirstSortType || group->sortType > kLastSortType) {
                if (lists.FirstTimeLeftAlone(nGroupId))
                    TRACE0(u"CMainFrame::OnTimer(g_iIntervalTimerId). Group %d \"%s\" has the unknown sort type %d: "
                           u"the tree shows none of its pages, so they are not checked.\n",
                        static_cast<int>(nGroupId), GroupTitle(source.db, nGroupId), group->sortType);
                continue;
            }
            due.Add(nGroupId, nPageId, static_cast<uint32_t>(pages.getIntField(kDueColLastChecked, 0)));
        }
    } catch (const CSqlException& e) {
        TRACE0(u"CMainFrame::OnTimer(g_iIntervalTimerId). %s.\n", SqlErrorText(e));
    }
    due.SortForQueue();
}

bool QueueDueSlice(const SCheckSource& source, CCheckLists& lists, const std::function<bool()>& timeIsUp)
{
    CDueRows& due = lists.DueRows();
    if (due.empty())
        return true;
    {
        AUTO_DB_LOCKER_ON(source.dbMutex);
        try {
            do {
                const WORD nGroupId = due.FrontGroup();
                const WORD nPageId = due.FrontPage();
                if (lists.IsUnderWay(nGroupId, nPageId)) {
                    TRACE1(u"CMainFrame::OnTimer(g_iIntervalTimerId). Exception: %s.\n",
                        QStringLiteral("This page now in processing. Skip it."));
                } else if (lists.IsPending(nGroupId, nPageId)) {
                    TRACE1(u"CMainFrame::OnTimer(g_iIntervalTimerId). Exception: %s.\n",
                        QStringLiteral("This page now in pending list. Skip it."));
                } else if (std::optional<SQueuedCheck> queued = ReadStillDuePage(source.db, due)) {
                    lists.Queue(std::move(*queued));
                }
                // A page deleted, moved, disabled or checked since the tick is not due any more.
                due.SkipFront();
            } while (!due.empty() && !timeIsUp());
        } catch (const CSqlException& e) {
            // What is left is found again at the next tick.
            TRACE0(u"CMainFrame::OnTimer(g_iIntervalTimerId). %s.\n", SqlErrorText(e));
            due.clear();
        }
    }
    // Each slice fills the free slots: the checks start while the tick still queues.
    lists.CheckPendingList(source.Target());
    return due.empty();
}

void QueueDuePages(const SCheckSource& source, CCheckLists& lists, uint32_t now)
{
    ReadDuePages(source, lists, now);
    QueueDueSlice(source, lists, [] { return false; });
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
        // Pages queued before the failure still get their turn.
        lists.CheckPendingList(source.Target());
        throw CCmnException(SqlErrorText(e));
    }
    lists.CheckPendingList(source.Target());
}

bool IsOfflineConnection(BOOL connected, DWORD flags, bool dialUpLinkUp)
{
    if (!connected)
        return true;
    return !(flags & INTERNET_CONNECTION_LAN) && (flags & INTERNET_CONNECTION_MODEM) && !dialUpLinkUp;
}
