// Connections to a loopback server, and waiting on many of them at once whose fate (kept or closed
// by the other end) is still open.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace taluvo::test {

// A blocking TCP connection to port on 127.0.0.1; -1 when it cannot be made.
inline int ConnectToLoopback(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Polls, for up to timeoutMs, the sockets of fds whose decided flag is still false, and gives the
// indexes (into fds) of those that have something to say: data, a hang-up or an error.
inline std::vector<size_t> PollUndecided(const std::vector<int>& fds, const std::vector<bool>& decided, int timeoutMs)
{
    std::vector<pollfd> polls;
    std::vector<size_t> index;
    for (size_t i = 0; i < fds.size(); ++i)
        if (!decided[i]) {
            polls.push_back({ fds[i], POLLIN, 0 });
            index.push_back(i);
        }
    std::vector<size_t> ready;
    if (::poll(polls.data(), polls.size(), timeoutMs) <= 0)
        return ready;
    for (size_t k = 0; k < polls.size(); ++k)
        if (polls[k].revents != 0)
            ready.push_back(index[k]);
    return ready;
}

} // namespace taluvo::test
