/*
 * Runs the single-page statements on PAGES, each matching its row by both page id and group id.
 * The three writes return execDML's changed-row count, while ReadPageRow binds the ids to a
 * statement the connection keeps and returns the open query positioned on the row.
 */
#include "engine/PageRows.h"

#include "core/Exceptions.h"
#include "core/db/Database.h"
#include "core/db/SqlWrapper.h"
#include "engine/PageCtx.h"

int DeletePageRow(CSqlDatabase& db, WORD nGroupId, WORD nPageId)
{
    CSqlBuffer sql;
    return db.execDML(sql.format("DELETE FROM PAGES WHERE id = %d AND groupId = %d;", int(nPageId), int(nGroupId)));
}

int SetPageEnable(CSqlDatabase& db, WORD nGroupId, WORD nPageId, bool enable)
{
    CSqlBuffer sql;
    return db.execDML(sql.format(
        "UPDATE PAGES SET enable = %d WHERE id = %d AND groupId = %d;", enable ? 1 : 0, int(nPageId), int(nGroupId)));
}

int CancelPageNewStatus(CSqlDatabase& db, WORD nGroupId, WORD nPageId)
{
    CSqlBuffer sql;
    // Because the WHERE clause also requires status New, a second call on the same page matches no
    // row and returns 0.
    return db.execDML(sql.format("UPDATE PAGES SET status = %d WHERE id = %d AND groupId = %d AND status = %d;",
        int(statusOrdinary), int(nPageId), int(nGroupId), int(statusNew)));
}

CSqlQuery ReadPageRow(CSqlDatabase& db, WORD nGroupId, WORD nPageId)
{
    // Kept by the connection: every stored result reads its row again, and so does every tooltip.
    CSqlStatement select = db.keptStatement("SELECT * FROM PAGES WHERE id = ?1 and groupId = ?2;");
    select.bind(1, static_cast<int>(nPageId));
    select.bind(2, static_cast<int>(nGroupId));
    CSqlQuery page = select.runQueryHandingOver();
    FAIL_CHECK(!page.eof(), QStringLiteral("Unable to find page in database."));
    return page;
}
