// The lists of page checks the main window keeps: queued pages (plain records, made into checks as
// they start), running checks, and the results of finished checks that wait for the database. Used
// on the user-interface thread only, so they have no lock. The lists own their checks; a running
// entry may be one without a worker on a context its caller keeps (the page modify command's,
// which marks its page busy while its dialog is open).
//
// Beside the lists, the keys of the pages they hold: whether a page is queued or being checked is
// one look-up, however long the queue (a tick at 50,000 pages may queue thousands, and each is
// asked about).
#pragma once

#include "core/ThreadOwner.h"
#include "engine/DueRows.h"
#include "engine/PageCheck.h"
#include "platform/base/WinTypes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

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
    using Pending = std::deque<SQueuedCheck>;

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

    const Pending& PendingChecks() const { return m_pending; }
    const Checks& Running() const { return m_running; }

    void Queue(SQueuedCheck queued);

    // Starts at most one queued page's check, made here from its record: 1 when one started, 0
    // otherwise. Pages being checked already, and checks that cannot be made or whose worker does
    // not start, are dropped on the way; a refused check met on the way ends there, its result put
    // behind m_resultsWaiting. Reads nothing of the database.
    int CheckPendingList(const SCheckTarget& target);

    // Drops every queued check, and the due rows not queued yet.
    void DropPending();
    // Drops the queued checks and due rows of one page (nPageId 0xFFFF: of every page of the
    // group); the other queued checks keep their order.
    void DropPending(WORD nGroupId, WORD nPageId);

    // Cancels the running check that started first (the cancel command's); nothing when none runs.
    void CancelFirstRunning();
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

    // Results of finished checks not stored yet, in the order their checks ended: another program
    // holds the database locked. Only the result waits; the check, its context with its events, its
    // worker and its thread were given back when it ended.
    CWaitingResults m_resultsWaiting;
    // The due pages the last tick read and has not queued yet; they count as queued for the drops.
    CDueRows m_dueRows;

    // True the first time a group is named, once per start: the timer says once why it leaves a
    // group's pages alone.
    bool FirstTimeLeftAlone(WORD nGroupId) { return m_groupsLeftAlone.insert(nGroupId).second; }

private:
    void ListRunning(std::unique_ptr<CPageCheck> check, uint32_t key);
    // Takes the running entry at it out of the list and out of the keys.
    std::unique_ptr<CPageCheck> TakeRunning(Checks::iterator it);
    // Leaves the checks whose workers did not end when cancelled to the process's end: they are
    // not waited for again, and never freed (a worker may still touch its check).
    void LeaveUnended();

    Pending m_pending;
    Checks m_running;
    std::multiset<uint32_t> m_pendingKeys;
    std::multiset<uint32_t> m_runningKeys;
    std::vector<uint32_t> m_runningKeyOf; // each running entry's key, as it was listed
    // Checks CancelRunning has taken out of the running list and not freed yet (those whose worker
    // would not end stay here for good).
    Checks m_cancelling;
    // Checks whose finished notice was handled, kept until their workers' threads have ended.
    Checks m_finished;
    std::set<WORD> m_groupsLeftAlone;
    // The window's thread, which made the lists: every method checks that it is called there.
    CThreadOwner m_owner { "The check lists" };
};
