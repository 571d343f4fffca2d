// The toolbar server refuses connections of another user's processes, or of no known owner.
#include "tests/Network/ToolbarServerFixture.h"

using namespace toolbarserver;
using nettest::Frame;
using nettest::MakeFrame;
using nettest::MakeHeader;

TRACE_MODULE("ToolbarServerTest");

namespace {

// The server's trace lines go to a file of the test while it lives (the INI file beside the test
// switches on CListener's TRACE0 lines).
class CServerTrace {
public:
    explicit CServerTrace(const taluvo::test::TempDir& dir)
        : m_path(dir.File("trace.log"))
    {
        taluvo::test::WriteFile(m_path, "");
        CDbgTracer::Instance()->SetLogFile(QString::fromStdString(m_path));
        CDbgTracer::Instance()->SetOutput(FALSE, FALSE);
    }
    ~CServerTrace() { CDbgTracer::Instance()->SetOutput(TRUE, FALSE); }
    CServerTrace(const CServerTrace&) = delete;
    CServerTrace& operator=(const CServerTrace&) = delete;

    size_t Count(const std::string& text) const
    {
        const std::string lines = taluvo::test::ReadFile(m_path);
        size_t n = 0;
        for (size_t at = lines.find(text); at != std::string::npos; at = lines.find(text, at + 1))
            ++n;
        return n;
    }

private:
    std::string m_path;
};

// A server that takes the owner of each connection's other end from the test, while it names one.
class COwnerListener : public CListener {
public:
    explicit COwnerListener(WORD port)
        : CListener("127.0.0.1", 0, port, SThreadDatabase::Of(m_db))
    {
    }
    void NameOwner(std::optional<taluvo::net::SPeerOwner> owner)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_owner = owner;
    }

protected:
    taluvo::net::SPeerOwner LookUpPeerOwner(SOCKET sock) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_owner)
                return *m_owner;
        }
        return CListener::LookUpPeerOwner(sock);
    }

private:
    std::mutex m_lock;
    std::optional<taluvo::net::SPeerOwner> m_owner;
};

} // namespace

TEST_F(ToolbarServerTest, ConnectionsOfAnotherUserOrOfNoKnownOwnerAreRefusedAndPushNoToolbarOut)
{
    CServerTrace trace(dir);
    StopServer();
    COwnerListener* owned = nullptr;
    serverMaker = [&owned](WORD port) { return owned = new COwnerListener(port); };
    constexpr size_t kLimit = 3;
    StartServer(kLimit);
    serverMaker = nullptr;
    window.answer = [](WORD) { return LRESULT { 1 }; };
    // The test's own toolbars fill the server.
    const std::vector<int> toolbars = Connect(static_cast<int>(kLimit));

    struct Case {
        const char* name;
        taluvo::net::SPeerOwner owner;
        const char* traced;
    } cases[] = {
        { "another user", { taluvo::net::EPeerOwner::Foreign, 4242u },
            "The connection comes from a process of user 4242, not of this program's user; it is refused." },
        { "no owner found", { taluvo::net::EPeerOwner::Unknown, std::nullopt },
            "The owner of the connection's other end cannot be found; it is refused." },
    };
    for (const Case& c : cases) {
        owned->NameOwner(c.owner);
        // More than the limit: none of them gets a word, and none takes a toolbar's place.
        const std::vector<int> refused = peer.Connect(5, serverPort);
        for (int id : refused) {
            std::vector<Frame> got;
            EXPECT_TRUE(peer.WaitClosed(id, 20, &got)) << c.name;
            EXPECT_TRUE(got.empty()) << c.name << ": " << nettest::Describe(got);
        }
        EXPECT_EQ(trace.Count(c.traced), refused.size()) << c.name;
        EXPECT_EQ(server->GetHandlerCount(), kLimit) << c.name;
        peer.Send(toolbars[0], Request(1, "http://still-here/"));
        ExpectRequestServed(toolbars[0], toolbars, 1);
    }

    // This user's own, as the server finds it itself: greeted, full as the server is.
    owned->NameOwner(std::nullopt);
    const std::vector<int> own = peer.Connect(1, serverPort);
    const std::vector<Frame> first = peer.Read(own[0], 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].type, MSG_GROUPS_DATA);
}

namespace {

// Runs body in a child process of another user (uid 65534, or 1 where only a few ids are mapped)
// and returns the character it reports; 'S' when no other user can be taken here, with the reason
// in why.
char AsAnotherUser(const std::function<char(uid_t)>& body, uid_t& other, std::string& why)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return 'E';
    const pid_t child = ::fork();
    if (child < 0)
        return 'E';
    if (child == 0) {
        char verdict = 'S';
        int error = 0;
        ::setgroups(0, nullptr);
        for (uid_t uid : { uid_t { 65534 }, uid_t { 1 } }) {
            if (uid == ::geteuid())
                continue;
            if (::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) {
                static_cast<void>(::write(report[1], &uid, sizeof uid));
                verdict = body(uid);
                break;
            }
            error = errno;
        }
        if (verdict == 'S')
            static_cast<void>(::write(report[1], &error, sizeof error));
        static_cast<void>(::write(report[1], &verdict, 1));
        ::_exit(0);
    }
    ::close(report[1]);
    EXPECT_TRUE(nettest::ServeUntil(
        [&] {
            pollfd ready { report[0], POLLIN | POLLHUP, 0 };
            return ::poll(&ready, 1, 0) == 1;
        },
        60000));
    // The uid taken (or the error of the last try), then the verdict.
    uint32_t first = 0;
    char verdict = 'E';
    const bool read = ::read(report[0], &first, sizeof first) == sizeof first && ::read(report[0], &verdict, 1) == 1;
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read)
        return 'E';
    if (verdict == 'S')
        why = std::string("no second user id can be taken here (setresuid: ") + std::strerror(static_cast<int>(first))
            + "; ./test.sh gives one as root or with subordinate ids in /etc/subuid)";
    else
        other = first;
    return verdict;
}

// A server whose accept thread looks up each connection's owner only once the test lets it, so
// that the test can close the connection's other end before the lookup.
class CLateLookupListener : public CListener {
public:
    explicit CLateLookupListener(WORD port)
        : CListener("127.0.0.1", 0, port, SThreadDatabase::Of(m_db))
    {
    }
    void LetLookUp() { m_bLet.store(true); }
    int Looked() const { return m_nLooked.load(); }

protected:
    taluvo::net::SPeerOwner LookUpPeerOwner(SOCKET sock) override
    {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m_bLet.exchange(false) && std::chrono::steady_clock::now() < bound && !IsStopSignalled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const taluvo::net::SPeerOwner owner = CListener::LookUpPeerOwner(sock);
        ++m_nLooked;
        return owner;
    }

private:
    std::atomic<bool> m_bLet { false };
    std::atomic<int> m_nLooked { 0 };
};

} // namespace

TEST_F(ToolbarServerTest, AProcessOfAnotherUserIsRefused)
{
    CServerTrace trace(dir);
    // The child connects and reports 'G' when the server sent it something, 'C' when the server
    // closed the connection without a word, 'E' when it could not connect or waited in vain.
    const WORD port = serverPort;
    uid_t other = 0;
    std::string why;
    const char verdict = AsAnotherUser(
        [port](uid_t) {
            const int fd = RawConnect(port);
            pollfd wait { fd, POLLIN, 0 };
            char byte;
            if (fd < 0 || ::poll(&wait, 1, 30000) != 1)
                return 'E';
            const ssize_t n = ::recv(fd, &byte, 1, 0);
            return n > 0 ? 'G' : n == 0 || errno == ECONNRESET ? 'C' : 'E';
        },
        other, why);
    if (verdict == 'S')
        GTEST_SKIP() << why;
    EXPECT_EQ(verdict, 'C');
    EXPECT_EQ(trace.Count("The connection comes from a process of user " + std::to_string(other)
                  + ", not of this program's user"),
        1u);
    // This user's toolbar is served as ever.
    Connect(1);
}

TEST_F(ToolbarServerTest, ARequestWhoseSenderClosedBeforeItsOwnerWasLookedUpIsRefused)
{
    // A client that sends its request and closes at once leaves a socket that no process holds:
    // whoever sent it, and whoever runs the program (root included), it names no owner, and the
    // request is refused rather than taken as uid 0's.
    CServerTrace trace(dir);
    StopServer();
    CLateLookupListener* late = nullptr;
    serverMaker = [&late](WORD port) { return late = new CLateLookupListener(port); };
    StartServer();
    serverMaker = nullptr;
    Sql("INSERT INTO GROUPS(id, title) VALUES (1, 'NEWS');");
    window.answer = [](WORD) { return LRESULT { 1 }; };
    const QByteArray request = Request(1, "http://sent-and-closed/");
    const auto sendAndClose = [port = serverPort, request] {
        const int fd = RawConnect(port);
        if (fd < 0)
            return 'E';
        const bool sent
            = ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) == request.size();
        ::close(fd);
        return sent ? 'D' : 'E';
    };
    const std::string refusal = "The owner of the connection's other end cannot be found; it is refused.";

    // This program's user's own process.
    EXPECT_EQ(sendAndClose(), 'D');
    late->LetLookUp();
    EXPECT_TRUE(nettest::ServeUntil([&] { return late->Looked() == 1; }));
    EXPECT_TRUE(nettest::ServeUntil([&] { return trace.Count(refusal) == 1; }));

    // Another user's.
    uid_t other = 0;
    std::string why;
    const char verdict = AsAnotherUser([&sendAndClose](uid_t) { return sendAndClose(); }, other, why);
    if (verdict != 'S') {
        EXPECT_EQ(verdict, 'D');
        late->LetLookUp();
        EXPECT_TRUE(nettest::ServeUntil([&] { return late->Looked() == 2; }));
        EXPECT_TRUE(nettest::ServeUntil([&] { return trace.Count(refusal) == 2; }));
    } else {
        printf("another user's case left out: %s\n", why.c_str());
    }
    // Neither request reached the main window; a toolbar that stays is greeted and served.
    nettest::ServeUntil([] { return false; }, 300);
    EXPECT_TRUE(window.commands.empty());
    late->LetLookUp();
    const std::vector<int> ids = peer.Connect(1, serverPort);
    EXPECT_TRUE(HandlersBecome(1));
    const std::vector<Frame> first = peer.Read(ids[0], 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].type, MSG_GROUPS_DATA);
    peer.Send(ids[0], Request(1, "http://stays/"));
    ExpectRequestServed(ids[0], ids, 1);
    EXPECT_EQ(window.commands.size(), 1u);
}
