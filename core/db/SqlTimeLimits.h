// Scopes that bound how long a connection holds a thread: a deadline for all its statements, and
// one thread's wait for another connection's lock.
#pragma once

#include "core/db/SqlDatabase.h"

#include <chrono>
#include <thread>

// Sets the connection's deadline while the scope lasts.
class CSqlDeadline {
public:
    CSqlDeadline(CSqlDatabase& db, std::chrono::steady_clock::time_point end)
        : m_db(db)
    {
        m_db.setDeadline(end);
    }
    ~CSqlDeadline() { m_db.clearDeadline(); }
    CSqlDeadline(const CSqlDeadline&) = delete;
    CSqlDeadline& operator=(const CSqlDeadline&) = delete;

private:
    CSqlDatabase& m_db;
};

// Limits the calling thread's wait for another connection's lock while the scope lasts, and puts
// back the limit there was.
class CThreadBusyLimit {
public:
    CThreadBusyLimit(CSqlDatabase& db, int milliseconds)
        : m_db(db)
        , m_previousThread(db.limitedThread())
        , m_nPreviousMs(db.threadBusyLimit())
    {
        m_db.setThreadBusyLimit(std::this_thread::get_id(), milliseconds);
    }
    ~CThreadBusyLimit() { m_db.setThreadBusyLimit(m_previousThread, m_nPreviousMs); }
    CThreadBusyLimit(const CThreadBusyLimit&) = delete;
    CThreadBusyLimit& operator=(const CThreadBusyLimit&) = delete;

private:
    CSqlDatabase& m_db;
    std::thread::id m_previousThread;
    int m_nPreviousMs;
};
