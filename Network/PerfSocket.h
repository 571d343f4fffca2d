// A TCP socket that exchanges framed messages, driven by WinSock event objects.
//
// A frame is a 12-byte header of three little-endian 32-bit words (type, param, payloadLength)
// followed by payloadLength bytes. The receive loop runs on its owner's thread, cuts the byte
// stream into frames and hands each to OnMessage; sends from any thread go out at once or wait,
// in order, in a queue that the loop drains when the socket takes data again. A peer that does not
// read what it is sent is not served meanwhile: its requests wait in its own socket, not in the
// program's memory.
#pragma once

#include "Network/SendBudget.h"
#include "Network/SendQueue.h"
#include "Network/Socket.h"
#include "core/Mutex.h"
#include "platform/base/WinTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

constexpr DWORD MSGSIZE = 12;

// A received frame, valid only during OnMessage: the payload points into the receive buffer.
struct SMessage {
    DWORD type;
    DWORD param;
    DWORD payloadLength;
    const BYTE* payload; // valid (not null) also for an empty payload
};

class CPerfSocket : public CSocket {
public:
    static constexpr DWORD kBufferSize = 0x100000;
    // A peer that reads nothing cannot make the program hoard its messages without end: once what
    // waits for it costs more than this, its messages are no longer read (nor those already in the
    // receive buffer) until it has taken enough to bring the cost below it again.
    static constexpr size_t kServeBelowQueuedBytes = 64u << 10;
    // What is sent to it unasked (the groups list, the work mode) can still pass that: past this
    // cost its connection is ended.
    static constexpr size_t kMaxQueuedBytes = 16u << 20;
    // A peer that starts a frame and never finishes it has its connection closed after this long.
    static constexpr DWORD kIncompleteFrameMs = 10000;

    CPerfSocket(int type, WORD port);
    ~CPerfSocket() override;

    // Default: handles MSG_NOP (type 5) only.
    virtual BOOL OnMessage(const SMessage* msg);
    // Runs until the peer closes, the connection fails, a frame cannot be framed, SignalStop, or
    // maxMessages handled messages (0 or less: no limit). Returns the handled messages.
    int ReceiveTCPPackets(int maxMessages);
    // Sends at once what the socket takes and queues the rest, behind anything queued before.
    // FALSE when nothing can go out on this connection, and when the queue would pass its bound or
    // the shared budget: then the connection ends.
    BOOL Send(const void* data, DWORD len);
    // Send for the connection's first message (its greeting): the shared budget never refuses it.
    BOOL SendFirst(const void* data, DWORD len);
    // The send queues of all the connections that share budget take their cost from it (set before
    // the receive loop runs).
    void ShareSendBudget(std::shared_ptr<CSendBudget> budget) { m_pSendBudget = std::move(budget); }
    // What the bytes waiting to be sent cost now (any thread may ask).
    size_t QueuedCost() const { return m_queuedCost.load(); }
    virtual void Close();
    // Shuts the connection down both ways (any thread): a thread blocked on the socket wakes, and
    // the peer sees the connection end.
    void ShutDownConnection();
    void SignalStop();
    BOOL IsStopSignalled() const { return m_bStop.load() ? TRUE : FALSE; }
    // 0 seconds waits without limit.
    BOOL WaitStart(int seconds);
    void ClearSendQueue();
    void ResetBuffers();
    // Gives the receive buffer and the send queue back once the connection has ended.
    void ReleaseBuffers();
    void ReportConnection(SOCKET sock);
    void ReportServerSettings(const char* host);
    // When the peer was last heard from: the connection's start, then every receipt of bytes
    // (steady clock ticks; any thread may ask).
    int64_t LastHeard() const { return m_lastHeard.load(); }
    void MarkHeard() { m_lastHeard.store(std::chrono::steady_clock::now().time_since_epoch().count()); }

    // Set before the receive loop runs.
    DWORD m_dwIncompleteFrameLimitMs = kIncompleteFrameMs;

protected:
    // The socket's own lock: it guards the socket and its send queue, and nothing else (the
    // sends above take it themselves). Never held while waiting for anything but the socket.
    CMutex m_lock;
    // Held: the queue costs too much (kServeBelowQueuedBytes); the frames not yet delivered stay
    // in the buffer.
    enum class FrameResult { More, LimitReached, Malformed, Held };
    // Delivers every complete frame held in the buffer, keeps the rest at its start; while the
    // answers are held, keeps the frames from where it stopped.
    FrameResult DeliverFrames(int maxMessages, int& handled);
    bool AnswersHeld() const { return m_queuedCost.load() > kServeBelowQueuedBytes; }

    HANDLE m_hSocketEvent = nullptr;
    HANDLE m_hCloseEvent = nullptr;
    HANDLE m_hConnectEvent = nullptr;
    HANDLE m_hStartEvent = nullptr; // set once the receive loop has selected its events
    CSendQueue m_sendQueue; // under m_lock
    std::shared_ptr<CSendBudget> m_pSendBudget;
    size_t m_accountedCost = 0; // what the budget was charged for the queue (under m_lock)
    std::atomic<size_t> m_queuedCost { 0 };
    std::unique_ptr<BYTE, decltype(&std::free)> m_pRecvBuffer { nullptr, &std::free };
    DWORD m_dwBufferSize = kBufferSize;
    DWORD m_dwRecvCount = 0;
    DWORD m_dwRecvStart = 0; // where the frames not delivered begin: past 0 only while answers are held
    DWORD m_dwFrameLength = 0; // length of the frame at the buffer's start once its header is in
    DWORD m_dwRecvHighWater = 0; // bytes of the buffer ever written (what ResetBuffers clears)
    std::atomic<bool> m_bStop { false };
    std::atomic<int64_t> m_lastHeard { 0 };
    // When the bytes of the incomplete frame at the buffer's start began to arrive.
    std::chrono::steady_clock::time_point m_incompleteSince;

private:
    // Reads what the socket holds and delivers the frames; true when the connection ends. Reads
    // nothing while the answers are held.
    bool ReadAvailable(int maxMessages, int& handled, bool toTheEnd);
    // The queue drained below its bound: the frames kept are delivered and reading goes on.
    bool ServeAgain(int maxMessages, int& handled, bool toTheEnd);
    void DrainSendQueue();
    BOOL SendBounded(const void* data, DWORD len, bool first);
    // Queues the bytes unless that would pass a bound (the connection is then told to stop).
    bool Enqueue(const BYTE* bytes, DWORD length, bool first);
    // Brings the shared budget's charge in line with what the queue costs now (under m_lock).
    void AccountQueueCost();

    bool m_bHeld = false; // the answers are held (receive loop only)
};
