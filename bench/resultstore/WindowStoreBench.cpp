// The time the main window spends storing 1,000 check results that end together: 1,000 finished
// notices reach the window in one turn of its loop (as ten checks at once end about together, and
// a round of them far more often), and the window's loop then runs until every result is stored.
// Half the pages are in a group sorted by status, where each result moves its item; a third of
// the results are changed pages, whose alerts write the update log. Printed per round: the wall
// time from the first notice to the last result stored, the window thread's CPU in it, and the
// longest turn of the loop meanwhile; min and median over the rounds, under the write-ahead log.
//   bench_window_store [rounds]            (5 by default)
// The window's toolbar server needs the fixed port 6790, so the benchmark runs itself again in a
// private network namespace (unshare -rn) when it can.
#include "bench/support/LoopbackPageServer.h"
#include "bench/support/MainWindowBench.h"
#include "bench/support/RunningProgram.h"
#include "core/DebugTracer.h"
#include "core/Globals.h"
#include "core/db/Database.h"
#include "core/prefs/Preferences.h"
#include "engine/CheckNotice.h"
#include "frame/mainfrm.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ctime>

TRACE_MODULE("WindowStoreBench");

namespace {

constexpr char kInside[] = "TALUVO_WINDOW_STORE_BENCH_INSIDE";
constexpr int kResults = 1000;
constexpr int kGroups = 2;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double ThreadCpuMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Group 1 sorted by name, group 2 by status; 500 pages each, none due for a day.
void MakeDatabase(const std::string& path)
{
    CSqlDatabase db;
    db.open(path.c_str());
    db.execDML("BEGIN;");
    db.execDML(kCreatePagesTable);
    db.execDML(kCreateGroupsTable);
    db.execDML("INSERT INTO GROUPS VALUES(1, 'BY NAME', 1, 1, NULL);");
    db.execDML("INSERT INTO GROUPS VALUES(2, 'BY STATUS', 1, 3, NULL);");
    const long long now = QDateTime::currentSecsSinceEpoch();
    CSqlBuffer sql;
    for (int id = 1; id <= kResults; ++id) {
        const int group = 1 + (id - 1) * kGroups / kResults;
        db.execDML(sql.format("INSERT INTO PAGES VALUES(%d, %d, 'http://127.0.0.1:9/page%d', "
                              "'http://127.0.0.1:9/page%d', '', '', 'Page %05d', %lld, 4294967295, 1, 1, 86400, 3, "
                              "0, 0);",
            id, group, id, id, id, now));
    }
    db.execDML("COMMIT;");
    db.close();
}

// Ends the loop once no result waits and nothing is posted; notes the loop's longest turn.
class CStoredAll : public CIdleHandler {
public:
    explicit CStoredAll(CCheckLists& checks)
        : m_checks(checks)
    {
    }
    BOOL OnIdle() override
    {
        const auto now = Clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        if (m_checks.ResultsWaiting().empty() && m_checks.Running().empty())
            PostQuitMessage(0);
        return FALSE;
    }
    void Start()
    {
        m_last = Clock::now();
        m_longest = {};
    }
    Clock::duration Longest() const { return m_longest; }

private:
    CCheckLists& m_checks;
    Clock::time_point m_last {};
    Clock::duration m_longest {};
};

struct SRound {
    double wallMs;
    double cpuMs;
    double longestTurnMs;
};

SRound Round(CMainFrame& frame, taluvo::bench::CMainWindowBench& bench, int round)
{
    CStoredAll stored(Inside(frame).m_checks);
    bench.Loop().AddIdleHandler(&stored);
    const auto now = static_cast<DWORD>(QDateTime::currentSecsSinceEpoch());
    const double cpu0 = ThreadCpuMs();
    const auto start = Clock::now();
    stored.Start();
    for (int id = 1; id <= kResults; ++id) {
        auto ctx = std::make_unique<SPageCtx>();
        ctx->Reset();
        ctx->m_nGroupId = static_cast<WORD>(1 + (id - 1) * kGroups / kResults);
        ctx->m_nPageId = static_cast<WORD>(id);
        ctx->m_tLastChecked = now;
        ctx->m_dwHttpStatusCode = 200;
        const bool changed = (id + round) % 3 == 0;
        ctx->m_dwCheckSum = changed ? static_cast<DWORD>(id * 7 + round) : 1u;
        ctx->m_iStatus = changed ? statusNew : statusOrdinary;
        SPageCtx* sent = ctx.get();
        Inside(frame).m_checks.AddRunning(std::make_unique<CPageCheck>(std::move(ctx)));
        frame.SendMessage(WM_UPDATER_NOTIFY, reinterpret_cast<WPARAM>(sent), StateNotice(stateFinished));
    }
    bench.Loop().Run();
    SRound figures { Ms(Clock::now() - start), ThreadCpuMs() - cpu0, Ms(stored.Longest()) };
    bench.Loop().RemoveIdleHandler(&stored);
    return figures;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Min(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv)
{
    const int status = taluvo::bench::RunInPrivateNetwork(argc, argv, kInside);
    if (status >= 0)
        return status;
    const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 5;
    taluvo::bench::CMainWindowBench bench(argc, argv);
    MakeDatabase(bench.DatabasePath());

    CMainFrame frame;
    RECT rect { 0, 0, 640, 450 };
    if (!frame.CreateEx(GetDesktopWindow(), &rect) || !m_db.opened()) {
        std::fprintf(stderr, "main window not created (is the toolbar port 6790 taken?)\n");
        return 1;
    }
    g_prefs.GetParam(kLogEnable)->SetBool(true);
    g_prefs.GetParam(kPopupAlertEnable)->SetBool(false);
    g_prefs.GetParam(kAlertSoundEnable)->SetBool(false);
    g_prefs.GetParam(kErrorSoundEnable)->SetBool(false);
    g_prefs.GetParam(kRunCmdEnable)->SetBool(false);
    g_prefs.GetParam(kUseEMailNotification)->SetBool(false);

    std::printf("%d check results that end in one turn of the window's loop, %d pages in a group by name and "
                "%d by status, a third of them changed; write-ahead log: %s\n",
        kResults, kResults / kGroups, kResults - kResults / kGroups, m_db.inWriteAheadLog() ? "yes" : "no");
    std::vector<double> wall, cpu, longest;
    for (int round = 0; round < rounds; ++round) {
        const SRound r = Round(frame, bench, round);
        std::printf("round %d: until the last is stored %.1f ms, window thread CPU %.1f ms, longest loop turn %.1f "
                    "ms\n",
            round + 1, r.wallMs, r.cpuMs, r.longestTurnMs);
        std::fflush(stdout);
        wall.push_back(r.wallMs);
        cpu.push_back(r.cpuMs);
        longest.push_back(r.longestTurnMs);
    }
    int stored = 0;
    {
        AUTO_DB_LOCKER();
        stored = m_db.runScalar("SELECT COUNT(*) FROM PAGES WHERE httpStatusCode = 200;");
    }
    frame.DestroyWindow();
    std::printf("min / median over %d rounds: until the last is stored %.1f / %.1f ms (%.3f / %.3f ms per result), "
                "window thread CPU %.1f / %.1f ms, longest loop turn %.1f / %.1f ms\n",
        rounds, Min(wall), Median(wall), Min(wall) / kResults, Median(wall) / kResults, Min(cpu), Median(cpu),
        Min(longest), Median(longest));
    return stored == kResults ? 0 : 1;
}
