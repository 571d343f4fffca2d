// The thread an object belongs to, for an object that has no lock because one thread alone uses it
// (the window's lists of checks and its results): a check at the top of each of its methods turns a
// call from any other thread, which would be a race with no visible fault for a long time, into a
// failure at the call. A check costs a comparison of thread ids, so it stays on in every build.
#pragma once

#include <thread>

class CThreadOwner {
public:
    // Belongs to the calling thread; what names the object in a failure's text.
    explicit CThreadOwner(const char* what);
    CThreadOwner(const CThreadOwner&) = delete;
    CThreadOwner& operator=(const CThreadOwner&) = delete;

    bool IsOwnedByCaller() const { return std::this_thread::get_id() == m_owner; }
    // Throws CFailException on any thread but the owner.
    void Check() const
    {
        if (!IsOwnedByCaller())
            Fail();
    }

private:
    [[noreturn]] void Fail() const;

    const std::thread::id m_owner;
    const char* const m_what;
};
