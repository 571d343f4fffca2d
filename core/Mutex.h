// Scoped lock classes over the two shared lock kinds: the recursive, timed mutex and the
// critical section.
#pragma once

#include "platform/base/CriticalSection.h"
#include "platform/base/KernelObjects.h"
#include "platform/base/WinTypes.h"

#include <atomic>
#include <thread>

class CMutex {
public:
    CMutex();
    ~CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // TRUE only when the mutex was acquired within the time (an abandoned mutex counts as acquired).
    BOOL Lock(DWORD milliseconds = INFINITE);
    BOOL Unlock();
    // Holds another mutex handle instead of the own one.
    void Attach(HANDLE mutex);
    HANDLE GetHandle() const { return m_hMutex; }
    // Whether the calling thread holds it (code written to run under it checks, as CHeldMutex's).
    bool IsHeldByCaller() const { return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // Throws CFailException when the calling thread does not hold it.
    void CheckHeld() const;

private:
    HANDLE m_hMutex = nullptr;
    std::atomic<BOOL> m_bLocked { FALSE }; // what the last Lock or Unlock achieved, from any thread
    // The thread that holds it and how often (it is recursive); only the holder changes them.
    std::atomic<std::thread::id> m_holder {};
    unsigned m_nHeld = 0;
};

class CMutexLocker {
public:
    explicit CMutexLocker(CMutex& mutex)
        : m_pMutex(&mutex)
    {
        m_pMutex->Lock(INFINITE);
    }
    ~CMutexLocker() { m_pMutex->Unlock(); }
    CMutexLocker(const CMutexLocker&) = delete;
    CMutexLocker& operator=(const CMutexLocker&) = delete;

private:
    CMutex* m_pMutex;
};

class CCritSecLocker {
public:
    explicit CCritSecLocker(CRITICAL_SECTION& cs)
        : m_pCs(&cs)
    {
        EnterCriticalSection(m_pCs);
    }
    ~CCritSecLocker() { LeaveCriticalSection(m_pCs); }
    CCritSecLocker(const CCritSecLocker&) = delete;
    CCritSecLocker& operator=(const CCritSecLocker&) = delete;

private:
    CRITICAL_SECTION* m_pCs;
};
