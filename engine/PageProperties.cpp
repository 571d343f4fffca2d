#include "engine/PageProperties.h"

#include "core/Conversion.h"
#include "core/InternetUtils.h"
#include "core/Utils.h"
#include "core/db/SqlWrapper.h"
#include "engine/HttpTexts.h"
#include "engine/PageCharset.h"
#include "engine/PageCtx.h"
#include "platform/base/Format.h"

#include <algorithm>

namespace {

constexpr uint32_t kNever = 0xFFFFFFFF;
constexpr char kCharsetOfEscapes[] = "CP1252";
// Up to this many seconds ahead the due time reads as "Less than 1 minute".
constexpr int64_t kLessThanAMinute = 60;

QString Text(CSqlQuery& row, const char* field)
{
    return CAnsiToWide(QByteArray(row.getStringField(field, ""))).Get();
}

uint32_t Unsigned(CSqlQuery& row, const char* field)
{
    return static_cast<uint32_t>(row.getIntField(field, 0));
}

QString IntervalText(int64_t seconds)
{
    int days = 0;
    int hours = 0;
    int minutes = 0;
    SplitInterval(static_cast<DWORD>(std::clamp<int64_t>(seconds, 0, 0xFFFFFFFF)), days, hours, minutes);
    return FormatInterval(days, hours, minutes);
}

QString StatusText(int status, DWORD errorCode, DWORD httpCode)
{
    switch (status) {
    case statusNew:
        return QStringLiteral("New");
    case statusError:
        // A refusal of the server (or the proxy) has no error code: its status code tells why.
        if (errorCode == 0 && httpCode >= 400)
            return taluvo::Format(u"HTTP %d: %s", httpCode, GetHttpStatusText(httpCode).trimmed());
        return GetInternetErrorText(errorCode);
    case statusOrdinary:
        return QStringLiteral("Ordinary");
    default:
        return QStringLiteral("Unknown");
    }
}

QString TimeOrUnknown(uint32_t t)
{
    return t == kNever ? QStringLiteral("Unknown") : FormatTime(t);
}

} // namespace

SPagePropertiesTexts PagePropertiesTexts(CSqlQuery& row, int64_t now)
{
    SPagePropertiesTexts texts;
    texts.url = Text(row, "url");
    texts.descr = Text(row, "descr");
    const int httpCode = row.getIntField("httpStatusCode", 0);
    texts.status = StatusText(row.getIntField("status", 0), Unsigned(row, "errorCode"), static_cast<DWORD>(httpCode));
    texts.httpCode = httpCode == 0 ? QStringLiteral("Unknown") : QString::number(httpCode);
    const uint32_t interval = Unsigned(row, "interval");
    texts.interval = IntervalText(interval);
    const uint32_t lastChecked = Unsigned(row, "lastChecked");
    texts.lastChecked = TimeOrUnknown(lastChecked);
    texts.lastModified = TimeOrUnknown(Unsigned(row, "lastModified"));

    texts.checkDue = QStringLiteral("Now");
    // A check dated after now was made while the clock ran ahead: the page is due at once.
    if (lastChecked != kNever && lastChecked <= now) {
        const int64_t due = int64_t(lastChecked) + int64_t(interval);
        if (due > now) {
            const int64_t remaining = due - now;
            texts.checkDue = FormatTime(due);
            const QString ahead
                = remaining <= kLessThanAMinute ? QStringLiteral("Less than 1 minute") : IntervalText(remaining);
            texts.checkDueIn = taluvo::Format(u"%s from now", ahead);
        }
    }

    const uint32_t checkSum = Unsigned(row, "checkSum");
    texts.checkSum = checkSum == kNever ? QStringLiteral("Unknown") : taluvo::Format(u"0x%.4X", checkSum);
    // A text stored from a page read before pages were decoded in their charset may hold escapes
    // of that page's bytes. Nothing here knows the page's charset: they are shown as windows-1252,
    // the charset of nearly every page such texts came from.
    texts.startCheck = StoredTextInCharset(Text(row, "startCheckMask"), kCharsetOfEscapes);
    if (texts.startCheck.isEmpty())
        texts.startCheck = QStringLiteral("[at the beginning of the page]");
    texts.stopCheck = StoredTextInCharset(Text(row, "stopCheckMask"), kCharsetOfEscapes);
    if (texts.stopCheck.isEmpty())
        texts.stopCheck = QStringLiteral("[at the end of the page]");
    return texts;
}
