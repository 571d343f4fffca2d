// The connection's time limits (members of CSqlDatabase): how long its statements may wait for
// another connection's lock (the busy wait, one thread's shorter limit, the owner giving up) and how
// long they may run (the deadline).
#include "core/db/SqlTimeLimits.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

void CSqlDatabase::setBusyWait(int milliseconds)
{
    m_nBusyTimeoutMs = milliseconds;
    if (m_pDB)
        sqlite3_busy_handler(m_pDB, m_nBusyTimeoutMs > 0 ? &CSqlDatabase::OnBusy : nullptr, this);
}

void CSqlDatabase::setThreadBusyLimit(std::thread::id thread, int milliseconds)
{
    m_nThreadBusyLimitMs = milliseconds;
    m_limitedThread = thread;
}

int CSqlDatabase::busyWaitOf(std::thread::id thread) const
{
    const int threadLimit = m_nThreadBusyLimitMs.load();
    if (threadLimit >= 0 && m_limitedThread.load() == thread)
        return std::min(m_nBusyTimeoutMs, threadLimit);
    return m_nBusyTimeoutMs;
}

// SQLite's own busy wait (the steps of its default handler), cut at the calling thread's limit,
// and ended at once when the connection's owner gives up.
int CSqlDatabase::OnBusy(void* self, int count)
{
    static constexpr int kDelays[] = { 1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100 };
    static constexpr int kTotals[] = { 0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228 };
    constexpr int kSteps = static_cast<int>(std::size(kDelays));
    const auto* db = static_cast<const CSqlDatabase*>(self);
    if ((db->m_busyGiveUp && db->m_busyGiveUp()) || db->PastDeadline())
        return 0;
    const int limit = db->busyWaitOf(std::this_thread::get_id());
    int delay = kDelays[std::min(count, kSteps - 1)];
    const int64_t prior
        = count < kSteps ? kTotals[count] : kTotals[kSteps - 1] + int64_t(delay) * (count - (kSteps - 1));
    if (prior + delay > limit) {
        delay = static_cast<int>(limit - prior);
        if (delay <= 0)
            return 0;
    }
    sqlite3_sleep(delay);
    return 1;
}

void CSqlDatabase::setDeadline(std::chrono::steady_clock::time_point end)
{
    m_deadline = end.time_since_epoch().count();
    // Asked every thousand steps of a statement's program: often enough to stop a long one (a
    // compaction of a large file) within a few milliseconds, rarely enough to cost nothing.
    constexpr int kStepsBetweenAsks = 1000;
    if (m_pDB)
        sqlite3_progress_handler(m_pDB, kStepsBetweenAsks, &CSqlDatabase::OnProgress, this);
}

void CSqlDatabase::clearDeadline()
{
    m_deadline = kNoDeadline;
    if (m_pDB)
        sqlite3_progress_handler(m_pDB, 0, nullptr, nullptr);
}

bool CSqlDatabase::PastDeadline() const
{
    const int64_t deadline = m_deadline.load();
    return deadline != kNoDeadline && std::chrono::steady_clock::now().time_since_epoch().count() >= deadline;
}

int CSqlDatabase::OnProgress(void* self)
{
    return static_cast<const CSqlDatabase*>(self)->PastDeadline() ? 1 : 0;
}
