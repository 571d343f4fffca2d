// A shutdown signal while the e-mail test waits for a slow mail server: the dialog ends with the
// modal loops, its session is stopped without being waited for, and the process ends within the
// exit's budget (made 3 s here) while the server still holds its answer; the server sees the
// connection close, with no QUIT.
#include "tests/app/AppTestSupport.h"
#include "tests/support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

using namespace taluvo::test;

namespace {

TEST(EMailTestAtExit, ASignalDuringATestEndsTheProgramWithinTheExitBudget)
{
    const int listener = ListenOnLoopback(0);
    ASSERT_GE(listener, 0);
    std::atomic<bool> holding { false };
    std::vector<std::string> heard;
    std::chrono::steady_clock::duration held {};
    // Greets and answers HELO, then holds MAIL's answer until the client goes.
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        SayToPeer(fd, "220 slow server\r\n");
        heard.push_back(ReadPeerLine(fd));
        SayToPeer(fd, "250 hello\r\n");
        heard.push_back(ReadPeerLine(fd));
        holding = true;
        const auto start = std::chrono::steady_clock::now();
        heard.push_back(ReadPeerLine(fd));
        held = std::chrono::steady_clock::now() - start;
        ::close(fd);
    });

    TempDir dir;
    const std::string out = dir.File("probe.txt");
    {
        CProgram probe({ TALUVO_EMAIL_EXIT_PROBE, std::to_string(LocalPortOf(listener)), "3000" }, {}, out);
        ASSERT_TRUE(probe.Started());
        ASSERT_TRUE(WaitUntil([&] { return holding.load(); }, std::chrono::seconds(60))) << ReadFile(out);
        probe.Signal(SIGTERM);
        EXPECT_GE(probe.Wait(std::chrono::seconds(60)), 0) << ReadFile(out);
    }
    server.join();
    ::close(listener);
    const std::string said = ReadFile(out);
    EXPECT_NE(said.find("trying: yes"), std::string::npos) << said;
    EXPECT_NE(said.find("dialog ended: 2"), std::string::npos) << said; // as if cancelled
    EXPECT_EQ(said.find("box: "), std::string::npos) << said;
    EXPECT_NE(said.find("shutdown started: yes"), std::string::npos) << said;
    EXPECT_NE(said.find("workers left: 0"), std::string::npos) << said;
    EXPECT_NE(said.find("exit budget left: yes"), std::string::npos) << said;
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].substr(0, 4), "HELO");
    EXPECT_EQ(heard[1].substr(0, 4), "MAIL");
    EXPECT_EQ(heard[2], kPeerClosed) << "no QUIT before the close";
    // The client's own receive time-out (15 s) did not end it: the shutdown did.
    EXPECT_LT(held, std::chrono::seconds(15));
}

} // namespace
