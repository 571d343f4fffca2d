// The alert e-mail of an updated page, sent on a thread of its own: a slow or silent mail server
// never holds the user-interface thread. Mails go out one after another in the order they were
// asked for. When that thread cannot be started, the mails wait for it and the next alert tries
// again: the window never sends one itself.
#pragma once

#include "platform/base/WinTypes.h"

#include <QString>

#include <cstdint>

class CPreferences;
class CMailAlertWorker;
class CWorkerThread;

class CMailAlertSender {
public:
    CMailAlertSender() = default;
    // Shuts down as Shutdown does, with the default bound.
    virtual ~CMailAlertSender();
    CMailAlertSender(const CMailAlertSender&) = delete;
    CMailAlertSender& operator=(const CMailAlertSender&) = delete;

    // Takes the mail settings and recipients now and queues the notice of url; the sending
    // thread starts with the first one, or with a later one when it could not be started before.
    // Never sends on the calling thread.
    void Post(CPreferences& prefs, const QString& url);
    // Drops the mails not started yet, each named in the trace by its page's address; the one
    // being sent goes on. The exit asks this first and waits for that mail at its end (Shutdown).
    void Stop();
    // Stops as Stop does and waits at most waitMs for the mail being sent (its own time-outs bound
    // it too). A thread still sending after that ends alone and frees itself; its mail is named in
    // the trace as not sent.
    void Shutdown(DWORD waitMs);
    // Waits at most waitMs until every queued mail has been sent or has failed; TRUE when so.
    BOOL WaitIdle(DWORD waitMs);
    // The mails finished so far (sent or failed), for tests and the trace.
    int Finished() const;

    static constexpr DWORD kShutdownWaitMs = 10000;
    // The mail server's port (tests use their own).
    uint16_t m_nPort = 25;

protected:
    // Starts the sending thread (a test fails it, as a system out of threads would).
    virtual BOOL StartWorker(CWorkerThread& worker);

private:
    CMailAlertWorker* m_pWorker = nullptr;
};
