// The bench's own name server on 127.0.0.1 port 53 over UDP (a private network namespace's own):
// it answers A queries for the names it is given with their addresses, AAAA queries for them with
// no address, and anything else with "no such name", each after the lookup's delay; a slow name's
// answers come later still, as from a name server that is slow to reach.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <netinet/in.h>

namespace taluvo::bench {

class CBenchNameServer {
public:
    CBenchNameServer();
    ~CBenchNameServer();
    CBenchNameServer(const CBenchNameServer&) = delete;
    CBenchNameServer& operator=(const CBenchNameServer&) = delete;

    bool Listening() const { return m_udp >= 0; }

    // The names it knows (lower case) with their addresses (network order), those of slow the slow
    // ones; for the queries that come after.
    void SetNames(const std::map<std::string, in_addr_t>& names, const std::set<std::string>& slow,
        std::chrono::milliseconds delay, std::chrono::milliseconds slowDelay);

    // Starts counting anew: the first query after this for a name it knows, in ms since the epoch
    // (0: none yet).
    void Reset() { m_firstQueryMs.store(0); }
    int64_t FirstQueryMs() const { return m_firstQueryMs.load(); }

private:
    void Run();

    int m_udp = -1;
    int m_wake[2] = { -1, -1 };
    std::mutex m_lock;
    std::map<std::string, in_addr_t> m_names;
    std::set<std::string> m_slow;
    std::chrono::milliseconds m_delay { 0 };
    std::chrono::milliseconds m_slowDelay { 0 };
    std::atomic<int64_t> m_firstQueryMs { 0 };
    std::thread m_thread; // last: it starts once the rest exists
};

} // namespace taluvo::bench
