/*
 * Relays TCP connections to a loopback server with the delays of a slow network, all on one epoll
 * thread. The constructor listens on listenPort and starts Run, which joins each accepted client
 * to a new connection to serverPort. Each direction queues what it reads as chunks with due times,
 * and flush writes them once due. Client bytes first reach the server a round trip and a half
 * after the accept, and every later chunk half a round trip after its read. For clients that
 * dialed a slow address, the server's answer to a request is held back a further slowDelay.
 */
#include "bench/network-delay/DelayRelay.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <list>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace taluvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kApplicationData = 23; // TLS record type

int64_t EpochMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Where the records of a TLS stream begin: a 5-byte header (type, version, length) and its body.
class CRecordStarts {
public:
    // Whether an application-data record begins within data.
    bool ApplicationDataIn(const char* data, size_t size)
    {
        bool found = false;
        // The state outlives each call, so a header or body split across reads is still followed:
        // body bytes are skipped in bulk, header bytes collected one at a time.
        for (size_t at = 0; at < size;) {
            if (m_bodyLeft > 0) {
                const size_t skip = std::min(m_bodyLeft, size - at);
                m_bodyLeft -= skip;
                at += skip;
                continue;
            }
            m_header[m_headerHave++] = static_cast<unsigned char>(data[at++]);
            // Only a record's first byte, its type, is tested. Example: a read holding the type
            // byte 23, two version bytes, the length bytes 0 and 16, then 16 body bytes, finds
            // application data and leaves no body to skip.
            if (m_headerHave == 1 && m_header[0] == kApplicationData)
                found = true;
            if (m_headerHave == sizeof m_header) {
                // Bytes 3 and 4 give the body length, high byte first: 1 and 0 mean 256 bytes to
                // skip.
                m_bodyLeft = static_cast<size_t>(m_header[3]) << 8 | m_header[4];
                m_headerHave = 0;
            }
        }
        return found;
    }

private:
    unsigned char m_header[5] = {};
    size_t m_headerHave = 0;
    size_t m_bodyLeft = 0;
};

struct SChunk {
    Clock::time_point due;
    std::string bytes; // empty: the sender's end, passed on as a shutdown
};

struct SConnection;

// One direction of a connection: what was read from `from` and waits to be written to `to`.
struct SDirection {
    int from = -1;
    int to = -1;
    std::deque<SChunk> queue;
    size_t written = 0; // of the queue's first chunk
    bool readEnded = false;
    bool delivered = false; // the end was passed on
    bool waitingToWrite = false;
    bool unwatched = false; // its socket hung up after its end was read: it would wake the loop for ever
    CRecordStarts records;
    SConnection* owner = nullptr;
};

struct SConnection {
    Clock::time_point firstDeliveryAt; // the handshake's crossing
    Clock::time_point holdUntil {}; // a slow server's answer waits until then
    std::chrono::milliseconds slowDelay { 0 };
    // Set when the client sends application data; cleared when the server's first application data
    // after it starts a hold.
    bool requestPending = false;
    SDirection up; // client to server
    SDirection down; // server to client
    bool Done() const { return up.delivered && down.delivered; }
};

void NonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

CDelayRelay::CDelayRelay(int listenPort, int serverPort, std::chrono::milliseconds roundTrip)
    : m_serverPort(serverPort)
    , m_roundTrip(roundTrip)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(listenPort));
    // Listening on every local address lets clients dial any of them; accept reads back the dialed
    // address to tell slow connections from the rest.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(fd, 1024) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_listen = fd;
    m_thread = std::thread([this] { Run(); });
}

CDelayRelay::~CDelayRelay()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : { m_listen, m_wake[0], m_wake[1] })
        if (fd >= 0)
            ::close(fd);
}

void CDelayRelay::SetSlowAddresses(const std::set<in_addr_t>& addresses, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> guard(m_slowLock);
    m_slow = addresses;
    m_slowDelay = delay;
}

void CDelayRelay::Reset()
{
    m_firstAcceptMs.store(0);
    m_accepted.store(0);
}

void CDelayRelay::Run()
{
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    // A list keeps each connection at one address while others are added and erased, because epoll
    // events hold pointers to its directions.
    std::list<SConnection> connections;
    // The events of a connection's sockets carry its direction reading from them.
    auto watch = [&](SDirection& direction) {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.ptr = &direction;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, direction.from, &event);
    };
    // A socket also waits to write for the direction writing to it; both flags live in one event.
    auto rewatch = [&](SConnection& c) {
        for (SDirection* d : { &c.up, &c.down }) {
            if (d->unwatched)
                continue;
            SDirection& other = d == &c.up ? c.down : c.up; // `other` writes to d->from
            epoll_event event {};
            // An ended read drops EPOLLIN. EPOLLOUT only wakes the loop, where flush then retries
            // the other direction's waiting write.
            event.events = (d->readEnded ? 0u : static_cast<unsigned>(EPOLLIN))
                | (other.waitingToWrite ? static_cast<unsigned>(EPOLLOUT) : 0u);
            event.data.ptr = d;
            ::epoll_ctl(poller, EPOLL_CTL_MOD, d->from, &event);
        }
    };
    epoll_event listenEvent {};
    listenEvent.events = EPOLLIN;
    listenEvent.data.ptr = nullptr;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, m_listen, &listenEvent);
    epoll_event wakeEvent {};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.ptr = &m_wake;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, m_wake[0], &wakeEvent);
    const auto half = m_roundTrip / 2;

    auto accept = [&] {
        for (;;) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                return;
            sockaddr_in local {};
            socklen_t size = sizeof local;
            ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &size);
            // A client whose server connection fails is closed at once and is not counted.
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in target {};
            target.sin_family = AF_INET;
            target.sin_port = htons(static_cast<uint16_t>(m_serverPort));
            target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A blocking connect on loopback is done at once.
            if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            NonBlocking(server);
            int64_t none = 0;
            // Only the first accept since Reset sets the stamp, because compare_exchange only
            // replaces 0.
            m_firstAcceptMs.compare_exchange_strong(none, EpochMs());
            ++m_accepted;
            SConnection& c = connections.emplace_back();
            // With a 100 ms round trip, nothing the client sends reaches the server until 150 ms
            // after the accept.
            c.firstDeliveryAt = Clock::now() + m_roundTrip + half;
            {
                std::lock_guard<std::mutex> guard(m_slowLock);
                // The slow delay is fixed at accept from the dialed address, so SetSlowAddresses
                // only affects connections accepted later.
                if (m_slow.count(local.sin_addr.s_addr))
                    c.slowDelay = m_slowDelay;
            }
            c.up.owner = &c;
            c.down.owner = &c;
            c.up.from = client;
            c.up.to = server;
            c.down.from = server;
            c.down.to = client;
            watch(c.up);
            watch(c.down);
        }
    };

    auto read = [&](SConnection& c, SDirection& d) {
        char buffer[65536];
        // A read of 0, or any error other than EAGAIN and EINTR, ends the direction; an empty
        // chunk carries that end.
        const ssize_t got = ::recv(d.from, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        const auto now = Clock::now();
        SChunk chunk { now + half, {} };
        if (got > 0) {
            chunk.bytes.assign(buffer, static_cast<size_t>(got));
            const bool application = d.records.ApplicationDataIn(buffer, static_cast<size_t>(got));
            if (&d == &c.up && application)
                c.requestPending = true;
            // The server's first application data after a request starts the hold. Clearing
            // requestPending makes later chunks of the same answer ride on that holdUntil without
            // extending it.
            if (&d == &c.down && application && c.requestPending && c.slowDelay.count() > 0) {
                c.holdUntil = now + c.slowDelay;
                c.requestPending = false;
            }
        } else {
            d.readEnded = true; // its end, or an error: passed on as the end
        }
        // Example: with a 100 ms round trip and a 300 ms slow delay, an answer read at t has
        // holdUntil t+300 and falls due at t+350 rather than t+50. A default holdUntil lies far in
        // the past and changes nothing.
        if (&d == &c.up)
            chunk.due = std::max(chunk.due, c.firstDeliveryAt);
        else
            chunk.due = std::max(chunk.due, c.holdUntil + half);
        // No chunk falls due before the one ahead of it, so bytes keep their order.
        if (!d.queue.empty())
            chunk.due = std::max(chunk.due, d.queue.back().due);
        d.queue.push_back(std::move(chunk));
        // Once the read has ended, rewatch drops EPOLLIN so the socket stops waking the loop for
        // reads.
        if (d.readEnded)
            rewatch(c);
    };

    // Writes what is due; the time the next chunk falls due, if any.
    auto flush = [&](SConnection& c, SDirection& d, Clock::time_point now, Clock::time_point& next) {
        // waitingToWrite is worked out afresh on each flush, and the events are changed only when
        // it flips.
        const bool wasWaiting = d.waitingToWrite;
        d.waitingToWrite = false;
        while (!d.queue.empty() && !d.delivered) {
            SChunk& head = d.queue.front();
            // The first chunk not yet due stops the flush and may bring the next wake-up forward.
            if (head.due > now) {
                next = std::min(next, head.due);
                break;
            }
            // The read end is passed on as a write shutdown; Done needs this from both directions.
            if (head.bytes.empty()) {
                ::shutdown(d.to, SHUT_WR);
                d.delivered = true;
                d.queue.clear();
                break;
            }
            // MSG_NOSIGNAL makes a closed receiver an error rather than SIGPIPE. A partial send
            // keeps its offset in written for the next try.
            const ssize_t sent
                = ::send(d.to, head.bytes.data() + d.written, head.bytes.size() - d.written, MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                d.waitingToWrite = true;
                break;
            }
            if (sent < 0) { // the receiver has gone: nothing more reaches it
                d.delivered = true;
                d.queue.clear();
                break;
            }
            d.written += static_cast<size_t>(sent);
            if (d.written == head.bytes.size()) {
                d.written = 0;
                d.queue.pop_front();
            }
        }
        if (wasWaiting != d.waitingToWrite)
            rewatch(c);
    };

    std::vector<epoll_event> events(256);
    Clock::time_point next = Clock::time_point::max();
    for (;;) {
        int timeout = -1;
        // Sleeps until the next chunk falls due, rounded up so the wait does not end just short of
        // it.
        if (next != Clock::time_point::max()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, wait.count()));
        }
        const int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), timeout);
        for (int i = 0; i < ready; ++i) {
            void* tag = events[static_cast<size_t>(i)].data.ptr;
            // The wake pipe ends the thread after closing each connection's two sockets and the
            // poller.
            if (tag == &m_wake) {
                for (SConnection& c : connections) {
                    ::close(c.up.from);
                    ::close(c.down.from);
                }
                ::close(poller);
                return;
            }
            if (!tag) {
                accept();
                continue;
            }
            auto* d = static_cast<SDirection*>(tag);
            const unsigned what = events[static_cast<size_t>(i)].events;
            // An event with only EPOLLOUT just wakes the loop, and the flush below does the
            // writing.
            if (!(what & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                continue;
            if (!d->readEnded) {
                read(*d->owner, *d);
            } else if (!d->unwatched) {
                d->unwatched = true;
                ::epoll_ctl(poller, EPOLL_CTL_DEL, d->from, nullptr);
            }
        }
        const auto now = Clock::now();
        next = Clock::time_point::max();
        // Every connection is flushed with one clock reading, and next is rebuilt from the chunks
        // still waiting.
        for (auto c = connections.begin(); c != connections.end();) {
            flush(*c, c->up, now, next);
            flush(*c, c->down, now, next);
            // Once both ends have been passed on, the client and server sockets are closed and the
            // connection is erased.
            if (c->Done()) {
                ::close(c->up.from);
                ::close(c->down.from);
                c = connections.erase(c);
            } else {
                ++c;
            }
        }
    }
}

} // namespace taluvo::bench
