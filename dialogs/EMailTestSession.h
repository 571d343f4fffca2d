// The e-mail test's SMTP session on a thread of its own: connect, send the one message, say goodbye.
// The window that started it hears by a posted message that log lines, progress or the end came,
// and takes them with Take; the session touches nothing of the window, so it can end on its own
// after the window has gone. Its client is its own.
#pragma once

#include "core/WorkerHandOff.h"
#include "core/WorkerThread.h"
#include "dialogs/TraceSmtp.h"
#include "mail/SmtpMsg.h"
#include "platform/ui/WinUser.h"

#include <QString>

#include <mutex>

class CEMailTestSession : public CWorkerThread {
public:
    enum class EOutcome { running, sent, notConnected, notSent };
    // What came since the window last asked.
    struct SNews {
        QString output; // whole log lines
        QString progress; // the latest progress text; null when none came
        EOutcome outcome = EOutcome::running;
    };

    // notify gets message (no parameters) whenever news waits; port in host order, 0 for SMTP's own.
    CEMailTestSession(HWND notify, UINT message, const QString& server, uint16_t port, const CSmtpMsg& mail);
    ~CEMailTestSession() override;

    // Before Start: how long the client waits for each answer, in seconds, instead of its own.
    void SetReceiveTimeout(int seconds) { m_client.m_nRecvTimeout = seconds; }

    void Run() override;
    void OnExit() override;
    // Aborts the client: a wait it is in ends at once, and the connection closes without QUIT.
    void Stop() override;
    SNews Take();

    // The owner is done with the session: the window hears of nothing more, the session is
    // stopped, and deleted now when its thread has ended, else it deletes itself when it ends (it
    // may be inside a name lookup, which cannot be cut short). Never waits for the session.
    static void Release(CEMailTestSession* session);

private:
    // Under m_lock: tells the window once until it takes the news.
    void Tell();
    void Add(const QString& output);
    void ShowProgress(const QString& progress);

    std::mutex m_lock;
    HWND m_hNotify;
    UINT m_nMessage;
    bool m_bTold = false;
    SNews m_news;
    QString m_strServer;
    CSmtpMsg m_mail;
    CTraceSmtp m_client;
    CWorkerHandOff m_handOff { *this };
};
