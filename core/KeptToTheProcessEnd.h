// Objects whose thread did not end within the exit's time: freeing one would pull it from under
// that thread (or wait for it without end), so each stays until the process ends. They are held
// here, where nothing frees them at exit either, rather than dropped, so a leak checker run at the
// process's end finds them still reachable.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

template <typename T> void KeepToTheProcessEnd(std::unique_ptr<T> object)
{
    static std::mutex lock;
    static auto* const kept = new std::vector<std::unique_ptr<T>>;
    const std::lock_guard<std::mutex> guard(lock);
    kept->push_back(std::move(object));
}
