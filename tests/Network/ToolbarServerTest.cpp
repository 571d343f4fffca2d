// The toolbar server's messages: the groups list, the add requests between the work modes, frames
// cut anywhere, broadcasts and their order with the greetings, and a shutdown from inside a request.
#include "tests/Network/ToolbarServerFixture.h"

using namespace toolbarserver;
using nettest::Frame;
using nettest::MakeFrame;
using nettest::MakeHeader;

TRACE_MODULE("ToolbarServerTest");

TEST_F(ToolbarServerTest, GroupsListEqualsTheDatabaseOnConnectAndAfterEveryChange)
{
    // No group: one NUL, a 13-byte message.
    std::vector<int> ids = peer.Connect(2, serverPort);
    for (int id : ids) {
        const std::vector<Frame> got = peer.Read(id, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], (Frame { MSG_GROUPS_DATA, wmActive, QByteArray(1, '\0') }));
    }
    ASSERT_TRUE(HandlersBecome(2));

    // Titles as stored, whatever they hold; ids that do not fit in 16 bits are left out.
    const char* changes[] = {
        "INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');",
        "INSERT INTO GROUPS(id, title) VALUES (26, 'BLOGS');",
        "INSERT INTO GROUPS(id, title) VALUES (27, NULL);",
        "INSERT INTO GROUPS(id, title) VALUES (28, '');",
        "INSERT INTO GROUPS(id, title) VALUES (29, CAST(X'C3A9FF0A41' AS TEXT));",
        "INSERT INTO GROUPS(id, title) VALUES (65536, 'CUT TO 16 BITS IT WOULD BE GROUP 0');",
        "INSERT INTO GROUPS(id, title) VALUES (65534, 'Caf' || char(233) || ' ''quoted''');",
        "UPDATE GROUPS SET title = 'NEWS 2' WHERE id = 1;",
        "DELETE FROM GROUPS WHERE id = 26;",
    };
    for (const char* change : changes) {
        Sql(change);
        const QByteArray expected = peer.OracleGroupsPayload(dbPath);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_TRUE(GroupsChanged()) << change;
        for (int id : ids) {
            const std::vector<Frame> got = peer.Read(id, 1);
            ASSERT_EQ(got.size(), 1u) << change;
            EXPECT_EQ(got[0].type, MSG_GROUPS_DATA);
            EXPECT_EQ(got[0].param, static_cast<DWORD>(wmActive));
            EXPECT_EQ(got[0].payload.toHex(), expected.toHex()) << change;
        }
    }
    // The payload of the example: NEWS (1) and BLOGS (26) give 26 bytes.
    Sql("DELETE FROM GROUPS;");
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS'), (26, 'BLOGS');");
    SetWorkMode(wmDisable);
    EXPECT_TRUE(GroupsChanged());
    const std::vector<Frame> got = peer.Read(ids[0], 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Frame { MSG_GROUPS_DATA, wmDisable, QByteArray("NEWS\n0x0001\nBLOGS\n0x001A\n\0", 26) }));

    // A toolbar that joins now gets the same list.
    const std::vector<int> late = peer.Connect(1, serverPort);
    EXPECT_EQ(peer.Read(late[0], 1), got);
}

TEST_F(ToolbarServerTest, GroupsListThatCannotBeBuiltSendsNothingAndSaysSo)
{
    const std::vector<int> ids = Connect(1);
    Sql("DROP TABLE GROUPS;");
    EXPECT_FALSE(GroupsChanged());
    // Nothing went out: the next frame the toolbar sees is the one of the next request.
    Sql("CREATE TABLE GROUPS(id INTEGER PRIMARY KEY, title TEXT, enable INTEGER, sortType INTEGER, pagesOrder BLOB);");
    peer.Send(ids[0], Request(1, "http://next/"));
    ExpectRequestServed(ids[0], ids, 1);
}

TEST_F(ToolbarServerTest, AddRequestIsHandedToTheMainWindowBetweenTheWorkModes)
{
    const std::vector<int> ids = Connect(3);
    struct Case {
        DWORD param;
        WORD group;
        LRESULT answer;
        DWORD added;
    } cases[] = { { 3, 3, 1, 1 }, { 65539, 3, 1, 1 }, { 7, 7, 0, 0 }, { 8, 8, 2, 0 } };
    const QByteArray url = "http://example.com/p\xC3\xA4ge?q=1";
    for (const Case& c : cases) {
        window.commands.clear();
        window.answer = [&](WORD) { return c.answer; };
        // While the main window runs its command, every toolbar already has wmDisable and the
        // setting says so.
        window.during = [&](const nettest::CStandInMainWnd::Command&) {
            EXPECT_EQ(WorkMode(), wmDisable);
            for (int id : ids)
                EXPECT_EQ(peer.Read(id, 1), std::vector<Frame> { Mode(wmDisable) }) << "toolbar " << id;
        };
        peer.Send(ids[1], Request(c.param, url));
        ASSERT_TRUE(nettest::ServeUntil([&] { return !window.commands.empty(); }));
        for (int id : ids) {
            const std::vector<Frame> expected = id == ids[1] ? std::vector<Frame> { Resp(c.added), Mode(wmActive) }
                                                             : std::vector<Frame> { Mode(wmActive) };
            const std::vector<Frame> got = peer.Read(id, static_cast<int>(expected.size()));
            EXPECT_EQ(got, expected) << "toolbar " << id << ": " << nettest::Describe(got);
        }
        ASSERT_EQ(window.commands.size(), 1u);
        EXPECT_EQ(window.commands[0].group, c.group);
        EXPECT_EQ(window.commands[0].tag, TOOLBAR_REQUEST_TAG);
        // Exactly the payload: the address and its NUL.
        EXPECT_EQ(window.commands[0].clipboard, url + '\0');
        EXPECT_EQ(WorkMode(), wmActive);
    }
}

// One request is with the main window at a time. Another that comes meanwhile, from a toolbar or
// while the user's own page dialog is open (the window holds the turn then), is answered 0 at once,
// to its toolbar alone: no work mode goes to anyone for it, and it never reaches the window.
TEST_F(ToolbarServerTest, ARequestWhileAnotherIsServedIsRefusedAtOnceToItsToolbarAlone)
{
    const std::vector<int> ids = Connect(3);
    window.answer = [](WORD) { return LRESULT { 1 }; };
    std::vector<Frame> second;
    window.during = [&](const nettest::CStandInMainWnd::Command&) {
        peer.Send(ids[1], Request(2, "http://second.example/"));
        second = peer.Read(ids[1], 2);
    };
    peer.Send(ids[0], Request(1, "http://first.example/"));
    ASSERT_TRUE(nettest::ServeUntil([&] { return !window.commands.empty(); }));
    window.during = nullptr;
    EXPECT_EQ(second, (std::vector<Frame> { Mode(wmDisable), Resp(0) })) << nettest::Describe(second);
    const std::vector<std::vector<Frame>> rest { { Mode(wmDisable), Resp(1), Mode(wmActive) }, { Mode(wmActive) },
        { Mode(wmDisable), Mode(wmActive) } };
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::vector<Frame> got = peer.Read(ids[i], static_cast<int>(rest[i].size()));
        EXPECT_EQ(got, rest[i]) << "toolbar " << i << ": " << nettest::Describe(got);
    }

    {
        const CAddRequestTurn usersDialog;
        ASSERT_TRUE(usersDialog.IsHeld());
        peer.Send(ids[2], Request(1, "http://third.example/"));
        const std::vector<Frame> got = peer.Read(ids[2], 1);
        EXPECT_EQ(got, std::vector<Frame> { Resp(0) }) << nettest::Describe(got);
    }
    EXPECT_EQ(window.commands.size(), 1u);
    EXPECT_EQ(WorkMode(), wmActive);
    // Nothing more came for the refused requests: the next frame each toolbar hears is a new list.
    ASSERT_TRUE(GroupsChanged());
    for (int id : ids) {
        const std::vector<Frame> got = peer.Read(id, 1);
        ASSERT_EQ(got.size(), 1u) << "toolbar " << id;
        EXPECT_EQ(got[0].type, DWORD { MSG_GROUPS_DATA }) << "toolbar " << id << ": " << nettest::Describe(got);
    }
}

TEST_F(ToolbarServerTest, RequestWithoutAWayToTheMainWindowIsAnsweredNo)
{
    const std::vector<int> ids = Connect(2);
    // Another window holds the clipboard open: the address cannot be handed over.
    ASSERT_TRUE(OpenClipboard(window));
    peer.Send(ids[0], Request(1, "http://busy/"));
    ExpectRequestServed(ids[0], ids, 0);
    CloseClipboard();
    EXPECT_TRUE(window.commands.empty());

    // The main window is gone (closing): nothing is sent to it.
    window.DestroyWindow();
    peer.Send(ids[1], Request(2, "http://gone/"));
    ExpectRequestServed(ids[1], ids, 0);
    EXPECT_TRUE(window.commands.empty());
    EXPECT_EQ(WorkMode(), wmActive);
}

TEST_F(ToolbarServerTest, MessagesOtherThanRequestsGetNoAnswer)
{
    const std::vector<int> ids = Connect(2);
    QByteArray quiet;
    for (DWORD type : std::initializer_list<DWORD> {
             MSG_NOP, MSG_RESP_ADD_URL, MSG_WORK_MODE, MSG_GROUPS_DATA, 4u, 6u, 1000u, 0xFFFFFFFFu })
        quiet += MakeFrame(type, 1, "ignored");
    quiet += MakeFrame(MSG_NOP, 0, QByteArray());
    // A request without an address, or with an empty one, is refused to its toolbar alone.
    quiet += MakeFrame(MSG_REQ_ADD_URL, 1, QByteArray());
    quiet += MakeFrame(MSG_REQ_ADD_URL, 1, QByteArray(1, '\0'));
    peer.Send(ids[0], quiet);
    EXPECT_EQ(peer.Read(ids[0], 2), (std::vector<Frame> { Resp(0), Resp(0) }));
    // Then an address without its NUL is taken up to the payload's end; the others saw only that.
    peer.Send(ids[0], MakeFrame(MSG_REQ_ADD_URL, 4, "http://no-nul/"));
    ExpectRequestServed(ids[0], ids, 1);
    ASSERT_EQ(window.commands.size(), 1u);
    EXPECT_EQ(window.commands[0].clipboard, QByteArray("http://no-nul/\0", 15));
    EXPECT_EQ(WorkMode(), wmActive);
}

TEST_F(ToolbarServerTest, FramesSplitAtEveryByteAndFramesTogetherAreServed)
{
    const std::vector<int> ids = Connect(1);
    const QByteArray frame = Request(5, "http://s/");
    for (int split = 1; split < frame.size(); ++split) {
        peer.Send(ids[0], frame, QJsonArray { split });
        ExpectRequestServed(ids[0], ids, 1);
    }
    EXPECT_EQ(window.commands.size(), static_cast<size_t>(frame.size() - 1));
    // Two requests and NOPs in one piece: served in order.
    window.commands.clear();
    peer.Send(
        ids[0], MakeFrame(MSG_NOP, 0) + Request(1, "http://one/") + MakeFrame(MSG_NOP, 0) + Request(2, "http://two/"));
    ExpectRequestServed(ids[0], ids, 1);
    ExpectRequestServed(ids[0], ids, 1);
    ASSERT_EQ(window.commands.size(), 2u);
    EXPECT_EQ(window.commands[0].clipboard, QByteArray("http://one/\0", 12));
    EXPECT_EQ(window.commands[1].clipboard, QByteArray("http://two/\0", 12));
}

TEST_F(ToolbarServerTest, MalformedFrameClosesOnlyItsConnection)
{
    const std::vector<int> ids = Connect(2);
    const DWORD lengths[] = { 0xFFFFFFFFu, 0xFFFFFFF4u, 0x80000000u, CPerfSocket::kBufferSize - MSGSIZE + 1 };
    for (DWORD length : lengths) {
        const std::vector<int> bad = peer.Connect(1, serverPort);
        ASSERT_EQ(peer.Read(bad[0], 1).size(), 1u);
        peer.Send(bad[0], MakeHeader(MSG_REQ_ADD_URL, 1, length) + QByteArray(100, 'x'));
        std::vector<Frame> after;
        EXPECT_TRUE(peer.WaitClosed(bad[0], 20, &after)) << length;
        EXPECT_TRUE(after.empty()) << nettest::Describe(after);
        ASSERT_TRUE(HandlersBecome(2)) << length;
        // The others are served as before and saw nothing of it.
        peer.Send(ids[1], Request(9, "http://still/"));
        ExpectRequestServed(ids[1], ids, 1);
    }
    EXPECT_EQ(window.commands.size(), 4u);
    // The largest frame there is goes through.
    peer.Send(
        ids[0], MakeFrame(MSG_NOP, 0, QByteArray(CPerfSocket::kBufferSize - MSGSIZE, 'n')) + Request(1, "http://big/"));
    ExpectRequestServed(ids[0], ids, 1);
}

TEST_F(ToolbarServerTest, RequestThatArrivesWithTheCloseIsStillServed)
{
    const std::vector<int> ids = Connect(2);
    peer.Send(ids[0], Request(4, "http://last-words/"), {}, true);
    EXPECT_EQ(peer.Read(ids[1], 2), (std::vector<Frame> { Mode(wmDisable), Mode(wmActive) }));
    std::vector<Frame> got;
    EXPECT_TRUE(peer.WaitClosed(ids[0], 20, &got));
    EXPECT_EQ(got, (std::vector<Frame> { Mode(wmDisable), Resp(1), Mode(wmActive) }));
    ASSERT_EQ(window.commands.size(), 1u);
    EXPECT_EQ(window.commands[0].clipboard, QByteArray("http://last-words/\0", 19));
    EXPECT_TRUE(HandlersBecome(1));
}

namespace {

// A handler whose socket the test can close on the server's side.
class CClosableHandler : public CMessageHandler {
public:
    explicit CClosableHandler(CListener* server)
        : CMessageHandler(TYPE_TCP, INVALID_SOCKET, 0, server)
    {
    }
    void CloseOnServerSide()
    {
        CMutexLocker lock(m_lock);
        CloseSocket();
    }
};

// A server that keeps the handlers it makes, in the order it accepts their connections.
class CRecordingListener : public CListener {
public:
    explicit CRecordingListener(WORD port)
        : CListener("127.0.0.1", 0, port, SThreadDatabase::Of(m_db))
    {
    }
    // The handler of the index-th connection accepted (it must not have ended).
    CClosableHandler* Made(size_t index)
    {
        std::lock_guard<std::mutex> guard(m_madeLock);
        return m_made.at(index);
    }
    bool WaitAccepted(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_madeLock);
        return m_accepted.wait_for(guard, std::chrono::seconds(30), [&] { return m_made.size() >= count; });
    }

protected:
    std::unique_ptr<CMessageHandler> MakeHandler() override
    {
        auto handler = std::make_unique<CClosableHandler>(this);
        std::lock_guard<std::mutex> guard(m_madeLock);
        m_made.push_back(handler.get());
        m_accepted.notify_all();
        return handler;
    }

private:
    std::mutex m_madeLock;
    std::condition_variable m_accepted;
    std::vector<CClosableHandler*> m_made;
};

// Whether the thread sleeps in a timed wait, as SQLite's busy wait for another connection's lock does.
bool SleepsInATimedWait(pid_t thread)
{
    std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    syscall >> number;
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

} // namespace

TEST_F(ToolbarServerTest, DisconnectedToolbarsLeaveTheListAndBroadcastsStillSucceed)
{
    CRecordingListener* recording = nullptr;
    StopServer();
    serverMaker = [&recording](WORD port) { return recording = new CRecordingListener(port); };
    StartServer();
    // One at a time, so that the server lists the connections in the order of ids.
    constexpr int kToolbars = 5;
    std::vector<int> ids;
    ids.reserve(kToolbars);
    for (int i = 0; i < kToolbars; ++i)
        ids.push_back(Connect(1).at(0));
    EXPECT_EQ(server->GetHandlerCount(), size_t { kToolbars });
    peer.Close(ids[1]);
    peer.Close(ids[2], true); // reset
    ASSERT_TRUE(HandlersBecome(3));
    EXPECT_TRUE(GroupsChanged());
    for (int id : { ids[0], ids[3], ids[4] })
        EXPECT_EQ(peer.Read(id, 1).size(), 1u);
    // A broadcast goes on past a connection whose send fails and gives the last connection's
    // result: a failure on the first connection leaves it TRUE, one on the last makes it FALSE
    // although the one between still got its copy.
    const auto closeOnServerSide = [&](bool last) { recording->Made(last ? kToolbars - 1 : 0)->CloseOnServerSide(); };
    closeOnServerSide(false);
    EXPECT_TRUE(GroupsChanged());
    for (int id : { ids[3], ids[4] })
        EXPECT_EQ(peer.Read(id, 1).size(), 1u);
    closeOnServerSide(true);
    EXPECT_FALSE(GroupsChanged());
    EXPECT_EQ(peer.Read(ids[3], 1).size(), 1u);
    serverMaker = nullptr;
}

TEST_F(ToolbarServerTest, AToolbarIsAcceptedAndGreetedWhileTheWindowsBroadcastWaitsForAnotherProgramsLock)
{
    // On the rollback journal another connection's write lock keeps every reader out: the
    // window's broadcast waits in its read of the groups list, and must hold up neither the accept
    // of a new toolbar nor, once the list can be read, its greeting.
    CRecordingListener* recording = nullptr;
    StopServer();
    {
        CSqlQuery mode = m_db.runQuery("PRAGMA journal_mode = DELETE;");
        ASSERT_EQ(std::string(mode.getStringField(0, "")), "delete");
    }
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    serverMaker = [&recording](WORD port) { return recording = new CRecordingListener(port); };
    StartServer();

    CSqlDatabase writer;
    writer.open(dbPath.c_str());
    writer.execDML("BEGIN EXCLUSIVE;");
    std::atomic<pid_t> broadcastThread { 0 };
    std::atomic<bool> broadcastEnded { false };
    BOOL broadcastSent = FALSE;
    std::thread broadcast([&] {
        broadcastThread = static_cast<pid_t>(::syscall(SYS_gettid));
        broadcastSent = GroupsChanged();
        broadcastEnded = true;
    });
    struct JoinAtEnd {
        CSqlDatabase& writer;
        std::thread& broadcast;
        ~JoinAtEnd()
        {
            writer.close();
            broadcast.join();
        }
    } joinAtEnd { writer, broadcast };

    ASSERT_TRUE(nettest::ServeUntil([&] { return broadcastThread != 0 && SleepsInATimedWait(broadcastThread); }));
    const std::vector<int> ids = peer.Connect(1, serverPort);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(recording->WaitAccepted(1));
    EXPECT_FALSE(broadcastEnded);

    writer.execDML("ROLLBACK;");
    const std::vector<Frame> got = peer.Read(ids[0], 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Frame { MSG_GROUPS_DATA, wmActive, QByteArray("NEWS\n0x0001\n\0", 13) }))
        << nettest::Describe(got);
    ASSERT_TRUE(nettest::ServeUntil([&] { return broadcastEnded.load(); }));
    EXPECT_TRUE(broadcastSent);
    serverMaker = nullptr;
}

TEST_F(ToolbarServerTest, ShutdownFromInsideTheAddCommandDoesNotHang)
{
    const std::vector<int> ids = Connect(1);
    // The main window is destroyed while its add dialog runs: it stops the server from inside the
    // command that a handler is waiting for.
    window.during = [&](const nettest::CStandInMainWnd::Command&) { StopServer(); };
    peer.Send(ids[0], Request(1, "http://closing/"));
    ASSERT_TRUE(nettest::ServeUntil([&] { return server == nullptr; }, 30000));
    std::vector<Frame> got;
    EXPECT_TRUE(peer.WaitClosed(ids[0], 20, &got));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], Mode(wmDisable));
    // The setting is restored once the command has returned.
    EXPECT_TRUE(nettest::ServeUntil([] { return WorkMode() == wmActive; }));
}

TEST_F(ToolbarServerTest, ServerRestartsOnItsPortAndRefusesASecondServer)
{
    EXPECT_THROW(CListener("127.0.0.1", 0, serverPort, SThreadDatabase::Of(m_db)), CSocketException);
    Connect(2);
    const WORD samePort = serverPort;
    StopServer();
    StartServer(CListener::kMaxConnections, CListener::kIncompleteFrameMs, samePort);
    EXPECT_EQ(serverPort, samePort);
    const std::vector<int> ids = Connect(1);
    peer.Send(ids[0], Request(1, "http://again/"));
    ExpectRequestServed(ids[0], ids, 1);
}

namespace {

// A handler whose hand-over to the main window fails once with an exception that is not the
// program's own.
class CFailingHandler : public CMessageHandler {
public:
    CFailingHandler(CListener* server, std::function<void()> fail)
        : CMessageHandler(TYPE_TCP, INVALID_SOCKET, 0, server)
        , m_fail(std::move(fail))
    {
    }

protected:
    BOOL HandOverToMainWindow(const QByteArray& url, WORD group) override
    {
        if (m_fail) {
            std::function<void()> fail;
            fail.swap(m_fail);
            fail();
        }
        return CMessageHandler::HandOverToMainWindow(url, group);
    }

private:
    std::function<void()> m_fail;
};

class CFailingListener : public CListener {
public:
    CFailingListener(WORD port, std::function<void()> fail)
        : CListener("127.0.0.1", 0, port, SThreadDatabase::Of(m_db))
        , m_fail(std::move(fail))
    {
    }

protected:
    // The first connection's handler fails; the others are plain.
    std::unique_ptr<CMessageHandler> MakeHandler() override
    {
        std::function<void()> fail;
        fail.swap(m_fail);
        return std::make_unique<CFailingHandler>(this, std::move(fail));
    }

private:
    std::function<void()> m_fail;
};

} // namespace

namespace {

// Where a test holds a handler's thread the first time one passes a point (after `skip` passes):
// a greeting between its read of the groups list and the server's lock, a request's end, or an
// ended connection's handler once it has left the server's list.
struct SFirstHold {
    std::mutex lock;
    std::condition_variable changed;
    int skip = 0;
    bool taken = false;
    bool reached = false;
    bool released = false;

    // On the handler's thread.
    void HoldFirst()
    {
        std::unique_lock<std::mutex> guard(lock);
        if (skip > 0) {
            --skip;
            return;
        }
        if (std::exchange(taken, true))
            return;
        reached = true;
        changed.notify_all();
        // Bounded, so a failed test still ends; the test lets it go before it stops the server.
        changed.wait_for(guard, std::chrono::seconds(60), [this] { return released; });
    }
    bool WaitReached()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [this] { return reached; });
    }
    bool Reached()
    {
        std::lock_guard<std::mutex> guard(lock);
        return reached;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
};

// Lets a held handler go when the test ends, failed or not, so stopping the server never waits on it.
struct SReleasedAtEnd {
    SFirstHold& hold;
    ~SReleasedAtEnd() { hold.Release(); }
};

// Where a handler's thread is held: a hold not given is passed.
enum class EHoldAt { Greeting, RequestEnd, LeftList };

class CHeldHandler : public CMessageHandler {
public:
    CHeldHandler(CListener* server, EHoldAt at, std::shared_ptr<SFirstHold> hold)
        : CMessageHandler(TYPE_TCP, INVALID_SOCKET, 0, server)
        , m_at(at)
        , m_hold(std::move(hold))
    {
    }

protected:
    void OnGreetingRead() override { HoldIf(EHoldAt::Greeting); }
    void OnTurnGivenBack() override { HoldIf(EHoldAt::RequestEnd); }
    void OnLeftList() override { HoldIf(EHoldAt::LeftList); }

private:
    void HoldIf(EHoldAt at)
    {
        if (at == m_at)
            m_hold->HoldFirst();
    }

    EHoldAt m_at;
    std::shared_ptr<SFirstHold> m_hold;
};

class CHeldListener : public CListener {
public:
    CHeldListener(WORD port, EHoldAt at, std::shared_ptr<SFirstHold> hold)
        : CListener("127.0.0.1", 0, port, SThreadDatabase::Of(m_db))
        , m_at(at)
        , m_hold(std::move(hold))
    {
    }

protected:
    std::unique_ptr<CMessageHandler> MakeHandler() override
    {
        return std::make_unique<CHeldHandler>(this, m_at, m_hold);
    }

private:
    EHoldAt m_at;
    std::shared_ptr<SFirstHold> m_hold;
};

} // namespace

TEST_F(ToolbarServerTest, AGreetingThatReadItsListBeforeAListSentToAllGetsTheNewerList)
{
    // A list sent to all while a greeting is between its read and its listing reaches every
    // toolbar but that one, which must not be left with the older list it read.
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'OLDER');");
    const auto hold = std::make_shared<SFirstHold>();
    StopServer();
    serverMaker = [hold](WORD port) { return new CHeldListener(port, EHoldAt::Greeting, hold); };
    StartServer();
    const SReleasedAtEnd releaseAtEnd { *hold };

    const std::vector<int> ids = peer.Connect(1, serverPort);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(hold->WaitReached());
    Sql("UPDATE GROUPS SET title = 'NEWER' WHERE id = 1;");
    EXPECT_TRUE(GroupsChanged());
    hold->Release();

    const std::vector<Frame> got = peer.Read(ids[0], 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Frame { MSG_GROUPS_DATA, wmActive, QByteArray("NEWER\n0x0001\n\0", 14) }))
        << nettest::Describe(got);
    ASSERT_TRUE(HandlersBecome(1));
    serverMaker = nullptr;
}

namespace {

// The first `size` bytes the server sends on a raw connection (fewer when it closes or is silent
// for 20 s).
QByteArray ReadRaw(int fd, size_t size)
{
    QByteArray got;
    while (static_cast<size_t>(got.size()) < size) {
        pollfd poll { fd, POLLIN, 0 };
        if (::poll(&poll, 1, 20000) != 1)
            break;
        char bytes[256];
        const ssize_t n = ::recv(fd, bytes, std::min(sizeof bytes, size - static_cast<size_t>(got.size())), 0);
        if (n <= 0)
            break;
        got.append(bytes, static_cast<qsizetype>(n));
    }
    return got;
}

} // namespace

TEST_F(ToolbarServerTest, AGreetingReadWhileARequestIsServedCarriesTheWorkModeOfItsListing)
{
    // A toolbar whose groups list was read while a request was served, and listed once that
    // request was over, never hears the wmActive sent meanwhile: its list must say wmActive.
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    const auto hold = std::make_shared<SFirstHold>();
    hold->skip = 1; // the requester's own greeting
    StopServer();
    serverMaker = [hold](WORD port) { return new CHeldListener(port, EHoldAt::Greeting, hold); };
    StartServer();
    const SReleasedAtEnd releaseAtEnd { *hold };
    const std::vector<int> requester = Connect(1);

    // The late toolbar connects while the window serves the request, and its list is read then.
    int late = -1;
    window.answer = [&](WORD) {
        late = RawConnect(serverPort);
        EXPECT_TRUE(hold->WaitReached());
        return LRESULT { 1 };
    };
    peer.Send(requester[0], Request(1, "http://served/"));
    ExpectRequestServed(requester[0], requester, 1);
    ASSERT_GE(late, 0);
    hold->Release();

    const QByteArray greeting = ReadRaw(late, MSGSIZE + 13);
    EXPECT_EQ(greeting, MakeFrame(MSG_GROUPS_DATA, wmActive, QByteArray("NEWS\n0x0001\n\0", 13)))
        << greeting.toHex().constData();
    EXPECT_TRUE(HandlersBecome(2));
    ::close(late);
    serverMaker = nullptr;
}

TEST_F(ToolbarServerTest, ARequestThatTakesTheTurnAsAnotherEndsIsServedAfterTheOthersWmActive)
{
    // The first request's turn is free before the toolbars are told wmActive, so that a toolbar
    // that sends at once is not refused. A request that takes it then is served all the same, but
    // only after that wmActive: every toolbar hears the modes alternate, and the setting is off
    // for as long as the window serves either request.
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS'), (2, 'BLOGS');");
    const auto hold = std::make_shared<SFirstHold>();
    StopServer();
    serverMaker = [hold](WORD port) { return new CHeldListener(port, EHoldAt::RequestEnd, hold); };
    StartServer();
    const SReleasedAtEnd releaseAtEnd { *hold };
    const std::vector<int> ids = Connect(2);
    std::vector<int> modesWhileServed;
    window.answer = [&modesWhileServed](WORD) {
        modesWhileServed.push_back(WorkMode());
        return LRESULT { 1 };
    };

    peer.Send(ids[0], Request(1, "http://first/"));
    ASSERT_TRUE(nettest::ServeUntil([&] { return hold->Reached(); }));
    peer.Send(ids[1], Request(2, "http://second/"));
    // The second request goes as far as it can while the first's end is held.
    nettest::ServeUntil([&] { return window.commands.size() == 2; }, 1000);
    hold->Release();
    ASSERT_TRUE(nettest::ServeUntil([&] { return window.commands.size() == 2; }));

    const std::vector<Frame> first = peer.Read(ids[0], 5);
    EXPECT_EQ(first, (std::vector<Frame> { Mode(wmDisable), Resp(1), Mode(wmActive), Mode(wmDisable), Mode(wmActive) }))
        << nettest::Describe(first);
    const std::vector<Frame> second = peer.Read(ids[1], 5);
    EXPECT_EQ(
        second, (std::vector<Frame> { Mode(wmDisable), Mode(wmActive), Mode(wmDisable), Resp(1), Mode(wmActive) }))
        << nettest::Describe(second);
    EXPECT_EQ(modesWhileServed, (std::vector<int> { wmDisable, wmDisable }));
    EXPECT_TRUE(nettest::ServeUntil([] { return WorkMode() == wmActive; }));
    serverMaker = nullptr;
}

TEST_F(ToolbarServerTest, AForeignExceptionInARequestLeavesTheNextRequestServed)
{
    // std::bad_alloc is caught by the request like the program's own failures; anything else ends
    // that toolbar's connection. Either way the request turn and the work mode are given back.
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool connectionKept;
    } cases[] = {
        { "bad_alloc", [] { throw std::bad_alloc(); }, true },
        { "not an exception class", [] { throw 42; }, false },
    };
    window.answer = [](WORD) { return LRESULT { 1 }; };
    for (Case& c : cases) {
        StopServer();
        serverMaker = [&c](WORD port) { return new CFailingListener(port, c.fail); };
        StartServer();
        const std::vector<int> failing = Connect(1);
        const std::vector<int> other = Connect(1);
        const std::vector<int> both { failing[0], other[0] };
        window.commands.clear();

        peer.Send(failing[0], Request(1, "http://fails/"));
        EXPECT_EQ(peer.Read(other[0], 2), (std::vector<Frame> { Mode(wmDisable), Mode(wmActive) })) << c.name;
        EXPECT_TRUE(nettest::ServeUntil([] { return WorkMode() == wmActive; })) << c.name;
        const std::vector<Frame> got = peer.Read(failing[0], 2);
        EXPECT_EQ(got, (std::vector<Frame> { Mode(wmDisable), Mode(wmActive) })) << c.name;
        EXPECT_TRUE(window.commands.empty()) << c.name;

        // The next request, from the other toolbar, is served at once: the turn was given back.
        peer.Send(other[0], Request(2, "http://next/"));
        if (c.connectionKept) {
            ExpectRequestServed(other[0], both, 1);
            // And the toolbar whose request failed is still served.
            peer.Send(failing[0], Request(3, "http://again/"));
            ExpectRequestServed(failing[0], both, 1);
        } else {
            EXPECT_TRUE(peer.WaitClosed(failing[0], 20)) << c.name;
            EXPECT_TRUE(HandlersBecome(1)) << c.name;
            ExpectRequestServed(other[0], other, 1);
            // The broadcast reaches only connections still listed: a group change goes to one.
            EXPECT_TRUE(GroupsChanged()) << c.name;
        }
    }
    serverMaker = nullptr;
}

TEST_F(ToolbarServerTest, AHandlerWhoseToolbarLeftTakesNoPlaceWhileItEnds)
{
    // A toolbar has closed its connection, and its handler, off the list, has yet to end. A server
    // one below its limit takes a newcomer without closing a live toolbar for it; once full, it
    // makes room by closing a live one, never the ending one, which would give no place back.
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    const auto hold = std::make_shared<SFirstHold>();
    StopServer();
    serverMaker = [hold](WORD port) { return new CHeldListener(port, EHoldAt::LeftList, hold); };
    StartServer(2);
    const SReleasedAtEnd releaseAtEnd { *hold };
    window.answer = [](WORD) { return LRESULT { 1 }; };
    const int gone = Connect(1)[0];
    const int first = Connect(1)[0];
    peer.Close(gone);
    ASSERT_TRUE(hold->WaitReached());
    ASSERT_TRUE(HandlersBecome(1));

    // The newest live toolbar would be the one closed, were the ending handler counted.
    const int second = Connect(1)[0];
    peer.Send(first, Request(1, "http://first/"));
    ExpectRequestServed(first, { first, second }, 1);
    peer.Send(second, Request(1, "http://second/"));
    ExpectRequestServed(second, { first, second }, 1);

    // Full, with both toolbars kept for their requests and the ending handler kept by none: the
    // one heard from last makes room.
    GreetedToolbars(1);
    EXPECT_TRUE(peer.WaitClosed(second, 20));
    EXPECT_TRUE(HandlersBecome(2));
    peer.Send(first, Request(1, "http://first-again/"));
    const std::vector<Frame> got = peer.Read(first, 3);
    EXPECT_EQ(got, (std::vector<Frame> { Mode(wmDisable), Resp(1), Mode(wmActive) })) << nettest::Describe(got);
    serverMaker = nullptr;
}
