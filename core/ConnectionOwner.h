// The thread a database connection belongs to, and the scopes in which that thread uses it.
//
// The window's connection is used on the window's thread alone: every other thread that reads the
// file does so on a connection of its own (core/db/ThreadConnection.h). So nothing is locked
// around the window's uses; a scope only checks that it is entered on the connection's own thread,
// and counts how deep that thread is in its scopes, so a test can see that none is open.
#pragma once

#include "core/ThreadOwner.h"

class CConnectionOwner {
public:
    // Belongs to the calling thread: the window's thread for the program's g_dbMutex, which is
    // made before main() on the thread that later makes the window and opens its connection.
    CConnectionOwner();
    CConnectionOwner(const CConnectionOwner&) = delete;
    CConnectionOwner& operator=(const CConnectionOwner&) = delete;

    // Enters a scope of the connection's use; throws CFailException on any thread but the owner.
    void Enter();
    // Leaves the innermost scope the owner entered; a call from another thread, or with no scope
    // open, changes nothing.
    void Leave();
    bool IsOwnedByCaller() const { return m_owner.IsOwnedByCaller(); }
    // On the owner's thread, whether it is in a scope now (false on any other thread).
    bool InScope() const { return IsOwnedByCaller() && m_nDepth > 0; }

private:
    const CThreadOwner m_owner { "The database connection" };
    int m_nDepth = 0; // the owner's thread alone touches it
};

// One scope of the connection's use, left however the scope ends.
class CConnectionScope {
public:
    explicit CConnectionScope(CConnectionOwner& owner)
        : m_owner(owner)
    {
        m_owner.Enter();
    }
    ~CConnectionScope() { m_owner.Leave(); }
    CConnectionScope(const CConnectionScope&) = delete;
    CConnectionScope& operator=(const CConnectionScope&) = delete;

private:
    CConnectionOwner& m_owner;
};
