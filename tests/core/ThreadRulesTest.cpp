// The checks behind rules that were comments: "the owner's thread only" and "under the lock". A
// call from another thread, or without the lock, fails at the call; the rightful caller passes.
#include "core/Exceptions.h"
#include "core/HeldMutex.h"
#include "core/Mutex.h"
#include "core/ThreadOwner.h"
#include "tests/support/OnAnotherThread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using taluvo::test::FailureOnAnotherThread;

TEST(ThreadRules, AnOwnersObjectFailsOnAnyOtherThreadAndNamesItself)
{
    const CThreadOwner owner("The test's lists");
    EXPECT_TRUE(owner.IsOwnedByCaller());
    EXPECT_NO_THROW(owner.Check());
    const std::string failure = FailureOnAnotherThread([&] { owner.Check(); });
    EXPECT_NE(failure.find("The test's lists was used off its own thread"), std::string::npos) << failure;
    EXPECT_TRUE(FailureOnAnotherThread([&] { EXPECT_FALSE(owner.IsOwnedByCaller()); }).empty());
}

// Both lock kinds, held and not: by the caller, by another thread, released, and (the recursive
// CMutex) held twice and released once.
TEST(ThreadRules, ALockKnowsWhetherItsCallerHoldsIt)
{
    CHeldMutex plain;
    EXPECT_FALSE(plain.IsHeldByCaller());
    EXPECT_THROW(plain.CheckHeld(), CFailException);
    {
        std::lock_guard<CHeldMutex> guard(plain);
        EXPECT_TRUE(plain.IsHeldByCaller());
        EXPECT_NO_THROW(plain.CheckHeld());
        const std::string failure = FailureOnAnotherThread([&] { plain.CheckHeld(); });
        EXPECT_NE(failure.find("called without it"), std::string::npos) << failure;
    }
    EXPECT_FALSE(plain.IsHeldByCaller());
    ASSERT_TRUE(plain.try_lock());
    EXPECT_TRUE(plain.IsHeldByCaller());
    plain.unlock();

    CMutex recursive;
    EXPECT_THROW(recursive.CheckHeld(), CFailException);
    ASSERT_TRUE(recursive.Lock());
    ASSERT_TRUE(recursive.Lock());
    EXPECT_FALSE(FailureOnAnotherThread([&] { recursive.CheckHeld(); }).empty());
    // Another thread's release fails and changes nothing.
    EXPECT_TRUE(FailureOnAnotherThread([&] { EXPECT_FALSE(recursive.Unlock()); }).empty());
    EXPECT_TRUE(recursive.Unlock());
    EXPECT_NO_THROW(recursive.CheckHeld());
    EXPECT_TRUE(recursive.Unlock());
    EXPECT_THROW(recursive.CheckHeld(), CFailException);
}
