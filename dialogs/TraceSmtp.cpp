/*
 * Turns the SMTP client's callbacks into log lines and progress texts. Each warning, error, and
 * command-and-reply pair is stamped with the local time, shaped into whole CR LF lines by
 * AppendOutput and handed to the output function. Send progress goes to the progress function, and
 * either function may be empty. The destructor empties both before disconnecting.
 */
#include "dialogs/TraceSmtp.h"

#include "core/DebugTracer.h"

#include <ctime>
#include <utility>

TRACE_MODULE("CEMailTestDlg");

namespace {

// Every line end becomes CR LF: a CR without its LF gets one, an LF without its CR gets one.
QString WithCrLfLineEnds(const QString& text)
{
    // For example, "a\rb\n\r\nc" becomes "a\r\nb\r\n\r\nc": a lone CR or LF becomes CR LF, and an
    // existing CR LF stays one pair.
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\r\n");
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

CTraceSmtp::CTraceSmtp(TextSink output, TextSink progress)
    : m_output(std::move(output))
    , m_progress(std::move(progress))
{
    TRACE_SCOPE(u"CTraceSmtp::CTraceSmtp");
}

CTraceSmtp::~CTraceSmtp()
{
    TRACE_SCOPE(u"CTraceSmtp::~CTraceSmtp");
    // The connection ends without a word in the log.
    m_output = nullptr;
    m_progress = nullptr;
    Disconnect();
}

QString CTraceSmtp::TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // Uses the reentrant localtime_r, since the client can run on a thread other than the
    // dialog's.
    if (!localtime_r(&now, &local))
        return QStringLiteral("[Invalid time]");
    return QString::asprintf("[%.2d:%.2d:%.2d]", local.tm_hour, local.tm_min, local.tm_sec);
}

void CTraceSmtp::AppendOutput(const QString& text)
{
    if (!m_output)
        return;
    QString line = WithCrLfLineEnds(text);
    if (!line.endsWith(QLatin1Char('\n')))
        line += QStringLiteral("\r\n");
    qsizetype start = 0;
    while (start < line.size()
        && (line[start] == QLatin1Char(' ') || line[start] == QLatin1Char('\r') || line[start] == QLatin1Char('\n')))
        ++start;
    line.remove(0, start);
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    // A text made only of blanks and line ends leaves nothing and is not logged.
    if (line.isEmpty() || line == QStringLiteral("\r\n"))
        return;
    m_output(line);
}

BOOL CTraceSmtp::OnWarning(int, const QString& text)
{
    // Only a null warning is dropped; an empty one is still logged. Its CR LF pairs are removed so
    // the warning stays on one log line.
    if (text.isNull())
        return FALSE;
    QString oneLine = text;
    oneLine.remove(QStringLiteral("\r\n"));
    AppendOutput(QStringLiteral("%1 Warning: %2").arg(TimeStamp(), oneLine));
    return FALSE;
}

BOOL CTraceSmtp::OnError(int, const QString& text)
{
    if (text.isEmpty())
        return FALSE;
    AppendOutput(QStringLiteral("%1 Error: %2").arg(TimeStamp(), text));
    return FALSE;
}

void CTraceSmtp::OnCommandResponse(const QString& command, int, const QString& reply)
{
    // The greeting has no command and is not shown.
    if (command.isNull() || reply.isNull())
        return;
    AppendOutput(QStringLiteral("%1 SMTP Command: %2").arg(TimeStamp(), command));
    AppendOutput(QStringLiteral("%1 SMTP Response: %2").arg(TimeStamp(), reply));
}

BOOL CTraceSmtp::OnSendProgress(const char*, DWORD sent, DWORD total)
{
    // Sizes are whole KBytes by integer division; for example, 1536 of 10240 bytes shows "Sending
    // 1 (10) KBytes".
    if (m_progress)
        m_progress(QStringLiteral("Sending %1 (%2) KBytes").arg(sent / 1024).arg(total / 1024));
    return TRUE;
}
