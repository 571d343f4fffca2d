// A page server of several hosts at once: one listening socket per host (a port of an address of
// its own), that counts the requests it holds open, per host and in all. Each request is held until
// the test lets it go: a round of checks then shows how many ran at once and whether two of one
// host ever did. Each answer closes its connection, so one request is one connection. Header only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace taluvo::test {

class HostsPageServer {
public:
    // hosts listening sockets on address (any free port each).
    explicit HostsPageServer(int hosts, const std::string& address = "127.0.0.1")
        : m_address(address)
        , m_open(static_cast<size_t>(hosts), 0)
        , m_mostOfHost(static_cast<size_t>(hosts), 0)
    {
        m_listening = ::pipe2(m_stop, O_CLOEXEC) == 0;
        for (int i = 0; i < hosts && m_listening; ++i) {
            sockaddr_in at {};
            at.sin_family = AF_INET;
            m_listening = ::inet_pton(AF_INET, address.c_str(), &at.sin_addr) == 1;
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            socklen_t length = sizeof at;
            m_listening = m_listening && fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0
                && ::listen(fd, 64) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0;
            m_listeners.push_back(fd);
            m_ports.push_back(ntohs(at.sin_port));
        }
        if (m_listening)
            m_acceptor = std::thread([this] { Accept(); });
    }
    ~HostsPageServer()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_acceptor.joinable()) {
            const char stop = 1;
            (void)!::write(m_stop[1], &stop, 1);
            m_acceptor.join();
        }
        for (std::thread& connection : m_connections)
            connection.join();
        for (int fd : m_listeners)
            if (fd >= 0)
                ::close(fd);
        for (int fd : m_stop)
            if (fd >= 0)
                ::close(fd);
    }
    HostsPageServer(const HostsPageServer&) = delete;
    HostsPageServer& operator=(const HostsPageServer&) = delete;

    bool Listening() const { return m_listening; }
    std::string Url(int host, const std::string& path) const
    {
        return "http://" + m_address + ":" + std::to_string(m_ports[static_cast<size_t>(host)]) + path;
    }

    // Each request is held until atOnce requests are open at once (then those open go), or until
    // most has passed since it came (the last ones of a round, fewer than atOnce); Hold(0, ...)
    // answers at once.
    void Hold(int atOnce, std::chrono::milliseconds most)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_releaseAt = atOnce;
        m_most = most;
    }
    // Holds every request from now on until Release.
    void HoldAll() { Hold(1 << 30, std::chrono::hours(1)); }
    // Answers every request held, and the later ones at once.
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_releaseAt = 0;
            ++m_round;
        }
        m_changed.notify_all();
    }

    int Open() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_openInAll;
    }
    std::vector<int> OpenPerHost() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_open;
    }
    int MostAtOnce() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_mostInAll;
    }
    int MostAtOnceOfOneHost() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return *std::max_element(m_mostOfHost.begin(), m_mostOfHost.end());
    }
    int Served() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_served;
    }

private:
    void Accept()
    {
        std::vector<pollfd> fds;
        for (int fd : m_listeners)
            fds.push_back({ fd, POLLIN, 0 });
        fds.push_back({ m_stop[0], POLLIN, 0 });
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0 || fds.back().revents)
                return;
            for (size_t host = 0; host < m_listeners.size(); ++host) {
                if (!(fds[host].revents & POLLIN))
                    continue;
                const int connection = ::accept4(m_listeners[host], nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0)
                    m_connections.emplace_back([this, connection, host] { Serve(connection, host); });
            }
        }
    }

    // Reads the request's head, holds it, answers and closes.
    void Serve(int connection, size_t host)
    {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd fd { connection, POLLIN, 0 };
            if (::poll(&fd, 1, 100) < 0)
                break;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_stopping)
                    break;
            }
            if (!(fd.revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            head.append(buffer, static_cast<size_t>(got));
        }
        bool answer = head.find("\r\n\r\n") != std::string::npos;
        if (answer) {
            std::unique_lock<std::mutex> guard(m_lock);
            ++m_openInAll;
            ++m_open[host];
            m_mostInAll = std::max(m_mostInAll, m_openInAll);
            m_mostOfHost[host] = std::max(m_mostOfHost[host], m_open[host]);
            const long round = m_round;
            if (m_releaseAt > 0 && m_openInAll >= m_releaseAt)
                ++m_round;
            m_changed.notify_all();
            const auto until = std::chrono::steady_clock::now() + m_most;
            m_changed.wait_until(guard, until, [&] { return m_stopping || m_releaseAt == 0 || m_round != round; });
            answer = !m_stopping;
            // Counted out before the answer goes: the check that follows on the host comes after it.
            --m_openInAll;
            --m_open[host];
            m_served += answer ? 1 : 0;
        }
        if (answer) {
            const std::string body = "page of host " + std::to_string(host) + "\n";
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            (void)!::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::close(connection);
    }

    std::string m_address;
    bool m_listening = false;
    std::vector<int> m_listeners;
    std::vector<int> m_ports;
    int m_stop[2] = { -1, -1 };
    std::thread m_acceptor;
    std::vector<std::thread> m_connections; // touched by the acceptor alone until it has ended

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopping = false;
    int m_releaseAt = 0;
    std::chrono::milliseconds m_most { 0 };
    long m_round = 0;
    int m_openInAll = 0;
    int m_mostInAll = 0;
    int m_served = 0;
    std::vector<int> m_open;
    std::vector<int> m_mostOfHost;
};

} // namespace taluvo::test
