// What reading a page's body in its own charset costs a check: the `taluvo` executable as a user
// runs it, started on a prepared database whose due pages it checks at its first minute tick, one
// after the other, from a loopback server in this process. The same 100 KB page (a page of Western
// European text with a letter outside ASCII every few words) comes in four forms, a group of
// pages each, that the tick takes in turn: UTF-8 as the program always read it, the same bytes
// sent gzip-compressed (unasked, as some servers do), UTF-16 with its byte-order mark, and
// windows-1252 declared as "iso-8859-1" by its header; a last page closes the fourth group. The
// CPU of all the process's threads is read from outside through /proc (schedstat), from the
// server's first request of a group to its first request of the next, so each check's whole round
// counts once.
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
// The program's toolbar server needs the fixed port 6790, so the benchmark runs itself again in a
// private network namespace (unshare -rn, loopback up) when it can.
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
constexpr size_t kPageBytes = size_t { 100 } * 1024;
constexpr int kPagesPerForm = 200;

// The forms in the order the tick checks them; the last only ends the group before it.
constexpr std::array<const char*, 5> kForms { { "UTF-8", "gzip", "UTF-16", "Latin-1", "end" } };
constexpr size_t kMeasured = 4;

// A page of about kPageBytes of UTF-8 text, with "é", "ü" and "ß" every few words.
std::string Utf8Page()
{
    std::string body = "<html><head><title>A watched page</title></head><body>\n";
    for (int line = 0; body.size() < kPageBytes - 64; ++line)
        body += "<p>Gr\xC3\xBC\xC3\x9F"
                "e aus K\xC3\xB6ln, caf\xC3\xA9 number "
            + std::to_string(line) + " of a watched page</p>\n";
    return body + "</body></html>\n";
}

// UTF-8 of the Latin-1 range into UTF-16LE with its mark, or into 8-bit bytes.
std::string Widened(const std::string& utf8, bool wide)
{
    std::string out = wide ? std::string("\xFF\xFE", 2) : std::string();
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == 0xC3)
            c = static_cast<unsigned char>(0xC0 | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        out += static_cast<char>(c);
        if (wide)
            out += '\0';
    }
    return out;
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
        m_answers.push_back(answer("Content-Type: text/html\r\n", "<html>end</html>"));
    }

    int Port() const { return m_listener.Port(); }
    int Answered() const { return m_answered.load(); }
    size_t CompressedBytes() const { return m_answers[1].size(); }
    void Watch(CThreadsWatch* threads)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_threads = threads;
        m_marks.fill(SMark {});
        m_answered.store(0);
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
        m_marks[form] = { true, m_threads->Now().cpuMs };
    }

    std::vector<std::string> m_answers;
    std::atomic<int> m_answered { 0 };
    std::mutex m_lock;
    CThreadsWatch* m_threads = nullptr;
    std::array<SMark, kForms.size()> m_marks {};
    // Last: it goes first, and its threads use what is above.
    CLoopbackListener m_listener { [this](int client) { Serve(client); } };
};

// One group per form, its pages due at the first tick and never checked. Nothing reaches the
// desktop: no popups, sounds, log or command.
void MakeDatabase(const std::string& path, int port)
{
    MakeAlertlessDatabase(
        path, static_cast<int>(kForms.size()), [](int) { return 1; },
        [](int group) { return static_cast<size_t>(group) - 1 == kMeasured ? 1 : kPagesPerForm; },
        [&](int group, int id) { return DueServerPage(port, group - 1, id); });
}

// CPU per check of each form, in ms.
struct SRun {
    std::array<double, kMeasured> cpu {};
};

bool MeasureRun(const std::string& program, CDecodeServer& server, SRun& run)
{
    CProgramFolder folder;
    MakeDatabase(folder.Database(), server.Port());
    CRunningProgram taluvo(program, folder);
    if (!WaitForWindow(taluvo))
        return false;
    CThreadsWatch threads(taluvo.Pid());
    server.Watch(&threads);
    const bool reached = WaitFor([&] { return server.Marks()[kMeasured].seen || !taluvo.Running(); },
                             std::chrono::seconds(400), std::chrono::milliseconds(20))
        && server.Marks()[kMeasured].seen;
    const auto marks = server.Marks();
    server.Watch(nullptr);
    if (!reached) {
        std::fprintf(stderr, "the checks did not reach the last group (%d answered)\n", server.Answered());
        return false;
    }
    for (size_t form = 0; form < kMeasured; ++form)
        run.cpu[form] = (marks[form + 1].cpuMs - marks[form].cpuMs) / kPagesPerForm;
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
    std::printf("pages: %zu bytes of UTF-8 (gzip: %zu bytes on the wire), %d checks of each form per run\n",
        Utf8Page().size(), server.CompressedBytes(), kPagesPerForm);
    for (const SBuild& build : builds)
        std::printf("%s: %s\n", build.name, build.program.c_str());
    std::fflush(stdout);
    for (int i = 1; i <= runs; ++i) {
        for (SBuild& build : builds) {
            SRun run;
            if (!MeasureRun(build.program, server, run))
                return 1;
            std::printf("run %d, %s: CPU per check", i, build.name);
            for (size_t form = 0; form < kMeasured; ++form)
                std::printf(" %s %.3f ms", kForms[form], run.cpu[form]);
            std::printf("\n");
            std::fflush(stdout);
            build.runs.push_back(run);
        }
    }
    std::printf("\nCPU per check of a 100 KB page, all threads, %d runs, min / median (ms):\n", runs);
    std::printf("%-10s", "");
    for (size_t form = 0; form < kMeasured; ++form)
        std::printf(" %21s", kForms[form]);
    std::printf("\n");
    for (const SBuild& build : builds) {
        std::printf("%-10s", build.name);
        for (size_t form = 0; form < kMeasured; ++form) {
            std::vector<double> values;
            for (const SRun& run : build.runs)
                values.push_back(run.cpu[form]);
            std::printf(" %10.3f / %8.3f", Min(values), Median(values));
        }
        std::printf("\n");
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
