/*
 * Opens loopback listeners and serves benchmark web pages from them. StartLoopbackServer opens its
 * listener before forking, so the child accepts on the very socket whose port the parent returns.
 * A serve callback reads a head with ReadRequestHead and answers with SendHtmlPage, which writes
 * through SendAll and closes the socket.
 */
#include "bench/support/LoopbackServerProcess.h"

#include "bench/support/ChildProcess.h"

#include <csignal>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace taluvo::bench {

int OpenLoopbackListener(int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding the zeroed port lets the kernel choose a free one, which getsockname then reports;
    // any failed step closes the socket and leaves port untouched.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 256) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

int StartLoopbackServer(void (*serve)(int client, void* context), void* context, pid_t& pid)
{
    int port = -1;
    const int listener = OpenLoopbackListener(port);
    if (listener < 0)
        return -1;
    const pid_t child = ForkBoundChild();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client >= 0)
                std::thread(serve, client, context).detach();
        }
    }
    ::close(listener);
    // The parent closes its copy of the listener whether or not the fork worked; on failure pid
    // keeps its old value.
    if (child < 0)
        return -1;
    pid = child;
    return port;
}

bool ReadRequestHead(int client, std::string& request)
{
    char buffer[4096];
    // Bytes already in request count, so a head that came with an earlier read returns at once;
    // anything past the blank line stays in request.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(client);
            return false;
        }
        request.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool SendAll(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

void SendHtmlPage(int client, const std::string& body)
{
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    SendAll(client, response.data(), response.size());
    ::close(client);
}

} // namespace taluvo::bench
