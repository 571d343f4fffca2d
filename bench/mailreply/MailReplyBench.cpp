// What one reply of a mail server costs the `taluvo` executable: the program checks a page that
// has changed at its first minute tick and sends its alert e-mail to a mail server on port 25 whose
// greeting is made of 32 KB continuation lines ("220-ggg...") that go on until the program closes
// the connection (128 MB at most). Read from outside through /proc every 20 ms: the program's
// anonymous memory before the greeting and at its peak until the server has seen the close, and
// how much of the greeting the server got into the connection before it. The receive time-out is
// 120 s, so only the reply's bound can end it. Target: the reply is bounded (64 KB, and one read).
//
// Each over three runs of the program, min / median, with the load average at start and end.
//
//   mail_reply_bench [--program PATH] [--runs 3]
//
// The program's toolbar server needs the fixed port 6790 and the mail server port 25, so the
// benchmark runs itself again in a private network namespace (unshare -rn, loopback up) when it can.
#include "bench/support/LoopbackServerProcess.h"
#include "bench/support/MailPortServer.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"

#include "core/db/SqlWrapper.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_MAIL_REPLY_BENCH_INSIDE";
constexpr size_t kLineBytes = size_t { 32 } * 1024;
constexpr int kMostLines = 4096;

// A page whose every check finds it changed.
void ServePage(int client, void* /*context*/)
{
    std::string request;
    if (!ReadRequestHead(client, request))
        return;
    const std::string body = "<html><body><p>version " + std::to_string(std::time(nullptr)) + "</p></body></html>";
    SendHtmlPage(client, body);
}

// The dialogue of a mail server whose greeting is continuation lines of 32 KB, sent until the
// connection closes or kMostLines have gone; it says when it saw the close, and how much of the
// greeting the connection took before it.
class CLongGreeting {
public:
    void Greet(int client)
    {
        const std::string line = "220-" + std::string(kLineBytes, 'g') + "\r\n";
        bool open = true;
        for (int i = 0; i < kMostLines && open; ++i) {
            open = SendAll(client, line.data(), line.size());
            if (open)
                m_sent += line.size();
        }
        // Every line went: the close is still to come.
        char byte = 0;
        pollfd wait { client, POLLIN, 0 };
        while (open && ::poll(&wait, 1, 180000) == 1 && ::recv(client, &byte, 1, 0) > 0) { }
        m_sawClose = true;
    }
    bool SawClose() const { return m_sawClose.load(); }
    double SentMb() const { return static_cast<double>(m_sent.load()) / (1024 * 1024); }

private:
    std::atomic<bool> m_sawClose { false };
    std::atomic<uint64_t> m_sent { 0 };
};

struct SRun {
    double beforeMb = 0;
    double peakMb = 0;
    double afterMb = 0;
    double sentMb = 0;
};

bool MeasureRun(const std::string& program, int pagePort, SRun& run)
{
    CLongGreeting greeting;
    CMailPortServer smtp([&](int client) { greeting.Greet(client); });
    if (!smtp.Listening()) {
        std::printf("port 25 cannot be had here (run in a private network namespace)\n");
        return false;
    }
    CProgramFolder folder;
    {
        CSqlDatabase db;
        CreateMailingProgramDatabase(db, folder.Database(), folder.Home());
        db.execDML("INSERT INTO GROUPS VALUES(1, 'MAIL', 1, 1, NULL);");
        CSqlBuffer sql;
        db.execDML(sql.format("INSERT INTO PAGES VALUES(1, 1, 'http://127.0.0.1:%d/page', '', '', '', 'Changed', %u, "
                              "4294967295, 1, 1, 86400, 3, 0, 0);",
            pagePort, DueAtFirstTick()));
        db.close();
    }
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo))
        return false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run.beforeMb = ProcessMemory(taluvo.Pid()).anonymousMb;
    CMemoryWatch watch(taluvo.Pid());
    if (!WaitFor([&] { return greeting.SawClose(); }, std::chrono::seconds(300), std::chrono::milliseconds(20))) {
        std::printf("the alert e-mail %s\n", smtp.Accepted() > 0 ? "did not end its connection" : "did not start");
        return false;
    }
    // What the reply held is given back once the session has ended.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    run.afterMb = ProcessMemory(taluvo.Pid()).anonymousMb;
    watch.Stop();
    run.peakMb = watch.AnonymousPeakMb();
    run.sentMb = greeting.SentMb();
    return true;
}

int Measure(const std::string& program, int runs)
{
    pid_t serverPid = -1;
    const int pagePort = StartLoopbackServer(&ServePage, nullptr, serverPid);
    if (!ReadyToMeasure(std::max(pagePort, 0))) {
        if (pagePort > 0)
            ::kill(serverPid, SIGKILL);
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("program: %s\nload average at start: %s\n", program.c_str(), LoadAverage().c_str());
    std::fflush(stdout);
    std::vector<double> growth;
    for (int i = 0; i < runs; ++i) {
        SRun run;
        if (!MeasureRun(program, pagePort, run))
            break;
        growth.push_back(run.peakMb - run.beforeMb);
        std::printf("run %d: anonymous memory %.1f MB before the greeting, %.1f MB at the peak (%+.1f MB), %.1f MB "
                    "after; the connection took %.1f MB of greeting before the program closed it\n",
            i + 1, run.beforeMb, run.peakMb, run.peakMb - run.beforeMb, run.afterMb, run.sentMb);
        std::fflush(stdout);
    }
    if (!growth.empty())
        std::printf("growth at the peak over %zu runs: min %+.1f MB, median %+.1f MB (target: the reply's 64 KB and "
                    "one read)\n",
            growth.size(), Min(growth), Median(growth));
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    ::kill(serverPid, SIGKILL);
    ::waitpid(serverPid, nullptr, 0);
    return growth.size() == static_cast<size_t>(runs) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return MeasureInPrivateNetwork(argc, argv, kInside, TALUVO_PROGRAM, &Measure);
}
