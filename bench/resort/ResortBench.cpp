// How long the main window is held by re-sorting a group of 5,000 pages, as the program re-sorts:
//
//   status   the group is sorted by status and 200 of its pages are New; each round selects a New
//            page and gives the command that resets its status (the page moves among the others)
//   name     the sort command's re-sort, the group selected: the group's stored sort type is
//            switched between name ascending and descending and the group re-sorted, so every
//            page moves
//
// Each in a tree of that group alone and in a tree of 50,000 pages (the group among 45 groups of
// 1,000), the window shown (offscreen unless QT_QPA_PLATFORM says otherwise). A round is timed from
// the command until the window's event loop has nothing left to do (the view's layout and paint
// included): min / median / max over the rounds, in ms. Target: at most 16 ms.
//
//   resort_bench [--rounds N (50)]
//
// The main window's toolbar server needs the fixed port 6790, so the bench runs itself again in a
// private network namespace where it can.
#include "bench/support/MainWindowBench.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/RunningProgram.h"
#include "core/DebugTracer.h"
#include "core/Globals.h"
#include "core/Mutex.h"
#include "core/db/Database.h"
#include "engine/PageCtx.h"
#include "frame/mainfrm.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

TRACE_MODULE("ResortBench");

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGroupPages = 5000;
constexpr int kNewPages = 200;
constexpr int kOtherGroups = 45;
constexpr int kOtherGroupPages = 1000;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Group 1 holds the 5,000 pages (every 25th New), sorted by status; with others, 45 groups of
// 1,000 by name follow it. No page is due for an hour.
void MakeDatabase(const std::string& path, bool others)
{
    std::remove(path.c_str()); // the tree before's
    CSqlDatabase db;
    db.open(path.c_str());
    db.execDML("BEGIN;");
    db.execDML(kCreatePagesTable);
    db.execDML(kCreateGroupsTable);
    const long long now = QDateTime::currentSecsSinceEpoch();
    CSqlBuffer sql;
    int pageId = 1;
    auto addPage = [&](int group, int status) {
        db.execDML(sql.format("INSERT INTO PAGES VALUES(%d, %d, 'http://127.0.0.1:9/p%d', 'http://127.0.0.1:9/p%d', "
                              "'', '', 'Page %05d', %lld, 4294967295, 4294967295, 1, 3600, %d, 0, 0);",
            pageId, group, pageId, pageId, (pageId * 7919) % 65521, now, status));
        ++pageId;
    };
    db.execDML(sql.format("INSERT INTO GROUPS VALUES(1, 'BIG GROUP', 1, %d, NULL);", int(sortStatus)));
    for (int i = 0; i < kGroupPages; ++i)
        addPage(1, i % (kGroupPages / kNewPages) == 0 ? statusNew : statusOrdinary);
    for (int group = 2; others && group < 2 + kOtherGroups; ++group) {
        db.execDML(sql.format("INSERT INTO GROUPS VALUES(%d, 'GROUP %d', 1, 1, NULL);", group, group));
        for (int i = 0; i < kOtherGroupPages; ++i)
            addPage(group, statusOrdinary);
    }
    db.execDML("COMMIT;");
    db.close();
}

// Runs the window's event loop until it has nothing left: posted events, the view's delayed
// layout, paints.
void Settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Print(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-72s %7.2f / %7.2f / %7.2f ms  (target <= 16)\n", what, ms.front(), ms[ms.size() / 2], ms.back());
    std::fflush(stdout);
}

// One tree: the rounds of both re-sorts.
bool Measure(taluvo::bench::CMainWindowBench& bench, bool others, int rounds)
{
    MakeDatabase(bench.DatabasePath(), others);
    CMainFrame frame;
    RECT rect { 0, 0, 640, 450 };
    if (!frame.CreateEx(GetDesktopWindow(), &rect) || !m_db.opened()) {
        std::fprintf(stderr, "main window not created (is the toolbar port 6790 taken?)\n");
        return false;
    }
    frame.ShowWindow(SW_SHOWNORMAL);
    Settle();
    const HTREEITEM group = Inside(frame).FindGroup(1);
    if (!group) {
        std::fprintf(stderr, "the group is not in the tree\n");
        return false;
    }

    std::vector<double> byStatus;
    for (int round = 0; round < rounds && round < kNewPages; ++round) {
        // New pages come first in a group by status.
        const HTREEITEM page = Inside(frame).m_mainTree.GetChildItem(group);
        if (TREE_GET_STATUS(Inside(frame).m_mainTree.GetItemData(page)) != statusNew) {
            std::fprintf(stderr, "no New page left at the top of the group\n");
            return false;
        }
        Inside(frame).m_mainTree.SelectItem(page);
        Settle();
        const auto start = Clock::now();
        frame.SendMessage(WM_COMMAND, ID_PAGE_CANCEL_STATUS);
        Settle();
        byStatus.push_back(Ms(Clock::now() - start));
    }

    // The sort command is given on the selected group.
    Inside(frame).m_mainTree.SelectItem(group);
    Settle();
    std::vector<double> byName;
    for (int round = 0; round < rounds; ++round) {
        const int sortType = round % 2 == 0 ? sortAlphabeticalDesc : sortAlphabeticalAsc;
        const auto start = Clock::now();
        {
            AUTO_DB_LOCKER();
            CSqlBuffer sql;
            m_db.execDML(sql.format("UPDATE GROUPS SET sortType = %d WHERE id = 1;", sortType));
            CSqlQuery row = m_db.runQuery("SELECT * FROM GROUPS WHERE id = 1;");
            Inside(frame).ResortGroup(row, group);
        }
        Settle();
        byName.push_back(Ms(Clock::now() - start));
    }
    frame.DestroyWindow();
    Settle();

    const std::string tree = others ? "tree of 50,000" : "tree of the group alone";
    Print(("5,000 by status, a New page reset, " + tree).c_str(), byStatus);
    Print(("5,000 by name, order turned round, " + tree).c_str(), byName);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int status = taluvo::bench::RunInPrivateNetwork(argc, argv, "TALUVO_RESORT_BENCH_INSIDE");
    if (status >= 0)
        return status;
    int rounds = 50;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    taluvo::bench::CMainWindowBench bench(argc, argv);
    std::printf(
        "load average at start: %s\nmin / median / max over %d rounds\n", taluvo::bench::LoadAverage().c_str(), rounds);
    if (!Measure(bench, false, rounds) || !Measure(bench, true, rounds))
        return 1;
    std::printf("load average at end: %s\n", taluvo::bench::LoadAverage().c_str());
    return 0;
}
