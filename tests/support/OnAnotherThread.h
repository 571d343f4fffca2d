// Runs a call on a thread of its own, for tests of what one thread alone may do.
#pragma once

#include "core/Exceptions.h"

#include <functional>
#include <string>
#include <thread>

namespace taluvo::test {

// What call threw (CCmnException's text) when run on another thread; empty when it threw nothing.
inline std::string FailureOnAnotherThread(const std::function<void()>& call)
{
    std::string failure;
    std::thread([&] {
        try {
            call();
        } catch (const CCmnException& e) {
            failure = e.GetMessage().toStdString();
            if (failure.empty())
                failure = "(no text)";
        }
    }).join();
    return failure;
}

} // namespace taluvo::test
