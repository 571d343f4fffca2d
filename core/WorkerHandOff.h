// Who deletes a worker whose owner may stop waiting for it: the owner, once the worker's work is
// done, or the worker's own thread, once the owner has let go of it.
//
// An owner that must not wait for ever (the exit, a dialog that ends, a server that closes) gives
// up on a worker still inside a slow call (a mail server that says nothing, a name lookup, the
// window's command) and leaves it to end alone. The worker then must delete itself, but only if its
// owner really let go; and an owner that lets go just as the work ends must not leave the object to
// nobody. Both sides decide here, under one lock: the owner's LetGo and the worker's WorkDone (from
// its OnExit), whichever comes first, settle it for good.
#pragma once

#include "platform/base/WinTypes.h"

#include <mutex>

class CWorkerThread;

class CWorkerHandOff {
public:
    // For the worker it is a member of (or that it lives beside, with the same lifetime).
    explicit CWorkerHandOff(CWorkerThread& worker)
        : m_worker(worker)
    {
    }
    CWorkerHandOff(const CWorkerHandOff&) = delete;
    CWorkerHandOff& operator=(const CWorkerHandOff&) = delete;

    // The owner lets go of a worker it asked to stop. True: the worker deletes itself when its
    // thread ends, and the owner must never touch it again. False: its work is done already (its
    // thread is ending); the owner still owns it, waits for it and deletes it.
    bool LetGo();
    // From the worker's OnExit, on its thread: its work is done. When its owner let go before, the
    // worker is marked to delete itself (m_bAutoDelete); true then.
    bool WorkDone();
    // Whether the worker's work is done (any thread).
    bool IsWorkDone() const;

    // The owner's end of a worker made with new and asked to stop: waits at most waitMs for its
    // thread, then deletes it when it ended or its work is done, or else lets go of it. True when
    // it was deleted here; false when it ends alone (it must not be touched any more).
    bool DeleteOrLetGo(DWORD waitMs);

private:
    CWorkerThread& m_worker;
    mutable std::mutex m_lock;
    bool m_bWorkDone = false;
    bool m_bLetGo = false;
};
