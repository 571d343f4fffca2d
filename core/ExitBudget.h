// The exit's one bound. A desktop that ends its session, or a user who sends SIGTERM, gives a
// program a few seconds before it kills it: every wait from the shutdown's start to the process's
// end (another program's lock, a check being cancelled, an alert e-mail under way, the toolbar
// server's threads, the compaction, the workers left at the very end) takes what is left of this
// one deadline, so the waits do not add up past it whatever each of them meets.
#pragma once

#include "platform/base/WinTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

class CExitBudget {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr DWORD kTotalMs = 10000;
    // The process's own end after its last wait (freeing, closing its files, leaving the window
    // system) takes this much of the total: the waits share the rest.
    static constexpr DWORD kEndReserveMs = 500;

    // Counted from now.
    explicit CExitBudget(DWORD totalMs = kTotalMs)
        : m_end(Clock::now() + std::chrono::milliseconds(totalMs > kEndReserveMs ? totalMs - kEndReserveMs : 0))
    {
    }

    // The end of the waits: the total's end less the reserve.
    Clock::time_point End() const { return m_end; }
    // What is left for the waits, in milliseconds; 0 once spent.
    DWORD LeftMs() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now()).count();
        return static_cast<DWORD>(std::clamp<int64_t>(left, 0, kLongestMs));
    }
    bool Spent() const { return Clock::now() >= m_end; }

private:
    // Below INFINITE, which a wait would take for no bound at all.
    static constexpr int64_t kLongestMs = 0x7FFFFFFF;

    Clock::time_point m_end;
};

// The process's last wait, once its window has gone: the workers still running (an alert e-mail
// cut off, a check that would not end) get what is left of the window's exit budget (all of a
// budget counted from now when the window never shut down), and are then cut off by the process's
// end. TRUE when none was left running; the trace says how many were.
BOOL WaitForWorkersLeft(const CExitBudget* windowBudget);
