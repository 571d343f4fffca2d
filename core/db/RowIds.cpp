/*
 * Reads 16-bit row ids out of query rows and turns away any value outside 0..0xFFFE. Each rejected
 * table and id pair is traced only once for the whole process. ReadRowIdAt tries the column as an
 * integer first and hands anything else to ReadRowId, which parses the whole text. ForEachGroupRow
 * walks GROUPS with that check.
 */
#include "core/db/RowIds.h"

#include "core/DebugTracer.h"
#include "core/db/SqlWrapper.h"

#include <QByteArray>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

TRACE_MODULE("CMainFrame");

namespace {

// The rows already reported, so a row met every minute by the scheduler is traced only once.
bool FirstReport(const char* table, long long id)
{
    // Static, so the mutex and the set of reported pairs are shared by every thread and caller.
    // The set only grows.
    static std::mutex lock;
    static std::set<std::pair<std::string, long long>> reported;
    std::lock_guard<std::mutex> guard(lock);
    return reported.emplace(table, id).second;
}

} // namespace

bool ReadRowId(CSqlQuery& row, const char* table, const char* field, WORD& id)
{
    bool ok = false;
    // The text is parsed as 64 bits, so 70000 stays 70000 rather than being cut down. Empty or
    // non-numeric text leaves ok false.
    const long long value = QByteArray(row.getStringField(field, "")).toLongLong(&ok);
    if (ok && IsAddressableId(value)) {
        id = static_cast<WORD>(value);
        return true;
    }
    // Every non-numeric id shares the key -1, so only the first such row of a table is traced.
    if (FirstReport(table, ok ? value : -1))
        TRACE0(u"A row of %hs has the id \"%hs\", which does not fit in 16 bits; the row is left out.\r\n", table,
            row.getStringField(field, ""));
    return false;
}

bool ReadRowIdAt(CSqlQuery& row, int col, const char* table, WORD& id)
{
    if (const std::optional<long long> value = row.integerField(col); value && IsAddressableId(*value)) {
        id = static_cast<WORD>(*value);
        return true;
    }
    return ReadRowId(row, table, row.columnName(col), id);
}

void ForEachGroupRow(CSqlDatabase& db, const std::function<void(CSqlQuery& row, WORD id)>& each)
{
    CSqlQuery groups = db.runQuery("SELECT * FROM GROUPS;");
    // An empty table returns before columnIndex is asked.
    if (groups.eof())
        return;
    const int idColumn = groups.columnIndex("id");
    for (; !groups.eof(); groups.stepRow()) {
        WORD id;
        if (ReadRowIdAt(groups, idColumn, "GROUPS", id))
            each(groups, id);
    }
}
