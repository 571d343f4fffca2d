/*
 * Decides the check state a page context keeps once what it watches has changed. A download free
 * of errors gives a first checksum with status Ordinary or Unknown, and anything else resets the
 * context to a page never checked. A missing start or stop text becomes an error only through
 * TakeMissingTextAsError.
 */
#include "engine/CheckState.h"

#include "engine/HttpTexts.h"

void TakeMissingTextAsError(SPageCtx& ctx)
{
    // An error already set keeps its own code.
    if (ctx.m_iStatus == statusError || ctx.m_missingText == EMissingText::none)
        return;
    ctx.m_iStatus = statusError;
    ctx.m_dwErrorCode = ctx.m_missingText == EMissingText::start ? ERROR_START_TEXT_MISSING : ERROR_STOP_TEXT_MISSING;
}

bool HoldsGoodDownload(const SPageCtx& ctx)
{
    return !ctx.m_strHtml.isEmpty() && ctx.m_dwErrorCode == 0 && ctx.m_iStatus != statusError;
}

void TakeFirstChecksum(SPageCtx& ctx)
{
    ctx.m_dwCheckSum = kNoChecksum;
    ctx.UpdateCRC32();
    // UpdateCRC32 leaving kNoChecksum in place marks an empty watched part.
    ctx.m_iStatus = ctx.m_dwCheckSum == kNoChecksum ? statusUnknown : statusOrdinary;
}

void ForgetCheckState(SPageCtx& ctx)
{
    ctx.m_dwErrorCode = 0;
    ctx.m_dwHttpStatusCode = 0;
    ctx.m_dwCheckSum = kNoChecksum;
    ctx.m_tLastModified = kNoTime;
    ctx.m_tLastChecked = kNoTime;
    ctx.m_iStatus = statusUnknown;
}

void ApplyChosenPart(SPageCtx& ctx)
{
    if (HoldsGoodDownload(ctx))
        TakeFirstChecksum(ctx);
}

void SettleModifiedCheckState(SPageCtx& ctx, bool addressOrTextsChanged)
{
    if (!addressOrTextsChanged)
        return;
    if (HoldsGoodDownload(ctx))
        TakeFirstChecksum(ctx);
    else
        ForgetCheckState(ctx);
}
