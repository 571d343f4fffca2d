// A mutex that knows which thread holds it, for code written to run "under the lock": such code
// checks that its caller holds it instead of trusting a comment. The holder is kept in an atomic
// beside the mutex, so the check is a load and a comparison, on in every build.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

// Throws the failure of a check that the caller holds a lock (this one, or CMutex).
[[noreturn]] void FailLockNotHeld();

class CHeldMutex {
public:
    CHeldMutex() = default;
    CHeldMutex(const CHeldMutex&) = delete;
    CHeldMutex& operator=(const CHeldMutex&) = delete;

    // As std::mutex's, for std::lock_guard and std::unique_lock.
    void lock()
    {
        m_mutex.lock();
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock()
    {
        if (!m_mutex.try_lock())
            return false;
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock()
    {
        m_holder.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }

    // Only the holder ever stores its own id, and clears it before it unlocks: a thread reads its
    // own id back only while it holds the mutex, whatever the order others' stores reach it in.
    bool IsHeldByCaller() const { return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // Throws CFailException when the calling thread does not hold it.
    void CheckHeld() const
    {
        if (!IsHeldByCaller())
            FailLockNotHeld();
    }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_holder {};
};
