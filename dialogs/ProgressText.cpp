/*
 * Turns a check's state into text for a dialog. UpdaterProgressText reads a progress notice and
 * gives a line for each stage, and FinishedDownloadText gives the reason a finished download has
 * nothing usable.
 */
#include "dialogs/ProgressText.h"

#include "engine/CheckNotice.h"
#include "engine/HttpTexts.h"
#include "engine/PageCtx.h"

QString UpdaterProgressText(LPARAM lParam)
{
    const SCheckNotice notice = ReadNotice(lParam);
    switch (notice.state) {
    case stateResolvingName:
        return QStringLiteral("Resolving name ...");
    case stateNameResolved:
        return QStringLiteral("Name resolved.");
    case stateConnecting:
        return QStringLiteral("Connecting to server ...");
    case stateConnected:
        return QStringLiteral("Connected.");
    case stateReadingData:
        // With percent set, amount is a percentage; otherwise it counts kilobytes.
        if (notice.percent)
            return QStringLiteral(" Reading data - %1 %").arg(notice.amount);
        return QStringLiteral(" Reading data - %1 KBytes").arg(notice.amount);
    default:
        // A null string tells the caller to keep its last line.
        return QString();
    }
}

QString FinishedDownloadText(const SPageCtx& ctx, bool reportEmpty)
{
    // An HTTP error answer of 400 or above comes first, then a missing start or stop text, then an
    // empty page; a null string means there is nothing to report.
    if (ctx.m_iStatus == statusError && ctx.m_dwHttpStatusCode >= 400)
        return GetHttpStatusText(ctx.m_dwHttpStatusCode);
    if (ctx.m_missingText == EMissingText::start)
        return GetInternetErrorText(ERROR_START_TEXT_MISSING);
    if (ctx.m_missingText == EMissingText::stop)
        return GetInternetErrorText(ERROR_STOP_TEXT_MISSING);
    if (reportEmpty && ctx.m_strHtml.isEmpty())
        return QStringLiteral("Page contains NO DATA.");
    return QString();
}
