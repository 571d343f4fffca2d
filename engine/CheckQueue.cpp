/*
 * Keeps queued checks ordered by a signed place, each host's queued places and running count in
 * m_hosts, the first place of every idle host with work in m_ready, and page keys in m_pages. Each
 * change to a host line is bracketed by Unready before and Settle after, so m_ready stays exact
 * and TakeNext needs only its smallest place.
 */
#include "engine/CheckQueue.h"

#include <iterator>
#include <utility>
#include <vector>

namespace {

// Group in the high half, page in the low: group 3, page 7 gives 0x00030007, so a group's keys
// form one sorted range.
uint32_t Key(WORD nGroupId, WORD nPageId)
{
    return (uint32_t { nGroupId } << 16) | nPageId;
}

} // namespace

void CCheckQueue::Unready(const SHostLine& line)
{
    if (line.running == 0 && !line.queued.empty())
        m_ready.erase(*line.queued.begin());
}

void CCheckQueue::Settle(std::unordered_map<QString, SHostLine>::iterator line)
{
    if (line->second.running != 0)
        return;
    if (line->second.queued.empty())
        m_hosts.erase(line);
    else
        m_ready.emplace(*line->second.queued.begin(), line->first);
}

void CCheckQueue::Push(SQueuedCheck queued, bool atFront)
{
    // Back places count up from 0 and front places down from -1: after back pushes at 0 and 1, a
    // front push gets -1 and the next one -2, which sorts first.
    const int64_t place = atFront ? m_nextFront-- : m_nextBack++;
    QString host = CheckHost(queued.url);
    m_pages.emplace(Key(queued.nGroupId, queued.nPageId), place);
    const auto line = m_hosts.try_emplace(host).first;
    Unready(line->second);
    line->second.queued.insert(place);
    Settle(line);
    m_order.emplace(place, SQueuedEntry { std::move(queued), std::move(host) });
}

bool CCheckQueue::Holds(WORD nGroupId, WORD nPageId) const
{
    if (nPageId != 0xFFFF)
        return m_pages.count(Key(nGroupId, nPageId)) != 0;
    // The first key at or after page 0 of the group belongs to it only when its high half matches.
    const auto first = m_pages.lower_bound(Key(nGroupId, 0));
    return first != m_pages.end() && (first->first >> 16) == nGroupId;
}

SQueuedEntry CCheckQueue::Remove(Order::iterator it)
{
    const auto line = m_hosts.find(it->second.host);
    Unready(line->second);
    line->second.queued.erase(it->first);
    Settle(line);
    // A page may be queued more than once, so only the entry with this place is erased.
    const auto [first, last] = m_pages.equal_range(Key(it->second.queued.nGroupId, it->second.queued.nPageId));
    for (auto page = first; page != last; ++page) {
        if (page->second == it->first) {
            m_pages.erase(page);
            break;
        }
    }
    SQueuedEntry entry = std::move(it->second);
    m_order.erase(it);
    return entry;
}

std::optional<SQueuedEntry> CCheckQueue::TakeNext()
{
    if (m_ready.empty())
        return std::nullopt;
    return Remove(m_order.find(m_ready.begin()->first));
}

void CCheckQueue::Drop(WORD nGroupId, WORD nPageId)
{
    const uint32_t from = Key(nGroupId, nPageId == 0xFFFF ? 0 : nPageId);
    const uint32_t to = Key(nGroupId, nPageId == 0xFFFF ? 0xFFFF : nPageId);
    std::vector<int64_t> places;
    // Places are gathered first, since Remove erases from m_pages.
    for (auto page = m_pages.lower_bound(from); page != m_pages.end() && page->first <= to; ++page)
        places.push_back(page->second);
    for (int64_t place : places)
        Remove(m_order.find(place));
}

void CCheckQueue::clear()
{
    m_order.clear();
    m_pages.clear();
    m_ready.clear();
    for (auto line = m_hosts.begin(); line != m_hosts.end();) {
        line->second.queued.clear();
        // Lines with running checks stay so HostEnded still counts them down.
        line = line->second.running == 0 ? m_hosts.erase(line) : std::next(line);
    }
}

void CCheckQueue::HostStarted(const QString& host)
{
    const auto line = m_hosts.try_emplace(host).first;
    Unready(line->second);
    ++line->second.running;
}

void CCheckQueue::HostEnded(const QString& host)
{
    const auto line = m_hosts.find(host);
    // An unknown host or a zero count is ignored, so the count never goes negative.
    if (line == m_hosts.end() || line->second.running == 0)
        return;
    --line->second.running;
    Settle(line);
}
