// A listener on a free loopback port in the benchmark's own process, each connection served by
// serve(client) on a thread of its own (serve closes the socket); the accepting thread ends when
// the listener goes.
#pragma once

#include "bench/support/LoopbackServerProcess.h"

#include <functional>
#include <thread>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace taluvo::bench {

class CLoopbackListener {
public:
    explicit CLoopbackListener(std::function<void(int client)> serve)
        : m_serve(std::move(serve))
    {
        m_listener = OpenLoopbackListener(m_port);
        if (m_listener < 0) {
            m_port = 0;
            return;
        }
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                if (client < 0)
                    return;
                std::thread([this, client] { m_serve(client); }).detach();
            }
        });
    }
    ~CLoopbackListener()
    {
        if (m_listener >= 0) {
            ::shutdown(m_listener, SHUT_RDWR);
            ::close(m_listener);
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    CLoopbackListener(const CLoopbackListener&) = delete;
    CLoopbackListener& operator=(const CLoopbackListener&) = delete;

    // 0 when no listener could be had.
    int Port() const { return m_port; }

private:
    std::function<void(int)> m_serve;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace taluvo::bench
