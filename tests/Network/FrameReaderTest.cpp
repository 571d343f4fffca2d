// The frame reader of CPerfSocket: frames cut from any split of the byte stream, limits, lengths
// that cannot be framed, and the receive loop and send queue on real socket pairs.
#include "Network/PerfSocket.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Got {
    DWORD type;
    DWORD param;
    QByteArray payload;
    bool operator==(const Got&) const = default;
};

QByteArray Le32(DWORD v)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray Frame(DWORD type, DWORD param, const QByteArray& payload)
{
    return Le32(type) + Le32(param) + Le32(static_cast<DWORD>(payload.size())) + payload;
}

// Feeds bytes as the receive loop would after a recv, and records what OnMessage sees.
class CFrameProbe : public CPerfSocket {
public:
    CFrameProbe()
        : CPerfSocket(TYPE_TCP, 0)
    {
    }

    BOOL OnMessage(const SMessage* msg) override
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_NE(msg->payload, nullptr);
        got.push_back({ msg->type, msg->param,
            QByteArray(reinterpret_cast<const char*>(msg->payload), static_cast<qsizetype>(msg->payloadLength)) });
        return msg->type == 99 ? FALSE : TRUE; // 99: a message nobody handles
    }

    FrameResult Feed(const QByteArray& bytes, int maxMessages = -1)
    {
        EXPECT_LE(m_dwRecvCount + bytes.size(), m_dwBufferSize);
        std::memcpy(m_pRecvBuffer.get() + m_dwRecvCount, bytes.constData(), static_cast<size_t>(bytes.size()));
        m_dwRecvCount += static_cast<DWORD>(bytes.size());
        return DeliverFrames(maxMessages, handled);
    }
    DWORD Held() const { return m_dwRecvCount; }

    std::mutex lock;
    std::vector<Got> got;
    int handled = 0;
    using CPerfSocket::FrameResult;
};

using FrameResult = CFrameProbe::FrameResult;

TEST(FrameReaderTest, EverySplitOfTheStreamDeliversEachFrameOnceWhenComplete)
{
    const std::vector<Got> frames = { { 5, 0, QByteArray() }, { 0, 7, QByteArray("http://a/\0", 10) },
        { 3, 1, QByteArray(300, 'x') }, { 99, 2, "yz" } };
    QByteArray stream;
    std::vector<int> ends; // where each frame ends in the stream
    for (const Got& f : frames) {
        stream += Frame(f.type, f.param, f.payload);
        ends.push_back(static_cast<int>(stream.size()));
    }
    for (int split = 0; split <= stream.size(); ++split) {
        CFrameProbe probe;
        ASSERT_EQ(probe.Feed(stream.left(split)), FrameResult::More);
        size_t complete = 0;
        while (complete < ends.size() && ends[complete] <= split)
            ++complete;
        ASSERT_EQ(probe.got.size(), complete) << "split at " << split;
        ASSERT_EQ(probe.Feed(stream.mid(split)), FrameResult::More);
        ASSERT_EQ(probe.got, frames) << "split at " << split;
        EXPECT_EQ(probe.Held(), 0u);
        EXPECT_EQ(probe.handled, 3); // the unhandled type does not count
    }
    // And one byte at a time.
    CFrameProbe probe;
    for (char byte : stream)
        probe.Feed(QByteArray(1, byte));
    EXPECT_EQ(probe.got, frames);
}

TEST(FrameReaderTest, RandomStreamsInRandomPiecesComeOutWhole)
{
    std::mt19937 random(20261210);
    for (int round = 0; round < 300; ++round) {
        std::vector<Got> frames;
        QByteArray stream;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            const DWORD kind = random() % 8;
            // Mostly small payloads, now and then a large one or an empty one.
            const int size = random() % 10 == 0 ? static_cast<int>(random() % 200000) : static_cast<int>(random() % 64);
            QByteArray payload(size, '\0');
            for (char& c : payload)
                c = static_cast<char>(random());
            frames.push_back({ kind, static_cast<DWORD>(random()), payload });
            stream += Frame(kind, frames.back().param, payload);
        }
        // A stream that ends in a header no buffer can hold is cut off there.
        const bool poisoned = random() % 4 == 0;
        if (poisoned)
            stream += Le32(0) + Le32(0)
                + Le32(CPerfSocket::kBufferSize - MSGSIZE + 1 + static_cast<DWORD>(random() % 1000));

        CFrameProbe probe;
        FrameResult last = FrameResult::More;
        for (int at = 0; at < stream.size() && last == FrameResult::More;) {
            const int piece = 1 + static_cast<int>(random() % (random() % 3 == 0 ? 70000 : 40));
            last = probe.Feed(stream.mid(at, piece));
            at += piece;
        }
        ASSERT_EQ(last, poisoned ? FrameResult::Malformed : FrameResult::More) << "round " << round;
        ASSERT_EQ(probe.got, frames) << "round " << round;
    }
}

TEST(FrameReaderTest, LengthsThatCannotBeFramedEndTheConnection)
{
    const DWORD kLargestPayload = CPerfSocket::kBufferSize - MSGSIZE;
    struct Case {
        DWORD length;
        FrameResult result;
    } cases[] = {
        { 0xFFFFFFFFu, FrameResult::Malformed },
        { 0xFFFFFFF4u, FrameResult::Malformed }, // + 12 wraps to 0 in 32 bits
        { 0xFFFFFFF5u, FrameResult::Malformed }, // wraps to 1
        { 0x80000000u, FrameResult::Malformed },
        { kLargestPayload + 1, FrameResult::Malformed },
        { kLargestPayload, FrameResult::More },
    };
    for (const Case& c : cases) {
        CFrameProbe probe;
        // A valid frame before the bad one still arrives.
        EXPECT_EQ(probe.Feed(Frame(5, 0, "ok") + Le32(0) + Le32(0) + Le32(c.length) + "abc"), c.result) << c.length;
        ASSERT_EQ(probe.got.size(), 1u) << c.length;
    }
    // The largest frame fills the buffer exactly and is delivered.
    CFrameProbe probe;
    const QByteArray payload(static_cast<qsizetype>(kLargestPayload), 'p');
    EXPECT_EQ(probe.Feed(Frame(0, 1, payload)), FrameResult::More);
    ASSERT_EQ(probe.got.size(), 1u);
    EXPECT_EQ(probe.got[0].payload, payload);
}

TEST(FrameReaderTest, MessageLimitCountsHandledMessagesOnly)
{
    CFrameProbe probe;
    const QByteArray stream = Frame(99, 0, "a") + Frame(5, 1, "") + Frame(5, 2, "b") + Frame(5, 3, "c");
    EXPECT_EQ(probe.Feed(stream, 1), FrameResult::LimitReached);
    EXPECT_EQ(probe.got.size(), 2u); // the unhandled one, then the one that reached the limit
    EXPECT_EQ(probe.handled, 1);
    EXPECT_EQ(probe.Held(), static_cast<DWORD>(Frame(5, 2, "b").size() + Frame(5, 3, "c").size()));
}

TEST(FrameReaderTest, DefaultHandlerTakesOnlyNop)
{
    CPerfSocket socket(CSocket::TYPE_TCP, 0);
    const BYTE none = 0;
    for (DWORD type : { 0u, 1u, 2u, 3u, 4u, 6u, 0xFFFFFFFFu }) {
        SMessage msg { type, 0, 0, &none };
        EXPECT_FALSE(socket.OnMessage(&msg)) << type;
    }
    SMessage nop { 5, 0, 0, &none };
    EXPECT_TRUE(socket.OnMessage(&nop));
    EXPECT_FALSE(socket.OnMessage(nullptr));
    EXPECT_FALSE(socket.Send(nullptr, 12));
    EXPECT_FALSE(socket.Send(&none, 0));
    EXPECT_FALSE(socket.Send(&none, 1)); // no socket
}

// A CPerfSocket on one end of a stream socket pair; the test holds the other end.
class SocketPairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        probe.m_sock = ends[0];
        peer = ends[1];
    }
    void TearDown() override
    {
        if (loop.joinable()) {
            probe.SignalStop();
            loop.join();
        }
        if (peer >= 0)
            ::close(peer);
    }
    void StartLoop(int maxMessages = -1)
    {
        loop = std::thread([this, maxMessages] { result = probe.ReceiveTCPPackets(maxMessages); });
    }
    void Write(const QByteArray& bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n
                = ::send(peer, bytes.constData() + at, static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            at += n;
        }
    }

    CFrameProbe probe;
    int peer = -1;
    std::thread loop;
    std::atomic<int> result { -1 };
};

TEST_F(SocketPairTest, BytesThatArriveWithTheCloseAreStillDelivered)
{
    // Everything is there before the loop looks: data and the close in one notification.
    const QByteArray stream = Frame(5, 1, "one") + Frame(5, 2, "") + Frame(0, 3, QByteArray("http://x/\0", 10));
    Write(stream);
    ::shutdown(peer, SHUT_WR);
    StartLoop();
    loop.join();
    EXPECT_EQ(result.load(), 3);
    ASSERT_EQ(probe.got.size(), 3u);
    EXPECT_EQ(probe.got[2].payload, QByteArray("http://x/\0", 10));
    EXPECT_TRUE(probe.IsStopSignalled());
    // A finished loop ends at once when run again.
    EXPECT_EQ(probe.ReceiveTCPPackets(-1), 0);
}

TEST_F(SocketPairTest, StopEndsAWaitingLoop)
{
    StartLoop();
    ASSERT_TRUE(probe.WaitStart(10));
    Write(Frame(5, 9, "x"));
    probe.SignalStop();
    loop.join();
    EXPECT_LE(probe.got.size(), 1u);
}

TEST_F(SocketPairTest, LimitEndsTheLoop)
{
    Write(Frame(99, 0, "") + Frame(5, 1, "") + Frame(5, 2, ""));
    StartLoop(1);
    loop.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(probe.got.size(), 2u);
}

TEST_F(SocketPairTest, MalformedFrameEndsOnlyTheLoop)
{
    Write(Frame(5, 1, "") + Le32(0) + Le32(0) + Le32(0xFFFFFFF4u) + QByteArray(64, 'z'));
    StartLoop();
    loop.join();
    EXPECT_EQ(probe.got.size(), 1u);
}

TEST_F(SocketPairTest, QueuedBytesLeaveInOrderWhenThePeerReadsAgain)
{
    StartLoop();
    ASSERT_TRUE(probe.WaitStart(10));
    // Far more than the socket pair buffers: most of it waits in the queue while the peer is not
    // reading, and must follow in order once it does.
    QByteArray sent;
    for (int i = 0; i < 96; ++i) {
        QByteArray chunk(65536, '\0');
        for (int j = 0; j < chunk.size(); j += 4) {
            const DWORD word = static_cast<DWORD>(i * 65536 + j);
            std::memcpy(chunk.data() + j, &word, 4);
        }
        ASSERT_TRUE(probe.Send(chunk.constData(), static_cast<DWORD>(chunk.size())));
        sent += chunk;
    }
    QByteArray received;
    char buffer[1 << 16];
    while (received.size() < sent.size()) {
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        received.append(buffer, n);
    }
    EXPECT_TRUE(received == sent);
}

TEST_F(SocketPairTest, APeerThatNeverReadsLosesItsConnection)
{
    StartLoop();
    ASSERT_TRUE(probe.WaitStart(10));
    const QByteArray chunk(1 << 20, 'q');
    BOOL ok = TRUE;
    for (int i = 0; i < 40 && ok; ++i) {
        ok = probe.Send(chunk.constData(), static_cast<DWORD>(chunk.size()));
    }
    EXPECT_FALSE(ok);
    loop.join(); // the refusal ended the connection's loop
    EXPECT_TRUE(probe.IsStopSignalled());
}

// A receive loop on a socket pair that answers every request (type 0) with a 12-byte frame, as
// the toolbar server answers an empty add request.
class CAnsweringProbe : public CPerfSocket {
public:
    CAnsweringProbe()
        : CPerfSocket(TYPE_TCP, 0)
    {
    }
    BOOL OnMessage(const SMessage* msg) override
    {
        served.fetch_add(1);
        const QByteArray answer = Frame(1, 0, QByteArray());
        CMutexLocker lock(m_lock);
        return Send(answer.constData(), static_cast<DWORD>(answer.size()));
    }

    std::atomic<int> served { 0 };
};

// Waits with a bound until value stays the same for quiet; its last value.
template <typename F> auto Settled(F value, std::chrono::milliseconds quiet = std::chrono::milliseconds(1000))
{
    auto last = value();
    auto since = std::chrono::steady_clock::now();
    const auto bound = since + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < bound && std::chrono::steady_clock::now() - since < quiet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto now = value();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        }
    }
    return last;
}

TEST(AnswerQueueTest, APeerThatDoesNotReadIsNotServedUntilItReadsAndThenGetsEveryAnswer)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    CAnsweringProbe probe;
    probe.m_sock = ends[0];
    const int peer = ends[1];
    std::thread loop([&probe] { probe.ReceiveTCPPackets(-1); });
    // Far more requests than the socket pair, the receive buffer and the queue's bound hold
    // together, written on a thread of their own: the writer waits while the server holds back.
    constexpr int kRequests = 400000;
    const QByteArray requests = Frame(0, 0, QByteArray()).repeated(kRequests);
    // Without blocking: while the writer waits for room, written holds every byte the socket took.
    std::atomic<qsizetype> written { 0 };
    std::thread writer([&] {
        while (written.load() < requests.size()) {
            pollfd room { peer, POLLOUT, 0 };
            if (::poll(&room, 1, -1) < 0)
                return;
            const ssize_t n = ::send(peer, requests.constData() + written.load(),
                static_cast<size_t>(requests.size() - written.load()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                return;
            if (n > 0)
                written += n;
        }
    });
    // The peer reads nothing: the server stops serving it once its answers cost the bound.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (probe.QueuedCost() <= CPerfSocket::kServeBelowQueuedBytes && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int servedWhileUnread = Settled([&] { return probe.served.load(); });
    EXPECT_LT(servedWhileUnread, kRequests);
    EXPECT_GT(probe.QueuedCost(), CPerfSocket::kServeBelowQueuedBytes);
    EXPECT_LE(probe.QueuedCost(), CPerfSocket::kServeBelowQueuedBytes + CSendQueue::kBlockCost);
    const qsizetype writtenWhileUnread = Settled([&] { return written.load(); });
    EXPECT_LT(writtenWhileUnread, requests.size());
    EXPECT_EQ(Settled([&] { return probe.served.load(); }), servedWhileUnread);
    // Requests it had already read wait in its buffer, unserved: the loop took more bytes off the
    // socket than the requests it served, at least one whole request more. Counted from outside
    // the loop (what was written, less what the socket still holds), as its buffer is its own.
    int inSocket = 0;
    EXPECT_EQ(::ioctl(ends[0], FIONREAD, &inSocket), 0);
    const qsizetype takenIn = writtenWhileUnread - inSocket;
    EXPECT_GE(takenIn - qsizetype { servedWhileUnread } * (requests.size() / kRequests), qsizetype { MSGSIZE });

    // Now it reads: every request is answered, in order, and the connection goes on.
    const QByteArray answer = Frame(1, 0, QByteArray());
    qsizetype received = 0;
    char buffer[1 << 16];
    bool whole = true;
    while (received < answer.size() * kRequests) {
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        for (ssize_t i = 0; i < n; ++i)
            whole = whole && buffer[i] == answer[(received + i) % answer.size()];
        received += n;
    }
    EXPECT_TRUE(whole);
    writer.join();
    EXPECT_EQ(probe.served.load(), kRequests);
    EXPECT_FALSE(probe.IsStopSignalled());
    // The loop counts the queue once it is past its last send.
    EXPECT_EQ(Settled([&] { return probe.QueuedCost(); }, std::chrono::milliseconds(100)), 0u);
    probe.SignalStop();
    loop.join();
    ::close(peer);
}

TEST(AnswerQueueTest, WhatWaitsForAllConnectionsHasABoundThatOnlyAGreetingMayPass)
{
    // Sockets whose peers never read: what the socket pair does not take waits in the queue.
    struct Unread {
        CPerfSocket socket { CSocket::TYPE_TCP, 0 };
        int peer = -1;
        explicit Unread(const std::shared_ptr<CSendBudget>& budget)
        {
            int ends[2];
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
            socket.m_sock = ends[0];
            peer = ends[1];
            socket.ShareSendBudget(budget);
        }
        ~Unread() { ::close(peer); }
        BOOL Send(const QByteArray& bytes, bool first = false)
        {
            const auto size = static_cast<DWORD>(bytes.size());
            return first ? socket.SendFirst(bytes.constData(), size) : socket.Send(bytes.constData(), size);
        }
        // Sends pieces until the queue costs at least cost; false when a send was refused.
        bool QueueUntil(size_t cost)
        {
            const QByteArray piece(8192, 'a');
            while (socket.QueuedCost() < cost)
                if (!Send(piece))
                    return false;
            return true;
        }
    };
    constexpr size_t kBound = 256u << 10;
    const auto budget = std::make_shared<CSendBudget>(kBound);
    Unread first(budget);
    Unread second(budget);
    ASSERT_TRUE(first.QueueUntil(160u << 10));
    EXPECT_EQ(budget->Used(), first.socket.QueuedCost());
    // The second's queue would pass what is left: it is the one that ends.
    EXPECT_FALSE(second.QueueUntil(160u << 10));
    EXPECT_TRUE(second.socket.IsStopSignalled());
    EXPECT_FALSE(first.socket.IsStopSignalled());
    EXPECT_LE(budget->Used(), kBound);
    EXPECT_EQ(budget->Used(), first.socket.QueuedCost() + second.socket.QueuedCost());

    // A greeting larger than the socket pair takes is queued all the same; anything else that
    // would pass the bound is refused.
    const QByteArray groupsList(1 << 20, 'g');
    Unread greeted(budget);
    EXPECT_TRUE(greeted.Send(groupsList, true));
    EXPECT_FALSE(greeted.socket.IsStopSignalled());
    EXPECT_GT(budget->Used(), kBound);
    Unread refused(budget);
    EXPECT_FALSE(refused.Send(groupsList));
    EXPECT_TRUE(refused.socket.IsStopSignalled());

    // An ended connection gives back what it held.
    for (Unread* unread : { &first, &second, &greeted, &refused })
        unread->socket.ClearSendQueue();
    EXPECT_EQ(budget->Used(), 0u);
}

} // namespace
