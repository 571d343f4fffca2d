#include "engine/CheckResultStore.h"

#include "core/Conversion.h"
#include "core/Exceptions.h"
#include "core/db/Database.h"
#include "core/db/WriteAheadLog.h"
#include "engine/PageCtx.h"
#include "engine/PageRows.h"

#include <cstdint>

SStoredPage StoreCheckResult(CSqlDatabase& db, const SCheckResult& result)
{
    {
        const CResultWriteSync relaxed(db);
        // Kept by the connection: a result comes with every check. The times and the checksum are
        // stored as the unsigned numbers they are, the codes as signed ones.
        CSqlStatement update = db.keptStatement(
            "UPDATE PAGES SET lastChecked = ?1, lastModified = ?2, checkSum = ?3, status = ?4, errorCode = ?5, "
            "httpStatusCode = ?6 WHERE id = ?7 AND groupId = ?8;");
        update.bind(1, int64_t { result.tLastChecked });
        update.bind(2, int64_t { result.tLastModified });
        update.bind(3, int64_t { result.dwCheckSum });
        update.bind(4, result.iStatus);
        update.bind(5, static_cast<int>(result.dwErrorCode));
        update.bind(6, static_cast<int>(result.dwHttpStatusCode));
        update.bind(7, static_cast<int>(result.nPageId));
        update.bind(8, static_cast<int>(result.nGroupId));
        const int changed = update.execDML();
        FAIL_CHECK((1 == changed), QStringLiteral("Unable to update database record."));
    }
    SStoredPage stored;
    stored.row = ReadPageRow(db, result.nGroupId, result.nPageId);
    stored.strUrlBrowser = CAnsiToWide(stored.row.getStringField("urlBrowser", "")).Get();
    stored.strDescr = CAnsiToWide(stored.row.getStringField("descr", "")).Get();
    return stored;
}
