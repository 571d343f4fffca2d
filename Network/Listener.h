// The toolbar server: browser toolbars connect over TCP (the program listens on 127.0.0.1 port
// 6790), learn the list of groups and the work mode, and ask for the page they show to be added.
//
// Every message in both directions is one frame of CPerfSocket: type, param, payloadLength
// (little-endian 32-bit words), then the payload.
#pragma once

#include "Network/PerfSocket.h"
#include "core/HeldMutex.h"
#include "core/Mutex.h"
#include "core/WorkerThread.h"
#include "core/db/ThreadConnection.h"
#include "platform/base/WinTypes.h"
#include "platform/net/PeerOwner.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CMessageHandler;
class CToolbarHandOffWnd;

enum : DWORD {
    MSG_REQ_ADD_URL = 0, // toolbar: add the address of the payload (ANSI, NUL-terminated) to group param
    MSG_RESP_ADD_URL = 1, // program, to the requesting toolbar: param 1 added, 0 not
    MSG_WORK_MODE = 2, // program, to every toolbar: param wmDisable while a request is served
    MSG_GROUPS_DATA = 3, // program: param WorkMode; payload "title\n0xHHHH\n" per group, then NUL
    MSG_NOP = 5, // toolbar: accepted, nothing happens
};

enum : DWORD {
    wmDisable = 0,
    wmActive = 1,
};

// Marks the page add command that a toolbar request sends to the main window.
constexpr LPARAM TOOLBAR_REQUEST_TAG = static_cast<LPARAM>(0xDEADABBA);

class CListener : public CPerfSocket, public CWorkerThread {
public:
    // Listens at once on host (null: every local address) and port; failures throw
    // (CSocketException from the socket calls). The groups list is read from database's file, on
    // connections of the reading threads' own (the window's connection, copied on its thread).
    CListener(const char* localhost, int type, WORD port, SThreadDatabase database);
    // Closes the server as Close does, so no handler outlives it.
    ~CListener() override;

    // The accept loop.
    void Run() override;
    // Ends the server: wakes and joins the accept thread, stops every toolbar connection and
    // joins its handler (bounded, serving sent messages on the user-interface thread), then
    // closes the listening socket. Call SignalStop first, as for any CPerfSocket.
    void Close() override;
    // Closes as Close does, waiting at most waitMs in all for the accept thread and the handlers
    // (INFINITE: as Close). A handler still running then is left to end alone, as Close leaves
    // it; false when the accept thread is still running: the server must then never be deleted.
    bool CloseWithin(DWORD waitMs);

    // MSG_GROUPS_DATA built from table GROUPS and the setting WorkMode; null on failure (traced).
    // Read on a connection of the calling thread's own, so it takes no lock of the program's and
    // never touches the window's connection; a wait for another program's lock lasts what the
    // server's database copy gives the calling thread (the window's thread its short wait), and
    // ends with the server's stop or when giveUp() says so.
    // *unreadable (when given) is set when the database could not be read, not when the list is
    // too large for one message.
    QByteArray GetGroupsData(const std::function<bool()>& giveUp = nullptr, bool* unreadable = nullptr);
    // Reads the groups list, then sends it to every connected toolbar in the order of the sends.
    // FALSE when the list could not be built (nothing is sent); otherwise the last connection's
    // send result, as SendToAll gives it.
    BOOL SentToAllGroupsData();
    // Counts the lists sent to all (counted with the send, in the order of the sends): a greeting
    // read before the last of them is read again, so no toolbar gets an older list after a newer one.
    uint64_t GroupsListsSent() const { return m_nGroupsListsSent.load(); }
    // Sends to every connected toolbar, in the order they connected, in the order of the sends; a
    // failed send stops none of the others. Gives the last connection's send result (TRUE when
    // none is connected).
    BOOL SendToAll(const void* data, DWORD len);
    // Sets the setting WorkMode to mode and sends MSG_WORK_MODE with it to every connected toolbar,
    // both in the order of the sends, so every toolbar hears the modes in the order they were set
    // and a greeting carries the mode last sent. onceSet (when given) runs between the two.
    void ChangeWorkMode(DWORD mode, const std::function<void()>& onceSet = nullptr);
    // Lists handler and sends it list (unless null) as its first message, in the order of the
    // sends: no message sent to all reaches it before its list, and the list carries the work mode
    // of that moment, whatever it was when the list was read. False, with nothing done, when a
    // list was sent to all since listsSentBefore was read (it may be newer than list) and not
    // evenIfStale.
    bool Greet(CMessageHandler* handler, uint64_t listsSentBefore, const QByteArray& list, bool evenIfStale);
    BOOL AddHandler(CMessageHandler* handler);
    BOOL DeleteHandler(CMessageHandler* handler);
    void ClearHandlers();

    // The port the server listens on (the one the system chose when constructed with 0).
    WORD GetListeningPort() const;
    // Connected toolbars.
    size_t GetHandlerCount();

    // Made on the user-interface thread with the server (the main window's creation handler):
    // it sets the clipboard for the handlers' requests.
    std::unique_ptr<CToolbarHandOffWnd> m_pHandOffWnd;
    HWND m_hHandOffWnd = nullptr;

    QByteArray m_pLocalhost; // null when constructed without a host

    // Bounds of the waits of the server.
    static constexpr DWORD kStopMs = 3000;
    // Connections served at once, so no local process can take the program's descriptors, threads
    // or memory by connecting. Past it a new connection takes the place of another (MakeRoom).
    static constexpr size_t kMaxConnections = 256;

    // Descriptors the server leaves to the rest of the program (checks, the database, alerts):
    // with fewer left, a new connection comes in only in place of another.
    static constexpr size_t kReservedDescriptors = 64;

    // What the messages waiting for all the connections may cost together. Each connection stops
    // being served at CPerfSocket::kServeBelowQueuedBytes, so requests alone bring every connection
    // of a full server to half of this; what passes it comes from messages sent to all, and the
    // connection whose message would pass it ends (its greeting excepted).
    static constexpr size_t kMaxUnsentBytes = 32u << 20;

    // Set before Start: the connection limit, how long a connection may hold an incomplete frame
    // before it is closed, and the bound of what waits for all connections (tests make these small).
    size_t m_nMaxConnections = kMaxConnections;
    DWORD m_dwIncompleteFrameMs = kIncompleteFrameMs;
    size_t m_nMaxUnsentBytes = kMaxUnsentBytes;

    // What the messages waiting for every connection cost now (any thread may ask).
    size_t UnsentBytes() const { return m_pConnectionsBudget->Used(); }

protected:
    // A handler for the next accepted connection, not yet given its socket.
    virtual std::unique_ptr<CMessageHandler> MakeHandler();
    // The owner of the socket at the other end of an accepted connection.
    virtual taluvo::net::SPeerOwner LookUpPeerOwner(SOCKET sock);

private:
    friend class CMessageHandler;

    // Stops every handler and waits at most waitMs in all (at most kStopMs) for them.
    void StopHandlers(DWORD waitMs);
    // Destroys the handlers whose thread has ended (accept thread only); the number left that
    // are still served: neither being closed to make room nor past their connection's end.
    size_t ReapHandlers();
    // A full server (or one short of descriptors) makes room for a new connection by closing the
    // connection heard from most recently, among those still served and not kept (CMessageHandler::
    // IsKeptWhenMakingRoom) while there are any (accept thread only). Quiet is what a toolbar is:
    // a crowd that talks, or that comes later, pushes out its own members first. False only when
    // no connection is left to close.
    bool MakeRoom();
    // Whether the connection comes from a process of this program's user; a refusal is traced.
    bool IsFromThisUser(SOCKET sock);
    // Serves one accepted connection: a handler of its own, or closed at once past the limit.
    void ServeConnection(SOCKET sock);
    // A handler's thread is ending: the accept loop destroys it now rather than at the next
    // accept, so an ended connection keeps neither its thread nor its buffers.
    void HandlerEnded();

    // Sends to every listed toolbar; the caller holds m_sendOrderLock.
    BOOL SendToListed(const void* data, DWORD len);

    HANDLE m_hHandlerEnded = nullptr;

    // The server's locks, one job each, never held while the database is read. The listening
    // socket's own lock (CPerfSocket's) guards only the socket. m_sendOrderLock orders the
    // greetings and the messages sent to all, so no toolbar gets a message before its groups list
    // nor an older list after a newer one; it is taken before m_handlersLock, which guards the
    // list of connected toolbars.
    CHeldMutex m_sendOrderLock;
    std::mutex m_handlersLock;
    std::vector<CMessageHandler*> m_handlers; // connected toolbars, in the order they were greeted

    // Every handler the accept loop made, connected or ended, until it is reaped or the server
    // closes: the server owns its handlers and joins them.
    std::mutex m_ownedLock;
    std::vector<std::unique_ptr<CMessageHandler>> m_owned;
    // Copied when the server is made, after the window opened its connection; the server stops
    // before the window closes it.
    const SThreadDatabase m_database;
    std::atomic<bool> m_bClosed { false };
    std::atomic<uint64_t> m_nGroupsListsSent { 0 }; // changed under m_sendOrderLock
    // Decided once the server listens.
    std::unique_ptr<taluvo::net::CPeerOwnerLookup> m_pOwnerLookup;
    // Shared with every connection, which may outlive the server when it is let go at shutdown.
    std::shared_ptr<CSendBudget> m_pConnectionsBudget = std::make_shared<CSendBudget>(kMaxUnsentBytes);
};
