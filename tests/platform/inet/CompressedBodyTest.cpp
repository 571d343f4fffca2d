// A gzip body sent as several members reaches the reader whole wherever the network cuts it, and
// one that ends partway into a member is an error, never a page with its tail left off. A piece
// made to inflate into more than any page is refused before it fills memory.
#include "platform/base/KernelObjects.h"
#include "platform/inet/BodyInflater.h"
#include "platform/inet/WinInet.h"
#include "tests/platform/inet/InetTestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <utility>

using namespace taluvo::test;

namespace {

// What test_servers.py packs into its gzip member `number`.
QByteArray MemberText(int number)
{
    return QByteArray("member " + QByteArray::number(number) + "; ").repeated(50);
}

class CompressedBodyTest : public InternetLayerTest { };

// size zero bytes as one gzip member, a small fraction of their size.
QByteArray GzipOfZeros(qsizetype size)
{
    z_stream z {};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const QByteArray zeros(qsizetype { 1024 } * 1024, '\0');
    QByteArray packed;
    char out[64 * 1024];
    for (qsizetype left = size; left > 0 || z.avail_in > 0;) {
        if (z.avail_in == 0) {
            const qsizetype take = std::min<qsizetype>(left, zeros.size());
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            z.avail_in = static_cast<uInt>(take);
            left -= take;
        }
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            packed.append(out, static_cast<qsizetype>(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return packed;
}

TEST(BodyInflater, APieceThatWouldInflatePastAnyPageIsRefusedWithinItsBound)
{
    using taluvo::inet::detail::BodyInflater;
    constexpr qsizetype kMegabyte = qsizetype { 1024 } * 1024;
    {
        // A large page in one piece is inflated whole.
        BodyInflater inflater(BodyInflater::Coding::Gzip);
        QByteArray out;
        EXPECT_TRUE(inflater.Inflate(GzipOfZeros(20 * kMegabyte), out));
        EXPECT_EQ(out.size(), 20 * kMegabyte);
        EXPECT_TRUE(inflater.Ended());
    }
    {
        // A piece that would become 48 MB: refused once the piece passes 32 MB, and for good.
        BodyInflater inflater(BodyInflater::Coding::Gzip);
        const QByteArray bomb = GzipOfZeros(48 * kMegabyte);
        ASSERT_LT(bomb.size(), 1024 * 1024);
        QByteArray out;
        EXPECT_FALSE(inflater.Inflate(bomb, out));
        EXPECT_LE(out.size(), 32 * kMegabyte + 64 * qsizetype { 1024 });
        EXPECT_FALSE(inflater.Ended());
        EXPECT_FALSE(inflater.Inflate(GzipOfZeros(16), out));
    }
}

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
