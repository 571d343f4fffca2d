// The internet layer against real peers on loopback: notices and asynchronous completion, the
// pieces a reader gets, response facts, request headers, failures, TLS, cancelling from another
// thread, and proxies.
#include "platform/base/ErrorTexts.h"
#include "platform/base/KernelObjects.h"
#include "platform/inet/WinInet.h"
#include "tests/platform/inet/InetTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using namespace taluvo::test;
using namespace std::chrono_literals;

namespace {

// One entry per piece read, in order, so a test can compare how a body was split as well as its
// bytes.
std::vector<qsizetype> Sizes(const FetchResult& result)
{
    std::vector<qsizetype> sizes;
    for (const QByteArray& piece : result.pieces)
        sizes.push_back(piece.size());
    return sizes;
}

// ASSERT_TRUE in a void helper returns only from the helper; the calling test goes on after a
// failed set.
void SetTimeout(HINTERNET handle, DWORD option, DWORD milliseconds)
{
    ASSERT_TRUE(InternetSetOption(handle, option, &milliseconds, sizeof(milliseconds)));
}

// Owns an asynchronous session with the recorder callback and closes it at the end of its scope.
// Recorders declared after it are destroyed before it.
struct Session {
    explicit Session(DWORD access = INTERNET_OPEN_TYPE_DIRECT, const QString& proxy = {}, const QString& bypass = {})
        : handle(OpenAsyncSession(access, proxy, bypass))
    {
    }
    ~Session() { InternetCloseHandle(handle); }
    HINTERNET handle;
};

class InternetTest : public InternetLayerTest { };

TEST_F(InternetTest, NoticesComeInOrder)
{
    PeerProcess server({ "http", "A" });
    Session session;
    // The step notices in the order they must appear once every other notice is filtered out. The
    // same list is required for each of the three hosts, including the request on the reused
    // connection.
    const std::vector<DWORD> steps { 10, 11, 20, 21, 30, 31, 40, 41 };
    // An address literal (no lookup happens: the resolve notices are synthesised), a name, and a
    // second request that reuses the open connection (no connect happens either).
    for (const QString& host :
        { QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("localhost") }) {
        SCOPED_TRACE(host.toStdString());
        Recorder recorder;
        FetchOptions options;
        options.host = host;
        options.port = server.Port();
        options.object = QStringLiteral("/body?size=100");
        const FetchResult result = Fetch(session.handle, recorder, options);
        EXPECT_EQ(result.error, 0u);
        EXPECT_EQ(result.statusCode, 200u);
        EXPECT_EQ(result.Body(), Pattern(100));
        // Both steps must report ERROR_IO_PENDING and finish through the callback, on a reused
        // connection as well.
        EXPECT_TRUE(result.sendWasPending);
        EXPECT_TRUE(result.endWasPending);

        // A closing notice that waited for a notice still running comes from the thread that gave
        // that notice, right after it.
        ASSERT_TRUE(taluvo::inet::WaitForRunningRequests(5000));
        // Read after WaitForRunningRequests, so notices given after the fetch returned are
        // included.
        const std::vector<DWORD> all = recorder.Statuses();
        std::vector<DWORD> seen;
        // Keeps only the step statuses, in recorded order, so handle, completion and other notices
        // do not disturb the comparison.
        std::copy_if(all.begin(), all.end(), std::back_inserter(seen),
            [&](DWORD s) { return std::find(steps.begin(), steps.end(), s) != steps.end(); });
        EXPECT_EQ(seen, steps);
        ASSERT_GE(all.size(), 4u);
        // The first two notices are the creations of the two handles Fetch opens before any step:
        // the connection and the request.
        EXPECT_EQ(all[0], INTERNET_STATUS_HANDLE_CREATED);
        EXPECT_EQ(all[1], INTERNET_STATUS_HANDLE_CREATED);
        // Each handle closes once, and the last notice is a closing one (a completion still running
        // when the request was closed comes before the request's own closing notice).
        EXPECT_EQ(std::count(all.begin(), all.end(), INTERNET_STATUS_HANDLE_CLOSING), 2);
        // Fetch's finish closes the request and then the connection, hence the two closings, and
        // no notice may follow the last of them.
        EXPECT_EQ(all.back(), INTERNET_STATUS_HANDLE_CLOSING);
        // The send completes after the request went out and before the response is reported.
        const auto at = [&](DWORD status) { return std::find(all.begin(), all.end(), status) - all.begin(); };
        EXPECT_LT(at(INTERNET_STATUS_REQUEST_SENT), at(INTERNET_STATUS_REQUEST_COMPLETE));
        EXPECT_LT(at(INTERNET_STATUS_REQUEST_COMPLETE), at(INTERNET_STATUS_RECEIVING_RESPONSE));
    }
}

// The thread that runs the blocked fetch, and the events of its held notice.
std::thread::id g_blockedCaller;
// Manual-reset events: once set, g_noticeBlocked stays signalled, so it also marks that the one
// hold has happened.
HANDLE g_noticeBlocked = nullptr;
HANDLE g_releaseNotice = nullptr;

// Records, and holds the first completion that comes on a thread other than the caller's (one the
// layer handed on), as a window message sent to a busy window would.
void BlockHandedOnCompletion(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length)
{
    // Recorded first, so the held completion is already in the record while its thread waits.
    Recorder::Callback(handle, context, status, info, length);
    // Only the first completion on another thread is held; the zero-timeout check of
    // g_noticeBlocked lets each later one through.
    if (status == INTERNET_STATUS_REQUEST_COMPLETE && std::this_thread::get_id() != g_blockedCaller
        && WaitForSingleObject(g_noticeBlocked, 0) != WAIT_OBJECT_0) {
        SetEvent(g_noticeBlocked);
        // Bounded at 20 seconds, so a failing test cannot hold the layer's thread for ever.
        WaitForSingleObject(g_releaseNotice, 20000);
    }
}

TEST_F(InternetTest, ABlockedNoticeHoldsUpNoOtherRequest)
{
    PeerProcess server({ "http", "A" });
    g_noticeBlocked = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    g_releaseNotice = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Sent a byte at a time: the reads wait, and their completions come from the layer.
    FetchOptions options;
    // Both fetches use these options and must read the same 5000-byte body.
    options.port = server.Port();
    options.object = QStringLiteral("/body?size=5000&chunk=1");

    Session blockedSession;
    // Replaces the recorder callback on this session only; the session opened below keeps
    // Recorder::Callback.
    InternetSetStatusCallback(blockedSession.handle, &BlockHandedOnCompletion);
    Recorder blockedRecorder;
    FetchResult blocked;
    std::thread blockedFetch([&] {
        // Set on the fetch's own thread before the fetch starts, so completions given on that
        // thread pass through without being held.
        g_blockedCaller = std::this_thread::get_id();
        blocked = Fetch(blockedSession.handle, blockedRecorder, options);
    });
    // Goes on only once a layer thread is held inside the callback.
    ASSERT_EQ(WaitForSingleObject(g_noticeBlocked, 10000), WAIT_OBJECT_0);

    // Every transfer is driven by one thread of the layer: it must not be the one waiting.
    Session session;
    Recorder recorder;
    // This fetch runs and must complete while the other session's completion is still held, since
    // g_releaseNotice is set only afterwards.
    const FetchResult other = Fetch(session.handle, recorder, options);
    EXPECT_EQ(other.error, 0u);
    EXPECT_EQ(other.Body(), Pattern(5000));
    EXPECT_EQ(WaitForSingleObject(g_noticeBlocked, 0), WAIT_OBJECT_0);

    // Releasing the held notice lets the blocked fetch finish, and its body must be whole too.
    SetEvent(g_releaseNotice);
    blockedFetch.join();
    EXPECT_EQ(blocked.error, 0u);
    EXPECT_EQ(blocked.Body(), Pattern(5000));
    CloseHandle(g_noticeBlocked);
    CloseHandle(g_releaseNotice);
}

TEST_F(InternetTest, ReadPiecesDoNotDependOnHowTheNetworkCutTheBody)
{
    PeerProcess server({ "http", "A" });
    Session session;
    // With the default piece size of 4095, 10000 bytes must come as 4095 + 4095 + 1810, however
    // the peer wrote them.
    const std::vector<qsizetype> expected { 4095, 4095, 1810 };
    // The query parameters vary how the peer sends the same 10000 bytes, including one chunked
    // response.
    for (const char* object : { "/body?size=10000", "/body?size=10000&chunk=1", "/body?size=10000&chunk=1&length=0",
             "/body?size=10000&chunk=333", "/chunked?size=10000&chunk=777" }) {
        SCOPED_TRACE(object);
        Recorder recorder;
        FetchOptions options;
        options.port = server.Port();
        options.object = QString::fromLatin1(object);
        const FetchResult result = Fetch(session.handle, recorder, options);
        EXPECT_EQ(result.error, 0u);
        EXPECT_EQ(Sizes(result), expected);
        EXPECT_EQ(result.Body(), Pattern(10000));
    }
    // A body larger than what the layer holds for a reader that falls behind: the transfer
    // pauses and resumes. The delay before the first read lets the body pile up on purpose.
    Recorder recorder;
    FetchOptions options;
    options.port = server.Port();
    options.object = QStringLiteral("/body?size=3000000");
    options.pieceSize = 65536;
    // inspect runs after the end step and before the first read, so the sleep lets the body pile
    // up in the layer.
    options.inspect = [](HINTERNET) { std::this_thread::sleep_for(300ms); };
    const FetchResult large = Fetch(session.handle, recorder, options);
    EXPECT_EQ(large.error, 0u);
    EXPECT_EQ(large.Body(), Pattern(3000000));
    // A reader whose buffer is larger than what the layer holds still gets whole pieces.
    Recorder wideRecorder;
    // The options keep the object and the sleep; only the buffer grows, to 1 MiB.
    options.pieceSize = 1 << 20;
    const FetchResult wide = Fetch(session.handle, wideRecorder, options);
    EXPECT_EQ(wide.error, 0u);
    // Every piece but the last fills the whole buffer: 1048576, 1048576, then 3000000 - 2097152 =
    // 902848.
    EXPECT_EQ(Sizes(wide), (std::vector<qsizetype> { 1 << 20, 1 << 20, 3000000 - 2 * (1 << 20) }));
    EXPECT_EQ(wide.Body(), Pattern(3000000));
}

TEST_F(InternetTest, ReadWithoutRoomAsksForABuffer)
{
    PeerProcess server({ "http", "A" });
    Session session;
    Recorder recorder;
    FetchOptions options;
    options.port = server.Port();
    options.object = QStringLiteral("/body?size=10");
    options.inspect = [&](HINTERNET request) {
        char byte;
        INTERNET_BUFFERSA piece {};
        piece.dwStructSize = sizeof(piece);
        piece.lpvBuffer = &byte;
        piece.dwBufferLength = 0;
        // Once the body is there, a buffer without room is refused with 122.
        DWORD error = 0;
        // Tries up to 100 times. A pending read waits for its completion on the same recorder
        // Fetch uses, and taking it advances the recorder's count, so Fetch's later waits skip it.
        for (int i = 0; i < 100 && error != ERROR_INSUFFICIENT_BUFFER; ++i) {
            piece.dwBufferLength = 0;
            // A zero-room read that succeeds ends the loop with error still 0, which the check
            // below rejects.
            if (InternetReadFileExA(request, &piece, IRF_ASYNC, reinterpret_cast<DWORD_PTR>(&recorder)))
                break;
            error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                INTERNET_ASYNC_RESULT done {};
                ASSERT_TRUE(recorder.WaitCompletion(done));
            }
        }
        EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
    };
    const FetchResult result = Fetch(session.handle, recorder, options);
    // The refused zero-room reads take nothing from the body: Fetch still reads all 10 bytes after
    // inspect.
    EXPECT_EQ(result.Body(), Pattern(10));
}

TEST_F(InternetTest, QueryInfoGivesStatusLengthAndTimes)
{
    PeerProcess server({ "http", "A" });
    Session session;
    struct Case {
        const char* object;
        DWORD status;
        QByteArray bodyPart;
    };
    // The redirect is followed, so its status and body are those of /whoami?redirected=1. Error
    // statuses still give error 0, with their page as the body.
    for (const Case& c : { Case { "/status/404", 404, "status page" },
             Case { "/redirect", 200, "path: /whoami?redirected=1" }, Case { "/status/500", 500, "status page" } }) {
        SCOPED_TRACE(c.object);
        Recorder recorder;
        FetchOptions options;
        options.port = server.Port();
        options.object = QString::fromLatin1(c.object);
        const FetchResult result = Fetch(session.handle, recorder, options);
        EXPECT_EQ(result.error, 0u);
        EXPECT_EQ(result.statusCode, c.status);
        EXPECT_TRUE(result.Body().contains(c.bodyPart)) << result.Body().toStdString();
    }

    Recorder recorder;
    FetchOptions options;
    options.port = server.Port();
    options.object = QStringLiteral("/lastmod");
    options.inspect = [](HINTERNET request) {
        SYSTEMTIME time {};
        DWORD size = sizeof(time);
        ASSERT_TRUE(
            HttpQueryInfo(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &time, &size, nullptr));
        // Every field of the parsed SYSTEMTIME is checked, wDayOfWeek included.
        EXPECT_EQ(time.wYear, 1994);
        EXPECT_EQ(time.wMonth, 11);
        EXPECT_EQ(time.wDay, 15);
        EXPECT_EQ(time.wDayOfWeek, 2);
        EXPECT_EQ(time.wHour, 8);
        EXPECT_EQ(time.wMinute, 12);
        EXPECT_EQ(time.wSecond, 31);
        DWORD length = 0;
        size = sizeof(length);
        ASSERT_TRUE(
            HttpQueryInfo(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr));
        EXPECT_EQ(length, 5u);
        // Text: the size asked for includes the terminating NUL, in bytes.
        size = 2;
        char16_t text[64];
        // Text answers are UTF-16: "5" and its NUL need 4 bytes, so a size of 2 is refused and set
        // to 4. On success, size is 2, the bytes without the NUL.
        EXPECT_FALSE(HttpQueryInfo(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(size, 4u);
        size = sizeof(text);
        ASSERT_TRUE(HttpQueryInfo(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr));
        EXPECT_EQ(QString::fromUtf16(text), QStringLiteral("5"));
        EXPECT_EQ(size, 2u);
        size = sizeof(text);
        // A header missing from the response gives ERROR_HTTP_HEADER_NOT_FOUND, not an empty
        // string.
        EXPECT_FALSE(HttpQueryInfo(request, HTTP_QUERY_LOCATION, text, &size, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
    };
    EXPECT_EQ(Fetch(session.handle, recorder, options).error, 0u);
}

TEST_F(InternetTest, RequestCarriesTheHeadersTheCallerSet)
{
    PeerProcess server({ "http", "A" });
    Session session;
    Recorder recorder;
    FetchOptions options;
    options.port = server.Port();
    options.object = QStringLiteral("/whoami");
    options.prepare = [](HINTERNET request) {
        // ADD with REPLACE adds the header when it is missing and replaces it otherwise, so after
        // the second call only the Sun value is left, on one line.
        const DWORD addReplace = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE;
        EXPECT_TRUE(HttpAddRequestHeaders(
            request, u"If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n", DWORD(-1), addReplace));
        EXPECT_TRUE(HttpAddRequestHeaders(
            request, u"If-Modified-Since: Sun, 02 Jan 2000 00:00:00 GMT\r\n", DWORD(-1), addReplace));
        // ADD_IF_NEW fails on a header already set, REPLACE alone fails on a header not set, and a
        // line without a colon is refused.
        EXPECT_FALSE(
            HttpAddRequestHeaders(request, u"If-Modified-Since: x\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW));
        EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_ALREADY_EXISTS);
        EXPECT_FALSE(HttpAddRequestHeaders(request, u"X-Absent: x\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE));
        EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
        EXPECT_FALSE(HttpAddRequestHeaders(request, u"no colon here\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_ADD));
        EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_HEADER);
    };
    const FetchResult result = Fetch(session.handle, recorder, options);
    ASSERT_EQ(result.error, 0u);
    const QByteArray body = result.Body();
    // /whoami echoes each request header on a line of its own, so the newlines on both sides match
    // a whole header.
    EXPECT_TRUE(body.contains("\nIf-Modified-Since: Sun, 02 Jan 2000 00:00:00 GMT\n")) << body.toStdString();
    // The count also catches a second If-Modified-Since line, which the contains check above would
    // miss.
    EXPECT_EQ(body.count("If-Modified-Since"), 1);
    EXPECT_TRUE(body.contains("\nAccept: text/*\n"));
    EXPECT_TRUE(body.contains("\nPragma: no-cache\n"));
    EXPECT_TRUE(body.contains("\nUser-Agent: TaluvoTest\n"));
    EXPECT_FALSE(body.contains("Accept-Encoding"));
}

TEST_F(InternetTest, FailuresGiveTheirWinInetNumbers)
{
    PeerProcess silent({ "silent" });
    PeerProcess garbage({ "garbage" });
    PeerProcess server({ "http", "A" });
    PeerProcess full({ "full" });
    struct Case {
        const char* name;
        QString host;
        int port;
        const char* object;
        DWORD error;
    };
    // RefusedPort is called when this table is built, so the refused case connects to a port
    // closed just before.
    const Case cases[] = {
        { "refused", QStringLiteral("127.0.0.1"), RefusedPort(), "/", ERROR_INTERNET_CANNOT_CONNECT },
        // A label longer than 63 characters: the resolver refuses it without asking any name server.
        { "unresolvable", QString(64, QLatin1Char('a')) + QStringLiteral(".invalid"), 80, "/",
            ERROR_INTERNET_NAME_NOT_RESOLVED },
        { "not http", QStringLiteral("127.0.0.1"), garbage.Port(), "/", ERROR_HTTP_INVALID_SERVER_RESPONSE },
        { "no answer", QStringLiteral("127.0.0.1"), silent.Port(), "/", ERROR_INTERNET_TIMEOUT },
        { "body stops", QStringLiteral("127.0.0.1"), server.Port(), "/stall", ERROR_INTERNET_TIMEOUT },
        // Headers more than libcurl takes are the server's fault, not a lack of memory here (one
        // line past 100 KB) nor a broken connection (past 300 KB in all).
        { "a header line of 1 MB", QStringLiteral("127.0.0.1"), server.Port(), "/long-header",
            ERROR_HTTP_INVALID_SERVER_RESPONSE },
        { "512 KB of header lines", QStringLiteral("127.0.0.1"), server.Port(), "/many-headers",
            ERROR_HTTP_INVALID_SERVER_RESPONSE },
        { "connect never completes", QStringLiteral("127.0.0.1"), full.Port(), "/", ERROR_INTERNET_TIMEOUT },
        // A redirect the layer does not follow says so, whatever the scheme; an answer that is no
        // HTTP (above) stays an invalid response.
        { "redirect to ftp", QStringLiteral("127.0.0.1"), server.Port(), "/redirect-away?to=ftp://127.0.0.1/file",
            ERROR_HTTP_REDIRECT_FAILED },
        { "redirect to dict", QStringLiteral("127.0.0.1"), server.Port(), "/redirect-away?to=dict://127.0.0.1/d",
            ERROR_HTTP_REDIRECT_FAILED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        // 300 ms for receiving and for connecting keeps the time-out cases short. Each case's
        // fresh session carries its own settings and connections.
        SetTimeout(session.handle, INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
        SetTimeout(session.handle, INTERNET_OPTION_CONNECT_TIMEOUT, 300);
        Recorder recorder;
        FetchOptions options;
        options.host = c.host;
        options.port = c.port;
        options.object = QString::fromLatin1(c.object);
        // The silent peers never end a request themselves: a time-out error shows the layer's own
        // time-out ended it.
        const FetchResult result = Fetch(session.handle, recorder, options);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(InternetErrors, EveryNumberTheLayerGivesHasItsText)
{
    // ModuleErrorMessage must find a text for each of these numbers under wininet.dll; any code
    // without one fails and is printed.
    for (DWORD code : { ERROR_INTERNET_TIMEOUT, ERROR_INTERNET_INVALID_URL, ERROR_INTERNET_UNRECOGNIZED_SCHEME,
             ERROR_INTERNET_NAME_NOT_RESOLVED, ERROR_INTERNET_INVALID_OPTION, ERROR_INTERNET_BAD_OPTION_LENGTH,
             ERROR_INTERNET_OPERATION_CANCELLED, ERROR_INTERNET_INCORRECT_HANDLE_TYPE,
             ERROR_INTERNET_INCORRECT_HANDLE_STATE, ERROR_INTERNET_CANNOT_CONNECT, ERROR_INTERNET_CONNECTION_ABORTED,
             ERROR_INTERNET_CONNECTION_RESET, ERROR_INTERNET_SEC_CERT_DATE_INVALID, ERROR_INTERNET_SEC_CERT_CN_INVALID,
             ERROR_INTERNET_INVALID_CA, ERROR_HTTP_HEADER_NOT_FOUND, ERROR_HTTP_INVALID_SERVER_RESPONSE,
             ERROR_HTTP_INVALID_HEADER, ERROR_HTTP_INVALID_QUERY_REQUEST, ERROR_HTTP_HEADER_ALREADY_EXISTS,
             ERROR_HTTP_REDIRECT_FAILED, ERROR_INTERNET_SECURITY_CHANNEL_ERROR, ERROR_INTERNET_PROXY_SERVER_UNREACHABLE,
             ERROR_INTERNET_SEC_CERT_REVOKED }) {
        EXPECT_TRUE(taluvo::ModuleErrorMessage(QStringLiteral("wininet.dll"), code).has_value()) << code;
    }
}

TEST_F(InternetTest, CertificatesAreCheckedAgainstTheTrustedStore)
{
    TempDir dir;
    const TestCertificate good = MakeCertificate(dir.Path(), "good", "DNS:localhost,IP:127.0.0.1");
    const TestCertificate other = MakeCertificate(dir.Path(), "other", "DNS:elsewhere.test");
    PeerProcess goodServer({ "https", "S", good.cert, good.key });
    PeerProcess otherServer({ "https", "S", other.cert, other.key });
    const QString bundle = QString::fromStdString(dir.File("bundle.pem"));
    // The bundle trusts both self-signed certificates, so the wrong-name case fails on the name
    // alone and not on trust.
    WriteFile(bundle.toStdString(), ReadFile(good.cert) + ReadFile(other.cert));
    struct Case {
        const char* name;
        QString caFile;
        int port;
        DWORD error;
    };
    // An empty CA file leaves only the system store, which must reject the self-signed certificate
    // with ERROR_INTERNET_INVALID_CA.
    const Case cases[] = {
        { "trusted", bundle, goodServer.Port(), 0 },
        { "system store only", QString(), goodServer.Port(), ERROR_INTERNET_INVALID_CA },
        { "wrong name", bundle, otherServer.Port(), ERROR_INTERNET_SEC_CERT_CN_INVALID },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the session opens; TearDown clears it again after the test.
        taluvo::inet::SetCaFile(c.caFile);
        Session session;
        Recorder recorder;
        FetchOptions options;
        options.port = c.port;
        options.secure = true;
        options.object = QStringLiteral("/body?size=5000");
        const FetchResult result = Fetch(session.handle, recorder, options);
        EXPECT_EQ(result.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(result.Body(), Pattern(5000));
        }
    }
}

TEST_F(InternetTest, ClosingFromAnotherThreadEndsABlockedStepAtOnce)
{
    PeerProcess silent({ "silent" });
    PeerProcess server({ "http", "A" });
    struct Case {
        const char* name;
        int port;
        const char* object;
        bool blockInRead;
    };
    // The steps are driven by hand so the test can stop at a chosen one. Against the silent peer,
    // the end step stays pending; for /stall, the end step completes and a read is left pending.
    for (const Case& c : { Case { "waiting for the response", silent.Port(), "/", false },
             Case { "waiting for the body", server.Port(), "/stall", true } }) {
        SCOPED_TRACE(c.name);
        Session session;
        Recorder recorder;
        const auto context = reinterpret_cast<DWORD_PTR>(&recorder);
        HINTERNET connect = InternetConnect(session.handle, u"127.0.0.1", static_cast<INTERNET_PORT>(c.port), nullptr,
            nullptr, INTERNET_SERVICE_HTTP, 0, context);
        ASSERT_NE(connect, nullptr);
        const QString object = QString::fromLatin1(c.object);
        HINTERNET request = HttpOpenRequest(
            connect, u"GET", reinterpret_cast<LPCWSTR>(object.utf16()), nullptr, nullptr, nullptr, 0, context);
        ASSERT_NE(request, nullptr);
        INTERNET_ASYNC_RESULT done {};
        // The send must pend and complete with no error before the end step is issued.
        ASSERT_FALSE(HttpSendRequestEx(request, nullptr, nullptr, HSR_ASYNC, context));
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(recorder.WaitCompletion(done));
        ASSERT_EQ(done.dwError, 0u);
        ASSERT_FALSE(HttpEndRequest(request, nullptr, HSR_ASYNC | HSR_INITIATE, context));
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        if (c.blockInRead) {
            ASSERT_TRUE(recorder.WaitCompletion(done));
            ASSERT_EQ(done.dwError, 0u);
            // Ten bytes came, a whole buffer never will: the read waits.
            char buffer[4095];
            INTERNET_BUFFERSA piece {};
            piece.dwStructSize = sizeof(piece);
            piece.lpvBuffer = buffer;
            piece.dwBufferLength = sizeof(buffer);
            ASSERT_FALSE(InternetReadFileExA(request, &piece, IRF_ASYNC | IRF_NO_WAIT, context));
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        }
        // The server never sends the rest: only the close can end the read.
        std::thread closer([&] {
            // Closed on another thread while this one waits, the request before its connection, as
            // Fetch closes them.
            InternetCloseHandle(request);
            InternetCloseHandle(connect);
        });
        // The pending step or read must complete with FALSE and
        // ERROR_INTERNET_OPERATION_CANCELLED, not with a time-out.
        ASSERT_TRUE(recorder.WaitCompletion(done));
        EXPECT_EQ(done.dwResult, static_cast<DWORD_PTR>(FALSE));
        EXPECT_EQ(done.dwError, ERROR_INTERNET_OPERATION_CANCELLED);
        closer.join();
        // Both handles reported their closing, and nothing came after that (a closing notice that
        // waited for a running notice comes from the thread that gave that notice).
        EXPECT_TRUE(taluvo::inet::WaitForRunningRequests(5000));
        const std::vector<DWORD> statuses = recorder.Statuses();
        ASSERT_GE(statuses.size(), 2u);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), INTERNET_STATUS_HANDLE_CLOSING), 2);
        EXPECT_EQ(statuses.back(), INTERNET_STATUS_HANDLE_CLOSING);
        // A second reading of the statuses gives the same count, so no notice came after the wait.
        EXPECT_EQ(recorder.Statuses().size(), statuses.size());
        // The request handle is gone after its close, so a second close fails with
        // ERROR_INVALID_HANDLE.
        EXPECT_FALSE(InternetCloseHandle(request));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST_F(InternetTest, ProxyIsUsedOnlyAsConfigured)
{
    PeerProcess server({ "http", "A" });
    PeerProcess proxy({ "proxy" });
    // One list names the proxy for both http and https, on the same port.
    const QString proxyList = QStringLiteral("http=127.0.0.1:%1 https=127.0.0.1:%1").arg(proxy.Port());
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    struct Case {
        const char* name;
        DWORD access;
        QString bypass;
        QString host;
        bool environmentProxy;
        bool viaProxy;
    };
    const Case cases[] = {
        { "proxy", INTERNET_OPEN_TYPE_PROXY, {}, QStringLiteral("127.0.0.1"), false, true },
        { "bypassed address", INTERNET_OPEN_TYPE_PROXY, QStringLiteral("www.example.com;127.0.0.*"),
            QStringLiteral("127.0.0.1"), false, false },
        { "<local> name", INTERNET_OPEN_TYPE_PROXY, QStringLiteral("<local>"), QStringLiteral("localhost"), false,
            false },
        { "<local> address", INTERNET_OPEN_TYPE_PROXY, QStringLiteral("<local>"), QStringLiteral("127.0.0.1"), false,
            true },
        { "direct ignores http_proxy", INTERNET_OPEN_TYPE_DIRECT, {}, QStringLiteral("127.0.0.1"), true, false },
        { "system settings take http_proxy", INTERNET_OPEN_TYPE_PRECONFIG, {}, QStringLiteral("127.0.0.1"), true,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The proxy variables are set or cleared for each case, and no_proxy is always cleared, so
        // one case's environment cannot leak into the next.
        if (c.environmentProxy) {
            setenv("http_proxy", proxyUrl.c_str(), 1);
            setenv("HTTP_PROXY", proxyUrl.c_str(), 1);
        } else {
            unsetenv("http_proxy");
            unsetenv("HTTP_PROXY");
        }
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        // A proxy list is passed only for INTERNET_OPEN_TYPE_PROXY. DIRECT must ignore the
        // environment and PRECONFIG must take it.
        Session session(c.access, c.access == INTERNET_OPEN_TYPE_PROXY ? proxyList : QString(), c.bypass);
        Recorder recorder;
        FetchOptions options;
        options.host = c.host;
        options.port = server.Port();
        options.object = QStringLiteral("/whoami");
        bool sawProxy = false;
        // A response header X-Test-Proxy is taken as the sign that the answer came through the
        // proxy peer.
        options.inspect = [&](HINTERNET request) {
            char16_t raw[4096];
            DWORD size = sizeof(raw);
            ASSERT_TRUE(HttpQueryInfo(request, HTTP_QUERY_RAW_HEADERS_CRLF, raw, &size, nullptr));
            sawProxy = QString::fromUtf16(raw).contains(QStringLiteral("X-Test-Proxy"));
        };
        const FetchResult result = Fetch(session.handle, recorder, options);
        EXPECT_EQ(result.error, 0u);
        // Either way, the body must come from server A, so a proxy in between forwarded the
        // request instead of answering it.
        EXPECT_TRUE(result.Body().startsWith("server: A\n"));
        EXPECT_EQ(sawProxy, c.viaProxy);
    }
    // Cleared after the loop so later tests see no proxy in the environment.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");

    // A proxy entry without a usable server fails the addresses it covers instead of sending them
    // out directly; a bypassed address still goes out.
    Session broken(INTERNET_OPEN_TYPE_PROXY, QStringLiteral("http=:8080"), QStringLiteral("localhost"));
    for (const QString& host : { QStringLiteral("127.0.0.1"), QStringLiteral("localhost") }) {
        Recorder recorder;
        FetchOptions options;
        options.host = host;
        options.port = server.Port();
        options.object = QStringLiteral("/whoami");
        const FetchResult result = Fetch(broken.handle, recorder, options);
        EXPECT_EQ(result.error, host == QLatin1String("localhost") ? 0u : ERROR_INTERNET_PROXY_SERVER_UNREACHABLE);
        // Both outcomes come through the completion of the send, not from the send call itself.
        EXPECT_TRUE(result.sendWasPending);
    }
}

TEST_F(InternetTest, ProxyCredentialsGoToTheProxyOnly)
{
    TempDir dir;
    const TestCertificate cert = MakeCertificate(dir.Path(), "good", "DNS:localhost,IP:127.0.0.1");
    taluvo::inet::SetCaFile(QString::fromStdString(cert.cert));
    PeerProcess server({ "http", "A" });
    PeerProcess secureServer({ "https", "S", cert.cert, cert.key });
    // The proxy peer is started with the user:secret pair it accepts.
    PeerProcess proxy({ "proxy", "user:secret" });
    const QString proxyList = QStringLiteral("http=127.0.0.1:%1 https=127.0.0.1:%1").arg(proxy.Port());
    Session session(INTERNET_OPEN_TYPE_PROXY, proxyList);
    struct Case {
        const char* name;
        bool credentials;
        bool secure;
        DWORD status;
    };
    // The proxy's refusal of the tunnel to an https:// page is its answer too, as for an http://
    // page: the caller reads the proxy's 407, not a broken connection.
    for (const Case& c : { Case { "without", false, false, 407 }, Case { "with", true, false, 200 },
             Case { "tunnel", true, true, 200 }, Case { "tunnel without", false, true, 407 } }) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        FetchOptions options;
        options.port = c.secure ? secureServer.Port() : server.Port();
        options.secure = c.secure;
        options.object = QStringLiteral("/whoami");
        options.prepare = [&](HINTERNET request) {
            if (!c.credentials)
                return;
            // 5 and 7 are the lengths of "user" and "secret", each counted with its terminating
            // NUL.
            EXPECT_TRUE(InternetSetOption(request, INTERNET_OPTION_PROXY_USERNAME, const_cast<char16_t*>(u"user"), 5));
            EXPECT_TRUE(
                InternetSetOption(request, INTERNET_OPTION_PROXY_PASSWORD, const_cast<char16_t*>(u"secret"), 7));
        };
        const FetchResult result = Fetch(session.handle, recorder, options);
        EXPECT_EQ(result.error, 0u);
        EXPECT_EQ(result.statusCode, c.status);
        // Only answers that got through are checked. Their body comes from the target server and
        // has no Authorization header, so the proxy credentials were not passed on to the site.
        if (c.status == 200) {
            EXPECT_TRUE(result.Body().startsWith(c.secure ? "server: S\n" : "server: A\n"));
            EXPECT_FALSE(result.Body().contains("Authorization")) << result.Body().toStdString();
        }
    }
}

TEST_F(InternetTest, SiteCredentialsAnswerTheSitesChallenge)
{
    PeerProcess server({ "http", "A" });
    Session session;
    struct Case {
        const char16_t* user;
        const char16_t* password;
        DWORD status;
    };
    // The right credentials give 200. A wrong password and no credentials both leave the site's
    // 401 to the caller, with no error from the fetch.
    for (const Case& c :
        { Case { u"site", u"word", 200 }, Case { u"site", u"wrong", 401 }, Case { nullptr, nullptr, 401 } }) {
        Recorder recorder;
        const auto context = reinterpret_cast<DWORD_PTR>(&recorder);
        // The site credentials are given on the connection handle, not on the request.
        HINTERNET connect = InternetConnect(session.handle, u"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()),
            c.user, c.password, INTERNET_SERVICE_HTTP, 0, context);
        HINTERNET request = HttpOpenRequest(connect, u"GET", u"/auth", nullptr, nullptr, nullptr, 0, context);
        INTERNET_ASYNC_RESULT done {};
        // Both steps must pend, and each waits for its own completion before the next starts.
        ASSERT_FALSE(HttpSendRequestEx(request, nullptr, nullptr, HSR_ASYNC, context));
        ASSERT_TRUE(recorder.WaitCompletion(done));
        ASSERT_FALSE(HttpEndRequest(request, nullptr, HSR_ASYNC | HSR_INITIATE, context));
        ASSERT_TRUE(recorder.WaitCompletion(done));
        EXPECT_EQ(done.dwError, 0u);
        DWORD code = 0, size = sizeof(code);
        ASSERT_TRUE(HttpQueryInfo(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr));
        EXPECT_EQ(code, c.status);
        InternetCloseHandle(request);
        InternetCloseHandle(connect);
    }
}

TEST_F(InternetTest, SessionWithoutAsyncModeCompletesInTheCall)
{
    PeerProcess server({ "http", "A" });
    // No INTERNET_FLAG_ASYNC and no callback, so each call below gives its result directly,
    // without a pending state.
    HINTERNET session = InternetOpen(u"TaluvoTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    HINTERNET connect = InternetConnect(session, u"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), nullptr,
        nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequest(connect, u"GET", u"/body?size=5000&chunk=7", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestEx(request, nullptr, nullptr, 0, 0));
    ASSERT_TRUE(HttpEndRequest(request, nullptr, 0, 0));
    QByteArray body;
    char buffer[1000];
    for (;;) {
        INTERNET_BUFFERSA piece {};
        piece.dwStructSize = sizeof(piece);
        piece.lpvBuffer = buffer;
        piece.dwBufferLength = sizeof(buffer);
        ASSERT_TRUE(InternetReadFileExA(request, &piece, 0, 0));
        if (piece.dwBufferLength == 0)
            break;
        // Each read fills the buffer unless it holds the last bytes of the body. 5000 bytes give
        // five full 1000-byte reads, then a read of zero.
        EXPECT_TRUE(piece.dwBufferLength == sizeof(buffer) || body.size() + piece.dwBufferLength == 5000);
        body.append(buffer, piece.dwBufferLength);
    }
    EXPECT_EQ(body, Pattern(5000));
    // Closing the session closes what was opened under it.
    EXPECT_TRUE(InternetCloseHandle(session));
    // The request was closed with its session, so closing it again fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(InternetCloseHandle(request));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace

namespace {

// g_traced collects the sink's lines from whichever thread traces; g_traceLock guards it for both
// the sink and the test.
std::mutex g_traceLock;
std::vector<std::pair<DWORD, QString>> g_traced;

void RecordTrace(DWORD level, const QString& line)
{
    std::lock_guard<std::mutex> guard(g_traceLock);
    g_traced.emplace_back(level, line);
}

} // namespace

// libcurl's account of a transfer costs a callback for every piece of data: it is asked for only
// while the finest level is traced, and then shows the request that went out.
TEST_F(InternetTest, WireTraceOnlyWhileTheFinestLevelAsks)
{
    PeerProcess server({ "http", "A" });
    Session session;
    // Clears the record, traces one fetch at the given levels, then removes the sink before
    // reading the record, so no later line can reach the copy it returns.
    const auto fetchTraced = [&](DWORD levels) {
        {
            std::lock_guard<std::mutex> guard(g_traceLock);
            g_traced.clear();
        }
        taluvo::inet::SetTraceSink(&RecordTrace, levels);
        Recorder recorder;
        FetchOptions options;
        options.port = server.Port();
        options.object = QStringLiteral("/body?size=100");
        const FetchResult result = Fetch(session.handle, recorder, options);
        // Removed with a null sink and no levels before the checks, so a failing check cannot
        // leave tracing on for later tests.
        taluvo::inet::SetTraceSink(nullptr, 0);
        EXPECT_EQ(result.error, 0u);
        EXPECT_EQ(result.Body(), Pattern(100));
        std::lock_guard<std::mutex> guard(g_traceLock);
        return g_traced;
    };
    // Tracing at level 0x08 must give a line at that level holding the request line that went out.
    const auto wire = fetchTraced(0x08);
    EXPECT_TRUE(std::any_of(wire.begin(), wire.end(), [](const auto& line) {
        return line.first == 0x08 && line.second.contains(QStringLiteral("> GET /body?size=100 HTTP/1.1"));
    }));
    EXPECT_TRUE(fetchTraced(0x01).empty()); // nothing failed, and no wire trace was asked for
}
