// A gzip body sent as several members reaches the reader whole wherever the network cuts it, and
// one that ends partway into a member is an error, never a page with its tail left off.
#include "platform/base/KernelObjects.h"
#include "platform/inet/WinInet.h"
#include "tests/platform/inet/InetTestSupport.h"

#include <gtest/gtest.h>

#include <utility>

using namespace taluvo::test;

namespace {

// What test_servers.py packs into its gzip member `number`.
QByteArray MemberText(int number)
{
    return QByteArray("member " + QByteArray::number(number) + "; ").repeated(50);
}

class CompressedBodyTest : public InternetLayerTest { };

TEST_F(CompressedBodyTest, GzipMembersCutAnywhereInflateWhole)
{
    PeerProcess server({ "http", "A" });
    HINTERNET session = OpenAsyncSession();
    const QByteArray both = MemberText(1) + MemberText(2);
    struct Case {
        const char* name;
        const char* object; // cut: offsets of the network's cuts after the first member
        bool held; // the server holds the second piece until the first has been read
        DWORD error;
        QByteArray body;
    };
    const Case cases[] = {
        { "cut between the members", "/gzip-members?te=chunked&cut=0", false, 0, both },
        { "cut one byte into the second member", "/gzip-members?te=chunked&cut=1", false, 0, both },
        { "cut two bytes into the second member", "/gzip-members?te=chunked&cut=2", false, 0, both },
        { "one byte into the second member, the rest sent later", "/gzip-members?cut=1", true, 0, both },
        { "a lone 0x1F ends the body", "/gzip-members?members=1&tail=1f", false, ERROR_INVALID_DATA, {} },
        { "a lone 0x1F in a piece of its own ends the body", "/gzip-members?te=chunked&members=1&tail=1f&cut=0", false,
            ERROR_INVALID_DATA, {} },
        // Bytes after the last member that start no member are left out, all of them.
        { "junk after the member", "/gzip-members?members=1&tail=0a0a", false, 0, MemberText(1) },
        { "junk, then a lone 0x1F in a later piece", "/gzip-members?te=chunked&members=1&tail=00001f&cut=2", false, 0,
            MemberText(1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        FetchOptions options;
        options.port = server.Port();
        options.object = QString::fromLatin1(c.object);
        bool releasedRest = false;
        if (c.held) {
            // The first read takes the first member once the layer has inflated it (what a slow
            // sender has sent so far), so the rest arrives in a piece of its own.
            options.onPiece = [&](const QByteArray&) {
                if (std::exchange(releasedRest, true))
                    return;
                Recorder releaseRecorder;
                FetchOptions release;
                release.port = server.Port();
                release.object = QStringLiteral("/release");
                EXPECT_EQ(Fetch(session, releaseRecorder, release).error, 0u);
            };
        }
        const FetchResult result = Fetch(session, recorder, options);
        EXPECT_EQ(result.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(result.Body().toStdString(), c.body.toStdString());
        }
        EXPECT_EQ(releasedRest, c.held);
        if (c.held && !result.pieces.empty()) {
            EXPECT_EQ(result.pieces.front().toStdString(), MemberText(1).toStdString()); // cut between the reads
        }
    }
    InternetCloseHandle(session);
}

} // namespace
