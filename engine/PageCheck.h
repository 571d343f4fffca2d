// One check of one page: its context and the worker that fetches for it, held together. Whoever
// starts a check (the check lists, the page dialogs) holds one of these; the cancel and the wait
// for a worker that is being cancelled are written here and nowhere else (what the cancel asked is
// kept by the worker, which decides the outcome).
//
// The context is the check's own, or one its caller keeps (a page dialog's download writes into
// the caller's context; the page modify command marks its page busy with one that has no worker).
// The worker never outlives the context: the worker goes first, and a check destroyed while its
// worker runs cancels it and waits for its end.
#pragma once

#include "engine/PageCtx.h"
#include "platform/base/WinTypes.h"

#include <QString>

#include <memory>

class CPreferences;
class CUpdater;

// A page's check while it waits its turn: the columns of its row that its check needs, read when
// it was queued, and the label it is shown with. The outcome fields and the address are those a
// finished check leaves (its last check's, as stored); plain values: it becomes a check (a
// context, its events and its worker) only when it starts, so a long queue holds nothing else.
struct SQueuedCheck : SCheckResult {
    QString strDescr;
    QString strStartCheckMask;
    QString strStopCheckMask;
};

// Where the main window's checks report, and what their workers fetch with.
struct SCheckTarget {
    HWND hNotifyWnd = nullptr;
    HINTERNET hInternet = nullptr;
    CPreferences* pPrefs = nullptr;
};

class CPageCheck {
public:
    // A check of its own context.
    explicit CPageCheck(std::unique_ptr<SPageCtx> ctx);
    // A check on a context its caller keeps alive for longer than the check.
    explicit CPageCheck(SPageCtx& borrowed);
    // The check of a queued page: its own context filled from the record, its worker made (not
    // started) or its refusal kept (MakeWorkerOrRefuse). Throws the worker's other refusals.
    static std::unique_ptr<CPageCheck> FromQueued(SQueuedCheck queued, const SCheckTarget& target);
    // Must not run inside the worker's own notices (the worker waits there for the receiver).
    ~CPageCheck();
    CPageCheck(const CPageCheck&) = delete;
    CPageCheck& operator=(const CPageCheck&) = delete;

    // Makes the worker that fetches url for the context (the context is filled and its notify
    // window set). Throws the worker's refusals; a worker made earlier must have ended.
    void MakeWorker(HINTERNET hInternet, const QString& url, CPreferences* pPrefs);
    // The main window's checks: as MakeWorker, but an address the worker does not take (empty, or
    // longer than any address is sent) makes no worker and no refusal to its caller. The check is
    // then refused: it ends as an error of its own when its turn comes (EndRefused), so one stored
    // address never stops the checks of the pages after it.
    void MakeWorkerOrRefuse(HINTERNET hInternet, const QString& url, CPreferences* pPrefs);
    // The error a refused check ends with; 0 for a check that fetches.
    DWORD Refusal() const { return m_refusal; }
    // Writes a refused check's outcome into its context as a failed fetch writes its own: the
    // status Error with the refusal's code, no HTTP status, checked now; the checksum and the
    // Last-Modified stay.
    void EndRefused();
    // Starts the worker; false when there is none or its thread does not start.
    bool Start();

    // Asks the running fetch to end with the cancel's error (1223): the worker is asked, the
    // context's event set and its handles closed, which ends the step under way. The worker alone
    // writes the outcome: a cancel asked before it decided ends the check as cancelled (one asked
    // right after Start too), one asked later changes nothing.
    void Cancel();
    // True once a cancel was asked of the worker's run, also one that came too late to change
    // it: the worker keeps the cancel, this only reads it.
    bool CancelRequested() const;
    // Cancels, repeating the cancel every 50 ms, until the worker has ended or waitMs has passed
    // (INFINITE: until it ended), serving sends on the user-interface thread meanwhile. True when
    // no worker runs any more.
    bool CancelAndWait(DWORD waitMs);

    // True from a good Start until the worker's thread has ended.
    bool IsRunning() const;
    // False for a context the caller keeps.
    bool OwnsContext() const { return m_owned != nullptr; }
    SPageCtx& Ctx() const { return *m_ctx; }
    // The address the worker fetches; empty without one.
    QString Url() const;

private:
    // Destroys the worker, waiting for a running one first.
    void DropWorker();

    std::unique_ptr<SPageCtx> m_owned;
    SPageCtx* m_ctx;
    std::unique_ptr<CUpdater> m_worker;
    DWORD m_refusal = 0;
    QString m_refusedUrl;
};
