// An SMTP client that writes its whole dialogue, time-stamped, as whole lines of a log (commands,
// replies, warnings and errors) and the progress of long sends as a text of its own. It hands both
// to the functions it was made with, on the thread the client runs on: it knows no window, so a
// session on another thread can keep running after the dialog that showed it has gone.
#pragma once

#include "mail/Smtp.h"

#include <QString>

#include <functional>

class CTraceSmtp : public CSmtp {
public:
    using TextSink = std::function<void(const QString& text)>;
    // output takes whole lines (each ending in CR LF); progress takes the latest progress text.
    CTraceSmtp(TextSink output, TextSink progress);
    ~CTraceSmtp() override;

    // "[hh:mm:ss]" of the local time now, or "[Invalid time]".
    static QString TimeStamp();
    // The text as one or more whole lines of the log: line ends made CR LF, a final CR LF added,
    // leading blanks and line ends and trailing blanks dropped; nothing for an empty text.
    void AppendOutput(const QString& text);

protected:
    BOOL OnWarning(int code, const QString& text) override;
    BOOL OnError(int code, const QString& text) override;
    void OnCommandResponse(const QString& command, int code, const QString& reply) override;
    BOOL OnSendProgress(const char* bytes, DWORD sent, DWORD total) override;

private:
    TextSink m_output;
    TextSink m_progress;
};
