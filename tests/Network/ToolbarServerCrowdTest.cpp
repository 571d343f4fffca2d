// The toolbar server among crowds of local connections: two hundred toolbars served, silent and
// half-sent connections, descriptors running short, and connections that never read.
#include "tests/Network/ToolbarServerFixture.h"

using namespace toolbarserver;
using nettest::Frame;
using nettest::MakeFrame;
using nettest::MakeHeader;

TRACE_MODULE("ToolbarServerTest");

TEST_F(ToolbarServerTest, TwoHundredToolbarsAreAllAnsweredAndShutDownQuickly)
{
    constexpr int kToolbars = 200;
    constexpr int kRequests = 2;
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS'), (2, 'BLOGS');");
    std::map<WORD, int> perGroup;
    window.answer = [&](WORD group) {
        ++perGroup[group];
        return group % 2 == 0 ? LRESULT { 1 } : LRESULT { 0 };
    };
    // The script runs until every toolbar has all it waits for; its guard only stops a hung run
    // (a starved machine takes minutes), and what was served is judged once it is done.
    constexpr int kGuardSeconds = 1200;
    QJsonObject reply = peer.Command({ { "op", "load" }, { "port", serverPort }, { "toolbars", kToolbars },
                                         { "requests", kRequests }, { "nops", 2 }, { "guard", kGuardSeconds } },
        (kGuardSeconds + 60) * 1000);
    ASSERT_TRUE(reply["ok"].toBool()) << qPrintable(reply["error"].toString());
    EXPECT_TRUE(reply["finished"].toBool()) << "the run was stopped by its guard after " << kGuardSeconds << " s";
    // Every request is answered; those that reached the window were served whole, and each toolbar
    // hears the two work modes of each of them, and of nothing else.
    const int served = static_cast<int>(window.commands.size());
    EXPECT_GE(served, 1);
    EXPECT_LE(served, kToolbars * kRequests);
    reply = peer.Command({ { "op", "load_modes" }, { "modes", 2 * served } }, (kGuardSeconds + 60) * 1000);
    ASSERT_TRUE(reply["ok"].toBool()) << qPrintable(reply["error"].toString());
    EXPECT_TRUE(reply["finished"].toBool());
    EXPECT_EQ(static_cast<int>(window.commands.size()), served);
    const QJsonArray toolbars = reply["toolbars"].toArray();
    ASSERT_EQ(toolbars.size(), kToolbars);
    int added = 0;
    for (int i = 0; i < kToolbars; ++i) {
        const QJsonObject bar = toolbars[i].toObject();
        EXPECT_EQ(bar["groups"].toInt(), 1) << "toolbar " << i;
        EXPECT_EQ(bar["frames"].toArray().size(), 2 * served + kRequests) << "toolbar " << i;
        // One request is served at a time: the work mode alternates. An answer of 1 comes from
        // the window (the toolbar's own request, served between a wmDisable and its wmActive); a
        // refusal may come at any time.
        int answers = 0;
        DWORD expectedMode = wmDisable;
        bool inRequest = false;
        for (const auto& value : bar["frames"].toArray()) {
            const QJsonArray f = value.toArray();
            const DWORD type = static_cast<DWORD>(f[0].toInteger());
            const DWORD param = static_cast<DWORD>(f[1].toInteger());
            if (type == MSG_WORK_MODE) {
                ASSERT_EQ(param, expectedMode) << "toolbar " << i;
                inRequest = param == wmDisable;
                expectedMode = 1 - expectedMode;
            } else {
                ASSERT_EQ(type, MSG_RESP_ADD_URL) << "toolbar " << i;
                if (param == 1) {
                    ASSERT_TRUE(inRequest) << "toolbar " << i;
                    ++added;
                }
                ++answers;
            }
        }
        EXPECT_EQ(answers, kRequests) << "toolbar " << i;
    }
    int addedByWindow = 0;
    for (const auto& [group, times] : perGroup) {
        EXPECT_EQ(times, 1) << group;
        EXPECT_LT(group % 100, kRequests) << group;
        addedByWindow += group % 2 == 0 ? 1 : 0;
    }
    EXPECT_EQ(added, addedByWindow);
    EXPECT_EQ(server->GetHandlerCount(), static_cast<size_t>(kToolbars));

    // Shutdown with all of them connected; every connection is closed by the time it returns.
    const auto start = std::chrono::steady_clock::now();
    StopServer();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    printf("shutdown with %d toolbars connected: %.1f ms\n", kToolbars, ms);
    const QJsonObject closed = peer.Command({ { "op", "all_closed" }, { "timeout", 10 } });
    EXPECT_TRUE(closed["closed"].toBool());
}

TEST_F(ToolbarServerTest, CrowdsOfConnectionsCannotCrowdOutAToolbar)
{
    // A local process opens a thousand connections and says nothing on them: past the limit each
    // new one takes the place of one of the crowd, so the limit's worth stays and the server keeps
    // serving.
    StopServer();
    constexpr size_t kLimit = 40;
    StartServer(kLimit, 300);
    // A group whose id a toolbar could not send back is left out of the list.
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS'), (70000, 'MADE ELSEWHERE');");
    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i) {
        const int fd = RawConnect(serverPort);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    idle = OpenOnceClosed(idle, idle.size() - kLimit);
    ASSERT_EQ(idle.size(), kLimit);
    EXPECT_TRUE(HandlersBecome(kLimit));

    // Connections that begin a frame and never finish it are closed once their time is up, and
    // what they held is given back: the limit has room again afterwards.
    for (size_t i = 0; i < kLimit / 2; ++i)
        ::close(idle[i]);
    idle.erase(idle.begin(), idle.begin() + kLimit / 2);
    EXPECT_TRUE(HandlersBecome(kLimit - kLimit / 2));
    std::vector<int> halfSent;
    const QByteArray start = MakeHeader(MSG_REQ_ADD_URL, 1, 100) + QByteArray("http:");
    for (size_t i = 0; i < kLimit / 2; ++i) {
        const int fd = RawConnect(serverPort);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, start.constData(), static_cast<size_t>(start.size()), MSG_NOSIGNAL), start.size());
        halfSent.push_back(fd);
    }
    const Fates incomplete = WaitForFates(halfSent, true);
    EXPECT_EQ(incomplete.closed, static_cast<int>(kLimit / 2));
    EXPECT_TRUE(HandlersBecome(kLimit - kLimit / 2));
    CloseAll(halfSent);

    // A real toolbar still gets its groups list and its request served.
    ::close(idle.back());
    idle.pop_back();
    EXPECT_TRUE(HandlersBecome(kLimit - kLimit / 2 - 1));
    const std::vector<int> ids = peer.Connect(1, serverPort);
    const std::vector<Frame> first = peer.Read(ids[0], 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].type, MSG_GROUPS_DATA);
    EXPECT_EQ(first[0].payload, QByteArray("NEWS\n0x0001\n", 12) + '\0');
    window.answer = [](WORD) { return LRESULT { 1 }; };
    peer.Send(ids[0], Request(1, "http://still-served/"));
    ASSERT_TRUE(nettest::ServeUntil([&] { return window.commands.size() == 1; }));
    CloseAll(idle);
}

namespace {

// True while the connection is open and has nothing more to read.
bool StillOpenAndQuiet(int fd)
{
    pollfd poll { fd, POLLIN, 0 };
    return ::poll(&poll, 1, 0) == 0;
}

} // namespace

TEST_F(ToolbarServerTest, SilentConnectionsGiveWayToToolbarsWhenTheServerIsFull)
{
    // A full server closes the connection heard from most recently to make room for a new one; a
    // toolbar that has brought the user a request keeps its place.
    StopServer();
    constexpr size_t kLimit = 10;
    StartServer(kLimit);
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    window.answer = [](WORD) { return LRESULT { 1 }; };
    const int first = Connect(1)[0];
    peer.Send(first, Request(1, "http://first/"));
    ExpectRequestServed(first, { first }, 1);

    std::vector<int> silent;
    for (size_t i = 0; i + 1 < kLimit; ++i)
        silent.push_back(RawConnect(serverPort));
    EXPECT_EQ(WaitForFates(silent, false).greeted, static_cast<int>(kLimit - 1));
    EXPECT_TRUE(HandlersBecome(kLimit));

    // The server is full: a new toolbar still gets its groups list, in place of one of the newest
    // silent ones; the oldest, quiet since before all others, stays.
    const int oldest = silent[0];
    const std::vector<int> second = peer.Connect(1, serverPort);
    const std::vector<Frame> list = peer.Read(second[0], 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].type, MSG_GROUPS_DATA);
    silent = OpenOnceClosed(silent, 1);
    ASSERT_EQ(silent.size(), kLimit - 2);
    EXPECT_EQ(silent[0], oldest);
    for (size_t i = 0; i < silent.size(); ++i)
        EXPECT_TRUE(StillOpenAndQuiet(silent[i])) << "silent connection " << i;
    EXPECT_TRUE(HandlersBecome(kLimit));
    peer.Send(second[0], Request(1, "http://second/"));
    ExpectRequestServed(second[0], { first, second[0] }, 1);

    // A crowd of thirty more: each takes the place of a silent connection or of one of its own,
    // and both toolbars, heard from after all of those, are still served.
    for (int i = 0; i < 30; ++i)
        silent.push_back(RawConnect(serverPort));
    silent = OpenOnceClosed(silent, silent.size() - (kLimit - 2));
    EXPECT_EQ(silent.size(), kLimit - 2);
    EXPECT_TRUE(HandlersBecome(kLimit));
    peer.Send(first, Request(1, "http://first-again/"));
    ExpectRequestServed(first, { first, second[0] }, 1);
    CloseAll(silent);
}

TEST_F(ToolbarServerTest, AToolbarWhoseRequestIsOnItsWayKeepsItsPlaceInAFullServer)
{
    // A request is told to every toolbar and handed over to the window before the window has it; a
    // connection that comes meanwhile to a full server takes the place of a quiet one, not of the
    // requester, though the requester is the one heard from last.
    StopServer();
    constexpr size_t kLimit = 3;
    StartServer(kLimit);
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    window.answer = [](WORD) { return LRESULT { 1 }; };
    std::vector<int> connections { RawConnect(serverPort), RawConnect(serverPort), RawConnect(serverPort) };
    ASSERT_EQ(WaitForFates(connections, false).greeted, static_cast<int>(kLimit));
    ASSERT_TRUE(HandlersBecome(kLimit));
    const int requester = connections.back();

    // This thread serves no sent message until the newcomer is in: the request waits at its
    // hand-over to the window, every toolbar told the program is busy.
    const QByteArray request = Request(1, "http://on-its-way/");
    ASSERT_EQ(::send(requester, request.constData(), static_cast<size_t>(request.size()), 0), request.size());
    const QByteArray busy = nettest::MakeFrame(MSG_WORK_MODE, wmDisable);
    QByteArray told(busy.size(), '\0');
    pollfd readable { requester, POLLIN, 0 };
    ASSERT_EQ(::poll(&readable, 1, 20000), 1);
    ASSERT_EQ(::recv(requester, told.data(), static_cast<size_t>(told.size()), MSG_WAITALL), told.size());
    EXPECT_EQ(told, busy);
    const int newcomer = RawConnect(serverPort);
    EXPECT_EQ(WaitForFates({ newcomer }, false).greeted, 1);
    connections = OpenOnceClosed(connections, 1);
    EXPECT_EQ(connections.size(), kLimit - 1);
    ASSERT_EQ(std::count(connections.begin(), connections.end(), requester), 1)
        << "the requester was closed to make room";

    // The request goes on to the window, and its answer to the requester.
    QByteArray answer;
    EXPECT_TRUE(nettest::ServeUntil([&] {
        char buffer[64];
        const ssize_t n = ::recv(requester, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            answer.append(buffer, n);
        return answer.size() >= 2 * static_cast<qsizetype>(MSGSIZE);
    }));
    EXPECT_EQ(window.commands.size(), 1u);
    EXPECT_EQ(answer, nettest::MakeFrame(MSG_RESP_ADD_URL, 1) + nettest::MakeFrame(MSG_WORK_MODE, wmActive));
    connections.push_back(newcomer);
    CloseAll(connections);
}

namespace {

// A real toolbar visits the server while a crowd is at it: it connects, waits for its groups list
// and leaves, ten times. Returns how many visits were greeted; the slowest greeting goes to
// worstSeconds.
int VisitTenTimes(nettest::ToolbarPeer& peer, WORD port, double& worstSeconds)
{
    int greeted = 0;
    worstSeconds = 0;
    for (int visit = 0; visit < 10; ++visit) {
        const QJsonObject reply = peer.Command({ { "op", "try_toolbar" }, { "port", port }, { "timeout", 30 } });
        EXPECT_TRUE(reply["ok"].toBool()) << qPrintable(reply["error"].toString());
        if (reply["greeted"].toBool()) {
            ++greeted;
            worstSeconds = std::max(worstSeconds, reply["seconds"].toDouble());
        }
        // The visits spread over two of the crowd's rounds.
        nettest::ServeUntil([] { return false; }, 1500);
    }
    return greeted;
}

} // namespace

TEST_F(ToolbarServerTest, ACrowdThatNeverFinishesAFrameCannotKeepAToolbarOut)
{
    // At the server's own limits: 300 connections that never send a whole frame, each closed and
    // opened again 8 s after the server took it once the server has taken them all (those the
    // server closes too, on the same rhythm).
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    // A toolbar that has made a request keeps its place through all of it. (One that has said
    // nothing yet is a connection like the crowd's, pushed out in its turn; it is greeted again
    // when it comes back.)
    window.answer = [](WORD) { return LRESULT { 1 }; };
    const std::vector<int> regular = Connect(1);
    peer.Send(regular[0], Request(1, "http://regular/"));
    ExpectRequestServed(regular[0], regular, 1);

    nettest::ToolbarPeer crowdPeer;
    ASSERT_TRUE(StartCrowd(crowdPeer, { { "count", 300 }, { "recycle", 8 } }));

    double worst = 0;
    const int greeted = VisitTenTimes(peer, serverPort, worst);
    printf("recycled crowd: %d of 10 visits greeted, slowest greeting %.3f s\n", greeted, worst);
    EXPECT_GE(greeted, 9);

    const QJsonObject crowd = crowdPeer.Command({ { "op", "crowd_stop" } });
    ASSERT_TRUE(crowd["error"].isNull()) << qPrintable(crowd["error"].toString());
    printf("crowd: %d connections opened, %d closed by the server\n", crowd["opened"].toInt(),
        crowd["closed_by_server"].toInt());
    // The crowd did come round again, and the server did push its oldest members out.
    EXPECT_GT(crowd["opened"].toInt(), 300);
    EXPECT_GT(crowd["closed_by_server"].toInt(), 0);
    peer.Send(regular[0], Request(1, "http://regular-again/"));
    const std::vector<Frame> got = peer.Read(regular[0], 3);
    EXPECT_EQ(got, (std::vector<Frame> { Mode(wmDisable), Resp(1), Mode(wmActive) })) << nettest::Describe(got);
}

TEST_F(ToolbarServerTest, AThousandSilentAndHalfSentConnectionsAreTakenAndCannotKeepAToolbarOut)
{
    // 500 silent connections and 500 that send five bytes of a header, held open: the server takes
    // every one from the system's queue (all but its limit are closed again), and a real toolbar
    // is greeted at each visit.
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    nettest::ToolbarPeer crowdPeer;
    ASSERT_TRUE(StartCrowd(crowdPeer, { { "count", 1000 }, { "half", 500 } }));
    QJsonObject state;
    const auto start = std::chrono::steady_clock::now();
    const bool drained = nettest::ServeUntil(
        [&] {
            state = crowdPeer.Command({ { "op", "crowd_state" } });
            return state["closed_by_server"].toInt() >= 1000 - static_cast<int>(CListener::kMaxConnections);
        },
        120000);
    printf("crowd of 1000: %d closed by the server after %.1f s\n", state["closed_by_server"].toInt(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_TRUE(drained);

    double worst = 0;
    const int greeted = VisitTenTimes(peer, serverPort, worst);
    printf("silent and half-sent crowd: %d of 10 visits greeted, slowest greeting %.3f s\n", greeted, worst);
    EXPECT_GE(greeted, 9);
    const QJsonObject crowd = crowdPeer.Command({ { "op", "crowd_stop" } });
    EXPECT_TRUE(crowd["error"].isNull()) << qPrintable(crowd["error"].toString());
}

TEST_F(ToolbarServerTest, ShortOfDescriptorsANewToolbarTakesThePlaceOfASilentConnection)
{
    // The process has descriptors for about ten more connections before the server's reserve is
    // reached (each costs this test one and the server a few); twenty silent ones come, then a
    // toolbar, which is greeted all the same.
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    rlimit given {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &given), 0);
    rlimit lowered = given;
    lowered.rlim_cur = given.rlim_cur - taluvo::DescriptorsLeft() + CListener::kReservedDescriptors + 40;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> silent;
    for (int i = 0; i < 20; ++i) {
        const int fd = RawConnect(serverPort);
        if (fd >= 0)
            silent.push_back(fd);
        // Those the server closed give their descriptors back here too.
        for (auto it = silent.begin(); it != silent.end();) {
            char byte;
            pollfd poll { *it, POLLIN, 0 };
            if (::poll(&poll, 1, 0) == 1 && ::recv(*it, &byte, 1, MSG_PEEK) == 0) {
                ::close(*it);
                it = silent.erase(it);
            } else {
                ++it;
            }
        }
        nettest::ServeUntil([] { return false; }, 50);
    }
    for (int visit = 0; visit < 3; ++visit) {
        const QJsonObject reply = peer.Command({ { "op", "try_toolbar" }, { "port", serverPort }, { "timeout", 30 } });
        EXPECT_TRUE(reply["greeted"].toBool()) << "visit " << visit;
    }
    CloseAll(silent);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &given), 0);
}

TEST_F(ToolbarServerTest, ACrowdThatSendsNopsCannotKeepAToolbarOutNorPushOutOneAlreadyThere)
{
    // At the server's own limit: 300 connections, each sending a MSG_NOP as soon as it is open and
    // again every 9 s; those the server closes come back at the next round.
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    window.answer = [](WORD) { return LRESULT { 1 }; };
    // Two toolbars were there before the crowd: one brings the user requests, one says nothing.
    const std::vector<int> before = Connect(2);

    nettest::ToolbarPeer crowdPeer;
    ASSERT_TRUE(StartCrowd(crowdPeer, { { "count", 300 }, { "nops", 9 } }));
    QJsonObject state;
    EXPECT_TRUE(nettest::ServeUntil(
        [&] {
            state = crowdPeer.Command({ { "op", "crowd_state" } });
            return state["untaken"].toInt() == 0;
        },
        120000));
    // The crowd filled the server, and its surplus was made room for.
    EXPECT_GE(state["closed_by_server"].toInt(), 300 + 2 - static_cast<int>(CListener::kMaxConnections));

    // A request now makes its toolbar the one heard from last; it keeps its place all the same.
    peer.Send(before[0], Request(1, "http://served/"));
    ExpectRequestServed(before[0], before, 1);
    double worst = 0;
    const int greeted = VisitTenTimes(peer, serverPort, worst);
    printf("crowd sending no-ops: %d of 10 visits greeted, slowest greeting %.3f s\n", greeted, worst);
    EXPECT_EQ(greeted, 10);

    // Both toolbars are still there and served, the crowd still at it.
    peer.Send(before[1], Request(1, "http://quiet/"));
    ExpectRequestServed(before[1], before, 1);
    const QJsonObject crowd = crowdPeer.Command({ { "op", "crowd_stop" } });
    EXPECT_TRUE(crowd["error"].isNull()) << qPrintable(crowd["error"].toString());
    printf("crowd: %d connections opened, %d closed by the server\n", crowd["opened"].toInt(),
        crowd["closed_by_server"].toInt());
    EXPECT_GT(crowd["still_open"].toInt(), static_cast<int>(CListener::kMaxConnections) - 20);
}

namespace {

// What the Python flood reports of each of its connections.
struct FloodConnection {
    int sent = 0; // requests the server's socket took
    bool whole = false; // all of them
    bool closed = false; // the server ended the connection
};
std::vector<FloodConnection> FloodConnections(const QJsonObject& reply)
{
    std::vector<FloodConnection> connections;
    for (const QJsonValue value : reply["connections"].toArray()) {
        const QJsonObject c = value.toObject();
        connections.push_back({ c["sent"].toInt(), c["whole"].toBool(), c["closed"].toBool() });
    }
    return connections;
}

// The most a TCP buffer of this network namespace may grow to: the third figure of
// /proc/sys/net/ipv4/tcp_rmem or tcp_wmem; 0 where it cannot be read.
size_t MaxTcpBuffer(const char* which)
{
    std::ifstream figures(std::string("/proc/sys/net/ipv4/") + which);
    size_t least = 0;
    size_t initial = 0;
    size_t most = 0;
    figures >> least >> initial >> most;
    return most;
}

// More requests than the sockets' buffers can take in, whatever this machine lets them grow to
// (the server's receive buffer grows while the program still reads; the answers' way back; the
// flood's own send buffer), so a connection the server no longer reads cannot send them all.
int RequestsPastTheBuffers()
{
    const size_t buffered = MaxTcpBuffer("tcp_rmem") + 2 * MaxTcpBuffer("tcp_wmem") + (4u << 20);
    return std::max(1300000, static_cast<int>(buffered / 12) + 1);
}

} // namespace

TEST_F(ToolbarServerTest, ConnectionsThatNeverReadAreHeldBackAndAToolbarIsServedMeanwhile)
{
    // Each connection sends at least 1.3 million empty add requests and reads none of the refusals: the
    // server answers until what waits for it reaches its bound, then reads nothing more from it,
    // so the rest waits in the connection's own socket, not in the program.
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    window.answer = [](WORD) { return LRESULT { 1 }; };
    constexpr int kFlooders = 2;
    const int requests = RequestsPastTheBuffers();
    const QJsonObject flood = peer.Command(
        { { "op", "flood_start" }, { "port", serverPort }, { "count", kFlooders }, { "requests", requests } });
    ASSERT_TRUE(flood["ok"].toBool()) << qPrintable(flood["error"].toString());
    // The sending goes on until the server holds both back; what the sockets' buffers take
    // meanwhile waits there.
    EXPECT_TRUE(nettest::ServeUntil(
        [&] { return server->UnsentBytes() > kFlooders * CPerfSocket::kServeBelowQueuedBytes; }, 120000));
    nettest::ServeUntil([] { return false; }, 500);
    const std::vector<FloodConnection> held = FloodConnections(peer.Command({ { "op", "flood_stop" } }));
    ASSERT_EQ(held.size(), static_cast<size_t>(kFlooders));
    for (const FloodConnection& c : held) {
        EXPECT_FALSE(c.closed);
        EXPECT_FALSE(c.whole) << c.sent << " requests taken";
    }
    const size_t unsent = server->UnsentBytes();
    printf("%d connections that never read: %d and %d requests taken, %zu bytes of answers waiting\n", kFlooders,
        held[0].sent, held[1].sent, unsent);
    EXPECT_LE(unsent, kFlooders * (CPerfSocket::kServeBelowQueuedBytes + CSendQueue::kBlockCost));

    // Meanwhile a toolbar is greeted, and its request served.
    const QJsonObject visit = peer.Command({ { "op", "try_toolbar" }, { "port", serverPort }, { "timeout", 30 } });
    EXPECT_TRUE(visit["greeted"].toBool());
    const std::vector<int> toolbar = GreetedToolbars(1);
    peer.Send(toolbar[0], Request(1, "http://while-flooded/"));
    ExpectRequestServed(toolbar[0], toolbar, 1);

    // Once they read, every request they sent is answered (a refusal each), after their groups
    // list and with the two work modes of the toolbar's request among them.
    const QJsonObject read = peer.Command({ { "op", "flood_read" }, { "timeout", 600 } }, 900000);
    ASSERT_TRUE(read["ok"].toBool()) << qPrintable(read["error"].toString());
    const QJsonArray answered = read["connections"].toArray();
    ASSERT_EQ(answered.size(), kFlooders);
    for (int i = 0; i < kFlooders; ++i) {
        const QJsonObject c = answered[i].toObject();
        EXPECT_EQ(c["answers"].toInt(), held[static_cast<size_t>(i)].sent) << "connection " << i;
        EXPECT_EQ(c["refusals"].toInt(), c["answers"].toInt()) << "connection " << i;
        EXPECT_EQ(c["others"].toInt(), 3) << "connection " << i; // the groups list, the two work modes
        EXPECT_FALSE(c["closed"].toBool()) << "connection " << i;
    }
    EXPECT_TRUE(nettest::ServeUntil([&] { return server->GetHandlerCount() == 1; }));
    EXPECT_EQ(server->UnsentBytes(), 0u);
}

TEST_F(ToolbarServerTest, WhatWaitsForAllConnectionsHasABoundAndTheConnectionThatWouldPassItEnds)
{
    // A bound that three held connections reach: of five, those whose answers would pass it end,
    // the rest are held within it, and a toolbar coming meanwhile is greeted and served.
    StopServer();
    constexpr size_t kBound = 3 * (CPerfSocket::kServeBelowQueuedBytes + CSendQueue::kBlockCost);
    StartServer(CListener::kMaxConnections, CListener::kIncompleteFrameMs, 0, kBound);
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    window.answer = [](WORD) { return LRESULT { 1 }; };
    const QJsonObject flood = peer.Command(
        { { "op", "flood_start" }, { "port", serverPort }, { "count", 5 }, { "requests", RequestsPastTheBuffers() } });
    ASSERT_TRUE(flood["ok"].toBool()) << qPrintable(flood["error"].toString());
    // The sending goes on until the server has ended the connections it cannot hold.
    std::vector<FloodConnection> connections;
    const auto endedCount = [&connections] {
        return std::count_if(connections.begin(), connections.end(), [](const FloodConnection& c) { return c.closed; });
    };
    EXPECT_TRUE(nettest::ServeUntil(
        [&] {
            connections = FloodConnections(peer.Command({ { "op", "flood_state" } }));
            return endedCount() >= 2;
        },
        120000));
    connections = FloodConnections(peer.Command({ { "op", "flood_stop" } }));
    for (const FloodConnection& c : connections)
        EXPECT_FALSE(c.whole) << c.sent << " requests taken";
    printf("5 connections that never read with room for 3: %d ended, %zu bytes of answers waiting\n",
        static_cast<int>(endedCount()), server->UnsentBytes());
    EXPECT_LE(server->UnsentBytes(), kBound);

    const QJsonObject visit = peer.Command({ { "op", "try_toolbar" }, { "port", serverPort }, { "timeout", 30 } });
    EXPECT_TRUE(visit["greeted"].toBool());
    // Its request's work modes, sent to all, may end more of the held connections.
    const std::vector<int> toolbar = GreetedToolbars(1);
    peer.Send(toolbar[0], Request(1, "http://while-flooded/"));
    ExpectRequestServed(toolbar[0], toolbar, 1);
    EXPECT_LE(server->UnsentBytes(), kBound);
    peer.Command({ { "op", "flood_read" }, { "timeout", 1 } });
}
