/*
 * Answers DNS queries over UDP on loopback port 53 from one background thread, each after a set
 * delay. The constructor binds the socket and starts Run. Run polls the socket and a wake pipe,
 * reads each query's question with ReadQuestion, and builds the reply with Answer under the lock
 * that SetNames takes. It keeps each reply in a queue ordered by due time until it is sent. The
 * destructor writes to the pipe so that Run returns, then joins it.
 */
#include "bench/network-delay/BenchNameServer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace taluvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kTypeA = 1;
constexpr size_t kHeaderSize = 12;

// A built reply, held until due and then sent to the address its query came from; operator> makes
// the priority queue a min-heap with the earliest due on top.
struct SReply {
    Clock::time_point due;
    std::string bytes;
    sockaddr_in to;
    bool operator>(const SReply& other) const { return due > other.due; }
};

// The question of a query: its name in lower case and the offset just past its type and class;
// false when the query holds no readable question.
bool ReadQuestion(const std::string& query, std::string& name, size_t& end, uint16_t& type)
{
    // Bytes 4 and 5 of the header are the question count: only queries with exactly one question
    // are read.
    if (query.size() < kHeaderSize || query[4] != 0 || query[5] != 1)
        return false;
    size_t at = kHeaderSize;
    // Each label is a length byte and that many characters, and a zero byte ends the name.
    // Example: the bytes 1 'a' 1 'b' 0 at offset 12 give the name a.b and leave at on the zero
    // byte at 16.
    while (at < query.size() && query[at] != 0) {
        const auto length = static_cast<unsigned char>(query[at]);
        // Lengths of 64 and up are refused, compressed names among them, as are labels running
        // past the datagram.
        if (length >= 64 || at + 1 + length > query.size())
            return false;
        if (!name.empty())
            name += '.';
        for (size_t i = 0; i < length; ++i)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(query[at + 1 + i])));
        at += 1u + length;
    }
    // The zero byte, two type bytes and two class bytes must all be there; in the example, type
    // comes from 17 and 18 and end is 21.
    if (at + 5 > query.size())
        return false;
    type = static_cast<uint16_t>(
        static_cast<unsigned char>(query[at + 1]) << 8 | static_cast<unsigned char>(query[at + 2]));
    end = at + 5;
    return true;
}

// The answer: the query's header and question, with an A record when address is given.
std::string Answer(const std::string& query, size_t questionEnd, bool known, const in_addr_t* address)
{
    std::string reply = query.substr(0, questionEnd);
    reply[2] = static_cast<char>(0x81 | (query[2] & 0x01)); // a response, recursion as asked
    reply[3] = static_cast<char>(0x80 | (known ? 0 : 3)); // recursion available; 3: no such name
    // Bytes 6 and 7 are the answer count, one only when an address record follows. Bytes 8 to 11
    // are zeroed because only header and question were copied, so any records the query carried
    // after its question are left out.
    reply[6] = 0;
    reply[7] = address ? 1 : 0;
    for (size_t i = 8; i < kHeaderSize; ++i)
        reply[i] = 0;
    if (address) {
        const unsigned char record[] = { 0xc0, 0x0c, 0, kTypeA, 0, 1, 0, 0, 0x01, 0x2c, 0, 4 };
        reply.append(reinterpret_cast<const char*>(record), sizeof record);
        reply.append(reinterpret_cast<const char*>(address), 4);
    }
    return reply;
}

} // namespace

CBenchNameServer::CBenchNameServer()
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // On any failure here, m_udp stays -1, Listening reports false and no thread runs.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_udp = fd;
    m_thread = std::thread([this] { Run(); });
}

CBenchNameServer::~CBenchNameServer()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : { m_udp, m_wake[0], m_wake[1] })
        if (fd >= 0)
            ::close(fd);
}

void CBenchNameServer::SetNames(const std::map<std::string, in_addr_t>& names, const std::set<std::string>& slow,
    std::chrono::milliseconds delay, std::chrono::milliseconds slowDelay)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_names = names;
    m_slow = slow;
    m_delay = delay;
    m_slowDelay = slowDelay;
}

void CBenchNameServer::Run()
{
    std::priority_queue<SReply, std::vector<SReply>, std::greater<>> waiting;
    for (;;) {
        int timeout = -1;
        if (!waiting.empty()) {
            // Waits until the earliest reply is due, rounded up to whole milliseconds so that poll
            // does not wake a little early and spin. An overdue reply gives 0, and an empty queue
            // waits with no limit.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(waiting.top().due - Clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, wait.count()));
        }
        pollfd fds[] = { { m_udp, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, timeout) < 0 || fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            char buffer[512];
            sockaddr_in from {};
            socklen_t size = sizeof from;
            const ssize_t got = ::recvfrom(m_udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            const std::string query(buffer, static_cast<size_t>(std::max<ssize_t>(got, 0)));
            std::string name;
            size_t end = 0;
            uint16_t type = 0;
            if (ReadQuestion(query, name, end, type)) {
                std::lock_guard<std::mutex> guard(m_lock);
                const auto known = m_names.find(name);
                const bool isKnown = known != m_names.end();
                int64_t none = 0;
                // compare_exchange only replaces 0, so the stamp stays that of the first
                // known-name query after Reset.
                if (isKnown)
                    m_firstQueryMs.compare_exchange_strong(none,
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
                // A known name gets an address only for an A query. Any other query type for it
                // gets a reply with no answer and no error code, and an unknown name gets "no such
                // name".
                const in_addr_t* address = isKnown && type == kTypeA ? &known->second : nullptr;
                // Replies are queued, not sent at once, so a slow name's long delay does not hold
                // up later replies to other names.
                const auto delay = m_slow.count(name) ? m_slowDelay : m_delay;
                waiting.push({ Clock::now() + delay, Answer(query, end, isKnown, address), from });
            }
        }
        while (!waiting.empty() && waiting.top().due <= Clock::now()) {
            const SReply& reply = waiting.top();
            ::sendto(m_udp, reply.bytes.data(), reply.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&reply.to),
                sizeof reply.to);
            waiting.pop();
        }
    }
}

} // namespace taluvo::bench
