// The toolbar server's test fixture: the server on 127.0.0.1, on a port the system gives it,
// against Python toolbars, with a stand-in main window on the test's user-interface thread; and the
// helpers its tests share to talk to it as local processes do.
#pragma once

#include "tests/Network/NetworkTestSupport.h"

#include "Network/AddRequestTurn.h"
#include "Network/Listener.h"
#include "Network/MessageHandler.h"
#include "core/Globals.h"
#include "core/db/Database.h"
#include "core/prefs/Preferences.h"
#include "platform/base/Process.h"
#include "platform/ui/Clipboard.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace toolbarserver {

using nettest::Frame;

int WorkMode();
Frame Mode(DWORD mode);
Frame Resp(DWORD added);
QByteArray Request(DWORD group, const QByteArray& url);
// A local process's plain connection to the server, as many as it likes.
int RawConnect(WORD port);

// What the server did with each connection, waited for with a bound: closed it at once, or
// greeted it with the groups list and kept it.
struct Fates {
    int greeted = 0;
    int closed = 0;
    std::vector<int> kept; // the greeted connections
};
Fates WaitForFates(const std::vector<int>& fds, bool untilClosed);
// Waits with a bound until `count` of the connections have been closed by the server (whatever it
// sent them first); returns the others, which are still open.
std::vector<int> OpenOnceClosed(const std::vector<int>& fds, size_t count);
void CloseAll(std::vector<int>& fds);

} // namespace toolbarserver

class ToolbarServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        taluvo::test::EnsureUiApplication();
        dbPath = dir.File("database.db");
        m_db.open(dbPath.c_str());
        CheckDb(m_db, g_dbMutex, g_prefs);
        SetWorkMode(wmActive);
        ASSERT_TRUE(window.Create(nullptr));
        g_hMainWnd = window;
        StartServer();
    }
    void TearDown() override
    {
        if (server)
            StopServer();
        window.DestroyWindow();
        g_hMainWnd = nullptr;
        m_db.close();
    }
    // On the port given, or on one the system chooses (never the program's own 6790: another
    // suite or the user's program may hold it).
    void StartServer(size_t maxConnections = CListener::kMaxConnections,
        DWORD incompleteFrameMs = CListener::kIncompleteFrameMs, WORD onPort = 0,
        size_t maxUnsentBytes = CListener::kMaxUnsentBytes)
    {
        server = MakeServer(onPort);
        server->m_nMaxConnections = maxConnections;
        server->m_dwIncompleteFrameMs = incompleteFrameMs;
        server->m_nMaxUnsentBytes = maxUnsentBytes;
        g_pListener = server;
        serverPort = server->GetListeningPort();
        ASSERT_TRUE(server->Start());
    }
    CListener* MakeServer(WORD onPort)
    {
        return serverMaker ? serverMaker(onPort) : new CListener("127.0.0.1", 0, onPort, SThreadDatabase::Of(m_db));
    }
    // What the main window does at shutdown.
    void StopServer()
    {
        server->SignalStop();
        server->Close();
        EXPECT_TRUE(server->Wait(INFINITE));
        delete server;
        server = nullptr;
        g_pListener = nullptr;
    }
    static void SetWorkMode(int mode)
    {
        CMutexLocker lock(g_prefs.m_mutex);
        g_prefs.GetParam(kWorkMode)->SetInt(mode);
    }
    void Sql(const char* sql);
    // What the main window does after it changed a group.
    BOOL GroupsChanged() { return server->SentToAllGroupsData(); }
    // The count settles at `count`: one that only passes through it (handlers leaving one by one,
    // one more than should) is not there yet.
    bool HandlersBecome(size_t count)
    {
        constexpr auto kSettled = std::chrono::milliseconds(200);
        std::optional<std::chrono::steady_clock::time_point> since;
        return nettest::ServeUntil([&] {
            if (server->GetHandlerCount() != count) {
                since.reset();
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!since)
                since = now;
            return now - *since >= kSettled;
        });
    }
    // Connects toolbars and takes the groups list each receives first.
    std::vector<int> Connect(int count)
    {
        const size_t before = server->GetHandlerCount();
        std::vector<int> ids = GreetedToolbars(count);
        EXPECT_TRUE(HandlersBecome(before + ids.size()));
        return ids;
    }
    // The same while other connections may come and go.
    std::vector<int> GreetedToolbars(int count)
    {
        std::vector<int> ids = peer.Connect(count, serverPort);
        for (int id : ids) {
            const std::vector<nettest::Frame> first = peer.Read(id, 1);
            EXPECT_EQ(first.size(), 1u);
            if (!first.empty()) {
                EXPECT_EQ(first[0].type, MSG_GROUPS_DATA);
            }
        }
        return ids;
    }
    // Starts a local process's crowd at the server (toolbar_peer.py's Crowd, with these options).
    bool StartCrowd(nettest::ToolbarPeer& crowdPeer, QJsonObject options)
    {
        options["op"] = "crowd_start";
        options["port"] = serverPort;
        const QJsonObject started = crowdPeer.Command(options);
        EXPECT_TRUE(started["ok"].toBool() && started["error"].isNull()) << qPrintable(started["error"].toString());
        return started["ok"].toBool() && started["error"].isNull();
    }
    // The frames a request must produce: wmDisable to all, the answer to the requester, wmActive to all.
    void ExpectRequestServed(int requester, const std::vector<int>& all, DWORD added)
    {
        for (int id : all) {
            const std::vector<nettest::Frame> expected = id == requester
                ? std::vector<nettest::Frame> { toolbarserver::Mode(wmDisable), toolbarserver::Resp(added),
                      toolbarserver::Mode(wmActive) }
                : std::vector<nettest::Frame> { toolbarserver::Mode(wmDisable), toolbarserver::Mode(wmActive) };
            const std::vector<nettest::Frame> got = peer.Read(id, static_cast<int>(expected.size()));
            EXPECT_EQ(got, expected) << "toolbar " << id << ": " << nettest::Describe(got);
        }
    }

    taluvo::test::TempDir dir;
    std::string dbPath;
    nettest::CStandInMainWnd window;
    nettest::ToolbarPeer peer;
    CListener* server = nullptr;
    WORD serverPort = 0;
    std::function<CListener*(WORD port)> serverMaker; // a server of the test's own kind
};
