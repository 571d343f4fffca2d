// The start of the `taluvo` executable with the recipients file its settings name, read from
// outside: the time from exec until the toolbar port accepts (the window is up, the settings and
// the recipients read), the process's CPU by then, and the peak of its anonymous and resident
// memory until then.
// Three files, each over --runs starts (min / median):
//
//   10        ten recipients, one a line
//   100000    100,000 distinct recipients: target, at most about three times the start with ten
//   zeros     a sparse file of 300 MB of zero bytes, named by mistake: target, at most 64 MB more
//             memory than the start with ten
//
// With --baseline PATH (another build's executable) both programs are measured, their starts taken
// in turn so that both meet the same machine.
//
//   recipients_bench [--program PATH] [--baseline PATH] [--runs N]
//
// The toolbar port is the fixed 6790: the benchmark runs itself again in a private network
// namespace where it can (as the other benchmarks of the program do).
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"
#include "core/db/SqlWrapper.h"
#include "core/prefs/Preferences.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

struct SFile {
    const char* name;
    std::string path;
};

struct SStart {
    double ms = 0;
    double cpuMs = 0; // the process's CPU until then: less moved by a loaded machine than the wall time
    double anonymousMb = 0;
    double rssMb = 0;
};

// The files the settings name, made once for every run.
std::vector<SFile> MakeFiles(const std::string& folder)
{
    std::vector<SFile> files
        = { { "10", folder + "/ten.csv" }, { "100000", folder + "/many.csv" }, { "zeros", folder + "/zeros.csv" } };
    auto list = [](const std::string& path, int count) {
        std::ofstream out(path);
        for (int i = 0; i < count; ++i)
            out << "recipient" << i << "@example.com;Recipient Number " << i << "\n";
    };
    list(files[0].path, 10);
    list(files[1].path, 100000);
    const int fd = ::open(files[2].path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, off_t(300) << 20) != 0)
        std::fprintf(stderr, "cannot make the sparse file %s\n", files[2].path.c_str());
    if (fd >= 0)
        ::close(fd);
    return files;
}

// One start of program with the settings naming csv: until its window is up, then ended.
SStart MeasureStart(const std::string& program, const std::string& csv)
{
    CProgramFolder folder;
    {
        CSqlDatabase db;
        CreateProgramDatabase(db, folder.Database(), [&](CPreferences& prefs) {
            TurnOffDesktopAlerts(prefs);
            prefs.GetParam(kUseEMailNotification)->SetBool(true);
            prefs.GetParam(kSmtpServer)->SetString(QStringLiteral("127.0.0.1"));
            prefs.GetParam(kEMailFromAddr)->SetString(QStringLiteral("watcher@example.com"));
            prefs.GetParam(kCSVFile)->SetString(QString::fromStdString(csv));
        });
        db.close();
    }
    SStart start;
    const Clock::time_point begin = Clock::now();
    CRunningProgram running(program, folder);
    CMemoryWatch memory(running.Pid());
    if (!WaitForWindow(running, std::chrono::seconds(120))) {
        start.ms = -1;
    } else {
        start.ms = Ms(Clock::now() - begin);
        start.cpuMs = ProcessCpuMs(running.Pid());
    }
    memory.Stop();
    start.anonymousMb = memory.AnonymousPeakMb();
    start.rssMb = memory.RssPeakMb();
    running.Stop();
    return start;
}

} // namespace

int main(int argc, char** argv)
{
    const int outside = RunInPrivateNetwork(argc, argv, "TALUVO_RECIPIENTS_BENCH_INSIDE");
    if (outside >= 0)
        return outside;
    const SProgramArguments arguments = ProgramArguments(argc, argv, TALUVO_PROGRAM);
    const std::string& program = arguments.program;
    const std::string& baseline = arguments.baseline;
    const int runs = arguments.runs;
    if (!ReadyToMeasure(1))
        return 1;
    QTemporaryDir folder;
    const std::vector<SFile> files = MakeFiles(folder.path().toStdString());

    std::vector<std::pair<std::string, std::string>> programs = { { "this build", program } };
    if (!baseline.empty())
        programs.emplace_back("baseline", baseline);
    std::printf("start of the program until its window is up, by the recipients file its settings name; "
                "%d runs, min / median; load %s\n",
        runs, LoadAverage().c_str());
    std::printf("%-11s %-8s %21s %21s %25s %21s\n", "build", "file", "start ms", "CPU ms", "anonymous peak MB",
        "resident peak MB");
    for (const SFile& file : files) {
        std::vector<std::vector<SStart>> starts(programs.size());
        for (int run = 0; run < runs; ++run)
            for (size_t p = 0; p < programs.size(); ++p)
                starts[p].push_back(MeasureStart(programs[p].second, file.path));
        for (size_t p = 0; p < programs.size(); ++p) {
            const std::vector<double> ms = Column(starts[p], &SStart::ms);
            const std::vector<double> cpu = Column(starts[p], &SStart::cpuMs);
            const std::vector<double> anonymous = Column(starts[p], &SStart::anonymousMb);
            const std::vector<double> rss = Column(starts[p], &SStart::rssMb);
            std::printf("%-11s %-8s %10.0f / %-8.0f %10.0f / %-8.0f %12.1f / %-10.1f %10.1f / %-8.1f\n",
                programs[p].first.c_str(), file.name, Min(ms), Median(ms), Min(cpu), Median(cpu), Min(anonymous),
                Median(anonymous), Min(rss), Median(rss));
            std::fflush(stdout);
        }
    }
    return 0;
}
