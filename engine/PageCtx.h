// The record that carries one check of one page from whoever asks for it, through the fetch worker
// and the internet status callback, back to the window that shows the result.
#pragma once

#include "core/AutoHandle.h"
#include "core/InternetHandle.h"
#include "engine/ConnectionStates.h"
#include "platform/base/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

class CUpdater;
class CWholePageChecksum;

// Page status, as column status of table PAGES keeps it.
enum : int {
    statusNew = 1,
    statusError = 2,
    statusOrdinary = 3,
    statusUnknown = 4,
};

// Fetch stages of m_iStage.
enum : int {
    stageConnect = 0,
    stageOpenRequest = 1,
    stageSendRequest = 2,
    stageEndRequest = 3,
    stageReadData = 4,
};

// Which text of the watched part a checksum could not be taken for: none, the start text (not on
// the page) or the stop text (not after the start text).
enum class EMissingText { none, start, stop };

constexpr DWORD kNoChecksum = 0xFFFFFFFFu; // never computed
constexpr DWORD kNoTime = 0xFFFFFFFFu; // -1: none / never

// What a finished check leaves for its page's row and its alerts: the outcome and the address it
// fetched, nothing of the fetch itself. A result that waits for the database (another program
// holds it locked) is one of these, so it holds no event, no worker and no thread.
struct SCheckResult {
    WORD nGroupId = 0xFFFF;
    WORD nPageId = 0xFFFF;
    int iStatus = statusUnknown;
    DWORD dwErrorCode = 0;
    DWORD dwHttpStatusCode = 0;
    DWORD dwCheckSum = kNoChecksum;
    DWORD tLastModified = kNoTime;
    DWORD tLastChecked = kNoTime;
    QString url;
    // The check took dwCheckSum of the page it read (else it is the stored one, kept).
    bool bCheckSumTaken = false;
    // The checksum the part has in the cut of earlier versions, for a stored checksum of theirs.
    std::optional<DWORD> oldCutCheckSum;
};

// Who touches which field. Four threads touch a context while its check runs:
// - the window's thread (U): the check's owner (CPageCheck) and the window that receives its
//   notices;
// - the check's worker (W: CUpdater::Run);
// - the internet layer's notice pool (P): the pooled threads that give the status callback's
//   notices while W is not inside a call of the request;
// - the layer's transfers' thread: nothing of the context. It keeps the context's address only as
//   the handles' context value and never calls the status callback.
// The status callback (C) runs on P, on W (inside its calls, and when it closes a handle), and on
// U when a cancel's close gives the handles' last notices (a completion taken before the close, the
// cancelled step's completion, the closing notices when no other thread gives notices). There is no
// lock; the hand-offs are these:
// - Before Start, U fills the context; W reads it from its start on.
// - W and C exchange through m_hSignalEvent: W resets it before each step, C writes what the step
//   gives (error, status code, length, time) and then sets it; W reads those only after the event.
// - Every notice to the window (WM_UPDATER_NOTIFY) is sent by W: U reads and writes the context
//   while W waits in the send. C only collects the connection states (m_connectionStates), which
//   W sends. The finished notice is W's last touch, and comes after the last handle's closing
//   notice: from then on the context is U's alone.
// - A cancel (CPageCheck::Cancel, on U) asks the worker, which alone keeps the cancel, sets the
//   event and closes the handles (which the internet layer allows from any thread); it never
//   writes the outcome: W decides it once, and a cancel that comes after that changes nothing.
struct SPageCtx {
    SPageCtx();
    ~SPageCtx();
    SPageCtx(const SPageCtx&) = delete;
    SPageCtx& operator=(const SPageCtx&) = delete;

    // The values for no page; keeps the signal event (reset) and forgets the worker.
    void Reset();

    // Takes the checksum of the watched part of m_strHtml; marks the page new when it differs from
    // a stored one. Returns the checksum now in force. A page watched whole (no start or stop text)
    // takes it from read when given: the checksum its fetch took over the page's bytes (or, in
    // another charset, its text) as it read them, whether or not it built m_strHtml. Start and
    // stop texts are looked for as they read in m_bodyCharset. An empty page leaves checksum and
    // status as they were. A text of the part that is not found leaves checksum and status as they
    // were and is recorded in m_missingText; what it makes of the check is its caller's choice.
    DWORD UpdateCRC32(const CWholePageChecksum* read = nullptr);

    // The outcome as it stands, for U after the finished notice; url is the address the check fetched.
    SCheckResult Result(const QString& url = QString()) const;

    // The text between the first title tag of m_strHtml ("<title>", or "<title" with attributes) and
    // the "</title>" after it (letter case ignored), its character references decoded, on one line
    // without white space at its ends; empty when either tag is missing.
    QString GetHtmlTitle() const;

    // U before the check; read-only while it runs.
    QString m_strDescr;
    WORD m_nGroupId = 0xFFFF;
    WORD m_nPageId = 0xFFFF;
    QString m_strStartCheckMask;
    QString m_strStopCheckMask;
    // W opens and closes them; C reads them inside the step W waits for; a cancel closes them
    // from U. Whoever reads them after the finished notice finds them closed.
    CInternetHandle m_hConnect;
    CInternetHandle m_hRequest;
    // U before the check (a dialog sets its own window while no check runs).
    HWND m_hNotifyWnd = nullptr;
    // W, before each step; C reads it in that step's completion.
    int m_iStage = stageConnect;
    // W (reset at its start, the failure at its end) and C (a completion's error, before W
    // decides): atomic. U reads the outcome after the finished notice.
    std::atomic<DWORD> m_dwErrorCode { 0 };
    // U before the check (the stored code); C at the end-request completion, before it sets the
    // event; W at its end (none for a failed fetch); U after the finished notice.
    DWORD m_dwHttpStatusCode = 0;
    // W at its start (none yet); C at the end-request completion, before it sets the event; W
    // reads it while it reads the body.
    DWORD m_dwContentLength = 0;
    // U before the check; W after the body (UpdateCRC32); U after the finished notice.
    DWORD m_dwCheckSum = kNoChecksum;
    // Whether UpdateCRC32 took a checksum, and the part's checksum in the cut of earlier versions
    // (none when that part is empty), which the result's store meets a stored one of theirs with.
    // Written and read like m_dwCheckSum.
    bool m_bCheckSumTaken = false;
    std::optional<DWORD> m_oldCutCheckSum;
    // U before the check (the stored date, which W sends as If-Modified-Since); C at the
    // end-request completion (the server's Last-Modified), before it sets the event; W at its end
    // (Finish puts the stored date back unless the page was read); U after the finished notice.
    DWORD m_tLastModified = kNoTime;
    // W at its end; U before and after.
    DWORD m_tLastChecked = kNoTime;
    // U before the check; W at its start and end; U after the finished notice.
    int m_iStatus = statusUnknown;
    // W at its start and in UpdateCRC32 (or U, when U takes the checksum); U after the finished
    // notice. Neither status nor error: a dialog's download shows the page all the same, so that a
    // new start text can be picked from it; the main window's checks make it their error.
    EMissingText m_missingText = EMissingText::none;
    // W while it reads the body; U reads it in the reading notices (W waits in the send) and
    // after the finished notice. Built only when m_bTextWanted or a start or stop text needs it;
    // empty otherwise.
    QString m_strHtml;
    // U before the check. Whether its receiver reads the page's text: the page dialogs show it,
    // take its title and pick start and stop texts from it. The main window's checks read only the
    // outcome, so a page they watch whole is never built as a text (20 MB of UTF-16 for a 10 MB
    // page, written afresh at every check).
    bool m_bTextWanted = true;
    // The charset m_strHtml was decoded in (the system converter's name; empty: the program's own
    // UTF-8 codec). W when it reads the body; U after the finished notice.
    QByteArray m_bodyCharset;
    // Made with the context. Reset by W, set by C and by a cancel.
    CAutoHandle m_hSignalEvent;
    // The worker serving the context, not owned (its CPageCheck owns it): U sets it when the
    // worker is made and clears it when the worker goes. The program reaches a worker through its
    // check; this is for a receiver of the notices, which is given only the context (wParam).
    CUpdater* m_pUpdater = nullptr;
    // Handles of the fetch whose closing notice has not come yet (C counts them; W resets it at
    // its start); the event is set when the last one came. The fetch waits for it before its
    // finished notice: no status notice can reach the context once its receiver may have freed it.
    std::atomic<int> m_nOpenHandles { 0 };
    CAutoHandle m_hHandlesClosed;
    // C adds the connection states; W clears them at its start and sends them (its own lock).
    CConnectionStates m_connectionStates;
};
