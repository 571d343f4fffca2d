// Each time-out of Preferences > Connection bounds the step it is named for: connecting (the lookup,
// TCP, TLS, a redirect's new connection) the Connection time-out, each wait for the answer the
// Receive time-out, whatever the others and the internet layer's own defaults say.
#include "tests/engine/UpdaterFixture.h"
#include "tests/support/PrivateNamespace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

using namespace taluvo::test;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Packets to this address are dropped in the test's own network namespace: a host that is down.
constexpr char kBlackHole[] = "127.0.0.2";

// A TCP port on loopback that takes connections (the kernel completes them) and never reads or
// answers: a server that never answers a TLS handshake.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(m_fd, 8) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    unsigned short Port() const { return m_port; }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

TEST_F(UpdaterTest, ConnectingEndsAtTheConnectionTimeout)
{
    // A dead host is one whose packets go nowhere: a listening socket would have its connection
    // completed by the kernel. Only a private network namespace may drop them.
    const std::string notPermitted = " || exit " + std::to_string(kNamespaceNotPermitted) + "\n";
    std::string output;
    const NamespaceRun run = RunAgainInNamespace("-rn",
        "ip link set lo up" + notPermitted + "nft 'add table ip blackhole'" + notPermitted
            + "nft 'add chain ip blackhole out { type filter hook output priority 0; }'" + notPermitted
            + "nft 'add rule ip blackhole out ip daddr " + kBlackHole + " drop'" + notPermitted,
        output);
    if (run == NamespaceRun::NotPermitted)
        GTEST_SKIP() << "this system allows no private network namespace with its own packet filter "
                        "(unshare -rn, ip link, nft): "
                     << output;
    if (run != NamespaceRun::Child) {
        EXPECT_EQ(run, NamespaceRun::Passed) << output;
        return;
    }

    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    const QString deadPage = QStringLiteral("http://%1:8080/").arg(QLatin1String(kBlackHole));
    QJsonObject away { { QStringLiteral("status"), 302 }, { QStringLiteral("redirect"), deadPage } };
    s_server->SetRoutes({ { QStringLiteral("/away"), away } });

    const std::vector<WORD> toConnecting { stateResolvingName, stateNameResolved, stateConnecting, stateFinished };
    const std::vector<WORD> toConnected { stateResolvingName, stateNameResolved, stateConnecting, stateConnected,
        stateFinished };
    const struct {
        const char* what;
        QString url;
        int connect, send, receive; // seconds
        std::vector<WORD> states;
    } cases[] = {
        // The other time-outs are past the test's limit: only the Connection time-out ends it.
        { "a dead host", deadPage, 2, 60, 60, toConnecting },
        // Shorter ones must not end the connecting early.
        { "a dead host, the other time-outs shorter", deadPage, 2, 1, 1, toConnecting },
        { "a TLS handshake never answered", QStringLiteral("https://127.0.0.1:%1/").arg(silent.Port()), 2, 1, 1,
            toConnecting },
        { "a redirect to a dead host", s_server->Url(QStringLiteral("/away")), 2, 1, 1, toConnected },
    };
    m_checkLimitMs = 20000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_prefs.GetParam(kConnectTimeout)->SetInt(c.connect);
        m_prefs.GetParam(kSendTimeout)->SetInt(c.send);
        m_prefs.GetParam(kRecvTimeout)->SetInt(c.receive);
        const auto start = steady_clock::now();
        const Outcome outcome = Check(c.url, 0x55u);
        const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
        EXPECT_EQ(outcome.status, statusError);
        EXPECT_EQ(outcome.error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
        EXPECT_EQ(outcome.checksum, 0x55u);
        EXPECT_EQ(outcome.states, c.states);
        // A time-out never ends a wait before its time (a little slack for the clocks' grain).
        EXPECT_GE(took, milliseconds(c.connect * 1000 - 100));
    }
}

TEST_F(UpdaterTest, AReceiveTimeoutLongerThanTheLayersOwnOutlastsIt)
{
    // Every slider at its end: a server that thinks for longer than the internet layer's own 30 s
    // before it answers is waited for.
    m_prefs.GetParam(kConnectTimeout)->SetInt(90);
    m_prefs.GetParam(kSendTimeout)->SetInt(90);
    m_prefs.GetParam(kRecvTimeout)->SetInt(90);
    QJsonObject late = Page(QStringLiteral("<p>worth the wait</p>"));
    late[QStringLiteral("delay")] = 33;
    s_server->SetRoutes({ { QStringLiteral("/late"), late } });
    m_checkLimitMs = 60000;
    const Outcome outcome = Check(s_server->Url(QStringLiteral("/late")));
    EXPECT_EQ(outcome.error, 0u);
    EXPECT_EQ(outcome.status, statusOrdinary);
    EXPECT_EQ(outcome.http, 200u);
    EXPECT_EQ(outcome.html, QStringLiteral("<p>worth the wait</p>"));
}

} // namespace
