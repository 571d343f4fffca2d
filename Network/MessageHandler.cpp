#include "Network/MessageHandler.h"

#include "Network/AddRequestTurn.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/Globals.h"
#include "core/prefs/Preferences.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/UserApi.h"

#include <cstring>
#include <mutex>

TRACE_MODULE("CMessageHandler");

namespace {

void WriteHeader(BYTE* block, DWORD type, DWORD param)
{
    std::memset(block, 0, MSGSIZE);
    for (int i = 0; i < 4; ++i) {
        block[i] = static_cast<BYTE>((type >> (8 * i)) & 0xFF);
        block[4 + i] = static_cast<BYTE>((param >> (8 * i)) & 0xFF);
    }
}

} // namespace

LRESULT CToolbarHandOffWnd::OnHandOff(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const QByteArray* url = reinterpret_cast<const QByteArray*>(lParam);
    if (!url || !OpenClipboard(nullptr))
        return 0;
    BOOL stored = FALSE;
    EmptyClipboard();
    // The address and its NUL, as the toolbar sent them.
    const size_t size = static_cast<size_t>(url->size()) + 1;
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)) {
        if (void* bytes = GlobalLock(block)) {
            std::memcpy(bytes, url->constData(), size - 1);
            GlobalUnlock(block);
            stored = SetClipboardData(CF_TEXT, block) ? TRUE : FALSE;
        }
        if (!stored)
            GlobalFree(block);
    }
    CloseClipboard();
    return stored;
}

CMessageHandler::CMessageHandler(int type, SOCKET sock, WORD port, CListener* server)
    : CPerfSocket(type, port)
    , m_pServer(server ? server : g_pListener)
{
    TRACE_SCOPE(u"CMessageHandler::CMessageHandler");
    if (sock != INVALID_SOCKET)
        AdoptConnection(sock);
}

CMessageHandler::~CMessageHandler()
{
    TRACE_SCOPE(u"CMessageHandler::~CMessageHandler");
    StopAndJoin();
}

void CMessageHandler::AdoptConnection(SOCKET sock)
{
    m_sock = sock;
    MarkHeard();
    // Non-blocking from the start: a toolbar that reads nothing must never hold a thread that
    // sends to it, least of all one that holds the server's lock.
    taluvo::net::WSAEventSelect(sock, m_hSocketEvent, 0);
    // The answers are small messages written one after another: waiting to fill a segment would
    // hold each behind the toolbar's delayed acknowledgement.
    const int noDelay = 1;
    taluvo::net::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    ReportConnection(sock);
}

void CMessageHandler::Run()
{
    TRACE_SCOPE(u"CMessageHandler::Run");
    if (m_type != TYPE_TCP)
        return;
    // However the loop ends, an exception of any kind included, the handler leaves the server's
    // list before it can be destroyed, the toolbar sees the connection closed at once, and what
    // it held is given back now.
    struct Disconnect {
        CMessageHandler& handler;
        ~Disconnect()
        {
            handler.m_bLeaving.store(true);
            handler.OnDisconnect();
            handler.OnLeftList();
            handler.Close();
            handler.ReleaseBuffers();
        }
    } disconnect { *this };
    if (!OnConnect())
        return;
    m_bGreeted.store(true);
    ReceiveTCPPackets(-1);
}

void CMessageHandler::Stop()
{
    TRACE_SCOPE(u"CMessageHandler::Stop");
    SignalStop();
    CWorkerThread::Stop();
}

BOOL CMessageHandler::Abandon()
{
    {
        std::lock_guard<std::mutex> guard(m_serverLink);
        m_pServer = nullptr;
    }
    return m_handOff.LetGo() ? TRUE : FALSE;
}

bool CMessageHandler::HasEnded()
{
    return IsStopped() || m_handOff.IsWorkDone();
}

void CMessageHandler::OnExit()
{
    if (m_handOff.WorkDone())
        return; // the server let go of it before: it is no longer there to tell
    WithServer([](CListener& server) { server.HandlerEnded(); });
}

bool CMessageHandler::OnConnect()
{
    TRACE_SCOPE(u"CMessageHandler::OnConnect");
    bool served = true;
    WithServer([this, &served](CListener& server) {
        // The list is read before the server orders the greeting among its sends, so that a wait
        // for another program's lock holds up no other toolbar and no broadcast. Listed and greeted
        // in that order: no broadcast can reach this toolbar before its groups list, and the
        // handler is listed before it can ever disconnect. A list sent to all while this one was read may
        // be newer: it is read again, so a toolbar never gets an older list after a newer one.
        // A list that cannot be read (no descriptor left for the database, say) closes the
        // connection: the toolbar sees it at once and may connect again, instead of waiting for a
        // list that never comes.
        for (;;) {
            const uint64_t sentBefore = server.GroupsListsSent();
            bool unreadable = false;
            const QByteArray message = server.GetGroupsData([this] { return IsStopSignalled() != FALSE; }, &unreadable);
            OnGreetingRead();
            if (unreadable && IsStopSignalled() == FALSE) {
                TRACE0(u"CMessageHandler::OnConnect. The groups list could not be read: the connection is closed.\r\n");
                served = false;
                return;
            }
            if (server.Greet(this, sentBefore, message, IsStopSignalled() != FALSE))
                return;
        }
    });
    return served;
}

void CMessageHandler::OnDisconnect()
{
    TRACE_SCOPE(u"CMessageHandler::OnDisconnect");
    WithServer([this](CListener& server) { server.DeleteHandler(this); });
}

BOOL CMessageHandler::OnMessage(const SMessage* msg)
{
    if (!msg)
        return FALSE;
    switch (msg->type) {
    case MSG_REQ_ADD_URL:
        return MSG_REQ_ADD_URL_Handler(msg);
    case MSG_NOP:
        return TRUE;
    default:
        return FALSE;
    }
}

void CMessageHandler::ChangeWorkMode(DWORD mode, const std::function<void()>& onceSet)
{
    bool told = false;
    WithServer([&](CListener& server) {
        server.ChangeWorkMode(mode, onceSet);
        told = true;
    });
    if (told)
        return;
    // The server let go of this handler: there is no toolbar to tell, the setting is still kept.
    {
        CMutexLocker prefsLock(g_prefs.m_mutex);
        g_prefs.GetParam(kWorkMode)->SetInt(static_cast<INT>(mode));
    }
    if (onceSet)
        onceSet();
}

void CMessageHandler::Respond(BOOL added)
{
    BYTE block[MSGSIZE];
    WriteHeader(block, MSG_RESP_ADD_URL, added ? 1 : 0);
    CMutexLocker ownLock(m_lock);
    Send(block, MSGSIZE);
}

BOOL CMessageHandler::HandOverToMainWindow(const QByteArray& url, WORD group)
{
    // No request reaches a main window that is going away with the server.
    HWND handOffWnd = nullptr;
    WithServer([&handOffWnd](CListener& server) { handOffWnd = server.m_hHandOffWnd; });
    const HWND hMainWnd = g_hMainWnd.load();
    if (!IsWindow(hMainWnd) || IsStopSignalled()
        || SendMessage(handOffWnd, CToolbarHandOffWnd::WM_TOOLBAR_HANDOFF, 0, reinterpret_cast<LPARAM>(&url)) != 1)
        return FALSE;
    TRACE1(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. \"%hs\" added to clipboard.\r\n", url);
    const LRESULT result = SendMessage(hMainWnd, WM_COMMAND, MAKEWPARAM(kPageAddCommand, group), TOOLBAR_REQUEST_TAG);
    const BOOL added = result == 1 ? TRUE : FALSE;
    TRACE1(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. Page add result: %s\r\n", added ? u"SUCCESS" : u"FAIL");
    return added;
}

// The work mode is off (the toolbars hold their requests) for as long as it lives: whatever ends
// the request, an exception of any kind included, the setting and the toolbars are given back
// wmActive. The request's turn is given back in the same step, after the setting and before the
// toolbars are told: a toolbar told wmActive that sends at once is not refused, and a request that
// takes the turn meanwhile can neither tell wmDisable before this wmActive nor have its wmDisable
// overwritten in the setting.
class CMessageHandler::WorkModeOff {
public:
    // Nothing yet: the work mode is turned off once the guard exists (ChangeWorkMode), so a
    // failing send to the toolbars is undone like anything after it.
    WorkModeOff(CMessageHandler& handler, CAddRequestTurn& turn)
        : m_handler(handler)
        , m_turn(turn)
    {
    }
    ~WorkModeOff()
    {
        try {
            m_handler.ChangeWorkMode(wmActive, [this] {
                m_turn.Release();
                m_handler.OnTurnGivenBack();
            });
            TRACE1(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. Send to all \"wmActive\".\r\n");
        } catch (CCmnException& e) {
            TRACE0(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. Exception: %s\r\n", e.GetMessage());
        } catch (const std::exception& e) {
            TRACE0(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. Exception: %hs\r\n", e.what());
        } catch (...) {
            TRACE0(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. \"wmActive\" could not be sent to all.\r\n");
        }
        // Whatever failed above, the turn is not kept.
        m_turn.Release();
    }
    WorkModeOff(const WorkModeOff&) = delete;
    WorkModeOff& operator=(const WorkModeOff&) = delete;

private:
    CMessageHandler& m_handler;
    CAddRequestTurn& m_turn;
};

BOOL CMessageHandler::MSG_REQ_ADD_URL_Handler(const SMessage* msg)
{
    TRACE_SCOPE(u"CMessageHandler::MSG_REQ_ADD_URL_Handler");
    BOOL added = FALSE;
    try {
        const BYTE* lpszUrl = msg->payloadLength > 0 ? msg->payload : nullptr;
        if (!lpszUrl) {
            // A toolbar waiting for its answer gets one, also for a request it got wrong.
            Respond(FALSE);
            FAIL_CHECK(lpszUrl, QStringLiteral("Url in NULL."));
        }
        // The address ends at its NUL, or at the payload's end when the toolbar sent none.
        const char* text = reinterpret_cast<const char*>(lpszUrl);
        const QByteArray url(text, static_cast<qsizetype>(strnlen(text, msg->payloadLength)));
        TRACE1(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. \"%hs\"\r\n", url);
        if (url.isEmpty()) {
            Respond(FALSE);
            FAIL_CHECK(!url.isEmpty(), QStringLiteral("Url is empty."));
        }

        // Another request is with the main window (a toolbar's, or the user's own add or modify
        // dialog is open): this one is refused at once, and told to this toolbar alone. The
        // toolbars were told the program is busy, or the user is busy there.
        CAddRequestTurn turn;
        if (!turn.IsHeld()) {
            TRACE1(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. Another page is being added: refused.\r\n");
            Respond(FALSE);
            return FALSE;
        }
        // The user sees this request: the connection is a toolbar of the user's, whatever it says.
        // It is kept from now on, not once the window has it: telling every toolbar and handing
        // over take a while, in which a full server making room would otherwise close this very
        // connection, the one heard from last.
        m_bRequestReachedUser.store(true);
        const WorkModeOff workModeOff(*this, turn);
        TRACE1(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. Send to all \"wmDisable\".\r\n");
        ChangeWorkMode(wmDisable);
        added = HandOverToMainWindow(url, LOWORD(msg->param));
        Respond(added);
    } catch (CCmnException& e) {
        TRACE0(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. Exception: %s\r\n", e.GetMessage());
    } catch (const std::exception& e) {
        // Out of memory, say: this request fails, the connection goes on.
        TRACE0(u"CMessageHandler::MSG_REQ_ADD_URL_Handler. Exception: %hs\r\n", e.what());
    }
    return added;
}
