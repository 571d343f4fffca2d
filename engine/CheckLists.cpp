#include "engine/CheckLists.h"

#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/KeptToTheProcessEnd.h"
#include "engine/CheckHost.h"
#include "engine/HttpTexts.h"
#include "platform/base/Time.h"

#include <algorithm>
#include <optional>
#include <vector>

TRACE_MODULE("CMainFrame");

namespace {

// How long the lists' end waits for checks nobody cancelled before (the shutdown cancels them
// within the exit's time).
constexpr DWORD kDestructorWaitMs = 5000;

// A page's key: its group in the high half, so a group's pages are one range of the keys.
uint32_t Key(WORD nGroupId, WORD nPageId)
{
    return (uint32_t { nGroupId } << 16) | nPageId;
}

// True when keys hold the page, or with nPageId 0xFFFF any page of the group.
bool HoldsKey(const std::multiset<uint32_t>& keys, WORD nGroupId, WORD nPageId)
{
    if (nPageId != 0xFFFF)
        return keys.count(Key(nGroupId, nPageId)) != 0;
    const auto first = keys.lower_bound(Key(nGroupId, 0));
    return first != keys.end() && (*first >> 16) == nGroupId;
}

void EraseOneKey(std::multiset<uint32_t>& keys, uint32_t key)
{
    const auto it = keys.find(key);
    if (it != keys.end())
        keys.erase(it);
}

// A running check's key as it was when it was listed: a borrowed context's owner may change it.
uint32_t KeyOf(const CPageCheck& check)
{
    return Key(check.Ctx().m_nGroupId, check.Ctx().m_nPageId);
}

CCheckLists::Checks::iterator FindContext(CCheckLists::Checks& list, const SPageCtx* pPageCtx)
{
    return std::find_if(
        list.begin(), list.end(), [=](const std::unique_ptr<CPageCheck>& check) { return &check->Ctx() == pPageCtx; });
}

} // namespace

void CWaitingResults::push_back(SCheckResult result)
{
    m_keys.insert(Key(result.nGroupId, result.nPageId));
    m_results.push_back(std::move(result));
}

void CWaitingResults::pop_front()
{
    EraseOneKey(m_keys, Key(m_results.front().nGroupId, m_results.front().nPageId));
    m_results.pop_front();
}

void CWaitingResults::clear()
{
    m_results.clear();
    m_keys.clear();
}

bool CWaitingResults::Holds(WORD nGroupId, WORD nPageId) const
{
    return HoldsKey(m_keys, nGroupId, nPageId);
}

CCheckLists::~CCheckLists()
{
    DropPending();
    // The shutdown has waited for those it cancelled, within the exit's time: they are not waited
    // for again here.
    LeaveUnended();
    CancelRunning(kDestructorWaitMs);
    LeaveUnended();
}

void CCheckLists::LeaveUnended()
{
    // Freeing a check would wait for its worker without end: the process's own bounded wait at exit
    // ends them.
    for (std::unique_ptr<CPageCheck>& check : m_cancelling)
        KeepToTheProcessEnd(std::move(check));
    m_cancelling.clear();
}

bool CCheckLists::IsUnderWay(WORD nGroupId, WORD nPageId) const
{
    m_owner.Check();
    return HoldsKey(m_runningKeys, nGroupId, nPageId) || m_resultsWaiting.Holds(nGroupId, nPageId);
}

bool CCheckLists::IsPending(WORD nGroupId, WORD nPageId) const
{
    m_owner.Check();
    return m_queue.Holds(nGroupId, nPageId);
}

CCheckQueue::CChecks CCheckLists::PendingChecks() const
{
    m_owner.Check();
    return m_queue.Checks();
}

const CCheckLists::Checks& CCheckLists::Running() const
{
    m_owner.Check();
    return m_running;
}

CWaitingResults& CCheckLists::ResultsWaiting()
{
    m_owner.Check();
    return m_resultsWaiting;
}

const CWaitingResults& CCheckLists::ResultsWaiting() const
{
    m_owner.Check();
    return m_resultsWaiting;
}

CDueRows& CCheckLists::DueRows()
{
    m_owner.Check();
    return m_dueRows;
}

const CDueRows& CCheckLists::DueRows() const
{
    m_owner.Check();
    return m_dueRows;
}

bool CCheckLists::FirstTimeLeftAlone(WORD nGroupId)
{
    m_owner.Check();
    return m_groupsLeftAlone.insert(nGroupId).second;
}

size_t CCheckLists::SlotsInUse() const
{
    return static_cast<size_t>(std::count_if(m_running.begin(), m_running.end(),
        [](const std::unique_ptr<CPageCheck>& check) { return check->OwnsContext(); }));
}

CPageCheck* CCheckLists::FindRunning(const SPageCtx* pPageCtx)
{
    m_owner.Check();
    const auto it = FindContext(m_running, pPageCtx);
    return it == m_running.end() ? nullptr : it->get();
}

void CCheckLists::Queue(SQueuedCheck queued)
{
    m_owner.Check();
    m_queue.Push(std::move(queued));
}

void CCheckLists::AddRunning(std::unique_ptr<CPageCheck> check)
{
    m_owner.Check();
    SRunningEntry entry { KeyOf(*check), check->OwnsContext() ? CheckHost(check->Url()) : QString() };
    ListRunning(std::move(check), std::move(entry));
}

void CCheckLists::ListRunning(std::unique_ptr<CPageCheck> check, SRunningEntry entry)
{
    if (check->OwnsContext())
        m_queue.HostStarted(entry.host);
    m_runningKeys.insert(entry.key);
    m_runningEntries.push_back(std::move(entry));
    m_running.push_back(std::move(check));
}

std::unique_ptr<CPageCheck> CCheckLists::TakeRunning(Checks::iterator it)
{
    const auto at = it - m_running.begin();
    std::unique_ptr<CPageCheck> check = std::move(*it);
    m_running.erase(it);
    const SRunningEntry& entry = m_runningEntries[static_cast<size_t>(at)];
    EraseOneKey(m_runningKeys, entry.key);
    if (check->OwnsContext())
        m_queue.HostEnded(entry.host);
    m_runningEntries.erase(m_runningEntries.begin() + at);
    return check;
}

bool CCheckLists::StartQueued(SQueuedCheck queued, const QString& host, const SCheckTarget& target)
{
    const WORD nGroupId = queued.nGroupId;
    const WORD nPageId = queued.nPageId;
    if (IsUnderWay(nGroupId, nPageId))
        return false;
    std::unique_ptr<CPageCheck> check;
    try {
        check = CPageCheck::FromQueued(std::move(queued), target);
    } catch (const CCmnException& e) {
        TRACE0(u"CMainFrame::CheckPendingList. Exception: %s. nGroupId: %d, nPageId: %d.\n", e.GetMessage(), nGroupId,
            nPageId);
        return false;
    }
    if (check->Refusal() != 0) {
        // Nothing is sent: the check ends here, and its result waits to be stored as any finished
        // check's does.
        check->EndRefused();
        TRACE0(u"CMainFrame::CheckPendingList. The address of nGroupId: %d, nPageId: %d is not sent: %s\n", nGroupId,
            nPageId, GetInternetErrorText(check->Refusal()));
        m_resultsWaiting.push_back(check->Ctx().Result(check->Url()));
        return false;
    }
    // In the running list before its worker starts: its first notice must find it there. It
    // holds the host its address names, also when a redirect takes it to another.
    ListRunning(std::move(check), SRunningEntry { Key(nGroupId, nPageId), host });
    if (m_running.back()->Start())
        return true;
    TakeRunning(std::prev(m_running.end()));
    TRACE0(u"CMainFrame::CheckPendingList. Unable to start updater thread. nGroupId: %d, nPageId: %d.\n", nGroupId,
        nPageId);
    return false;
}

int CCheckLists::CheckPendingList(const SCheckTarget& target)
{
    m_owner.Check();
    FreeEnded();
    int started = 0;
    while (SlotsInUse() < kCheckSlots) {
        std::optional<SQueuedEntry> next = m_queue.TakeNext();
        if (!next)
            break;
        if (StartQueued(std::move(next->queued), next->host, target))
            ++started;
    }
    return started;
}

bool CCheckLists::CheckNow(SQueuedCheck queued, const SCheckTarget& target)
{
    m_owner.Check();
    FreeEnded();
    m_queue.Drop(queued.nGroupId, queued.nPageId);
    if (SlotsInUse() >= kCheckNowLimit) {
        m_queue.Push(std::move(queued), true);
        return false;
    }
    const QString host = CheckHost(queued.url);
    return StartQueued(std::move(queued), host, target);
}

void CCheckLists::DropPending()
{
    m_owner.Check();
    m_queue.clear();
    m_dueRows.clear();
}

void CCheckLists::DropPending(WORD nGroupId, WORD nPageId)
{
    m_owner.Check();
    m_queue.Drop(nGroupId, nPageId);
    m_dueRows.Drop(nGroupId, nPageId);
}

void CCheckLists::CancelEachRunning()
{
    m_owner.Check();
    // A borrowed context's entry has no worker to cancel.
    for (const std::unique_ptr<CPageCheck>& check : m_running) {
        if (check->IsRunning())
            check->Cancel();
    }
}

void CCheckLists::CancelAll()
{
    m_owner.Check();
    const size_t before = m_cancelling.size();
    Checks running;
    running.swap(m_running);
    std::vector<SRunningEntry> entries;
    entries.swap(m_runningEntries);
    m_runningKeys.clear();
    for (size_t i = 0; i < running.size(); ++i) {
        if (running[i]->OwnsContext()) {
            m_queue.HostEnded(entries[i].host);
            m_cancelling.push_back(std::move(running[i]));
        } else {
            ListRunning(std::move(running[i]), std::move(entries[i]));
        }
    }
    for (std::unique_ptr<CPageCheck>& check : m_finished)
        m_cancelling.push_back(std::move(check));
    m_finished.clear();
    for (size_t i = before; i < m_cancelling.size(); ++i) {
        CPageCheck& check = *m_cancelling[i];
        const SPageCtx& ctx = check.Ctx();
        TRACE2(u"CMainFrame::OnDestroy. Terminating updater thread for nGroupId: %d, nPageId: %d, \"%s\".\n",
            ctx.m_nGroupId, ctx.m_nPageId, ctx.m_strDescr);
        if (check.IsRunning())
            check.Cancel();
    }
}

void CCheckLists::CancelRunning(DWORD waitMs)
{
    m_owner.Check();
    CancelAll();
    const DWORD start = GetTickCount();
    for (const std::unique_ptr<CPageCheck>& check : m_cancelling) {
        const DWORD spent = GetTickCount() - start;
        check->CancelAndWait(spent >= waitMs ? 0 : waitMs - spent);
    }
    std::erase_if(m_cancelling, [](const std::unique_ptr<CPageCheck>& check) {
        if (!check->IsRunning())
            return true;
        // Still running: it keeps its context rather than free memory it may touch.
        TRACE0(u"CMainFrame::OnDestroy. Updater thread of nGroupId: %d, nPageId: %d did not end; left running.\n",
            check->Ctx().m_nGroupId, check->Ctx().m_nPageId);
        return false;
    });
}

void CCheckLists::Release(SPageCtx* pPageCtx)
{
    m_owner.Check();
    FreeEnded();
    const auto it = FindContext(m_running, pPageCtx);
    if (it == m_running.end())
        return;
    std::unique_ptr<CPageCheck> check = TakeRunning(it);
    // Its result is taken: a check parked until its worker's thread has ended (which may be
    // the next tick with due pages) keeps nothing of the page's text meanwhile.
    if (check->OwnsContext())
        check->Ctx().m_strHtml = QString();
    if (check->IsRunning())
        m_finished.push_back(std::move(check));
}

void CCheckLists::KeepResult(SPageCtx* pPageCtx)
{
    m_owner.Check();
    const CPageCheck* check = FindRunning(pPageCtx);
    m_resultsWaiting.push_back(pPageCtx->Result(check ? check->Url() : QString()));
    Release(pPageCtx);
}

void CCheckLists::FreeEnded()
{
    m_owner.Check();
    std::erase_if(m_finished, [](const std::unique_ptr<CPageCheck>& check) { return !check->IsRunning(); });
}

bool CCheckLists::IsBeingCancelled(const SPageCtx* pPageCtx) const
{
    m_owner.Check();
    return std::any_of(m_cancelling.begin(), m_cancelling.end(),
        [=](const std::unique_ptr<CPageCheck>& check) { return &check->Ctx() == pPageCtx; });
}

void CCheckLists::AddBorrowed(SPageCtx* pPageCtx)
{
    m_owner.Check();
    AddRunning(std::make_unique<CPageCheck>(*pPageCtx));
}

bool CCheckLists::RemoveBorrowed(SPageCtx* pPageCtx)
{
    m_owner.Check();
    const auto it = std::find_if(m_running.begin(), m_running.end(),
        [=](const std::unique_ptr<CPageCheck>& check) { return !check->OwnsContext() && &check->Ctx() == pPageCtx; });
    if (it == m_running.end())
        return false;
    TakeRunning(it);
    return true;
}
