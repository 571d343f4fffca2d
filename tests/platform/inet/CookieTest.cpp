// A session keeps the cookies its answers set and sends them back with its later requests, only
// where a cookie's address, path and Secure allow; a site that tests for cookies with a redirect to
// itself is served.
#include "platform/inet/WinInet.h"
#include "tests/platform/inet/InetTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <string>

using namespace taluvo::test;

namespace {

struct Address {
    QString host;
    int port;
    bool secure;
};

FetchResult Get(HINTERNET session, const Address& at, const char* object)
{
    Recorder recorder;
    FetchOptions options;
    options.host = at.host;
    options.port = at.port;
    options.secure = at.secure;
    options.object = QString::fromLatin1(object);
    return Fetch(session, recorder, options);
}

// The cookies a /whoami answer says its request carried, sorted and joined by blanks.
std::string CookiesSent(const FetchResult& whoami)
{
    EXPECT_EQ(whoami.error, 0u);
    for (const QByteArray& line : whoami.Body().split('\n')) {
        if (!line.startsWith("Cookie: "))
            continue;
        QList<QByteArray> cookies = line.mid(8).split(';');
        for (QByteArray& cookie : cookies)
            cookie = cookie.trimmed();
        std::sort(cookies.begin(), cookies.end());
        return cookies.join(' ').toStdString();
    }
    return {};
}

class CookieTest : public InternetLayerTest { };

TEST_F(CookieTest, CookiesGoBackOnlyWhereTheyBelong)
{
    // 127.0.0.1 and 127.0.0.2 are two hosts to a cookie. (libcurl takes 127.0.0.1 for a secure
    // origin even over http, so Secure is tried on the other.)
    TempDir dir;
    const TestCertificate cert = MakeCertificate(dir.Path(), "second", "IP:127.0.0.2");
    taluvo::inet::SetCaFile(QString::fromStdString(cert.cert));
    PeerProcess firstServer({ "http", "A", "127.0.0.1" });
    PeerProcess secondServer({ "http", "B", "127.0.0.2" });
    PeerProcess secondSecureServer({ "https", "S", cert.cert, cert.key, "127.0.0.2" });
    const Address first { QStringLiteral("127.0.0.1"), firstServer.Port(), false };
    const Address second { QStringLiteral("127.0.0.2"), secondServer.Port(), false };
    const Address secondSecure { QStringLiteral("127.0.0.2"), secondSecureServer.Port(), true };

    HINTERNET session = OpenAsyncSession();
    struct Setting {
        const Address& at;
        const char* object;
    };
    for (const Setting& set : { Setting { first, "/set-cookie?c=one=1" },
             Setting { first, "/set-cookie?c=deep=1%3B%20Path=/deep" }, Setting { second, "/set-cookie?c=two=1" },
             Setting { secondSecure, "/set-cookie?c=secure=1%3B%20Secure" } }) {
        SCOPED_TRACE(set.object);
        EXPECT_EQ(Get(session, set.at, set.object).error, 0u);
    }
    struct Case {
        const char* name;
        const Address& at;
        const char* object;
        std::string sent;
    };
    const Case cases[] = {
        { "the host that set them, outside the path of one", first, "/whoami", "one=1" },
        { "the host that set them, within that path", first, "/deep/whoami", "deep=1 one=1" },
        { "another host, over http", second, "/whoami", "two=1" },
        { "another host, over https", secondSecure, "/whoami", "secure=1 two=1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CookiesSent(Get(session, c.at, c.object)), c.sent);
    }
    // Another session has cookies of its own: none yet.
    HINTERNET other = OpenAsyncSession();
    EXPECT_EQ(CookiesSent(Get(other, first, "/whoami")), "");
    InternetCloseHandle(other);
    InternetCloseHandle(session);
}

TEST_F(CookieTest, ASiteThatTestsForCookiesIsServed)
{
    PeerProcess server({ "http", "A" });
    HINTERNET session = OpenAsyncSession();
    const Address site { QStringLiteral("127.0.0.1"), server.Port(), false };
    // The first request is redirected once, with the cookie; a later one has it already.
    for (int round = 0; round < 2; ++round) {
        const FetchResult result = Get(session, site, "/cookie-gate");
        EXPECT_EQ(result.error, 0u);
        EXPECT_EQ(result.statusCode, 200u);
        EXPECT_EQ(result.Body().toStdString(), "through");
    }
    InternetCloseHandle(session);
}

} // namespace
