#include "engine/CheckResultStore.h"

#include "core/Conversion.h"
#include "core/Exceptions.h"
#include "core/db/Database.h"
#include "core/db/WriteAheadLog.h"
#include "engine/PageCtx.h"
#include "engine/PageRows.h"

SStoredPage StoreCheckResult(CSqlDatabase& db, const SCheckResult& result)
{
    {
        const CResultWriteSync relaxed(db);
        CSqlBuffer sql;
        const int changed = db.execDML(sql.format(
            "UPDATE PAGES SET lastChecked = %u, lastModified = %u, checkSum = %u, status = %d, errorCode = %d, "
            "httpStatusCode = %d WHERE id = %d AND groupId = %d;",
            result.tLastChecked, result.tLastModified, result.dwCheckSum, result.iStatus,
            static_cast<int>(result.dwErrorCode), static_cast<int>(result.dwHttpStatusCode),
            static_cast<int>(result.nPageId), static_cast<int>(result.nGroupId)));
        FAIL_CHECK((1 == changed), QStringLiteral("Unable to update database record."));
    }
    SStoredPage stored;
    stored.row = ReadPageRow(db, result.nGroupId, result.nPageId);
    stored.strUrlBrowser = CAnsiToWide(stored.row.getStringField("urlBrowser", "")).Get();
    stored.strDescr = CAnsiToWide(stored.row.getStringField("descr", "")).Get();
    return stored;
}
