// Bytes a connection accepted to send and its socket did not take yet.
//
// They wait in blocks of one size, so that what they cost is known: a queued 12-byte answer
// costs its share of a block, not a heap block and a queue entry of its own.
#pragma once

#include "platform/base/WinTypes.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <span>

class CSendQueue {
public:
    static constexpr size_t kBlockSize = 4096;
    // What a block costs the program: its bytes, the allocator's header and its place in the list.
    static constexpr size_t kBlockCost = kBlockSize + 32;

    bool Empty() const { return m_size == 0; }
    // Bytes waiting.
    size_t Size() const { return m_size; }
    size_t Cost() const { return m_blocks.size() * kBlockCost; }
    // What the queue would cost with length more bytes.
    size_t CostWith(size_t length) const;
    // May throw std::bad_alloc; the bytes appended before it stay queued.
    void Append(const BYTE* bytes, size_t length);
    // The first waiting bytes that lie together in memory (empty when nothing waits).
    std::span<const BYTE> Front() const;
    // The socket took length bytes from the front.
    void Consume(size_t length);
    void Clear();

private:
    std::deque<std::unique_ptr<BYTE[]>> m_blocks;
    size_t m_head = 0; // where the first waiting byte lies in the first block
    size_t m_size = 0;
};
