/*
 * Lays out a round: the constructor derives the host count from the pages per host, then picks
 * dead hosts, slow servers clear of them and slow lookups clear of both, so no host falls in two
 * sets. Spread places each set's hosts at even spacing, offset by a different phase per kind, and
 * steps forward cyclically past hosts already used.
 */
#include "bench/network-delay/RoundPlan.h"

#include <algorithm>
#include <cmath>

#include <arpa/inet.h>

namespace taluvo::bench {

SRoundPlan::SRoundPlan(int pages, int pagesPerHost, const SRoundShares& shares)
    : m_pages(pages)
    , m_pagesPerHost(std::max(1, pagesPerHost))
    , m_hosts((pages + m_pagesPerHost - 1) / m_pagesPerHost)
{
    m_dead = Spread(shares.deadPct, 0.5, {});
    m_slowServers = Spread(shares.slowServerPct, 0.25, m_dead);
    std::set<int> taken = m_dead;
    taken.insert(m_slowServers.begin(), m_slowServers.end());
    m_slowLookups = Spread(shares.slowLookupPct, 0.75, taken);
}

std::string SRoundPlan::HostName(int host)
{
    return "h" + std::to_string(host) + "." + kDomain;
}

in_addr_t SRoundPlan::Address(int host)
{
    // 127.1.0.1 on: 200 hosts to each third byte, so that none ends in 0 or 255.
    return htonl(0x7f010000u | static_cast<unsigned>(host / 200) << 8 | static_cast<unsigned>(host % 200 + 1));
}

std::string SRoundPlan::AddressText(int host)
{
    in_addr address {};
    address.s_addr = Address(host);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string SRoundPlan::Url(int page) const
{
    return "https://" + HostName(HostOf(page)) + "/p" + std::to_string(page) + ".html";
}

int SRoundPlan::DeadPages() const
{
    int pages = 0;
    for (int page = 1; page <= m_pages; ++page)
        pages += Dead(HostOf(page)) ? 1 : 0;
    return pages;
}

std::set<int> SRoundPlan::Spread(double pct, double phase, const std::set<int>& taken) const
{
    std::set<int> hosts;
    if (pct <= 0)
        return hosts;
    // Capping by the free hosts keeps the probe loop below from cycling forever. Example: 100
    // hosts at 2 percent with phase 0.5 give count 2 and hosts 26 and 76.
    const int count = std::min(
        m_hosts - static_cast<int>(taken.size()), std::max(1, static_cast<int>(std::lround(m_hosts * pct / 100.0))));
    for (int k = 0; k < count; ++k) {
        int host = 1 + static_cast<int>((k + phase) * m_hosts / count);
        while (taken.count(host) || hosts.count(host))
            host = host % m_hosts + 1;
        hosts.insert(host);
    }
    return hosts;
}

} // namespace taluvo::bench
