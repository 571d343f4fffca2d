// The toolbar server's start and stop: browser toolbars reach the program on 127.0.0.1:6790.
#include "frame/mainfrm.h"

#include "Network/Listener.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/Globals.h"
#include "core/db/SqlWrapper.h"

#include <utility>

TRACE_MODULE("CMainFrame");

namespace {

constexpr WORD kToolbarServerPort = 6790;

} // namespace

void StartToolbarServer()
{
    // The server's own failures (a port in use, for one) arrive as CCmnException with their text.
    // Its threads read the file on connections of their own, with this thread's short wait for the
    // window's broadcasts, as the window's connection gives them now that it is open.
    g_pListener = new CListener("127.0.0.1", 0, kToolbarServerPort, SThreadDatabase::Of(m_db));
    FAIL_CHECK(g_pListener, QStringLiteral("Unable to create toolbars server."));
    FAIL_CHECK(g_pListener->Start(), QStringLiteral("Unable to start toolbars server."));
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
