// A TCP relay that puts a long link between its clients and a server on loopback: whatever either
// side sends reaches the other half a round trip later, and a connection's first bytes reach the
// server no sooner than one and a half round trips after its accept, as though the TCP handshake
// had crossed the link. Bandwidth is loopback's and no packet is lost, so it models a distant
// server on a fast line, not a slow line (no slow start).
//
// It listens on every loopback address at one port, so each host name of the bench can have an
// address of its own (127.x.y.z), and tells them apart by the address a client connected to: at a
// slow address each answer to a request waits some seconds more. The relay sees only TLS records,
// so "an answer" is the server's first application-data record after the client sent one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <netinet/in.h>

namespace taluvo::bench {

class CDelayRelay {
public:
    // Listens on 0.0.0.0:listenPort and relays to 127.0.0.1:serverPort. Listening() is false when
    // the port could not be had.
    CDelayRelay(int listenPort, int serverPort, std::chrono::milliseconds roundTrip);
    ~CDelayRelay();
    CDelayRelay(const CDelayRelay&) = delete;
    CDelayRelay& operator=(const CDelayRelay&) = delete;

    bool Listening() const { return m_listen >= 0; }

    // The addresses (network order) whose answers wait `delay` more, from the next connection on.
    void SetSlowAddresses(const std::set<in_addr_t>& addresses, std::chrono::milliseconds delay);

    // Starts counting anew: the first accept after this, in ms since the epoch (0: none yet), and
    // the connections accepted since.
    void Reset();
    int64_t FirstAcceptMs() const { return m_firstAcceptMs.load(); }
    int Accepted() const { return m_accepted.load(); }

private:
    void Run();

    int m_listen = -1;
    int m_wake[2] = { -1, -1 };
    int m_serverPort;
    std::chrono::milliseconds m_roundTrip;
    std::mutex m_slowLock;
    std::set<in_addr_t> m_slow;
    std::chrono::milliseconds m_slowDelay { 0 };
    std::atomic<int64_t> m_firstAcceptMs { 0 };
    std::atomic<int> m_accepted { 0 };
    std::thread m_thread; // last: it starts once the rest exists
};

} // namespace taluvo::bench
