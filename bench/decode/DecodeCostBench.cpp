// What reading a page's body in its own charset costs a check: the `taluvo` executable as a user
// runs it, started on a prepared database whose due pages it checks at its first minute tick, one
// after the other, from a loopback server in this process. The same 100 KB page (a page of Western
// European text with a letter outside ASCII every few words) comes in four forms, a group of
// pages each, that the tick takes in turn: UTF-8 as the program always read it, the same bytes
// sent gzip-compressed (unasked, as some servers do), UTF-16 with its byte-order mark, and
// windows-1252 declared as "iso-8859-1" by its header. A fifth group holds twenty 10 MB pages of
// the same UTF-8 text, watched whole; a last page closes it. The CPU of all the process's threads
// is read from outside through /proc (schedstat), from the server's first request of a group to
// its first request of the next, so each check's whole round counts once; the anonymous memory is
// read at the first request of the 10 MB group and again after its last check.
//
// Before each start of a build, the floor (bench/support/FloorFetch.h: one thread, a kept libcurl
// easy handle and the program's CRC-32 over the body as it comes) fetches the 10 MB page as many
// times, as a process of its own read the same way, so that the 10 MB page's CPU per MB is set
// beside what fetching it costs at least, in the same run.
//
// With --baseline PATH (the executable of the build before pages were read in their charset) that
// build runs beside this one, their runs in turns, on the same server: the UTF-8 page must cost no
// more than before. That build reads the other three forms as it always did (the compressed bytes,
// the UTF-16 text up to its first zero byte, the 8-bit bytes as escapes): its figures for them are
// what those pages cost when nothing was decoded.
//
//   decode_bench [--program PATH] [--baseline PATH] [--runs 3] [--alerts on]
//
// With --alerts on the program runs on a virtual X desktop with a tray, its alerts at their
// defaults, and every check finds a change (bench/support/DesktopAlerts.h).
//
// Targets: a UTF-16 page at most 1.2 times a UTF-8 one; the 10 MB page at most 4 times the floor
// per MB; the anonymous memory after the twenty 10 MB pages within 10 MB of before them.
//
// The program's toolbar server needs the fixed port 6790, so the benchmark runs itself again in a
// private network namespace (unshare -rn, loopback up) when it can.
#include "bench/decode/DecodePages.h"
#include "bench/support/FloorProcess.h"
#include "bench/support/LoopbackListener.h"
#include "bench/support/LoopbackServerProcess.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "core/db/SqlWrapper.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

constexpr char kInside[] = "TALUVO_DECODE_BENCH_INSIDE";
constexpr int kPagesPerForm = 200;
constexpr size_t kLargeBytes = size_t { 10 } * 1024 * 1024;
constexpr int kLargePages = 20;

// The forms in the order the tick checks them; the last only ends the group before it.
constexpr std::array<const char*, 6> kForms { { "UTF-8", "gzip", "UTF-16", "Latin-1", "10 MB", "end" } };
constexpr size_t kLarge = 4;
constexpr size_t kMeasured = 5;

// The floor's requests, answered with the 10 MB page; its first fetches warm its connection and
// its caches, and are not measured.
constexpr char kFloorPath[] = "/floor";
constexpr int kFloorWarmFetches = 3;

constexpr double kTargetOverFloor = 4;
constexpr double kTargetUtf16 = 1.2;
constexpr double kTargetMemoryMb = 10;

int PagesOf(size_t form)
{
    return form == kLarge ? kLargePages : kPagesPerForm;
}

// The same page, repeated to 10 MB.
std::string LargePage(const std::string& page)
{
    std::string body = "<html><head><title>A large watched page</title></head><body>\n";
    const size_t from = page.find("<p>");
    const std::string lines = page.substr(from, page.rfind("</body>") - from);
    while (body.size() + lines.size() < kLargeBytes - 32)
        body += lines;
    body.resize(kLargeBytes - 15, '.');
    return body + "</body></html>\n";
}

std::string Gzipped(const std::string& body)
{
    z_stream z {};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, body.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct SMark {
    bool seen = false;
    double cpuMs = 0;
    double anonymousMb = 0;
};

// Serves every form's pages (/g<form>/<page>) on keep-alive connections and takes the marks.
class CDecodeServer {
public:
    CDecodeServer()
    {
        const std::string page = Utf8Page();
        const auto answer = [](const std::string& headers, const std::string& body) {
            return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                + body;
        };
        m_answers.push_back(answer("Content-Type: text/html; charset=utf-8\r\n", page));
        m_answers.push_back(
            answer("Content-Type: text/html; charset=utf-8\r\nContent-Encoding: gzip\r\n", Gzipped(page)));
        m_answers.push_back(answer("Content-Type: text/html; charset=utf-16\r\n", Widened(page, true)));
        m_answers.push_back(answer("Content-Type: text/html; charset=iso-8859-1\r\n", Widened(page, false)));
        m_answers.push_back(answer("Content-Type: text/html; charset=utf-8\r\n", LargePage(page)));
        m_answers.push_back(answer("Content-Type: text/html\r\n", "<html>end</html>"));
    }

    int Port() const { return m_listener.Port(); }
    int Answered() const { return m_answered.load(); }
    size_t CompressedBytes() const { return m_answers[1].size(); }
    // Watches the program (pid) from now on: its marks are taken at each group's first request.
    void Watch(pid_t pid, CThreadsWatch* threads)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pid = pid;
        m_threads = threads;
        m_marks.fill(SMark {});
        m_answered.store(0);
        m_floorThreads = nullptr;
    }
    // Watches the floor's process from now on: its marks are taken at its requests number
    // firstMeasured and afterLast (counted from 1).
    void WatchFloor(CThreadsWatch* threads, int firstMeasured, int afterLast)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_threads = nullptr;
        m_floorThreads = threads;
        m_floorAt = { firstMeasured, afterLast };
        m_floorRequests = 0;
        m_floorMarks.fill(SMark {});
    }
    std::array<SMark, 2> FloorMarks()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_floorMarks;
    }
    std::array<SMark, kForms.size()> Marks()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_marks;
    }

private:
    // Each request's head, one after the other on the connection (ReadRequestHead closes it when
    // the program does).
    void Serve(int client)
    {
        std::string request;
        while (ReadRequestHead(client, request)) {
            if (request.rfind(std::string("GET ") + kFloorPath + " ", 0) == 0) {
                request.erase(0, request.find("\r\n\r\n") + 4);
                MarkFloor();
                if (!SendAll(client, m_answers[kLarge].data(), m_answers[kLarge].size())) {
                    ::close(client);
                    return;
                }
                continue;
            }
            const size_t at = request.find(" /g");
            const size_t form
                = at == std::string::npos ? kForms.size() : static_cast<size_t>(std::atoi(request.c_str() + at + 3));
            request.erase(0, request.find("\r\n\r\n") + 4);
            if (form >= kForms.size() || !Answer(client, form)) {
                ::close(client);
                return;
            }
        }
    }
    bool Answer(int client, size_t form)
    {
        Mark(form);
        ++m_answered;
        return SendAll(client, m_answers[form].data(), m_answers[form].size());
    }
    void Mark(size_t form)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_threads || m_marks[form].seen)
            return;
        const double cpuMs = m_threads->Now().cpuMs;
        const bool memory = form == kLarge || form == kMeasured;
        m_marks[form] = { true, cpuMs, memory ? ProcessMemory(m_pid).anonymousMb : 0 };
    }
    void MarkFloor()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_floorThreads)
            return;
        ++m_floorRequests;
        for (size_t at = 0; at < m_floorAt.size(); ++at)
            if (m_floorRequests == m_floorAt[at])
                m_floorMarks[at] = { true, m_floorThreads->Now().cpuMs, 0 };
    }

    std::vector<std::string> m_answers;
    std::atomic<int> m_answered { 0 };
    std::mutex m_lock;
    pid_t m_pid = -1;
    CThreadsWatch* m_threads = nullptr;
    std::array<SMark, kForms.size()> m_marks {};
    CThreadsWatch* m_floorThreads = nullptr;
    std::array<int, 2> m_floorAt {};
    int m_floorRequests = 0;
    std::array<SMark, 2> m_floorMarks {};
    // Last: it goes first, and its threads use what is above.
    CLoopbackListener m_listener { [this](int client) { Serve(client); } };
};

// One group per form, its pages due at the first tick and never checked. Nothing reaches the
// desktop: no popups, sounds, log or command.
void MakeDatabase(const std::string& path, int port)
{
    MakeAlertlessDatabase(
        path, static_cast<int>(kForms.size()), [](int) { return 1; },
        [](int group) {
            return static_cast<size_t>(group) - 1 == kMeasured ? 1 : PagesOf(static_cast<size_t>(group) - 1);
        },
        [&](int group, int id) { return DueServerPage(port, group - 1, id); });
}

// CPU per check of each form, in ms; the 10 MB page's per MB, beside the floor's; the anonymous
// memory before and after the 10 MB pages.
struct SRun {
    std::array<double, kMeasured> cpu {};
    double largePerMb = 0;
    double floorPerMb = 0;
    double memoryBeforeMb = 0;
    double memoryAfterMb = 0;
};

// The floor beside the program: bench_floor fetching the 10 MB page as many times as the program
// checks it, read as the program is, from its first measured request to the request after its last.
bool MeasureFloor(CDecodeServer& server, SRun& run)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + kFloorPath;
    CFloorProcess floor(TALUVO_FLOOR, url, kLargeBytes);
    if (floor.Pid() <= 0) {
        std::fprintf(stderr, "the floor's process did not start\n");
        return false;
    }
    CThreadsWatch threads(floor.Pid());
    server.WatchFloor(&threads, kFloorWarmFetches + 1, kFloorWarmFetches + kLargePages + 1);
    if (!floor.Fetch(kFloorWarmFetches + kLargePages + 1)) {
        std::fprintf(stderr, "the floor's process ended before its fetches\n");
        return false;
    }
    const int status = floor.Wait(std::chrono::seconds(120));
    const std::array<SMark, 2> marks = server.FloorMarks();
    server.Watch(-1, nullptr);
    if (status != 0 || !marks[0].seen || !marks[1].seen) {
        std::fprintf(stderr, "the floor's fetches failed (exit status %d)\n", status);
        return false;
    }
    run.floorPerMb = (marks[1].cpuMs - marks[0].cpuMs) / kLargePages / 10;
    return true;
}

bool MeasureRun(const std::string& program, CDecodeServer& server, SRun& run)
{
    CProgramFolder folder;
    MakeDatabase(folder.Database(), server.Port());
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo))
        return false;
    CThreadsWatch threads(taluvo.Pid());
    server.Watch(taluvo.Pid(), &threads);
    const bool reached = WaitFor([&] { return server.Marks()[kMeasured].seen || !taluvo.Running(); },
                             std::chrono::seconds(400), std::chrono::milliseconds(20))
        && server.Marks()[kMeasured].seen;
    const auto marks = server.Marks();
    server.Watch(-1, nullptr);
    if (!reached) {
        std::fprintf(stderr, "the checks did not reach the last group (%d answered)\n", server.Answered());
        return false;
    }
    for (size_t form = 0; form < kMeasured; ++form)
        run.cpu[form] = (marks[form + 1].cpuMs - marks[form].cpuMs) / PagesOf(form);
    run.largePerMb = run.cpu[kLarge] / 10;
    run.memoryBeforeMb = marks[kLarge].anonymousMb;
    run.memoryAfterMb = marks[kMeasured].anonymousMb;
    return true;
}

struct SBuild {
    const char* name;
    std::string program;
    std::vector<SRun> runs;
};

int Measure(std::vector<SBuild>& builds, int runs)
{
    CDecodeServer server;
    if (!ReadyToMeasure(server.Port()))
        return 1;
    std::printf("load average at start: %s\n", LoadAverage().c_str());
    std::printf("pages: %zu bytes of UTF-8 (gzip: %zu bytes on the wire), %d checks of each form per run; "
                "%d checks of a %zu-byte UTF-8 page\n",
        Utf8Page().size(), server.CompressedBytes(), kPagesPerForm, kLargePages, kLargeBytes);
    for (const SBuild& build : builds)
        std::printf("%s: %s\n", build.name, build.program.c_str());
    std::fflush(stdout);
    for (int i = 1; i <= runs; ++i) {
        for (SBuild& build : builds) {
            SRun run;
            if (!MeasureFloor(server, run) || !MeasureRun(build.program, server, run))
                return 1;
            std::printf("run %d, %s: CPU per check", i, build.name);
            for (size_t form = 0; form < kLarge; ++form)
                std::printf(" %s %.3f ms", kForms[form], run.cpu[form]);
            std::printf("; 10 MB page %.3f ms/MB (floor %.3f, x%.2f); anonymous memory %.1f MB before the 10 MB "
                        "pages, %.1f after\n",
                run.largePerMb, run.floorPerMb, run.largePerMb / run.floorPerMb, run.memoryBeforeMb, run.memoryAfterMb);
            std::fflush(stdout);
            build.runs.push_back(run);
        }
    }
    std::printf("\nCPU per check of a 100 KB page, all threads, %d runs, min / median (ms):\n", runs);
    std::printf("%-10s", "");
    for (size_t form = 0; form < kLarge; ++form)
        std::printf(" %21s", kForms[form]);
    std::printf("\n");
    for (const SBuild& build : builds) {
        std::printf("%-10s", build.name);
        for (size_t form = 0; form < kLarge; ++form) {
            std::vector<double> values;
            for (const SRun& run : build.runs)
                values.push_back(run.cpu[form]);
            std::printf(" %10.3f / %8.3f", Min(values), Median(values));
        }
        std::printf("\n");
    }
    std::printf("\n");
    for (const SBuild& build : builds) {
        std::vector<double> utf16, large, floor, over, grown;
        for (const SRun& run : build.runs) {
            utf16.push_back(run.cpu[2] / run.cpu[0]);
            large.push_back(run.largePerMb);
            floor.push_back(run.floorPerMb);
            over.push_back(run.largePerMb / run.floorPerMb);
            grown.push_back(run.memoryAfterMb - run.memoryBeforeMb);
        }
        std::printf("%s: UTF-16 over UTF-8, min / median / max x%.2f / x%.2f / x%.2f (target: at most %.1f)\n",
            build.name, Min(utf16), Median(utf16), Max(utf16), kTargetUtf16);
        std::printf("%s: 10 MB page, CPU per MB %.3f / %.3f ms against the floor's %.3f / %.3f, x%.2f / x%.2f "
                    "(target: at most %.0f times the floor)\n",
            build.name, Min(large), Median(large), Min(floor), Median(floor), Min(over), Median(over),
            kTargetOverFloor);
        std::printf("%s: anonymous memory after the twenty 10 MB pages over before them, min / max %+.1f / %+.1f MB "
                    "(target: within %.0f MB)\n",
            build.name, Min(grown), Max(grown), kTargetMemoryMb);
    }
    if (builds.size() == 2) {
        std::vector<double> before, now;
        for (const SRun& run : builds[0].runs)
            before.push_back(run.cpu[0]);
        for (const SRun& run : builds[1].runs)
            now.push_back(run.cpu[0]);
        std::printf("UTF-8 page, this build over the baseline (medians): x%.3f (target: no more than before)\n",
            Median(now) / Median(before));
    }
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    const int status = RunInPrivateNetwork(argc, argv, kInside);
    if (status >= 0)
        return status;
    std::vector<SBuild> builds;
    if (!arguments.baseline.empty())
        builds.push_back({ "baseline", arguments.baseline, {} });
    builds.push_back({ "this build", arguments.program, {} });
    return Measure(builds, arguments.runs);
}
