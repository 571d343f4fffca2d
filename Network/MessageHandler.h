// One connected browser toolbar: its own thread sends it the groups list, receives its messages
// and serves its requests to add a page by handing the address to the main window.
#pragma once

#include "Network/Listener.h"
#include "Network/PerfSocket.h"
#include "core/WorkerHandOff.h"
#include "core/WorkerThread.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/AtlWin.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>

class CMessageHandler : public CPerfSocket, public CWorkerThread {
public:
    // The main window's page add command; the group id travels in the high word of wParam.
    static constexpr WORD kPageAddCommand = 32779;

    // Serves the accepted socket (may be INVALID_SOCKET, then AdoptConnection gives it one) for
    // server (null: g_pListener).
    CMessageHandler(int type, SOCKET sock, WORD port, CListener* server = nullptr);
    ~CMessageHandler() override;

    // Takes ownership of the accepted socket and reads both ends' addresses (may throw; the
    // socket then belongs to the handler all the same).
    void AdoptConnection(SOCKET sock);

    void Run() override;
    void Stop() override;
    void OnExit() override;
    // The server lets go of a handler that did not end in time: from then on the handler never
    // touches the server again, and it deletes itself when its thread ends. FALSE when its work
    // is already done: the thread is ending, and the server waits for it and deletes it.
    BOOL Abandon();
    // The handler's work is done (its thread is ending or has ended): it may be destroyed.
    bool HasEnded();
    BOOL OnMessage(const SMessage* msg) override;
    BOOL MSG_REQ_ADD_URL_Handler(const SMessage* msg);

    // False when the groups list could not be read: the connection is then closed.
    bool OnConnect();
    void OnDisconnect();

    // Whether the server closes it to make room for a new one (for the accept thread).
    bool m_bMakingRoom = false;

    // A full server closes this connection to make room only when every other one is kept too:
    // it has not been greeted yet, or it has brought the user a request (any thread may ask).
    bool IsKeptWhenMakingRoom() const { return !m_bGreeted.load() || m_bRequestReachedUser.load(); }
    // Its connection is over: the handler is leaving the server's list, or has left it, and its
    // thread only gives back what it held. The server no longer serves it, nor can it make room
    // by closing it (any thread may ask).
    bool IsLeaving() const { return m_bLeaving.load(); }

protected:
    // Puts the address on the clipboard and has the main window add it to the group; TRUE when
    // the main window reports the page added.
    virtual BOOL HandOverToMainWindow(const QByteArray& url, WORD group);
    // Called on the handler's thread between the greeting's read of the groups list and the
    // server's greeting (Greet), where a list sent to all meanwhile makes the read stale (a test holds a
    // greeting here to send one).
    virtual void OnGreetingRead() { }
    // Called on the handler's thread as a request ends, once its turn is given back and before the
    // toolbars are told wmActive (a test holds a request's end here).
    virtual void OnTurnGivenBack() { }
    // Called on the handler's thread once it has left the server's list, before its connection is
    // closed and its buffers freed (a test holds an ended connection's handler here).
    virtual void OnLeftList() { }

private:
    class WorkModeOff;

    // Sets the setting WorkMode and tells every toolbar (CListener::ChangeWorkMode).
    void ChangeWorkMode(DWORD mode, const std::function<void()>& onceSet = nullptr);
    void Respond(BOOL added);

    // Runs f with the server under the link lock, unless the handler was detached.
    template <typename F> void WithServer(F&& f)
    {
        std::lock_guard<std::mutex> guard(m_serverLink);
        if (m_pServer)
            f(*m_pServer);
    }

    std::atomic<bool> m_bGreeted { false }; // past its groups list
    std::atomic<bool> m_bRequestReachedUser { false }; // an add request had its turn to go to the user
    std::atomic<bool> m_bLeaving { false }; // past its connection's end

    std::mutex m_serverLink; // guards m_pServer
    CListener* m_pServer;
    CWorkerHandOff m_handOff { *this };
};

// The user-interface thread's side of an add request: a hidden window of the server, made on that
// thread, puts the request's address on the clipboard (CF_TEXT, opened with no owner window) when
// a handler asks, since the clipboard belongs to that thread.
class CToolbarHandOffWnd : public CWindowImpl<CToolbarHandOffWnd> {
public:
    // lParam: the address (QByteArray*, ANSI text without its NUL); the result is 1 when the
    // clipboard holds it, 0 when the clipboard could not be opened or written.
    static constexpr UINT WM_TOOLBAR_HANDOFF = WM_USER + 1;

    BEGIN_MSG_MAP(CToolbarHandOffWnd)
    MESSAGE_HANDLER(WM_TOOLBAR_HANDOFF, OnHandOff)
    END_MSG_MAP()

    LRESULT OnHandOff(UINT, WPARAM, LPARAM lParam, BOOL&);
};
