/*
 * Keeps queued bytes in 4096-byte blocks: Append fills the last block and adds new ones, while
 * Front and Consume read and drop from the first. Cost counts whole blocks, so a short message
 * costs a share of a block.
 */
#include "Network/SendQueue.h"

#include <algorithm>
#include <cstring>

size_t CSendQueue::CostWith(size_t length) const
{
    const size_t end = m_head + m_size + length;
    if (m_size + length == 0)
        return 0;
    // Counts blocks from the first block's start, head included: head 100, size 4000 plus 100 more
    // gives end 4200, so 2 blocks costing 8256.
    return (end + kBlockSize - 1) / kBlockSize * kBlockCost;
}

void CSendQueue::Append(const BYTE* bytes, size_t length)
{
    size_t end = m_head + m_size;
    while (length > 0) {
        if (end / kBlockSize == m_blocks.size())
            m_blocks.push_back(std::make_unique_for_overwrite<BYTE[]>(kBlockSize));
        const size_t offset = end % kBlockSize;
        const size_t piece = std::min(length, kBlockSize - offset);
        std::memcpy(m_blocks[end / kBlockSize].get() + offset, bytes, piece);
        bytes += piece;
        length -= piece;
        end += piece;
        m_size += piece;
    }
}

std::span<const BYTE> CSendQueue::Front() const
{
    if (m_size == 0)
        return {};
    return { m_blocks.front().get() + m_head, std::min(m_size, kBlockSize - m_head) };
}

void CSendQueue::Consume(size_t length)
{
    length = std::min(length, m_size);
    m_size -= length;
    m_head += length;
    if (m_size == 0) {
        Clear();
        return;
    }
    // Blocks that head has fully passed are dropped; an emptied queue is cleared instead, so head
    // goes back to 0.
    while (m_head >= kBlockSize) {
        m_blocks.pop_front();
        m_head -= kBlockSize;
    }
}

void CSendQueue::Clear()
{
    // A drained queue gives its memory back: the deque's own map included.
    std::deque<std::unique_ptr<BYTE[]>>().swap(m_blocks);
    m_head = 0;
    m_size = 0;
}
