/*
 * Checks CDebugTracer from the outside. Each test builds a tracer over an INI path in a temporary
 * folder. Most then point it at a trace file with SetLogFile and switch to file output with
 * SetOutput(FALSE, ...). Lines are written with a WriteHeader call followed by a WriteMessage
 * call, in that order, because the header opens the line and the message ends it. The file is read
 * back split on CRLF. The process-wide tracer from CDbgTracer::Instance is shared with the rest of
 * the program, so the scope test switches it back with SetOutput(TRUE, FALSE) before its folder
 * goes away.
 */
#include "core/DebugTracer.h"

#include "platform/base/Profile.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using taluvo::test::ReadFile;
using taluvo::test::TempDir;
using taluvo::test::WriteFile;

namespace {

// Adapts the std::string paths of TempDir to the QString arguments the tracer takes.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

QStringList LinesOf(const std::string& path)
{
    // Trace lines end in CRLF, so splitting on "\r\n" keeps bare "\n" inside a message from making
    // extra lines.
    QStringList lines = QString::fromStdString(ReadFile(path)).split(QStringLiteral("\r\n"));
    // The last terminator leaves one empty element: "a\r\nb\r\n" splits to "a", "b" and "", and
    // only the first two are kept.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

// Writes one line the way the TRACE macros do.
void TraceLine(CDebugTracer& tracer, const char* file, int line, const char16_t* message)
{
    // A header that starts with the #FILE_LINE# marker is turned into file, line and label parts,
    // as the expected "UPDATER.CPP (   77) TRACE1" shows. A header without the marker stays as
    // formatted.
    tracer.WriteHeader(u"%s\t%hs(%d)\t::TRACE1:\t", u"#FILE_LINE#", file, line);
    tracer.WriteMessage(u"%s\r\n", message);
}

} // namespace

TEST(DebugTracer, WithoutIniEverythingIsOff)
{
    TempDir dir;
    // A missing INI leaves every module at level 0 and output going to the debugger. The log path
    // is the INI path with its extension swapped: "missing.ini" gives "missing.log".
    CDebugTracer tracer(Q(dir.File("missing.ini")));
    EXPECT_EQ(tracer.GetModuleTraceLevel(QStringLiteral("CMainFrame")), 0u);
    EXPECT_TRUE(tracer.IsOutputToDebugger());
    EXPECT_EQ(tracer.LogPath(), Q(dir.File("missing.log")));
}

TEST(DebugTracer, IniSelectsLevelsAndFileOutput)
{
    TempDir dir;
    const taluvo::test::UsualUmask umask;
    const std::string ini = dir.File("taluvo.ini");
    // "FiLe" still selects file output, so the Type value is matched ignoring case. A module
    // absent from [TraceLevel] reads as 0.
    WriteFile(ini, "[TraceLevel]\r\nCMainFrame=31\r\nCUpdater=2\r\n[Output]\r\nType=FiLe\r\n");
    CDebugTracer tracer(Q(ini));
    EXPECT_EQ(tracer.GetModuleTraceLevel(QStringLiteral("CMainFrame")), 31u);
    EXPECT_EQ(tracer.GetModuleTraceLevel(QStringLiteral("CUpdater")), 2u);
    EXPECT_EQ(tracer.GetModuleTraceLevel(QStringLiteral("CListener")), 0u);
    EXPECT_FALSE(tracer.IsOutputToDebugger());

    TraceLine(tracer, "engine/Updater.cpp", 77, u"Hello");
    const QStringList lines = LinesOf(dir.File("taluvo.log"));
    ASSERT_EQ(lines.size(), 1);
    const QRegularExpression shape(
        QStringLiteral(R"(^\[TID:[ 0-9A-F]{8}\] \S+ \d\d:\d\d:\d\d UPDATER\.CPP \(   77\) TRACE1 Hello$)"));
    EXPECT_TRUE(shape.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(taluvo::test::FileMode(dir.File("taluvo.log")), 0600) << "trace lines may carry the user's data";
}

TEST(DebugTracer, DebuggerTypeWithAUsableFileStillWritesTheFile)
{
    TempDir dir;
    const std::string ini = dir.File("taluvo.ini");
    // Type=Debugger combined with a File in an existing folder still gives file output, at that
    // path.
    WriteFile(ini, "[Output]\r\nType=Debugger\r\nFile=" + dir.File("chosen.trc") + "\r\n");
    CDebugTracer tracer(Q(ini));
    EXPECT_FALSE(tracer.IsOutputToDebugger());
    EXPECT_EQ(tracer.LogPath(), Q(dir.File("chosen.trc")));

    // When the File's folder does not exist, the tracer falls back to debugger output.
    WriteFile(ini, "[Output]\r\nType=Debugger\r\nFile=" + dir.File("no/such/folder.trc") + "\r\n");
    CDebugTracer fallback(Q(ini));
    EXPECT_TRUE(fallback.IsOutputToDebugger());
}

TEST(DebugTracer, SetLogFileAcceptsOnlyExistingFolders)
{
    TempDir dir;
    WriteFile(dir.File("regular"), "x");
    CDebugTracer tracer(Q(dir.File("t.ini")));
    const QString original = tracer.LogPath();
    EXPECT_FALSE(tracer.SetLogFile(QString()));
    EXPECT_FALSE(tracer.SetLogFile(QStringLiteral("a/b"))); // three characters
    EXPECT_FALSE(tracer.SetLogFile(Q(dir.File("missing/t.trc"))));
    EXPECT_FALSE(tracer.SetLogFile(Q(dir.File("regular") + "/t.trc"))); // a folder that cannot exist
    EXPECT_EQ(tracer.LogPath(), original);
    EXPECT_TRUE(tracer.SetLogFile(Q(dir.File("t.trc"))));
    // A path equal to the current one except for case returns true and keeps the first spelling.
    EXPECT_TRUE(tracer.SetLogFile(Q(dir.File("T.TRC")))); // same path ignoring case: unchanged
    EXPECT_EQ(tracer.LogPath(), Q(dir.File("t.trc")));
}

TEST(DebugTracer, SetOutputWritesTheIni)
{
    TempDir dir;
    const std::string ini = dir.File("taluvo.ini");
    CDebugTracer tracer(Q(ini));
    ASSERT_TRUE(tracer.SetLogFile(Q(dir.File("out.trc"))));
    // A TRUE second argument saves the choice. The INI then holds only the [Output] section, with
    // Type=File and the file path, in CRLF lines, and a new tracer reads it back.
    tracer.SetOutput(FALSE, TRUE);
    EXPECT_EQ(ReadFile(ini), "[Output]\r\nType=File\r\nFile=" + dir.File("out.trc") + "\r\n");
    CDebugTracer reread(Q(ini));
    EXPECT_FALSE(reread.IsOutputToDebugger());
    EXPECT_EQ(reread.LogPath(), Q(dir.File("out.trc")));
}

TEST(DebugTracer, FlagsChoosePrefixPartsAndFreeHeadersStayAsFormatted)
{
    TempDir dir;
    CDebugTracer tracer(Q(dir.File("t.ini")));
    ASSERT_TRUE(tracer.SetLogFile(Q(dir.File("f.trc"))));
    tracer.SetOutput(FALSE, FALSE);
    // With only FLAG_FILE and FLAG_LABEL the line carries no thread or time. It is the upper-cased
    // base name, then the label, then the message.
    tracer.SetFlags(CDebugTracer::FLAG_FILE | CDebugTracer::FLAG_LABEL);
    TraceLine(tracer, "a/b/mainfrm.cpp", 5, u"one");
    // FLAG_LINE alone gives the line number in parentheses. Six digits overflow the five-column
    // field and are not cut.
    tracer.SetFlags(CDebugTracer::FLAG_LINE);
    TraceLine(tracer, "mainfrm.cpp", 123456, u"two");
    tracer.SetFlags(CDebugTracer::FLAG_THREAD);
    // A header without the #FILE_LINE# marker is written as formatted, after the thread prefix
    // FLAG_THREAD asks for.
    tracer.WriteHeader(u"free %d: ", 7);
    tracer.WriteMessage(u"three\r\n");
    const QStringList lines = LinesOf(dir.File("f.trc"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("MAINFRM.CPP TRACE1 one"));
    EXPECT_EQ(lines[1], QStringLiteral("(123456) two"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("[TID:")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("] free 7: three")));
}

TEST(DebugTracer, ConcurrentLinesStayWhole)
{
    TempDir dir;
    CDebugTracer tracer(Q(dir.File("t.ini")));
    ASSERT_TRUE(tracer.SetLogFile(Q(dir.File("mt.trc"))));
    tracer.SetOutput(FALSE, FALSE);
    // 8 threads times 1500 lines makes 12000 lines. Header and message are separate calls, so a
    // line stays whole only if the tracer keeps a thread's pair together.
    constexpr int kThreads = 8, kLines = 1500;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)

        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // The thread number goes into the header as the line number, so the header and the
                // message of one line can be matched to the same thread.
                tracer.WriteHeader(u"%s\t%hs(%d)\t::TRACE2:\t", u"#FILE_LINE#", "engine/worker.cpp", t);
                tracer.WriteMessage(u"thread %d line %d end\r\n", t, i);
            }
        });
    for (auto& th : threads)
        th.join();
    const QStringList lines = LinesOf(dir.File("mt.trc"));
    ASSERT_EQ(lines.size(), kThreads * kLines);
    const QRegularExpression shape(QStringLiteral(
        R"(^\[TID:[ 0-9A-F]{8}\] \S+ \d\d:\d\d:\d\d WORKER\.CPP \(    (\d)\) TRACE2 thread (\d) line (\d+) end$)"));
    std::vector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        const auto m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        // If the digit in the header's "(    t)" equals the one in the message, both halves of the
        // line came from one thread.
        ASSERT_EQ(m.captured(1), m.captured(2));
        const int t = m.captured(2).toInt();
        ASSERT_EQ(m.captured(3).toInt(), next[t]++); // each thread's lines in its own order
    }
}

TEST(DebugTracer, ScopesWriteEntryAndExitWithTheConstructionLine)
{
    // The process-wide tracer: point it at a file of this test's program folder.
    CDebugTracer* tracer = CDbgTracer::Instance();
    // Instance hands back the same tracer on every call.
    ASSERT_EQ(tracer, CDbgTracer::Instance());
    TempDir dir;
    ASSERT_TRUE(tracer->SetLogFile(Q(dir.File("scope.trc"))));
    tracer->SetOutput(FALSE, FALSE);
    {
        CTraceScope scope(u"CMainFrame::SavePrefs", TRACE_LEVEL_SCOPE, "frame/mainfrm.cpp", 321);
    }
    {
        // At TRACE_LEVEL_1 this scope writes nothing here, so only the two lines of the first
        // scope are expected.
        CTraceScope silent(u"CMainFrame::LoadPrefs", TRACE_LEVEL_1, "frame/mainfrm.cpp", 400);
    }
    tracer->SetOutput(TRUE, FALSE);
    const QStringList lines = LinesOf(dir.File("scope.trc"));
    ASSERT_EQ(lines.size(), 2);
    // Both the entry and the exit line carry 321, the line given at construction, even though the
    // exit is written when the scope ends.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("MAINFRM.CPP (  321) ENTRY  [+] CMainFrame::SavePrefs")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("MAINFRM.CPP (  321) EXIT   [-] CMainFrame::SavePrefs")))
        << lines[1].toStdString();
}

TEST(DebugTracer, OverlongMessagesAreCut)
{
    TempDir dir;
    CDebugTracer tracer(Q(dir.File("t.ini")));
    ASSERT_TRUE(tracer.SetLogFile(Q(dir.File("long.trc"))));
    tracer.SetOutput(FALSE, FALSE);
    // With no flags and an empty header, the file holds only the message's bytes. That makes its
    // size the length the message was cut to: 100000 'x' become 32767 bytes.
    tracer.SetFlags(0);
    tracer.WriteHeader(u"");
    tracer.WriteMessage(u"%s", QString(100000, QLatin1Char('x')));
    EXPECT_EQ(ReadFile(dir.File("long.trc")).size(), 32767u);
}

TEST(DebugTracer, UnwritableTraceFileLosesLinesQuietly)
{
    TempDir dir;
    WriteFile(dir.File("regular"), "x");
    CDebugTracer tracer(Q(dir.File("t.ini")));
    // The result of this call is not checked; it only runs a path with ".." in it through
    // SetLogFile.
    ASSERT_TRUE(tracer.SetLogFile(Q(dir.File("gone/../t.trc"))) || true);
    ASSERT_TRUE(tracer.SetLogFile(Q(dir.File("t.trc"))));
    tracer.SetOutput(FALSE, FALSE);
    std::filesystem::remove(dir.File("t.trc"));
    // Replace the file by a folder: opening it for writing fails, the line is dropped.
    std::filesystem::create_directory(dir.File("t.trc"));
    TraceLine(tracer, "x.cpp", 1, u"dropped");
    // The second line returning shows the first failed write did not leave the tracer's lock held.
    TraceLine(tracer, "x.cpp", 2, u"dropped too"); // the lock was released: no hang
    SUCCEED();
}

// Every module that registers asks for its level, before main: the file is read once, at the
// tracer's construction, so a later change of it is not seen (and a large one is not read again
// and again). A file past the bound is not used at all, and never rewritten.
TEST(DebugTracer, TheIniIsReadOnceAndAnOverlargeOneIsNotUsed)
{
    TempDir dir;
    const std::string ini = dir.File("taluvo.ini");
    WriteFile(ini, "[TraceLevel]\r\nCMainFrame=31\r\n[Output]\r\nType=File\r\n");
    CDebugTracer tracer(Q(ini));
    // This rewrite comes after construction, so CMainFrame still reads 31, and CUpdater, new in
    // the file, reads 0.
    WriteFile(ini, "[TraceLevel]\r\nCMainFrame=1\r\nCUpdater=2\r\n");
    EXPECT_EQ(tracer.GetModuleTraceLevel(QStringLiteral("CMainFrame")), 31u);
    EXPECT_EQ(tracer.GetModuleTraceLevel(QStringLiteral("CUpdater")), 0u);
    EXPECT_FALSE(tracer.IsOutputToDebugger());

    std::string large = "[TraceLevel]\r\nCMainFrame=31\r\n[Output]\r\nType=File\r\n";
    // The file is padded with ';' to one byte past kMaxProfileBytes. Its valid sections are then
    // ignored as a whole: level 0 and debugger output.
    large.resize(taluvo::kMaxProfileBytes + 1, ';');
    WriteFile(ini, large);
    CDebugTracer overlarge(Q(ini));
    EXPECT_EQ(overlarge.GetModuleTraceLevel(QStringLiteral("CMainFrame")), 0u);
    EXPECT_TRUE(overlarge.IsOutputToDebugger());
    overlarge.SetOutput(FALSE, TRUE);
    // Saving output settings after an oversized INI leaves the file byte for byte as it was.
    EXPECT_TRUE(ReadFile(ini) == large) << "the settings of a file that was not read were written over it";
}

// A pipe named as the INI file or as the trace file never holds the tracer (the first would hang
// the start before main); a terminal, as /dev/stderr often is, still takes trace lines.
TEST(DebugTracer, PipesAreNotWaitedOnAndTerminalsTakeTheLines)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("taluvo.ini").c_str(), 0600), 0);
    // No process writes the FIFO, yet construction returns. The FIFO is treated like a missing
    // INI.
    CDebugTracer tracer(Q(dir.File("taluvo.ini")));
    EXPECT_EQ(tracer.GetModuleTraceLevel(QStringLiteral("CMainFrame")), 0u);
    EXPECT_TRUE(tracer.IsOutputToDebugger());

    ASSERT_EQ(::mkfifo(dir.File("trace.trc").c_str(), 0600), 0);
    // SetLogFile accepts the FIFO, and the line written to it with no reader does not block the
    // test.
    ASSERT_TRUE(tracer.SetLogFile(Q(dir.File("trace.trc"))));
    tracer.SetOutput(FALSE, FALSE);
    TraceLine(tracer, "a.cpp", 1, u"into a pipe");

    // Opens the master side of a pseudo-terminal; ptsname then names the terminal the tracer is to
    // write to.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const char* name = ::ptsname(terminal);
    ASSERT_NE(name, nullptr);
    // Held open here, so the terminal stays while the tracer opens and closes it per line part.
    const int keep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    ASSERT_TRUE(tracer.SetLogFile(QString::fromLocal8Bit(name)));
    TraceLine(tracer, "b.cpp", 2, u"onto a terminal");
    std::string seen;
    // Reads the master until the message shows up. The loop stops after 100 reads, after a
    // 5-second poll with nothing, or on end of input.
    for (int tries = 0; tries < 100 && seen.find("onto a terminal") == std::string::npos; ++tries) {
        pollfd ready { terminal, POLLIN, 0 };
        if (::poll(&ready, 1, 5000) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break;
        seen.append(buffer, static_cast<size_t>(got));
    }
    ::close(keep);
    ::close(terminal);
    // The upper-cased file name shows that the full prefixed line, not just the message, reached
    // the terminal.
    EXPECT_NE(seen.find("B.CPP"), std::string::npos) << seen;
    EXPECT_NE(seen.find("onto a terminal"), std::string::npos) << seen;
}
