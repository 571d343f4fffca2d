// The queued page checks, kept in their order and by host. The next check to start is the first
// queued page whose host no running check holds: with a thousand pages of one busy host before it,
// that is still one look-up (the first page of each free host is kept in order), not a walk past
// them at every free slot.
#pragma once

#include "engine/CheckHost.h"
#include "engine/PageCheck.h"
#include "platform/base/WinTypes.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

// A queued check with the host it talks to (CheckHost of its address).
struct SQueuedEntry {
    SQueuedCheck queued;
    QString host;
};

class CCheckQueue {
    using Order = std::map<int64_t, SQueuedEntry>;

public:
    bool empty() const { return m_order.empty(); }
    size_t size() const { return m_order.size(); }
    // The queued checks in their order, as a range of SQueuedCheck.
    class CChecks {
    public:
        class const_iterator {
        public:
            using iterator_category = std::bidirectional_iterator_tag;
            using value_type = SQueuedCheck;
            using difference_type = std::ptrdiff_t;
            using pointer = const SQueuedCheck*;
            using reference = const SQueuedCheck&;

            const_iterator() = default;
            explicit const_iterator(Order::const_iterator it)
                : m_it(it)
            {
            }
            reference operator*() const { return m_it->second.queued; }
            pointer operator->() const { return &m_it->second.queued; }
            const_iterator& operator++()
            {
                ++m_it;
                return *this;
            }
            const_iterator& operator--()
            {
                --m_it;
                return *this;
            }
            bool operator==(const const_iterator&) const = default;

        private:
            Order::const_iterator m_it;
        };

        explicit CChecks(const Order& order)
            : m_order(&order)
        {
        }
        const_iterator begin() const { return const_iterator(m_order->begin()); }
        const_iterator end() const { return const_iterator(m_order->end()); }
        bool empty() const { return m_order->empty(); }
        size_t size() const { return m_order->size(); }
        const SQueuedCheck& front() const { return m_order->begin()->second.queued; }
        const SQueuedCheck& back() const { return std::prev(m_order->end())->second.queued; }

    private:
        const Order* m_order;
    };
    CChecks Checks() const { return CChecks(m_order); }

    // Queues a check behind the others, or before them all (atFront).
    void Push(SQueuedCheck queued, bool atFront = false);
    // True while the page (nPageId 0xFFFF: any page of the group) is queued.
    bool Holds(WORD nGroupId, WORD nPageId) const;
    // Takes out the first queued check whose host no running check holds; nothing when there is
    // none.
    std::optional<SQueuedEntry> TakeNext();
    // Takes out every queued check of the page (nPageId 0xFFFF: of every page of the group); the
    // others keep their order.
    void Drop(WORD nGroupId, WORD nPageId);
    // Takes out every queued check; the hosts' running checks are still counted.
    void clear();

    // A check of the host has started or ended: while one runs, the host's queued checks wait.
    void HostStarted(const QString& host);
    void HostEnded(const QString& host);

private:
    struct SHostLine {
        std::set<int64_t> queued; // the host's queued checks, by their place in m_order
        int running = 0;
    };

    SQueuedEntry Remove(Order::iterator it);
    // A line is in m_ready while it runs nothing and has a check queued: taken out before the line
    // changes, put back (or the line forgotten when it holds nothing) after.
    void Unready(const SHostLine& line);
    void Settle(std::unordered_map<QString, SHostLine>::iterator line);

    Order m_order;
    std::unordered_map<QString, SHostLine> m_hosts;
    // The first queued check of each host that runs none, by its place in m_order.
    std::map<int64_t, QString> m_ready;
    // Each queued check's page key (group id in the high half) and its place in m_order.
    std::multimap<uint32_t, int64_t> m_pages;
    int64_t m_nextBack = 0;
    int64_t m_nextFront = -1;
};
