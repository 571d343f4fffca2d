/*
 * Cuts a TCP connection into frames and queues what it sends, within bounds. Each frame is a
 * header of MSGSIZE bytes, whose first three little-endian words are type, param and payload
 * length, followed by the payload. ReceiveTCPPackets is the connection thread's loop. It waits on
 * the socket event and the close event, reads into one receive buffer (ReadAvailable), cuts frames
 * out for OnMessage (DeliverFrames), and drains the send queue once the socket takes data again.
 * Send and SendFirst take m_lock, so other threads may call them; bytes that cannot go out at once
 * queue behind older ones, their cost charged to this connection's bound and to a budget shared
 * with other connections. While AnswersHeld says the peer is not reading, complete frames stay in
 * the buffer until ServeAgain resumes them.
 */
#include "Network/PerfSocket.h"

#include "core/DebugTracer.h"
#include "core/Exceptions.h"

#include <algorithm>
#include <climits>
#include <cstring>

TRACE_MODULE("CPerfSocket");

namespace {

// Builds the word lowest byte first, whatever the machine's byte order: bytes 01 02 00 00 give
// 0x0201, that is 513.
DWORD ReadLe32(const BYTE* bytes)
{
    return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16
        | static_cast<DWORD>(bytes[3]) << 24;
}

} // namespace

// Any failure to allocate the buffer or create an event throws from FAIL_CHECK. The events are
// manual-reset, so each stays signalled until something resets it.
CPerfSocket::CPerfSocket(int type, WORD port)
    : CSocket(port, type)
{
    // Zero pages from the system: a connection costs memory only for what it receives.
    m_pRecvBuffer.reset(static_cast<BYTE*>(std::calloc(1, m_dwBufferSize)));
    FAIL_CHECK(m_pRecvBuffer, QStringLiteral("CPerfSocket::PerfSocket. Unable to allocate receive buffer."));
    m_hSocketEvent = taluvo::net::WSACreateEvent();
    FAIL_CHECK(m_hSocketEvent, QStringLiteral("CPerfSocket::PerfSocket. Unable to create socket signal event."));
    m_hCloseEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    FAIL_CHECK(m_hCloseEvent, QStringLiteral("CPerfSocket::PerfSocket. Unable to create close signal event."));
    m_hConnectEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    FAIL_CHECK(m_hConnectEvent, QStringLiteral("CPerfSocket::PerfSocket. Unable to create connect signal event."));
    m_hStartEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    FAIL_CHECK(m_hStartEvent, QStringLiteral("CPerfSocket::PerfSocket. Unable to create start signal event."));
    // The calloc'd buffer is already zero and the high-water mark is 0, so this only sets the
    // counters and flags.
    ResetBuffers();
}

// The socket is closed first, so no network event is still selected on m_hSocketEvent when that
// handle closes. Each handle is nulled after closing.
CPerfSocket::~CPerfSocket()
{
    CPerfSocket::Close();
    for (HANDLE* event : { &m_hSocketEvent, &m_hCloseEvent, &m_hConnectEvent, &m_hStartEvent }) {
        if (*event)
            CloseHandle(*event);
        *event = nullptr;
    }
}

// The base class counts only a frame of type 5 (MSG_NOP in the listener's enum) as handled.
// CMessageHandler overrides this.
BOOL CPerfSocket::OnMessage(const SMessage* msg)
{
    return msg && msg->type == 5 ? TRUE : FALSE;
}

// Returns how many frames OnMessage accepted. A positive maxMessages stops after that many, and -1
// (as the handler passes) has no limit. A CCmnException ends the loop with the count so far; other
// exceptions propagate.
int CPerfSocket::ReceiveTCPPackets(int maxMessages)
{
    TRACE_SCOPE(u"CPerfSocket::ReceiveTCPPackets");
    int handled = 0;
    try {
        // Signals left over from an earlier run are cleared. A stop asked before this point is
        // still seen, through m_bStop.
        ResetEvent(m_hCloseEvent);
        ResetEvent(m_hSocketEvent);
        ResetEvent(m_hConnectEvent);
        int rc;
        {
            CMutexLocker lock(m_lock);
            // Under m_lock because other threads send on m_sock and close it under the same lock.
            rc = taluvo::net::WSAEventSelect(m_sock, m_hSocketEvent, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
        }
        FAIL_CHECK(rc != SOCKET_ERROR, QStringLiteral("WSAEventSelect() failed."));
        // Lets WaitStart return now that the socket's events are watched.
        SetEvent(m_hStartEvent);

        bool end = false;
        bool peerDone = false; // the peer sends no more: its last requests are served, then it ends
        while (!m_bStop.load() && !end) {
            // A frame begun and not finished holds its bytes: it gets a limited time to come whole.
            // Frames kept while the answers are held wait for the peer, not for more bytes.
            DWORD timeout = INFINITE;
            // Example: with a limit of 10000 ms and a partial frame begun 4000 ms ago, the wait is
            // 6000 ms. After it times out, held reaches the limit and the loop breaks. While
            // m_bHeld is set the peer is being waited on, so no timer runs.
            if (m_dwRecvCount > 0 && !m_bHeld) {
                const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - m_incompleteSince)
                                      .count();
                if (held >= static_cast<int64_t>(m_dwIncompleteFrameLimitMs)) {
                    TRACE0(u"CPerfSocket::ReceiveTCPPackets. A frame stayed incomplete for %u ms; closing the "
                           u"connection.\r\n",
                        m_dwIncompleteFrameLimitMs);
                    break;
                }
                timeout = static_cast<DWORD>(m_dwIncompleteFrameLimitMs - held);
            }
            TRACE2(u"CPerfSocket::ReceiveTCPPackets. WaitForMultipleObjects() ...\r\n");
            const HANDLE events[2] = { m_hSocketEvent, m_hCloseEvent };
            // Index 0 is the socket event and index 1 is the close event.
            const DWORD dwRes = WaitForMultipleObjects(2, events, FALSE, timeout);
            SOCKET_CHECK(dwRes != WAIT_FAILED, QStringLiteral("WaitForMultipleObjects() failed."));
            // A timeout only returns to the incomplete-frame check above, which ends the
            // connection once its time is up.
            if (dwRes == WAIT_TIMEOUT)
                continue;
            const DWORD index = dwRes - WAIT_OBJECT_0;
            TRACE2(u"CPerfSocket::ReceiveTCPPackets. WaitForMultipleObjects() return index: %d.\r\n", index);

            // The wait reports only the lowest signalled index, so after a socket event the close
            // event is polled with zero wait and a stop is not missed. When the close event alone
            // wins (index 1), socket events are not handled.
            for (DWORD i = index; i < 2 && !end; ++i) {
                if (i != index && WaitForSingleObject(events[i], 0) != WAIT_OBJECT_0)
                    continue;
                if (i == 1) {
                    TRACE1(u"CPerfSocket::ReceiveTCPPackets. Close event is SIGNALED.\r\n");
                    end = true;
                    break;
                }
                WSANETWORKEVENTS socketEvents {};
                {
                    CMutexLocker lock(m_lock);
                    // This also resets m_hSocketEvent and clears the socket's recorded events.
                    rc = taluvo::net::WSAEnumNetworkEvents(m_sock, m_hSocketEvent, &socketEvents);
                }
                // The socket was closed under the loop: the connection is over.
                SOCKET_CHECK(rc != SOCKET_ERROR, QStringLiteral("WSAEnumNetworkEvents() failed."));

                if (socketEvents.lNetworkEvents & FD_CONNECT) {
                    TRACE2(u"CPerfSocket::ReceiveTCPPackets. ->FD_CONNECT.\r\n");
                    FAIL_CHECK(0 == socketEvents.iErrorCode[FD_CONNECT_BIT], QStringLiteral("FD_CONNECT error"));
                    // Wakes whoever waits for an outgoing connection to be made.
                    SetEvent(m_hConnectEvent);
                    TRACE2(u"CPerfSocket::ReceiveTCPPackets. <-FD_CONNECT.\r\n");
                }
                if (socketEvents.lNetworkEvents & FD_CLOSE) {
                    TRACE1(u"CPerfSocket::ReceiveTCPPackets. FD_CLOSE.\r\n");
                    // What the peer sent before it closed is still its request: deliver it. With its
                    // answers held, the rest waits until it reads them.
                    peerDone = true;
                    // With toTheEnd set, ReadAvailable returns false only when frames were held.
                    // The loop then keeps running, with peerDone set, until the peer reads its
                    // answers.
                    end = ReadAvailable(maxMessages, handled, true);
                    if (end || !m_bHeld) {
                        end = true;
                        break;
                    }
                }
                // While answers are held, FD_READ is not acted on: the bytes stay in the socket
                // until ServeAgain reads them.
                if (!end && !m_bHeld && (socketEvents.lNetworkEvents & FD_READ)) {
                    TRACE2(u"CPerfSocket::ReceiveTCPPackets. ->FD_READ.\r\n");
                    FAIL_CHECK(0 == socketEvents.iErrorCode[FD_READ_BIT], QStringLiteral("FD_READ error"));
                    end = ReadAvailable(maxMessages, handled, false);
                    TRACE2(u"CPerfSocket::ReceiveTCPPackets. <-FD_READ.\r\n");
                }
                if (!end && (socketEvents.lNetworkEvents & FD_WRITE)) {
                    TRACE2(u"CPerfSocket::ReceiveTCPPackets. ->FD_WRITE.\r\n");
                    FAIL_CHECK(0 == socketEvents.iErrorCode[FD_WRITE_BIT], QStringLiteral("FD_WRITE_BIT error"));
                    DrainSendQueue();
                    TRACE2(u"CPerfSocket::ReceiveTCPPackets. <-FD_WRITE.\r\n");
                }
                // Once AnswersHeld turns false (after a drain, say), the kept frames are delivered
                // again.
                if (!end && m_bHeld && !AnswersHeld()) {
                    end = ServeAgain(maxMessages, handled, peerDone);
                    // A peer that has closed ends the connection as soon as its last kept requests
                    // are served.
                    if (peerDone && !m_bHeld)
                        end = true;
                }
            }
        }
        TRACE1(u"CPerfSocket::ReceiveTCPPackets. End of loop.\r\n");
        // Sets m_bStop and the close event, so other threads see that the connection is over.
        SignalStop();
    } catch (CCmnException& e) {
        TRACE0(u"CPerfSocket::ReceiveTCPPackets. Exception: %s\r\n", e.GetMessage());
    }
    return handled;
}

// Returns true when the connection should end: the socket or buffer is gone, the peer closed, a
// frame is malformed, the limit was reached, or a read ended after FD_CLOSE. Returns false when
// reading only pauses: would-block without toTheEnd, frames held, or a stop.
bool CPerfSocket::ReadAvailable(int maxMessages, int& handled, bool toTheEnd)
{
    // A peer that floods the connection must not keep a stopping loop reading.
    while (!m_bStop.load() && !m_bHeld) {
        int received;
        int error = 0;
        {
            CMutexLocker lock(m_lock);
            const SOCKET sock = m_sock;
            if (sock == INVALID_SOCKET || !m_pRecvBuffer)
                return true;
            // Appends after the bytes already held, into the room left in the buffer.
            received = taluvo::net::recv(sock, reinterpret_cast<char*>(m_pRecvBuffer.get()) + m_dwRecvCount,
                static_cast<int>(m_dwBufferSize - m_dwRecvCount), 0);
            if (received == SOCKET_ERROR)
                error = WSAGetLastError();
        }
        if (received == SOCKET_ERROR) {
            if (error == WSAEWOULDBLOCK) {
                TRACE2(u"CPerfSocket::ReceiveTCPPackets. FD_READ WSAEWOULDBLOCK.\r\n");
                return toTheEnd;
            }
            if (toTheEnd)
                return true; // a reset after the close: nothing more to read
            WSASetLastError(error);
            throw CSocketException(
                QStringLiteral("recv() failed."), __FILE__, __LINE__, "(WSAEWOULDBLOCK == WSAGetLastError())");
        }
        TRACE2(u"CPerfSocket::ReceiveTCPPackets. FD_READ receive %d bytes.\r\n", received);
        // Zero bytes means the peer closed its sending side.
        if (received == 0)
            return true;
        MarkHeard();
        const DWORD heldBefore = m_dwRecvCount;
        m_dwRecvCount += static_cast<DWORD>(received);
        // The high-water mark bounds how much ResetBuffers must zero.
        m_dwRecvHighWater = std::max(m_dwRecvHighWater, m_dwRecvCount);
        const FrameResult result = DeliverFrames(maxMessages, handled);
        if (result == FrameResult::Held)
            return false;
        if (result != FrameResult::More)
            return true;
        // The held bytes begin a new frame when nothing was held before or the old one was cut.
        if (m_dwRecvCount > 0 && (heldBefore == 0 || m_dwRecvCount < heldBefore + static_cast<DWORD>(received)))
            m_incompleteSince = std::chrono::steady_clock::now();
    }
    return false;
}

// m_bHeld is cleared first, so DeliverFrames resumes from m_dwRecvStart, where the kept frames
// wait. Returns as ReadAvailable does.
bool CPerfSocket::ServeAgain(int maxMessages, int& handled, bool toTheEnd)
{
    TRACE1(u"CPerfSocket::ReceiveTCPPackets. The peer took its answers; its requests are served again.\r\n");
    m_bHeld = false;
    const FrameResult result = DeliverFrames(maxMessages, handled);
    if (result == FrameResult::Held)
        return false;
    if (result != FrameResult::More)
        return true;
    // What is left is the start of a frame still coming.
    if (m_dwRecvCount > 0)
        m_incompleteSince = std::chrono::steady_clock::now();
    // The socket's notice of new bytes came while they were not read: read what is there now.
    return ReadAvailable(maxMessages, handled, toTheEnd);
}

// Walks frames from m_dwRecvStart. m_dwFrameLength keeps the current frame's total length across
// calls, so its header is read once. Returns More (wait for bytes), Held, Malformed or
// LimitReached.
CPerfSocket::FrameResult CPerfSocket::DeliverFrames(int maxMessages, int& handled)
{
    BYTE* const buffer = m_pRecvBuffer.get();
    DWORD offset = m_dwRecvStart;
    FrameResult result = FrameResult::More;
    for (;;) {
        const DWORD held = m_dwRecvCount - offset;
        if (m_dwFrameLength == 0) {
            if (held < MSGSIZE)
                break;
            // In 64 bits: a length near 2^32 must not wrap into a small frame.
            const uint64_t frameLength = uint64_t { ReadLe32(buffer + offset + 8) } + MSGSIZE;
            // A frame is delivered in place, so it must fit whole in the buffer.
            if (frameLength > m_dwBufferSize) {
                TRACE0(u"CPerfSocket::ReceiveTCPPackets. Frame of %I64d bytes exceeds the receive buffer; "
                       u"closing the connection.\r\n",
                    static_cast<int64_t>(frameLength));
                result = FrameResult::Malformed;
                break;
            }
            m_dwFrameLength = static_cast<DWORD>(frameLength);
        }
        if (held < m_dwFrameLength)
            break;
        // Checked only once a whole frame is present. Returning here skips the memmove below: the
        // frame stays at offset, remembered in m_dwRecvStart.
        if (AnswersHeld()) {
            TRACE1(u"CPerfSocket::ReceiveTCPPackets. The peer does not read its answers; its requests wait.\r\n");
            m_bHeld = true;
            // Kept where they are: the buffer is not moved at every turn of a slow reader.
            m_dwRecvStart = offset;
            return FrameResult::Held;
        }

        const BYTE* frame = buffer + offset;
        // The payload points into the receive buffer. It is valid only during OnMessage, since the
        // memmove below and later reads overwrite it.
        SMessage msg { ReadLe32(frame), ReadLe32(frame + 4), ReadLe32(frame + 8), frame + MSGSIZE };
        TRACE1(u"CPerfSocket::ReceiveTCPPackets. Got a message. Message type: %d\r\n", msg.type);
        offset += m_dwFrameLength;
        m_dwFrameLength = 0;
        // A frame that OnMessage refuses is dropped and not counted; the connection goes on.
        if (OnMessage(&msg)) {
            ++handled;
            if (maxMessages > 0 && handled >= maxMessages) {
                result = FrameResult::LimitReached;
                break;
            }
        }
    }
    // The leftover moves to the front, so the next recv appends after it. Example: count 40,
    // offset 32, so 8 bytes move and the count becomes 8.
    if (offset > 0) {
        std::memmove(buffer, buffer + offset, m_dwRecvCount - offset);
        m_dwRecvCount -= offset;
    }
    m_dwRecvStart = 0;
    return result;
}

BOOL CPerfSocket::Send(const void* data, DWORD len)
{
    return SendBounded(data, len, false);
}

// For a connection's greeting: its queued bytes take from the shared budget even past its bound.
BOOL CPerfSocket::SendFirst(const void* data, DWORD len)
{
    return SendBounded(data, len, true);
}

// FALSE for empty data, a closed socket, a send error other than would-block, or a queue that
// refuses the bytes; otherwise TRUE once the bytes are sent or queued. m_lock is held throughout,
// so messages from different threads never interleave.
BOOL CPerfSocket::SendBounded(const void* data, DWORD len, bool first)
{
    TRACE_SCOPE(u"CPerfSocket::Send");
    if (!data || len == 0)
        return FALSE;
    try {
        CMutexLocker lock(m_lock);
        const SOCKET sock = m_sock;
        if (sock == INVALID_SOCKET) {
            TRACE0(u"CPerfSocket::Send error. Error: %d.\r\n", WSAENOTSOCK);
            return FALSE;
        }
        const BYTE* bytes = static_cast<const BYTE*>(data);
        // Writing straight to the socket now would put these bytes ahead of older ones still
        // queued.
        if (!m_sendQueue.Empty()) {
            // Older bytes wait: these go behind them, so the peer sees every message whole and
            // in order.
            if (!Enqueue(bytes, len, first))
                return FALSE;
            TRACE1(u"CPerfSocket::Send WSAEWOULDBLOCK push in queue.\r\n");
            return TRUE;
        }
        DWORD sent = 0;
        while (sent < len) {
            // send takes an int length, so each call is capped at INT_MAX.
            const int rc = taluvo::net::send(sock, reinterpret_cast<const char*>(bytes) + sent,
                static_cast<int>(std::min<DWORD>(len - sent, INT_MAX)), 0);
            if (rc == SOCKET_ERROR) {
                const int error = WSAGetLastError();
                if (error != WSAEWOULDBLOCK) {
                    TRACE0(u"CPerfSocket::Send error. Error: %d.\r\n", error);
                    return FALSE;
                }
                // Refused for now: the socket reports FD_WRITE once it takes data again.
                break;
            }
            sent += static_cast<DWORD>(rc);
        }
        if (sent < len) {
            if (!Enqueue(bytes + sent, len - sent, first))
                return FALSE;
            // The refusal enabled FD_WRITE again, but a receive loop already waiting (this send
            // came from another thread) does not watch for it yet: wake it to wait anew.
            SetEvent(m_hSocketEvent);
            if (sent == 0)
                TRACE1(u"CPerfSocket::Send WSAEWOULDBLOCK push in queue.\r\n");
            else
                TRACE1(u"CPerfSocket::Send success. Part was send, part placed in queue.\r\n");
            return TRUE;
        }
        TRACE1(u"CPerfSocket::Send success.\r\n");
        return TRUE;
    } catch (CCmnException& e) {
        TRACE0(u"CPerfSocket::Send error. Exception: %s\r\n", e.GetMessage());
    } catch (const std::exception& e) {
        // Out of memory for the queue, say: these bytes are lost to the peer, so say so.
        TRACE0(u"CPerfSocket::Send error. Exception: %hs\r\n", e.what());
    } catch (...) {
        TRACE0(u"CPerfSocket::Send error. Unknown exception.\r\n");
    }
    return FALSE;
}

// The caller holds m_lock. A refusal also signals stop, so the connection ends instead of going on
// with a message missing.
bool CPerfSocket::Enqueue(const BYTE* bytes, DWORD length, bool first)
{
    m_lock.CheckHeld();
    const size_t cost = m_sendQueue.CostWith(length);
    if (cost > kMaxQueuedBytes) {
        TRACE0(u"CPerfSocket::Send error. The peer does not read; %I64d bytes are waiting.\r\n",
            static_cast<int64_t>(m_sendQueue.Size()));
        SignalStop();
        return false;
    }
    // Only growth beyond what this connection has already accounted is taken from the shared
    // budget.
    if (m_pSendBudget && cost > m_accountedCost) {
        // What every connection's queue costs together has a bound too; the connection's greeting
        // comes before it has had any chance to read, and is never refused for the others.
        const size_t more = cost - m_accountedCost;
        if (first) {
            m_pSendBudget->Take(more);
        } else if (!m_pSendBudget->TryTake(more)) {
            TRACE0(u"CPerfSocket::Send error. The connections' unsent bytes would pass their bound of %I64d "
                   u"bytes; this connection, whose peer does not read, ends.\r\n",
                static_cast<int64_t>(m_pSendBudget->Bound()));
            SignalStop();
            return false;
        }
        m_accountedCost = cost;
    }
    // Whether Append succeeds or throws, AccountQueueCost brings the budget back to the queue's
    // real cost. Budget taken for bytes that were never queued is given back.
    try {
        m_sendQueue.Append(bytes, length);
    } catch (...) {
        AccountQueueCost();
        throw;
    }
    AccountQueueCost();
    return true;
}

// Brings the shared budget to the queue's cost. Example: 4096 accounted and 1024 now queued gives
// 3072 back. m_queuedCost lets other threads read the cost without the lock.
void CPerfSocket::AccountQueueCost()
{
    m_lock.CheckHeld();
    const size_t cost = m_sendQueue.Cost();
    if (m_pSendBudget) {
        if (cost > m_accountedCost)
            m_pSendBudget->Take(cost - m_accountedCost);
        else
            m_pSendBudget->Give(m_accountedCost - cost);
    }
    m_accountedCost = cost;
    m_queuedCost.store(cost);
}

// The Accounted guard runs even when send throws, so the cost of bytes already consumed returns to
// the budget.
void CPerfSocket::DrainSendQueue()
{
    CMutexLocker lock(m_lock);
    struct Accounted {
        CPerfSocket& socket;
        ~Accounted() { socket.AccountQueueCost(); }
    } accounted { *this };
    while (!m_sendQueue.Empty()) {
        TRACE2(u"CPerfSocket::ReceiveTCPPackets. FD_WRITE. Bytes waiting: %I64d\r\n",
            static_cast<int64_t>(m_sendQueue.Size()));
        const std::span<const BYTE> front = m_sendQueue.Front();
        const int rc = taluvo::net::send(m_sock, reinterpret_cast<const char*>(front.data()),
            static_cast<int>(std::min<size_t>(front.size(), INT_MAX)), 0);
        if (rc == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) {
                TRACE2(u"CPerfSocket::ReceiveTCPPackets. FD_WRITE WSAEWOULDBLOCK.\r\n");
                break;
            }
            throw CSocketException(
                QStringLiteral("send() failed."), __FILE__, __LINE__, "(WSAEWOULDBLOCK == WSAGetLastError())");
        }
        // Go on after a part: only a refused send makes the socket report FD_WRITE again.
        m_sendQueue.Consume(static_cast<size_t>(rc));
    }
}

// Events are deselected before the socket closes, and the cleared queue gives its cost back to the
// shared budget.
void CPerfSocket::Close()
{
    TRACE_SCOPE(u"CPerfSocket::Close");
    {
        CMutexLocker lock(m_lock);
        const SOCKET sock = m_sock;
        if (sock != INVALID_SOCKET) {
            if (m_hSocketEvent)
                taluvo::net::WSAEventSelect(sock, m_hSocketEvent, 0);
            CloseSocket();
        }
    }
    ClearSendQueue();
}

// Ends both directions without closing the handle, so the peer sees the end while the receive loop
// still holds a valid socket.
void CPerfSocket::ShutDownConnection()
{
    CMutexLocker lock(m_lock);
    const SOCKET sock = m_sock;
    if (sock != INVALID_SOCKET)
        taluvo::net::shutdown(sock, SD_BOTH);
}

// The flag is set before the event, so a loop woken by the event also sees the flag.
void CPerfSocket::SignalStop()
{
    m_bStop.store(true);
    if (m_hCloseEvent)
        SetEvent(m_hCloseEvent);
}

// Zero or fewer seconds waits forever; 3 becomes 3000 ms. TRUE once ReceiveTCPPackets has selected
// its events.
BOOL CPerfSocket::WaitStart(int seconds)
{
    TRACE_SCOPE(u"CPerfSocket::WaitStart");
    const DWORD timeout = seconds > 0 ? static_cast<DWORD>(seconds) * 1000 : INFINITE;
    return WaitForSingleObject(m_hStartEvent, timeout) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

void CPerfSocket::ClearSendQueue()
{
    CMutexLocker lock(m_lock);
    m_sendQueue.Clear();
    AccountQueueCost();
}

// With the buffer freed and its size 0, a later ReadAvailable returns true at its null-buffer
// check.
void CPerfSocket::ReleaseBuffers()
{
    ClearSendQueue();
    m_pRecvBuffer.reset();
    m_dwBufferSize = 0;
    m_dwRecvCount = 0;
    m_dwRecvStart = 0;
    m_dwFrameLength = 0;
    m_dwRecvHighWater = 0;
    m_bHeld = false;
}

// Zeroes only up to the high-water mark, so pages the connection never received into are not
// written.
void CPerfSocket::ResetBuffers()
{
    if (m_pRecvBuffer)
        std::memset(m_pRecvBuffer.get(), 0, m_dwRecvHighWater);
    m_dwRecvCount = 0;
    m_dwRecvStart = 0;
    m_dwFrameLength = 0;
    m_dwRecvHighWater = 0;
    m_bHeld = false;
}

void CPerfSocket::ReportConnection(SOCKET sock)
{
    const CSocketAddr local = GetLocalAddress();
    const CSocketAddr remote = GetRemoteAddress();
    char localText[32];
    char remoteText[32];
    local.GetDottedAddress(localText, sizeof localText);
    remote.GetDottedAddress(remoteText, sizeof remoteText);
    TRACE1(u"[%3d] local %hs port %u connected with %hs port %u\r\n", sock, localText, local.GetPort(), remoteText,
        remote.GetPort());
}

void CPerfSocket::ReportServerSettings(const char* host)
{
    TRACE_SCOPE(u"CPerfSocket::ReportServerSettings");
    TRACE1(u"CPerfSocket::ReportServerSettings. Server listening on %s port %d\r\n",
        m_type == TYPE_TCP ? u"TCP" : u"UDP", m_port);
    if (host) {
        const CSocketAddr local = GetLocalAddress();
        char localText[32];
        local.GetDottedAddress(localText, sizeof localText);
        TRACE1(u"CPerfSocket::ReportServerSettings. Binding to local address %hs\r\n", localText);
    }
}
