#include "core/WorkerHandOff.h"

#include "core/WorkerThread.h"

bool CWorkerHandOff::LetGo()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bWorkDone)
        return false;
    m_bLetGo = true;
    return true;
}

bool CWorkerHandOff::WorkDone()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bWorkDone = true;
    // Read by the worker's thread alone, right after OnExit.
    if (m_bLetGo)
        m_worker.m_bAutoDelete = TRUE;
    return m_bLetGo;
}

bool CWorkerHandOff::IsWorkDone() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bWorkDone;
}

bool CWorkerHandOff::DeleteOrLetGo(DWORD waitMs)
{
    if (!m_worker.Wait(waitMs) && LetGo())
        return false;
    // Ended, or past its work and ending now: its destructor joins it at once. This object goes
    // with it.
    delete &m_worker;
    return true;
}
