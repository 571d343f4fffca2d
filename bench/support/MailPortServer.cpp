/*
 * Binds the fixed mail port 25 on loopback and serves its connections one after another on a
 * single accept thread, keeping every accepted socket in m_clients until the object is destroyed.
 */
#include "bench/support/MailPortServer.h"

#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace taluvo::bench {

CMailPortServer::CMailPortServer(std::function<void(int client)> serve)
    : m_serve(std::move(serve))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(25);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_thread = std::thread([this] {
        for (;;) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            m_clients.push_back(client);
            ++m_accepted;
            m_serve(client);
        }
    });
}

CMailPortServer::~CMailPortServer()
{
    if (m_listener < 0)
        return;
    ::shutdown(m_listener, SHUT_RDWR);
    // Shutting the listener down makes the blocked accept4 fail so the thread returns; joining
    // before the closes keeps m_clients from being read while the thread may still add to it.
    m_thread.join();
    ::close(m_listener);
    for (const int client : m_clients)
        ::close(client);
}

} // namespace taluvo::bench
