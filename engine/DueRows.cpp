#include "engine/DueRows.h"

#include "core/Conversion.h"
#include "engine/PageCheck.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

QString TextOf(const std::string& buffer, uint32_t at, uint32_t null)
{
    return at == null ? QString() : CAnsiToWide(buffer.c_str() + at).Get();
}

} // namespace

void CDueRows::Add(const SCheckResult& numbers, const Texts& texts)
{
    SRow row;
    row.numbers = numbers;
    row.numbers.url = QString();
    for (size_t i = 0; i < kTexts; ++i) {
        if (!texts[i]) {
            row.text[i] = kNull;
            continue;
        }
        row.text[i] = static_cast<uint32_t>(m_text.size());
        m_text.append(texts[i], std::strlen(texts[i]) + 1);
    }
    m_rows.push_back(std::move(row));
}

void CDueRows::SortForQueue()
{
    const auto first = m_rows.begin() + static_cast<std::ptrdiff_t>(m_next);
    std::sort(first, m_rows.end(), [](const SRow& a, const SRow& b) {
        const SCheckResult& x = a.numbers;
        const SCheckResult& y = b.numbers;
        return std::tie(x.nGroupId, x.tLastChecked, x.nPageId) < std::tie(y.nGroupId, y.tLastChecked, y.nPageId);
    });
    SkipDropped();
}

void CDueRows::clear()
{
    m_rows.clear();
    m_next = 0;
    m_text.clear();
}

SQueuedCheck CDueRows::TakeFront()
{
    const SRow& row = m_rows[m_next];
    SQueuedCheck queued;
    static_cast<SCheckResult&>(queued) = row.numbers;
    queued.url = TextOf(m_text, row.text[0], kNull);
    queued.strDescr = TextOf(m_text, row.text[1], kNull);
    queued.strStartCheckMask = TextOf(m_text, row.text[2], kNull);
    queued.strStopCheckMask = TextOf(m_text, row.text[3], kNull);
    SkipFront();
    return queued;
}

void CDueRows::SkipFront()
{
    ++m_next;
    SkipDropped();
    // Nothing is left to take: what the rows held goes now, not at the next tick.
    if (empty())
        clear();
}

void CDueRows::SkipDropped()
{
    while (m_next < m_rows.size() && m_rows[m_next].dropped)
        ++m_next;
}

void CDueRows::Drop(WORD nGroupId, WORD nPageId)
{
    for (size_t i = m_next; i < m_rows.size(); ++i) {
        SRow& row = m_rows[i];
        if (row.numbers.nGroupId == nGroupId && (nPageId == 0xFFFF || row.numbers.nPageId == nPageId))
            row.dropped = true;
    }
    SkipDropped();
    if (empty())
        clear();
}
