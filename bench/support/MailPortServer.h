// A mail server of a benchmark on port 25 of the loopback address, where the program's alert
// e-mails go: a listener in this process whose one thread accepts the connections in turn and hands
// each to the benchmark's dialogue. Port 25 is the machine's: run where it is free and may be taken
// (a private network namespace).
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace taluvo::bench {

class CMailPortServer {
public:
    // serve runs on the accept thread for each connection as it comes; the next one waits until it
    // returns. The connections stay open until the object goes.
    explicit CMailPortServer(std::function<void(int client)> serve);
    ~CMailPortServer();
    CMailPortServer(const CMailPortServer&) = delete;
    CMailPortServer& operator=(const CMailPortServer&) = delete;

    bool Listening() const { return m_listener >= 0; }
    int Accepted() const { return m_accepted.load(); }

private:
    std::function<void(int client)> m_serve;
    int m_listener = -1;
    std::atomic<int> m_accepted { 0 };
    std::vector<int> m_clients; // the accept thread's
    std::thread m_thread; // last: it starts once the rest exists
};

} // namespace taluvo::bench
