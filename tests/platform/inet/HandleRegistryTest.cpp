// What the layer keeps of its handles: a session lives as long as the program and opens a
// connection and a request for every check, so what it keeps must not grow with the handles it has
// opened and closed; closing the session still closes what is open under it.
#include "platform/inet/InetObjects.h"
#include "platform/inet/WinInet.h"
#include "tests/platform/inet/InetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace taluvo::test;

namespace {

size_t ChildEntries()
{
    auto& reg = taluvo::inet::detail::Reg();
    std::lock_guard<std::mutex> guard(reg.lock);
    size_t entries = 0;
    for (const auto& [parent, kids] : reg.children)
        entries += kids.size();
    return entries;
}

class HandleRegistryTest : public InternetLayerTest { };

TEST_F(HandleRegistryTest, ClosedHandlesLeaveNothingUnderTheirSession)
{
    HINTERNET session = InternetOpen(u"TaluvoTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    const size_t before = ChildEntries();
    // A check's handles, closed in the order the engine closes them, and the other way round.
    for (int check = 0; check < 200; ++check) {
        HINTERNET connect = InternetConnect(session, u"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        ASSERT_NE(connect, nullptr);
        HINTERNET request = HttpOpenRequest(connect, u"GET", u"/", nullptr, nullptr, nullptr, 0, 0);
        ASSERT_NE(request, nullptr);
        if (check % 2 == 0) {
            EXPECT_TRUE(InternetCloseHandle(request));
            EXPECT_TRUE(InternetCloseHandle(connect));
        } else {
            EXPECT_TRUE(InternetCloseHandle(connect));
            EXPECT_FALSE(InternetCloseHandle(request)); // closed with its connection
        }
    }
    EXPECT_EQ(ChildEntries(), before);

    // Closing the session closes the handles still open under it.
    HINTERNET connect = InternetConnect(session, u"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequest(connect, u"GET", u"/", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(InternetCloseHandle(session));
    EXPECT_FALSE(InternetCloseHandle(request));
    EXPECT_FALSE(InternetCloseHandle(connect));
    EXPECT_EQ(ChildEntries(), before);
}

} // namespace
