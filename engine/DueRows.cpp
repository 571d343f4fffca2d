#include "engine/DueRows.h"

#include "core/Conversion.h"
#include "engine/PageCheck.h"

#include <cstring>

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
    m_dropped.push_back(false);
}

void CDueRows::clear()
{
    m_rows.clear();
    m_dropped.clear();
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
    while (m_next < m_rows.size() && m_dropped[m_next])
        ++m_next;
}

void CDueRows::Drop(WORD nGroupId, WORD nPageId)
{
    for (size_t i = m_next; i < m_rows.size(); ++i) {
        const SCheckResult& row = m_rows[i].numbers;
        if (row.nGroupId == nGroupId && (nPageId == 0xFFFF || row.nPageId == nPageId))
            m_dropped[i] = true;
    }
    SkipDropped();
    if (empty())
        clear();
}
