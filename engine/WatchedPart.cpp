#include "engine/WatchedPart.h"

#include "core/Crc32.h"
#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cstring>

SWatchedPartCut CutWatchedPart(QStringView html, QStringView startText, QStringView stopText)
{
    SWatchedPartCut cut;
    const qsizetype length = html.size();
    if (!startText.isEmpty())
        cut.startPos = html.indexOf(startText, 0, Qt::CaseSensitive);
    if (cut.startPos == -1)
        return cut;
    const qsizetype first = cut.startPos + startText.size();
    if (stopText.isEmpty())
        cut.stopPos = length;
    else
        cut.stopPos = html.indexOf(stopText, first, Qt::CaseSensitive);
    if (cut.stopPos > first)
        cut.part = html.sliced(first, cut.stopPos - first);
    return cut;
}

qsizetype OldCutDroppedUnits(QStringView stopText)
{
    return stopText.isEmpty() ? 2 : 1;
}

namespace {

// The bytes of U+FFFD, which a lone high half of a pair encodes as.
constexpr char kReplacementBytes[] = "\xEF\xBF\xBD";
constexpr size_t kReplacementSize = sizeof kReplacementBytes - 1;

// A high half at the end of the first units and a low half after them: a pair cut in two.
bool SplitsPair(QStringView text, qsizetype at)
{
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate();
}

} // namespace

void CAnsiTextCrc::Fold(QStringView text)
{
    if (m_ended || text.isEmpty())
        return;
    if (m_waiting != 0) {
        // The high half and the unit after it: a pair, or the half alone.
        const char16_t pair[2] = { m_waiting, text.front().unicode() };
        m_waiting = 0;
        if (QChar::isLowSurrogate(pair[1])) {
            FoldUnits(QStringView(pair, 2));
            text = text.sliced(1);
        } else {
            FoldUnits(QStringView(pair, 1));
        }
    }
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        m_waiting = text.back().unicode();
        text.chop(1);
    }
    FoldUnits(text);
}

void CAnsiTextCrc::FoldUnits(QStringView text)
{
    if (m_ended || text.isEmpty())
        return;
    taluvo::AnsiEncodePieces(text, [this](const char* bytes, qsizetype size) {
        // The text ends at its first zero byte, as a C string would.
        const void* zero = std::memchr(bytes, '\0', static_cast<size_t>(size));
        const qsizetype before = zero ? static_cast<const char*>(zero) - bytes : size;
        m_crc.Update(bytes, static_cast<size_t>(before));
        m_taken += before;
        m_ended = zero != nullptr;
        return !m_ended;
    });
}

void CAnsiTextCrc::EndWaiting()
{
    if (m_waiting == 0)
        return;
    if (!m_ended) {
        m_crc.Update(kReplacementBytes, kReplacementSize);
        m_taken += static_cast<qsizetype>(kReplacementSize);
    }
    m_waiting = 0;
}

std::optional<DWORD> CAnsiTextCrc::Checksum() const
{
    CAnsiTextCrc ended = *this;
    ended.EndWaiting();
    if (ended.m_taken == 0)
        return std::nullopt;
    return ~ended.m_crc.GetState();
}

bool WatchedPartChecksum(QStringView part, DWORD& checksum)
{
    CAnsiTextCrc crc;
    crc.Fold(part);
    const std::optional<DWORD> taken = crc.Checksum();
    if (taken)
        checksum = *taken;
    return taken.has_value();
}

SPartChecksums WatchedPartChecksums(QStringView part, qsizetype oldDropped)
{
    SPartChecksums sums;
    CAnsiTextCrc crc;
    const qsizetype oldEnd = part.size() - oldDropped;
    if (oldEnd > 0) {
        crc.Fold(part.first(oldEnd));
        sums.oldCut = crc.Checksum();
        crc.Fold(part.sliced(oldEnd));
    } else {
        crc.Fold(part);
    }
    sums.checksum = crc.Checksum();
    return sums;
}

void CWholeTextChecksum::Add(QStringView text)
{
    m_units += text.size();
    if (text.size() >= kHeldUnits) {
        m_crc.Fold(QStringView(m_held, m_heldSize));
        m_crc.Fold(text.first(text.size() - kHeldUnits));
        std::copy_n(text.utf16() + text.size() - kHeldUnits, kHeldUnits, m_held);
        m_heldSize = kHeldUnits;
        return;
    }
    // A piece shorter than the units held: the oldest of them go in.
    char16_t joined[2 * kHeldUnits];
    std::copy_n(m_held, m_heldSize, joined);
    std::copy_n(text.utf16(), text.size(), joined + m_heldSize);
    const qsizetype size = m_heldSize + text.size();
    const qsizetype folded = std::max<qsizetype>(size - kHeldUnits, 0);
    m_crc.Fold(QStringView(joined, folded));
    std::copy_n(joined + folded, size - folded, m_held);
    m_heldSize = size - folded;
}

SPartChecksums CWholeTextChecksum::Finish() const
{
    SPartChecksums sums;
    // The old part is the text without the units held: none when it has no more.
    sums.oldCut = m_crc.Checksum();
    CAnsiTextCrc whole = m_crc;
    whole.Fold(QStringView(m_held, m_heldSize));
    sums.checksum = whole.Checksum();
    return sums;
}

void CWholePageChecksum::Reset()
{
    m_crc.Reset();
    m_folded = 0;
    m_heldSize = 0;
    m_fromText = false;
    m_text.Reset();
    m_textEndSize = 0;
    m_tailSize = 0;
}

void CWholePageChecksum::Add(const char* bytes, qsizetype size)
{
    if (size <= 0)
        return;
    // The open text's last bytes.
    if (size >= kTextEndBytes) {
        std::memcpy(m_textEnd, bytes + size - kTextEndBytes, kTextEndBytes);
        m_textEndSize = kTextEndBytes;
    } else {
        const qsizetype keep = std::min(m_textEndSize, kTextEndBytes - size);
        std::memmove(m_textEnd, m_textEnd + m_textEndSize - keep, static_cast<size_t>(keep));
        std::memcpy(m_textEnd + keep, bytes, static_cast<size_t>(size));
        m_textEndSize = keep + size;
    }

    const qsizetype total = m_heldSize + size;
    if (total <= kHeldBytes) {
        std::memcpy(m_held + m_heldSize, bytes, static_cast<size_t>(size));
        m_heldSize = total;
        return;
    }
    // Everything but the last kHeldBytes goes into the state: first the held bytes, then the new.
    qsizetype fold = total - kHeldBytes;
    const qsizetype fromHeld = std::min(fold, m_heldSize);
    m_crc.Update(m_held, static_cast<size_t>(fromHeld));
    fold -= fromHeld;
    m_crc.Update(bytes, static_cast<size_t>(fold));
    m_folded += fromHeld + fold;
    std::memmove(m_held, m_held + fromHeld, static_cast<size_t>(m_heldSize - fromHeld));
    m_heldSize -= fromHeld;
    std::memcpy(m_held + m_heldSize, bytes + fold, static_cast<size_t>(size - fold));
    m_heldSize += size - fold;
}

void CWholePageChecksum::EndText()
{
    if (m_textEndSize == 0)
        return;
    // The bytes kept of a longer text start anywhere, maybe inside a sequence, but their own
    // decoding ends as the text's does. The codec never reads a byte of 10xxxxxx as the start of a
    // sequence, nor any other byte as part of a sequence begun before it, so from the first such
    // other byte on the two decodings are one. The bytes of 10xxxxxx before it are escapes in both
    // but for the first three, which may finish a sequence begun earlier; and the thirteen bytes
    // after those three give more units than the tail keeps.
    const QString units = taluvo::AnsiDecode(reinterpret_cast<const char*>(m_textEnd), m_textEndSize);
    for (const QChar unit : units) {
        if (m_tailSize == kTailUnits) {
            std::memmove(m_tail, m_tail + 1, (kTailUnits - 1) * sizeof(char16_t));
            --m_tailSize;
        }
        m_tail[m_tailSize++] = unit.unicode();
    }
    m_textEndSize = 0;
}

void CWholePageChecksum::AddText(QStringView text)
{
    m_fromText = true;
    m_text.Add(text);
}

SPartChecksums CWholePageChecksum::Finish() const
{
    if (m_fromText)
        return m_text.Finish();
    CWholePageChecksum ended = *this;
    ended.EndText();
    // Only the text's last units decide what the old cut leaves out: the last two, or with a pair
    // cut in two the three from its high half on. The text is as long as its tail when that holds
    // fewer than kTailUnits units, and longer than the cut needs to see otherwise.
    const QStringView text(ended.m_tail, ended.m_tailSize);
    SPartChecksums sums;
    const qsizetype length = text.size();
    const qsizetype cut = length - 2;
    // The old part leaves out the last two units; a pair cut in two leaves its high half alone at
    // that part's end, which encodes as U+FFFD.
    const bool pairCut = SplitsPair(text, cut);
    const qsizetype tailFrom = pairCut ? cut - 1 : std::max<qsizetype>(cut, 0);
    const qsizetype dropped = taluvo::AnsiEncode(text.sliced(tailFrom)).size();
    if (dropped > m_heldSize)
        return sums; // not the text of these bytes
    CCrc32 crc = m_crc;
    const qsizetype kept = m_heldSize - dropped;
    crc.Update(m_held, static_cast<size_t>(kept));
    if (cut > 0) {
        CCrc32 old = crc;
        qsizetype bytes = m_folded + kept;
        if (pairCut) {
            old.Update(kReplacementBytes, kReplacementSize);
            bytes += static_cast<qsizetype>(kReplacementSize);
        }
        if (bytes > 0)
            sums.oldCut = ~old.GetState();
    }
    crc.Update(m_held + kept, static_cast<size_t>(dropped));
    if (m_folded + m_heldSize > 0)
        sums.checksum = ~crc.GetState();
    return sums;
}
