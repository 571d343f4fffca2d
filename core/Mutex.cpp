#include "core/Mutex.h"

#include "core/HeldMutex.h"

CMutex::CMutex()
    : m_hMutex(CreateMutex(nullptr, FALSE, nullptr))
{
}

CMutex::~CMutex()
{
    if (m_hMutex) {
        // Releases a hold of this thread; a hold of another thread keeps the mutex object alive
        // until that thread releases it.
        Unlock();
        CloseHandle(m_hMutex);
    }
}

BOOL CMutex::Lock(DWORD milliseconds)
{
    if (!m_hMutex)
        return FALSE;
    const DWORD result = WaitForSingleObject(m_hMutex, milliseconds);
    m_bLocked = (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ? TRUE : FALSE;
    if (m_bLocked) {
        // An abandoned mutex was left by a thread that ended holding it: its count went with it.
        if (result == WAIT_ABANDONED || !IsHeldByCaller())
            m_nHeld = 0;
        ++m_nHeld;
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    return m_bLocked;
}

BOOL CMutex::Unlock()
{
    if (!m_hMutex)
        return FALSE;
    // Changed while still held, and only by the holder (a release by any other thread fails).
    if (IsHeldByCaller() && --m_nHeld == 0)
        m_holder.store(std::thread::id(), std::memory_order_relaxed);
    const BOOL released = ReleaseMutex(m_hMutex);
    if (released)
        m_bLocked = FALSE;
    return released;
}

void CMutex::Attach(HANDLE mutex)
{
    if (m_hMutex)
        CloseHandle(m_hMutex);
    m_hMutex = mutex;
    m_bLocked = FALSE;
    m_holder.store(std::thread::id(), std::memory_order_relaxed);
    m_nHeld = 0;
}

void CMutex::CheckHeld() const
{
    if (!IsHeldByCaller())
        FailLockNotHeld();
}
