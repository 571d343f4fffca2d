// Holds every worker thread that starts while the gate stands, in the workers' start hook before
// any of the worker's own code runs, until the test opens it: what a test does in between happens
// after the worker's Start returned and before its run began, every time.
//
// The start hook is process-wide (the program's crash handler sets one too): the gate takes it while
// it stands and leaves none when it goes, opened, so no thread stays held after a failed assertion.
#pragma once

#include "core/WorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace taluvo::test {

class CWorkerStartGate {
public:
    CWorkerStartGate()
    {
        {
            std::lock_guard<std::mutex> guard(Shared().lock);
            Shared().open = false;
            Shared().held = 0;
        }
        CWorkerThread::SetThreadStartHook(&Hold);
    }
    ~CWorkerStartGate()
    {
        Open();
        CWorkerThread::SetThreadStartHook(nullptr);
    }
    CWorkerStartGate(const CWorkerStartGate&) = delete;
    CWorkerStartGate& operator=(const CWorkerStartGate&) = delete;

    // True once a worker's thread waits at the gate; false when none came within the bound.
    bool WaitHeld(std::chrono::milliseconds bound = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> guard(Shared().lock);
        return Shared().changed.wait_for(guard, bound, [] { return Shared().held > 0; });
    }

    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(Shared().lock);
            Shared().open = true;
        }
        Shared().changed.notify_all();
    }

private:
    // The hook is a plain function: what it waits on cannot be the gate object's own.
    struct SState {
        std::mutex lock;
        std::condition_variable changed;
        bool open = true;
        int held = 0;
    };
    static SState& Shared()
    {
        static SState state;
        return state;
    }
    static void Hold()
    {
        SState& state = Shared();
        std::unique_lock<std::mutex> guard(state.lock);
        ++state.held;
        state.changed.notify_all();
        state.changed.wait(guard, [&state] { return state.open; });
    }
};

} // namespace taluvo::test
