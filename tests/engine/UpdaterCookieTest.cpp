// A check keeps the cookies its session's answers set: a site that answers a first visit with a
// redirect to itself that sets a cookie, and serves the page once the cookie comes back, is checked.
#include "tests/engine/UpdaterFixture.h"

using namespace taluvo::test;

namespace {

TEST_F(UpdaterTest, ASiteThatTestsForCookiesIsChecked)
{
    const QString text = QStringLiteral("<html><title>Behind a cookie</title>price 41</html>");
    QJsonObject gated = Page(text);
    gated[QStringLiteral("cookie_gate")] = QStringLiteral("visited=yes");
    s_server->SetRoutes({ { QStringLiteral("/gated"), gated } });
    const auto requestsOfPage = [] {
        std::vector<QJsonObject> found;
        for (const QJsonObject& request : s_server->Requests()) {
            if (request[QStringLiteral("line")].toString().startsWith(QStringLiteral("GET /gated ")))
                found.push_back(request);
        }
        return found;
    };
    // The first check follows the one redirect that sets the cookie; the next sends it at once.
    for (const size_t requestsSoFar : { 2u, 3u }) {
        SCOPED_TRACE(requestsSoFar);
        const Outcome result = Check(s_server->Url(QStringLiteral("/gated")));
        EXPECT_EQ(result.error, 0u);
        EXPECT_EQ(result.http, 200u);
        EXPECT_NE(result.status, statusError);
        EXPECT_EQ(result.html.toStdString(), text.toStdString());
        const std::vector<QJsonObject> requests = requestsOfPage();
        ASSERT_EQ(requests.size(), requestsSoFar);
        EXPECT_EQ(requests.back()[QStringLiteral("headers")].toObject()[QStringLiteral("Cookie")].toString(),
            QStringLiteral("visited=yes"));
    }
}

} // namespace
