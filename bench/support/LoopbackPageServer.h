// A loopback web server for the benchmarks: answers every request on a connection with the same
// page (100 KB unless asked otherwise), keeping connections open, and counts its own CPU time after every answer so a
// benchmark can leave it out. A changing server numbers each answer in the page, so every check
// of every page finds it changed.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <string>

#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace taluvo::bench {

inline double ThreadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

inline double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

class PageServer {
public:
    explicit PageServer(size_t bodyBytes = size_t { 100 } * 1024, bool changing = false)
        : m_changing(changing)
    {
        std::string body = changing ? "<p>" + std::string(kNumberWidth, '0') + "</p>\n" : std::string();
        while (body.size() < bodyBytes)
            body += "<p>Line of a watched page with some text in it, number " + std::to_string(body.size()) + "</p>\n";
        m_bodyBytes = body.size();
        m_response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size())
            + "\r\n\r\n" + body;
        m_numberAt = m_response.size() - body.size() + 3;
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("binding the loopback page server");
            std::exit(1);
        }

        listen(m_listener, 64);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~PageServer()
    {
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
    }
    int Port() const { return m_port; }
    size_t BodyBytes() const { return m_bodyBytes; }
    double CpuSeconds() const { return m_cpu.load(); }
    // Requests answered so far.
    int Answered() const { return m_answered.load(); }

private:
    void Serve()
    {
        for (;;) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0)
                break;
            std::thread([this, client] {
                // Counted after every answer, not when the connection closes: a kept-alive
                // connection outlives the benchmark's measurement.
                double start = ThreadCpuSeconds();
                std::string request;
                char buffer[4096];
                for (;;) {
                    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    request.append(buffer, static_cast<size_t>(n));
                    size_t end;
                    while ((end = request.find("\r\n\r\n")) != std::string::npos) {
                        request.erase(0, end + 4);
                        const int number = ++m_answered;
                        if (m_changing) {
                            std::string response = m_response;
                            const std::string digits = std::to_string(number);
                            response.replace(m_numberAt + kNumberWidth - digits.size(), digits.size(), digits);
                            send(client, response.data(), response.size(), MSG_NOSIGNAL);
                        } else {
                            send(client, m_response.data(), m_response.size(), MSG_NOSIGNAL);
                        }
                        const double now = ThreadCpuSeconds();
                        AddCpu(now - start);
                        start = now;
                    }
                }
                close(client);
                AddCpu(ThreadCpuSeconds() - start);
            }).detach();
        }
    }
    void AddCpu(double seconds)
    {
        double current = m_cpu.load();
        while (!m_cpu.compare_exchange_weak(current, current + seconds)) { }
    }

    static constexpr size_t kNumberWidth = 10;
    bool m_changing = false;
    size_t m_numberAt = 0; // where the answer's number goes in a changing server's response
    std::string m_response;
    size_t m_bodyBytes = 0;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<double> m_cpu { 0.0 };
    std::atomic<int> m_answered { 0 };
};

} // namespace taluvo::bench
