// Who deletes a worker whose owner may stop waiting for it: the owner or the worker's own thread,
// exactly one of them, however the owner's letting go and the work's end fall.
#include "core/WorkerHandOff.h"

#include "core/WorkerThread.h"
#include "platform/base/Process.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using taluvo::test::WaitUntil;

namespace {

// Opened once by the test; a worker waits on it at the point the test chooses.
class Gate {
public:
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_opened.wait(guard, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
};

// What the test learns of its workers after it may no longer touch them.
struct Deletions {
    std::atomic<int> count { 0 };
    std::atomic<DWORD> lastOn { 0 };
};

// Holds in Run at beforeWorkDone (its work under way) or in OnExit at afterWorkDone (its work done,
// its thread not yet ended), when given.
class HandedOffWorker : public CWorkerThread {
public:
    HandedOffWorker(Deletions& deletions, Gate* beforeWorkDone = nullptr, Gate* afterWorkDone = nullptr)
        : m_deletions(deletions)
        , m_beforeWorkDone(beforeWorkDone)
        , m_afterWorkDone(afterWorkDone)
    {
    }
    ~HandedOffWorker() override
    {
        StopAndJoin();
        m_deletions.lastOn = GetCurrentThreadId();
        ++m_deletions.count;
    }
    void Run() override
    {
        ranOn = GetCurrentThreadId();
        if (m_beforeWorkDone)
            m_beforeWorkDone->Pass();
    }
    void OnExit() override
    {
        m_handOff.WorkDone();
        if (m_afterWorkDone)
            m_afterWorkDone->Pass();
    }

    CWorkerHandOff m_handOff { *this };
    std::atomic<DWORD> ranOn { 0 };

private:
    Deletions& m_deletions;
    Gate* m_beforeWorkDone;
    Gate* m_afterWorkDone;
};

} // namespace

TEST(WorkerHandOff, AnOwnerDeletesAWorkerThatHasEnded)
{
    Deletions deletions;
    auto* worker = new HandedOffWorker(deletions);
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(worker->Wait(10000));
    EXPECT_TRUE(worker->m_handOff.IsWorkDone());
    EXPECT_TRUE(worker->m_handOff.DeleteOrLetGo(0));
    EXPECT_EQ(deletions.count.load(), 1);
    EXPECT_EQ(deletions.lastOn.load(), GetCurrentThreadId());
}

TEST(WorkerHandOff, AWorkerLetGoInItsWorkDeletesItselfOnItsThreadAtItsEnd)
{
    Deletions deletions;
    Gate work;
    auto* worker = new HandedOffWorker(deletions, &work);
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(WaitUntil([&] { return worker->ranOn.load() != 0; }));
    const DWORD workerThread = worker->ranOn.load();
    EXPECT_FALSE(worker->m_handOff.DeleteOrLetGo(20));
    worker = nullptr; // its own now
    EXPECT_EQ(deletions.count.load(), 0);
    work.Open();
    ASSERT_TRUE(WaitUntil([&] { return deletions.count.load() == 1; }));
    EXPECT_EQ(deletions.lastOn.load(), workerThread);
    EXPECT_TRUE(CWorkerThread::WaitForAllWorkers(10000));
    EXPECT_EQ(deletions.count.load(), 1);
}

// Its work done, its thread not yet ended: too late to let go, the owner keeps it and deletes it.
TEST(WorkerHandOff, AnOwnerLettingGoOfAWorkerPastItsWorkKeepsIt)
{
    Deletions deletions;
    Gate exit;
    auto* worker = new HandedOffWorker(deletions, nullptr, &exit);
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(WaitUntil([&] { return worker->m_handOff.IsWorkDone(); }));
    EXPECT_FALSE(worker->m_handOff.LetGo());
    EXPECT_FALSE(worker->Wait(20));
    exit.Open();
    ASSERT_TRUE(worker->Wait(10000));
    EXPECT_EQ(deletions.count.load(), 0);
    EXPECT_FALSE(worker->m_bAutoDelete);
    delete worker;
    EXPECT_EQ(deletions.count.load(), 1);
    EXPECT_EQ(deletions.lastOn.load(), GetCurrentThreadId());
}

// The owner lets go at once, as the work ends, on a thread of its own and on a kept one: each
// worker is deleted once, by one side or the other (a second deletion or none shows in the count,
// and to the sanitizers).
TEST(WorkerHandOff, LettingGoAsTheWorkEndsDeletesEachWorkerOnce)
{
    constexpr int kRounds = 2000;
    Deletions deletions;
    int deletedByOwner = 0;
    for (int i = 0; i < kRounds; ++i) {
        auto* worker = new HandedOffWorker(deletions);
        worker->m_bReuseThread = i % 2 != 0;
        ASSERT_TRUE(worker->Start());
        if (worker->m_handOff.DeleteOrLetGo(0))
            ++deletedByOwner;
    }
    ASSERT_TRUE(CWorkerThread::WaitForAllWorkers(60000));
    ASSERT_TRUE(WaitUntil([&] { return deletions.count.load() >= kRounds; }));
    EXPECT_EQ(deletions.count.load(), kRounds);
    EXPECT_EQ(CWorkerThread::RunningWorkers(), 0);
    // Which side deleted how many is the scheduler's choice; both happen on any machine often
    // enough to be traced here, not asserted.
    RecordProperty("DeletedByOwner", deletedByOwner);
}
