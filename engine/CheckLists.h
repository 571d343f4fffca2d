// The lists of page checks the main window keeps: queued pages (plain records, made into checks as
// they start), running checks, and the results of finished checks that wait for the database. Used
// on the user-interface thread only, so they have no lock. The lists own their checks; a running
// entry may be one without a worker on a context its caller keeps (the page modify command's,
// which marks its page busy while its dialog is open).
//
// Beside the lists, the keys of the pages they hold: whether a page is queued or being checked is
// one look-up, however long the queue (a tick at 50,000 pages may queue thousands, and each is
// asked about).
//
// Up to kCheckSlots checks run at once, never two of one host: a check mostly waits (for a name, a
// connection, a server's answer, a dead host's time-out), so a round takes about as long as its
// slowest pages rather than the sum of all of them, while no server gets more than one request of
// ours at a time. "Check now" may go past the slots and the host rule, up to kCheckNowLimit.
#pragma once

#include "core/ThreadOwner.h"
#include "engine/CheckQueue.h"
#include "engine/DueRows.h"
#include "engine/PageCheck.h"
#include "platform/base/WinTypes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

// How many of the lists' checks run at once at most, from the queue.
constexpr size_t kCheckSlots = 10;
// How many may run at once when "check now" starts one beyond the slots.
constexpr size_t kCheckNowLimit = 16;

// The results that wait for the database, in the order their checks ended, with their pages' keys.
class CWaitingResults {
public:
    bool empty() const { return m_results.empty(); }
    size_t size() const { return m_results.size(); }
    const SCheckResult& front() const { return m_results.front(); }
    std::deque<SCheckResult>::const_iterator begin() const { return m_results.begin(); }
    std::deque<SCheckResult>::const_iterator end() const { return m_results.end(); }
    void push_back(SCheckResult result);
    void pop_front();
    void clear();
    // True while a result of the page (nPageId 0xFFFF: of any page of the group) waits.
    bool Holds(WORD nGroupId, WORD nPageId) const;

private:
    std::deque<SCheckResult> m_results;
    std::multiset<uint32_t> m_keys;
};

class CCheckLists {
public:
    using Checks = std::vector<std::unique_ptr<CPageCheck>>;

    CCheckLists() = default;
    ~CCheckLists();
    CCheckLists(const CCheckLists&) = delete;
    CCheckLists& operator=(const CCheckLists&) = delete;

    // True while the page is being checked: its check runs, or its result waits for the database
    // (until it is stored, the page is neither queued again nor changed, and no newer result of it
    // can be stored before this one). nPageId 0xFFFF: any page of the group.
    bool IsUnderWay(WORD nGroupId, WORD nPageId) const;
    // True while the page (nPageId 0xFFFF: any page of the group) waits in the queue.
    bool IsPending(WORD nGroupId, WORD nPageId) const;
    // The running check of a context; null when none.
    CPageCheck* FindRunning(const SPageCtx* pPageCtx);

    // The queued checks in their order.
    CCheckQueue::CChecks PendingChecks() const;
    const Checks& Running() const;
    // Results of finished checks not stored yet, in the order their checks ended: another program
    // holds the database locked. Only the result waits; the check, its context with its events, its
    // worker and its thread were given back when it ended.
    CWaitingResults& ResultsWaiting();
    const CWaitingResults& ResultsWaiting() const;
    // The due pages the last tick read and has not queued yet; they count as queued for the drops.
    CDueRows& DueRows();
    const CDueRows& DueRows() const;

    void Queue(SQueuedCheck queued);

    // Starts queued checks, made here from their records, while fewer than kCheckSlots run: each
    // time the first queued page whose host no running check holds. Returns how many started.
    // Pages being checked already, and checks that cannot be made or whose worker does not start,
    // are dropped on the way; a refused check met on the way ends there, its result put behind
    // the results waiting. Reads nothing of the database.
    int CheckPendingList(const SCheckTarget& target);

    // "Check now": takes the page's queued check out of the queue and starts this one at once,
    // whatever the slots and the hosts of the running checks, unless kCheckNowLimit checks run
    // already: it then goes before every queued check. True when it started; a refused check ends
    // here as in CheckPendingList. The caller refuses a page being checked.
    bool CheckNow(SQueuedCheck queued, const SCheckTarget& target);

    // Drops every queued check, and the due rows not queued yet.
    void DropPending();
    // Drops the queued checks and due rows of one page (nPageId 0xFFFF: of every page of the
    // group); the other queued checks keep their order.
    void DropPending(WORD nGroupId, WORD nPageId);

    // Cancels every running check (the cancel command's): each ends with the cancel's code and its
    // result comes as any finished check's does.
    void CancelEachRunning();
    // Asks every running check to end and takes it out of the running list, without waiting (the
    // exit asks first, so the checks end while it waits for other things).
    void CancelAll();
    // Cancels as CancelAll does and waits up to waitMs in all for every cancelled worker, serving
    // sends on the user-interface thread meanwhile; then frees what has ended. A check whose worker
    // is still running is kept (and traced), so it never touches freed memory.
    void CancelRunning(DWORD waitMs);

    // Takes a finished check out of the running list; call it while handling its finished notice.
    // Its worker is still inside that notice, so the check is kept until its thread has ended and
    // freed at a later call (or by CancelRunning); the page's text it held is given back now.
    void Release(SPageCtx* pPageCtx);

    // Takes a finished check out of the running list as Release does and puts its result (with the
    // address it fetched) behind the results that wait for the database; call it while handling its
    // finished notice.
    void KeepResult(SPageCtx* pPageCtx);

    // Frees the finished checks whose workers have ended.
    void FreeEnded();

    // True for a context CancelRunning is ending: it frees it itself, so a notice that arrives
    // meanwhile must leave it alone.
    bool IsBeingCancelled(const SPageCtx* pPageCtx) const;

    // Marks a page busy with a context its caller owns, for as long as it stands in the running
    // list (the page modify command's, while its dialog is open). A shutdown meanwhile leaves it
    // there for its owner to take out.
    void AddBorrowed(SPageCtx* pPageCtx);
    // Takes it out of the running list again; false when it was not there.
    bool RemoveBorrowed(SPageCtx* pPageCtx);
    // Puts a check in the running list as a started one is (its page then counts as running).
    void AddRunning(std::unique_ptr<CPageCheck> check);

    // True the first time a group is named, once per start: the timer says once why it leaves a
    // group's pages alone.
    bool FirstTimeLeftAlone(WORD nGroupId);

private:
    // What the lists keep of a running entry: its page's key as it was when it was listed (a
    // borrowed context's owner may change the context), and the host it holds (none for a
    // borrowed one).
    struct SRunningEntry {
        uint32_t key;
        QString host;
    };

    // How many of the lists' own checks run (the borrowed entries take no slot).
    size_t SlotsInUse() const;
    void ListRunning(std::unique_ptr<CPageCheck> check, SRunningEntry entry);
    // Makes the queued page's check and starts it; false when it did not start (its page is being
    // checked, it cannot be made, it is refused or its worker does not start).
    bool StartQueued(SQueuedCheck queued, const QString& host, const SCheckTarget& target);
    // Takes the running entry at it out of the list and out of the keys.
    std::unique_ptr<CPageCheck> TakeRunning(Checks::iterator it);
    // Leaves the checks whose workers did not end when cancelled to the process's end: they are
    // not waited for again, and never freed (a worker may still touch its check).
    void LeaveUnended();

    CCheckQueue m_queue;
    CWaitingResults m_resultsWaiting;
    CDueRows m_dueRows;
    Checks m_running;
    std::multiset<uint32_t> m_runningKeys;
    std::vector<SRunningEntry> m_runningEntries; // beside m_running, one for each
    // Checks CancelRunning has taken out of the running list and not freed yet (those whose worker
    // would not end stay here for good).
    Checks m_cancelling;
    // Checks whose finished notice was handled, kept until their workers' threads have ended.
    Checks m_finished;
    std::set<WORD> m_groupsLeftAlone;
    // The window's thread, which made the lists: every method checks that it is called there.
    CThreadOwner m_owner { "The check lists" };
};
