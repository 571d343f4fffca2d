// The toolbar server's start and stop: browser toolbars reach the program on 127.0.0.1:6790.
//
// The port is one for the whole machine: another account's copy of the program (a shared family
// computer, fast user switching, a terminal server) or any other program may hold it. The page
// checks, the program's own work, need no port, so a start without it goes on without the server,
// says once why, and tries the port again at every minute's tick until it can be had.
#include "frame/mainfrm.h"

#include "Network/Listener.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/Globals.h"
#include "core/KeptToTheProcessEnd.h"
#include "core/db/SqlWrapper.h"
#include "platform/base/Format.h"

#include <memory>
#include <utility>

TRACE_MODULE("CMainFrame");

namespace {

constexpr WORD kToolbarServerPort = 6790;

// The pane's text while nothing else is said there (the frame's idle message).
const QString kIdleStatusText = QStringLiteral("Ready");

} // namespace

QString StartToolbarServer()
{
    // Its threads read the file on connections of their own, with this thread's short wait for the
    // window's broadcasts, as the window's connection gives them now that it is open. A server that
    // fails is destroyed at once: its socket and events go back before the next try.
    try {
        auto listener = std::make_unique<CListener>("127.0.0.1", 0, kToolbarServerPort, SThreadDatabase::Of(m_db));
        FAIL_CHECK(listener->Start(), QStringLiteral("Unable to start toolbars server."));
        g_pListener = listener.release();
        return QString();
    } catch (CSocketException& e) {
        TRACE2(u"CMainFrame - The toolbar server could not listen: %s\r\n", e.GetMessage());
        return QString::fromUtf16(GetSocketErrorText(e.GetErrorCode()));
    } catch (CCmnException& e) {
        TRACE2(u"CMainFrame - The toolbar server could not start: %s\r\n", e.GetMessage());
        return e.GetShortText();
    }
}

void StopToolbarServer(DWORD waitMs)
{
    if (!g_pListener)
        return;
    g_pListener->SignalStop();
    const bool closed = g_pListener->CloseWithin(waitMs);
    CListener* listener = std::exchange(g_pListener, nullptr);
    if (!closed) {
        // Its accept thread may still touch it: it is left to the process's end, never freed.
        TRACE0(u"CMainFrame::OnDestroy. The toolbar server did not end within the exit's time; it is left to end "
               u"with the process.\r\n");
        listener->LeaveToEndAlone();
        KeepToTheProcessEnd(std::unique_ptr<CListener>(listener));
        return;
    }
    delete listener;
}

void TellToolbarsGroups()
{
    // The server reads the list on a connection of this thread's own, for at most the window's
    // short wait, before it takes the lock that orders its sends: toolbars are accepted and greeted
    // meanwhile. A failed send is the server's business.
    if (!g_pListener)
        return;
    g_pListener->SentToAllGroupsData();
}

void CMainFrame::ServeToolbars()
{
    const QString reason = StartToolbarServer();
    if (reason.isEmpty())
        return;
    m_bToolbarsNotServed = true;
    TRACE0(u"CMainFrame::OnCreate. The toolbar server cannot start on 127.0.0.1 port %d: %s. The program goes on "
           u"without it and tries again every minute.\r\n",
        static_cast<int>(kToolbarServerPort), reason);
    SetStatusText(QStringLiteral("Toolbars: not served"));
    PostNotice(taluvo::Format(u"Browser toolbars are not served: the program cannot listen on 127.0.0.1 port %d (%s).\n"
                              u"Another program holds that port, perhaps this program run by another account of "
                              u"this computer. The toolbars of this account now reach whatever holds the port, not "
                              u"this program.\n"
                              u"Pages are checked as always. The program tries the port again every minute and "
                              u"says in the status bar when toolbars are served again.",
                   static_cast<int>(kToolbarServerPort), reason),
        QStringLiteral("Warning"), MB_ICONWARNING);
}

void CMainFrame::RetryToolbarServer()
{
    if (!m_bToolbarsNotServed || m_bShutDown || g_pListener)
        return;
    const QString reason = StartToolbarServer();
    if (reason.isEmpty()) {
        m_bToolbarsNotServed = false;
        m_bToolbarRetryTraced = false;
        TRACE0(u"CMainFrame::OnTimer. The toolbar server serves toolbars again on 127.0.0.1 port %d.\r\n",
            static_cast<int>(kToolbarServerPort));
        SetStatusText(QStringLiteral("Toolbars: served again"));
        return;
    }
    // Every minute the same failure: the trace has it once.
    if (!m_bToolbarRetryTraced) {
        m_bToolbarRetryTraced = true;
        TRACE0(u"CMainFrame::OnTimer. The toolbar server still cannot start: %s. It is tried again every minute "
               u"without a further trace line.\r\n",
            reason);
    }
    // Said again once the pane is back to its idle text; what was said there since stays.
    if (m_hWndStatusBar && CStatusBarCtrl(m_hWndStatusBar).GetText(0) == kIdleStatusText)
        SetStatusText(QStringLiteral("Toolbars: not served"));
}
