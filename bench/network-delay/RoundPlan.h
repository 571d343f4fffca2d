// Which page lies on which host in a round, and which hosts are dead, slow to answer or slow to
// look up. Host n is named h<n>.<kDomain> and has the loopback address 127.1.x.y of its own; a
// page's address is https://<its host>/p<page>.html. The troubled hosts are spread evenly through
// the round's order, so they meet the checks that come after them.
#pragma once

#include <set>
#include <string>

#include <netinet/in.h>

namespace taluvo::bench {

// The hosts of each kind in percent of all; any share above 0 makes at least one host.
struct SRoundShares {
    double deadPct = 2;
    double slowServerPct = 5;
    double slowLookupPct = 1;
};

class SRoundPlan {
public:
    static constexpr const char* kDomain = "bench.test";

    SRoundPlan(int pages, int pagesPerHost, const SRoundShares& shares);

    int Pages() const { return m_pages; }
    int Hosts() const { return m_hosts; }
    int HostOf(int page) const { return (page - 1) / m_pagesPerHost + 1; }
    static std::string HostName(int host);
    static in_addr_t Address(int host); // network order
    static std::string AddressText(int host);
    std::string Url(int page) const;

    bool Dead(int host) const { return m_dead.count(host) > 0; }
    bool SlowServer(int host) const { return m_slowServers.count(host) > 0; }
    bool SlowLookup(int host) const { return m_slowLookups.count(host) > 0; }
    int DeadHosts() const { return static_cast<int>(m_dead.size()); }
    int DeadPages() const;
    int SlowServers() const { return static_cast<int>(m_slowServers.size()); }
    int SlowLookups() const { return static_cast<int>(m_slowLookups.size()); }

private:
    // pct of the hosts, spread from phase (a fraction of the spacing), none of them in taken.
    std::set<int> Spread(double pct, double phase, const std::set<int>& taken) const;

    int m_pages;
    int m_pagesPerHost;
    int m_hosts;
    std::set<int> m_dead;
    std::set<int> m_slowServers;
    std::set<int> m_slowLookups;
};

} // namespace taluvo::bench
