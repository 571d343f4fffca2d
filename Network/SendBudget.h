// What the send queues of all the connections of one server may cost together, so that a crowd of
// connections that never read cannot take the program's memory between them. Shared by the server
// and its connections (a connection let go at shutdown may outlive the server).
#pragma once

#include <atomic>
#include <cstddef>

class CSendBudget {
public:
    explicit CSendBudget(size_t bound)
        : m_bound(bound)
    {
    }
    CSendBudget(const CSendBudget&) = delete;
    CSendBudget& operator=(const CSendBudget&) = delete;

    void SetBound(size_t bound) { m_bound.store(bound); }
    size_t Bound() const { return m_bound.load(); }
    size_t Used() const { return m_used.load(); }
    // Takes bytes when they fit within the bound; false, taking nothing, when they would pass it.
    bool TryTake(size_t bytes);
    // Takes bytes whatever the bound: for what must never be refused.
    void Take(size_t bytes) { m_used.fetch_add(bytes); }
    void Give(size_t bytes) { m_used.fetch_sub(bytes); }

private:
    std::atomic<size_t> m_bound;
    std::atomic<size_t> m_used { 0 };
};
