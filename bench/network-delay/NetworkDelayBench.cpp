// A round of checks over a long link: the `taluvo` executable beside Debian's urlwatch on the same
// pages in the same run, each checking every page once, through a relay that delays everything
// by half a round trip each way (this kernel has no netem queue), over TLS 1.2 to nginx with gzip.
// See README.md beside this file for what is measured and how; --help for the options.
//
// The bench runs itself again in private network and mount namespaces (unshare -nm as root,
// -rnm otherwise) where its servers have the fixed ports they need (443, 53, the program's 6790),
// its authority's certificate is bound over the system's CA store and its name server over
// /etc/resolv.conf, and `nft` drops what is sent to a dead host's address.
#include "bench/network-delay/BenchNameServer.h"
#include "bench/network-delay/DelayRelay.h"
#include "bench/network-delay/PageSite.h"
#include "bench/network-delay/RoundPlan.h"
#include "bench/peer/Urlwatch.h"
#include "bench/support/ChildProcess.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/ProgramDatabase.h"
#include "bench/support/RunningProgram.h"

#include "core/db/SqlWrapper.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace taluvo::bench;

namespace {

// Set in the environment of the rerun inside the namespaces; main measures only when it finds it,
// and otherwise checks the tools and starts that rerun.
constexpr char kInside[] = "TALUVO_NETWORK_DELAY_BENCH_INSIDE";
constexpr int kRelayPort = 443;
constexpr int kSitePort = 8443;
// Pages per group in the program's database: ProgramRound makes pages / 100 groups, rounded up,
// and gives the last group the rest, so 250 pages become groups of 100, 100 and 50.
constexpr int kPagesPerGroup = 100;

const char* const kUsage = R"(network_delay_bench: a round of checks of the taluvo executable and of urlwatch on the
same HTTPS pages behind a delaying relay, one host name a page and ten pages a host.

  --program PATH         the executable to measure (the one built beside the bench by default)
  --pages N              pages a round (200)
  --rtt-ms N             the round trip the relay adds (100)
  --layouts LIST         one,ten: one host name a page, ten pages a host (both)
  --rounds LIST          healthy,dead,mixed (healthy,dead):
                           healthy  every host answers
                           dead     --dead-pct of the hosts dropped by nft (at least one)
                           mixed    dead as above, --slow-pct slow servers, --slow-lookup-pct slow lookups
  --dead-pct P           (2)
  --slow-pct P           servers that answer --slow-server-ms late (5)
  --slow-lookup-pct P    names the name server answers --slow-lookup-ms late (1)
  --slow-server-ms N     (8000)
  --lookup-ms N          every other lookup's answer (50)
  --slow-lookup-ms N     (3000)
  --round-limit-s N      how long the program's round may take (600 + 3 a page)
  --smoke                20 pages, 20 ms, one host a page, healthy only: to see that it all works
  --help
)";

// Defaults as in kUsage; roundLimitS stays 0 until ReadOptions derives it from the page count, and
// shares holds the percentages each SRoundPlan is built from.
struct SOptions {
    std::string program = TALUVO_PROGRAM;
    int pages = 200;
    int rttMs = 100;
    std::vector<std::string> layouts { "one", "ten" };
    std::vector<std::string> rounds { "healthy", "dead" };
    SRoundShares shares;
    int slowServerMs = 8000;
    int lookupMs = 50;
    int slowLookupMs = 3000;
    int roundLimitS = 0;
};

// Splits on commas and drops empty items, so "one,,ten," gives one and ten, and an empty value
// gives an empty list, which runs no layout or no round.
std::vector<std::string> List(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

// False (after saying why) on a word it does not know; help is set for --help.
bool ReadOptions(int argc, char** argv, SOptions& options, bool& help)
{
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            help = true;
            continue;
        }
        // --help and --smoke take no value; --smoke sets four options at once, so an option after
        // it overrides what it set and one before it is overridden.
        if (name == "--smoke") {
            options.pages = 20;
            options.rttMs = 20;
            options.layouts = { "one" };
            options.rounds = { "healthy" };
            continue;
        }
        // Every other name takes the next argument, so a name that ends the command line fails
        // here instead of reading past argv.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s wants a value\n", name.c_str());
            return false;
        }
        const std::string value = argv[++i];
        // Numbers go through atoi and atof, which give 0 for text that is not a number; only the
        // page count (at least 1) and the round trip (at least 0) are clamped.
        if (name == "--program")
            options.program = value;
        else if (name == "--pages")
            options.pages = std::max(1, std::atoi(value.c_str()));
        else if (name == "--rtt-ms")
            options.rttMs = std::max(0, std::atoi(value.c_str()));
        else if (name == "--layouts")
            options.layouts = List(value);
        else if (name == "--rounds")
            options.rounds = List(value);
        else if (name == "--dead-pct")
            options.shares.deadPct = std::atof(value.c_str());
        else if (name == "--slow-pct")
            options.shares.slowServerPct = std::atof(value.c_str());
        else if (name == "--slow-lookup-pct")
            options.shares.slowLookupPct = std::atof(value.c_str());
        else if (name == "--slow-server-ms")
            options.slowServerMs = std::atoi(value.c_str());
        else if (name == "--lookup-ms")
            options.lookupMs = std::atoi(value.c_str());
        else if (name == "--slow-lookup-ms")
            options.slowLookupMs = std::atoi(value.c_str());
        else if (name == "--round-limit-s")
            options.roundLimitS = std::atoi(value.c_str());
        else {
            std::fprintf(stderr, "unknown option %s (--help)\n", name.c_str());
            return false;
        }
    }
    // Checked once every argument is read, so lists from --smoke and from --layouts or --rounds
    // are held to the same words.
    for (const std::string& layout : options.layouts)
        if (layout != "one" && layout != "ten") {
            std::fprintf(stderr, "unknown layout %s\n", layout.c_str());
            return false;
        }
    for (const std::string& round : options.rounds)
        if (round != "healthy" && round != "dead" && round != "mixed") {
            std::fprintf(stderr, "unknown round %s\n", round.c_str());
            return false;
        }
    // Zero or less means derived: 200 pages give 600 + 600 = 1200 s.
    if (options.roundLimitS <= 0)
        options.roundLimitS = 600 + 3 * options.pages;
    return true;
}

// Wall-clock milliseconds since the epoch, the scale of nginx's $msec times 1000 and of the start
// handed to AnsweredSince, so these times can be subtracted.
int64_t EpochMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One side's round: its times in seconds from the first name lookup of the round.
struct SSideRound {
    bool ok = false;
    double roundS = 0; // to the last page's end: the last row stored, urlwatch's exit
    double processS = 0; // urlwatch: from its start to its exit
    double lastHealthyS = 0; // the last healthy page's answer
    int healthy = 0; // pages of hosts that are not dead
    int healthyAnswered = 0;
    int after1Min = 0, after5Min = 0; // healthy pages answered by then
    double cpuS = 0;
    double rssPeakMb = 0, pssPeakMb = 0;
    int failed = 0; // the program: rows stored with an error
};

// What the server's log says about the healthy pages of the round that began at startMs.
void ReadAnswers(const CPageSite& site, const SRoundPlan& plan, int64_t startMs, SSideRound& side)
{
    // Pages of dead hosts count nowhere; every other page counts as healthy, and those with a 200
    // line since startMs add to the answered counts. An answer 45 s after startMs counts in both
    // after1Min and after5Min, one at 200 s only in after5Min. lastHealthyS keeps the largest
    // delay and relies on side starting at zero.
    const std::map<int, int64_t> answered = site.AnsweredSince(startMs);
    side.healthy = 0;
    for (int page = 1; page <= plan.Pages(); ++page) {
        if (plan.Dead(plan.HostOf(page)))
            continue;
        ++side.healthy;
        const auto found = answered.find(page);
        if (found == answered.end())
            continue;
        const double s = static_cast<double>(found->second - startMs) / 1000.0;
        ++side.healthyAnswered;
        side.after1Min += s <= 60 ? 1 : 0;
        side.after5Min += s <= 300 ? 1 : 0;
        side.lastHealthyS = std::max(side.lastHealthyS, s);
    }
}

// The servers of the run and the namespace's filter, set for each round.
struct SWorld {
    // References to objects Measure owns for the whole run; each round changes their settings
    // instead of making new ones.
    CPageSite& site;
    CDelayRelay& relay;
    CBenchNameServer& names;
};

void SetUpRound(SWorld& world, const SRoundPlan& plan, const SOptions& options)
{
    // Every host gets a name, dead ones too, so a dead host resolves and its connections are then
    // dropped by the filter instead of failing at lookup. Dead addresses gather as text joined by
    // ", " to fill the nft set in the drop rule.
    std::map<std::string, in_addr_t> names;
    std::set<std::string> slowNames;
    std::set<in_addr_t> slowAddresses;
    std::string dead;
    for (int host = 1; host <= plan.Hosts(); ++host) {
        names[plan.HostName(host)] = plan.Address(host);
        if (plan.SlowLookup(host))
            slowNames.insert(plan.HostName(host));
        if (plan.SlowServer(host))
            slowAddresses.insert(plan.Address(host));
        if (plan.Dead(host))
            dead += (dead.empty() ? "" : ", ") + plan.AddressText(host);
    }
    world.names.SetNames(
        names, slowNames, std::chrono::milliseconds(options.lookupMs), std::chrono::milliseconds(options.slowLookupMs));
    world.relay.SetSlowAddresses(slowAddresses, std::chrono::milliseconds(options.slowServerMs));
    // Flushing first removes the previous round's dead hosts; a drop rule is added only when this
    // round has some.
    RunQuiet({ "nft", "flush chain inet network_delay_bench out" });
    if (!dead.empty())
        RunQuiet({ "nft", "add rule inet network_delay_bench out ip daddr { " + dead + " } drop" });
    // Counters are reset last, once names, slow addresses and filter are in place, so first-query
    // and first-accept times read afterwards belong to this round.
    world.names.Reset();
    world.relay.Reset();
}

SSideRound UrlwatchRound(SWorld& world, const SRoundPlan& plan, const SOptions& options, CUrlwatch& urlwatch,
    const std::string& folder, const std::string& kind)
{
    {
        // One YAML document a page, with "---" before each after the first; the file name carries
        // kind (layout-round), so each round writes a job list of its own.
        std::ofstream jobs(folder + "/urls-" + kind + ".yaml");
        for (int page = 1; page <= plan.Pages(); ++page)
            jobs << (page > 1 ? "---\n" : "") << "name: page " << page << "\nurl: " << plan.Url(page) << "\n";
    }
    // Set up only after the job file is written and just before urlwatch starts, so the first
    // lookup the name server records is urlwatch's.
    SetUpRound(world, plan, options);
    const int64_t started = EpochMs();
    const SPeerRun run = urlwatch.Run(kind);
    const int64_t ended = EpochMs();
    SSideRound side;
    // With no lookup recorded, the round is timed from the launch instead, so roundS and the
    // answer times still have a start.
    const int64_t first = world.names.FirstQueryMs() ? world.names.FirstQueryMs() : started;
    side.ok = run.ok;
    if (!run.ok)
        std::fprintf(stderr, "urlwatch ended with an error:\n%s\n", run.output.substr(0, 2000).c_str());
    // Measured from the first lookup, so urlwatch's start-up before that lookup is left out of
    // roundS but not out of processS.
    side.roundS = static_cast<double>(ended - first) / 1000.0;
    side.processS = run.wallMs / 1000.0;
    side.cpuS = run.cpuMs / 1000.0;
    side.rssPeakMb = run.rssPeakMb;
    side.pssPeakMb = run.pssPeak.pssMb;
    ReadAnswers(world.site, plan, first, side);
    return side;
}

// Each page's row by id: when its lastChecked was first seen set (ms since the epoch) and whether
// its check stored an error. False while the database is busy.
bool ReadStored(const std::string& path, std::map<int, int64_t>& stored, int& failed)
{
    // stored grows across calls: emplace keeps the first poll at which a row showed lastChecked
    // set, so a row's time is late by up to one poll (200 ms in ProgramRound), and all rows first
    // seen in one poll share now. failed is reset before the rows are read; on CSqlException
    // stored keeps what it had and the caller polls again.
    try {
        CSqlDatabase db;
        db.open(path.c_str());
        CSqlQuery rows = db.runQuery("SELECT id, lastChecked, errorCode FROM PAGES;");
        const int64_t now = EpochMs();
        failed = 0;
        for (; !rows.eof(); rows.stepRow()) {
            if (rows.getIntField(1) == 0)
                continue;
            stored.emplace(rows.getIntField(0), now);
            failed += rows.getIntField(2) != 0 ? 1 : 0;
        }
        return true;
    } catch (const CSqlException&) {
        return false;
    }
}

// Each round gets a fresh program folder and database; every page is built from the id it is
// given, which picks both its URL and its name number, with lastChecked 0, which ReadStored takes
// as not yet checked.
SSideRound ProgramRound(SWorld& world, const SRoundPlan& plan, const SOptions& options)
{
    SSideRound side;
    CProgramFolder folder;
    MakeAlertlessDatabase(
        folder.Database(), (plan.Pages() + kPagesPerGroup - 1) / kPagesPerGroup, [](int) { return 1; },
        [&](int group) { return std::min(kPagesPerGroup, plan.Pages() - (group - 1) * kPagesPerGroup); },
        [&](int, int id) {
            SBenchPage page;
            page.url = plan.Url(id);
            page.nameNumber = id;
            page.lastChecked = 0;
            return page;
        });
    // Set up after the database exists and before the program starts, so the name server's first
    // query is the program's.
    SetUpRound(world, plan, options);
    CRunningProgram taluvo(options.program, folder);
    // If the window never shows, the round returns with ok false and every figure zero.
    if (!WaitForWindow(taluvo))
        return side;
    CMemoryWatch memory(taluvo.Pid());
    // The first minute tick starts the round.
    if (!WaitFor([&] { return world.names.FirstQueryMs() != 0; }, std::chrono::seconds(120),
            std::chrono::milliseconds(20))) {
        std::fprintf(stderr, "the program looked up no page's host within 120 s\n");
        return side;
    }
    const int64_t first = world.names.FirstQueryMs();
    std::map<int, int64_t> stored;
    // Polls every 200 ms up to roundLimitS; ReadStored's result is ignored, so a busy database
    // only means the count is checked again at the next poll.
    const bool all = WaitFor(
        [&] {
            ReadStored(folder.Database(), stored, side.failed);
            return static_cast<int>(stored.size()) >= plan.Pages();
        },
        std::chrono::seconds(options.roundLimitS), std::chrono::milliseconds(200));
    // Memory and CPU are taken while the program still runs; taluvo's object lives until this
    // function returns.
    memory.Stop();
    side.cpuS = ProcessCpuMs(taluvo.Pid()) / 1000.0;
    if (!all)
        std::fprintf(stderr, "the program stored %zu of %d pages within %d s\n", stored.size(), plan.Pages(),
            options.roundLimitS);
    // Starts at first, so a round with no row stored gives roundS 0; otherwise the latest
    // first-seen time ends the round, e.g. first at 10000 ms and last at 52300 ms give 42.3 s.
    int64_t last = first;
    for (const auto& [id, at] : stored)
        last = std::max(last, at);
    side.ok = all;
    side.roundS = static_cast<double>(last - first) / 1000.0;
    side.rssPeakMb = memory.RssPeakMb();
    side.pssPeakMb = memory.PssPeak().pssMb;
    ReadAnswers(world.site, plan, first, side);
    return side;
}

// processS is set only by UrlwatchRound and failed only by ProgramRound, so each side prints just
// its own extra figure; INCOMPLETE marks a round whose ok is false.
void PrintSide(const char* who, const SSideRound& side)
{
    std::printf("  %-9s round %8.1f s  last healthy %8.1f s  healthy answered %4d of %4d (1 min %4d, 5 min %4d)  "
                "CPU %6.1f s  peak RSS %6.1f MB  PSS %6.1f MB",
        who, side.roundS, side.lastHealthyS, side.healthyAnswered, side.healthy, side.after1Min, side.after5Min,
        side.cpuS, side.rssPeakMb, side.pssPeakMb);
    if (side.processS > 0)
        std::printf("  (process %.1f s)", side.processS);
    if (side.failed > 0)
        std::printf("  (%d rows with an error)", side.failed);
    std::printf("%s\n", side.ok ? "" : "  INCOMPLETE");
}

// What the link in front of the server measures as a client sees it: a name's lookup, and the
// first bytes back on a new connection (the server's answer to a request it cannot read: two round
// trips, the handshake's and the request's). Said so that a figure that looks odd can be traced to
// the link or to a side.
void PrintLinkFigures(const SOptions& options)
{
    // Host 1 resolves here because Measure has just set up a one-page plan, and the lookup time
    // includes the name server's set delay. connect returns once the relay on loopback accepts, so
    // the timed span is the relay's one and a half round trips before the first bytes reach nginx
    // plus half a round trip back: 100 ms of round trip give 200 ms. Any failure leaves answerMs
    // at -1; recv also counts a closed connection (0 bytes) as an answer.
    const auto lookupStart = Clock::now();
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int looked = ::getaddrinfo(SRoundPlan::HostName(1).c_str(), "443", &hints, &found);
    const double lookupMs = Ms(Clock::now() - lookupStart);
    double answerMs = -1;
    if (looked == 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto start = Clock::now();
        char reply[256];
        if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0
            && ::send(fd, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL) == 18 && ::recv(fd, reply, sizeof reply, 0) >= 0)
            answerMs = Ms(Clock::now() - start);
        if (fd >= 0)
            ::close(fd);
        ::freeaddrinfo(found);
    }
    std::printf("the link as a client sees it: a lookup %.0f ms (set: %d), a first answer %.0f ms (expected two "
                "round trips: %d)\n",
        lookupMs, options.lookupMs, answerMs, 2 * options.rttMs);
}

// A value equal to its target counts as met.
const char* Verdict(double value, double target)
{
    return value <= target ? "met" : "MISSED";
}

// Refuses to run when its own mount namespace cannot be read or is pid 1's, since the binds below
// would then cover the system's files; when pid 1's cannot be read, it goes on.
int Measure(const SOptions& options)
{
    char mountNamespace[64] = {}, initNamespace[64] = {};
    if (::readlink("/proc/self/ns/mnt", mountNamespace, sizeof mountNamespace - 1) <= 0
        || (::readlink("/proc/1/ns/mnt", initNamespace, sizeof initNamespace - 1) > 0
            && std::strcmp(mountNamespace, initNamespace) == 0)) {
        std::fprintf(stderr, "not in a mount namespace of the bench's own: nothing is bound over the system's files\n");
        return 1;
    }
    // Declared before the servers, so they are destroyed first and nginx is stopped before
    // QTemporaryDir removes the folder.
    QTemporaryDir scratch;
    const std::string folder = scratch.path().toStdString();
    CPageSite site(folder, SRoundPlan::kDomain, options.pages, kSitePort);
    if (!site.Started()) {
        std::fprintf(stderr, "%s\n", site.Error().c_str());
        return 1;
    }
    std::ofstream(folder + "/resolv.conf") << "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
    if (RunQuiet({ "mount", "--bind", site.AuthorityFile(), "/etc/ssl/certs/ca-certificates.crt" }) != 0
        || RunQuiet({ "mount", "--bind", folder + "/resolv.conf", "/etc/resolv.conf" }) != 0) {
        std::fprintf(stderr, "could not bind the bench's CA store and name server over the system's\n");
        return 1;
    }
    // Made once for the run; SetUpRound flushes and refills the chain each round. Hooked on
    // output, it drops what this namespace sends to a dead address.
    if (RunQuiet({ "nft", "add table inet network_delay_bench" }) != 0
        || RunQuiet({ "nft", "add chain inet network_delay_bench out { type filter hook output priority 0; }" }) != 0) {
        std::fprintf(stderr, "nft could not make the namespace's filter\n");
        return 1;
    }
    ::setenv("REQUESTS_CA_BUNDLE", "/etc/ssl/certs/ca-certificates.crt", 1);
    CDelayRelay relay(kRelayPort, kSitePort, std::chrono::milliseconds(options.rttMs));
    CBenchNameServer names;
    if (!relay.Listening() || !names.Listening() || !ReadyToMeasure(kSitePort)) {
        std::fprintf(stderr, "the relay or the name server could not listen\n");
        return 1;
    }
    SWorld world { site, relay, names };
    const std::string peerFolder = folder + "/urlwatch";
    ::mkdir(peerFolder.c_str(), 0700);
    CUrlwatch urlwatch(peerFolder, 0, {});

    // A one-page plan with no dead or slow hosts gives host 1 a name and leaves the filter empty,
    // so PrintLinkFigures measures a plain lookup and connection.
    SetUpRound(world, SRoundPlan(1, 1, { 0, 0, 0 }), options);
    PrintLinkFigures(options);
    std::printf("program: %s\n%d pages of 20, 50 and 100 KB; round trip %d ms; lookups %d ms (slow: %d ms); slow "
                "servers %d ms late\nload average at start: %s\n",
        options.program.c_str(), options.pages, options.rttMs, options.lookupMs, options.slowLookupMs,
        options.slowServerMs, LoadAverage().c_str());
    std::printf("(seconds from the round's first name lookup; \"last healthy\" and \"answered\" from nginx's log; "
                "the program's round ends with its last row stored, urlwatch's with its exit)\n");
    std::fflush(stdout);
    // Only an incomplete program round makes the exit status 1; urlwatch's errors are printed but
    // do not.
    int status = 0;
    for (const std::string& layout : options.layouts) {
        const int perHost = layout == "one" ? 1 : 10;
        // Made anew for each layout and keyed by round name, so a round listed twice keeps only
        // its last result.
        std::map<std::string, std::pair<SSideRound, SSideRound>> results; // round: program, urlwatch
        for (const std::string& round : options.rounds) {
            // healthy drops dead hosts and every round but mixed drops slow servers and lookups,
            // so the dead round has dead hosts alone.
            SRoundShares shares = options.shares;
            if (round == "healthy")
                shares.deadPct = 0;
            if (round != "mixed")
                shares.slowServerPct = shares.slowLookupPct = 0;
            const SRoundPlan plan(options.pages, perHost, shares);
            std::printf("\n%s, %s round: %d hosts, %d dead (%d pages), %d slow servers, %d slow lookups\n",
                perHost == 1 ? "one host a page" : "ten pages a host", round.c_str(), plan.Hosts(), plan.DeadHosts(),
                plan.DeadPages(), plan.SlowServers(), plan.SlowLookups());
            std::fflush(stdout);
            std::string kind = layout;
            kind += "-";
            kind += round;
            // Both sides run the same plan, urlwatch first; each calls SetUpRound itself, so the
            // program starts with fresh counters and the same filter.
            const SSideRound peer = UrlwatchRound(world, plan, options, urlwatch, peerFolder, kind);
            PrintSide("urlwatch", peer);
            std::fflush(stdout);
            const SSideRound program = ProgramRound(world, plan, options);
            PrintSide("taluvo", program);
            if (!program.ok)
                status = 1;
            // The program's round over urlwatch's: 30 s against 40 s gives 0.75, met for either
            // target; skipped when urlwatch's round is 0.
            const double target = perHost == 1 ? 1.0 : 1.2;
            if (peer.roundS > 0)
                std::printf("  round taluvo / urlwatch: %.2f (target <= %.1f: %s)\n", program.roundS / peer.roundS,
                    target, Verdict(program.roundS / peer.roundS, target));
            std::fflush(stdout);
            results[round] = { program, peer };
        }
        if (results.count("healthy") && results.count("dead")) {
            const auto& healthy = results["healthy"];
            const auto& dead = results["dead"];
            // How far dead hosts push back the last healthy answer: 45 s with dead hosts against a
            // 36 s healthy round gives 1.25, within 1.5; 0 when the healthy round took no time.
            const double mine = healthy.first.roundS > 0 ? dead.first.lastHealthyS / healthy.first.roundS : 0;
            const double theirs = healthy.second.roundS > 0 ? dead.second.lastHealthyS / healthy.second.roundS : 0;
            std::printf("  last healthy page with dead hosts / round without them: taluvo %.2f (target <= 1.5: %s), "
                        "urlwatch %.2f\n",
                mine, Verdict(mine, 1.5), theirs);
        }
    }
    std::printf("\nload average at end: %s\n", LoadAverage().c_str());
    return status;
}

} // namespace

// Exits 2 on bad options, 0 after help, 1 when set-up fails, else with the rerun's or the
// measurement's status.
int main(int argc, char** argv)
{
    SOptions options;
    bool help = false;
    if (!ReadOptions(argc, argv, options, help))
        return 2;
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Outside the namespaces, urlwatch and the tools are checked, then the bench runs itself again
    // under unshare, where bash brings loopback up and execs the same program with the same
    // arguments; a negative status means no namespaces were made.
    if (!std::getenv(kInside)) {
        if (!CUrlwatch::EnsureInstalled()) {
            std::fprintf(stderr, "urlwatch could not be installed\n");
            return 1;
        }
        // command -v runs in the shell, so each tool is looked up on the shell's PATH.
        for (const char* tool : { "nginx", "nft", "openssl", "unshare", "ip", "mount" })
            if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
                std::fprintf(stderr, "%s is missing (scripts/packages.txt lists its package)\n", tool);
                return 1;
            }
        // Root keeps its rights in namespaces of the network and the mounts alone; anyone else maps
        // itself to root in a user namespace.
        const char* how = ::getuid() == 0 ? "-nm" : "-rnm";
        const int status = RunSelfUnder(
            { "unshare", how, "--propagation", "private", "bash", "-c", "ip link set lo up && exec \"$0\" \"$@\"" },
            argc, argv, kInside);
        if (status < 0)
            std::fprintf(stderr, "no private network and mount namespaces could be made (unshare %s)\n", how);
        return status < 0 ? 1 : status;
    }
    return Measure(options);
}
