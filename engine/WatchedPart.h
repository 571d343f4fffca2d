// The watched part of a page: everything between the end of the start text and the stop text, or
// to the page's end without a stop text. Earlier versions left out the code unit just before the
// stop text, and without a stop text the last two code units of the page (the old cut): their
// stored checksums are met once by the old cut's checksum, taken in the same pass.
#pragma once

#include "core/Crc32.h"
#include "platform/base/WinTypes.h"

#include <QStringView>

#include <optional>

struct SWatchedPartCut {
    qsizetype startPos = 0; // position of the start text, -1 when it does not occur
    qsizetype stopPos = 0; // position of the stop text, -1 when it does not occur after the start
    QStringView part; // a view into the page: the page must outlive it
};

SWatchedPartCut CutWatchedPart(QStringView html, QStringView startText, QStringView stopText);

// Code units at the part's end that the old cut left out: one before a stop text, two at the
// page's end.
qsizetype OldCutDroppedUnits(QStringView stopText);

// The checksum of the watched part's ANSI bytes (up to a first zero byte), taken piece by piece
// without a copy of the part; false when there are no bytes to take the checksum of.
bool WatchedPartChecksum(QStringView part, DWORD& checksum);

// Both checksums of a part; either is none when its part has no bytes.
struct SPartChecksums {
    std::optional<DWORD> checksum; // of the whole part
    std::optional<DWORD> oldCut; // of the part without its last oldDropped code units
};

// Both in one pass: the old part's bytes are a prefix of the whole part's, except where the old
// cut splits a surrogate pair (its lone high half encodes as U+FFFD): the CRC of the old part is
// taken where a high half at its end still waits for the unit after it.
SPartChecksums WatchedPartChecksums(QStringView part, qsizetype oldDropped);

// A CRC of a text's ANSI bytes up to their first zero byte, folded in as the text comes, a piece at
// a time: a high half of a pair at a piece's end waits for the next piece's first unit, so the
// pieces give the bytes of their whole text wherever they were cut.
class CAnsiTextCrc {
public:
    CAnsiTextCrc() { m_crc.Reset(); }
    void Fold(QStringView text);
    // The checksum of the text folded so far (a high half still waiting ends it alone); none when
    // it has no bytes.
    std::optional<DWORD> Checksum() const;

private:
    void FoldUnits(QStringView text);
    // The high half still waiting is alone: its bytes go in.
    void EndWaiting();

    CCrc32 m_crc;
    qsizetype m_taken = 0;
    bool m_ended = false; // a zero byte ended the bytes
    char16_t m_waiting = 0; // a high half whose next unit has not come yet
};

// The checksums of a page watched whole taken over its text as it is decoded, a piece at a time,
// without keeping it: each piece is folded in at once but for the text's last units, which the old
// cut leaves out, held back until the page's end.
class CWholeTextChecksum {
public:
    void Reset() { *this = CWholeTextChecksum(); }
    void Add(QStringView text);
    bool Empty() const { return m_units == 0; }
    SPartChecksums Finish() const;

private:
    // The units the old cut leaves out of a page watched whole.
    static constexpr qsizetype kHeldUnits = 2;

    CAnsiTextCrc m_crc; // of the text but its held units
    char16_t m_held[kHeldUnits] = {};
    qsizetype m_heldSize = 0;
    qsizetype m_units = 0;
};

// The checksums of a page watched whole (no start or stop text), taken over the page's bytes as
// they are read, so its text is never encoded again, nor even built: the decoded text turns back
// into exactly the bytes it came from, so the part's bytes are all the page's bytes, and the old
// cut's are those without the bytes of its last two code units. The last few bytes are held back
// until the page's end tells how many those are, and the last units of the text are worked out from
// the last bytes of each text the codec made (a run of bytes up to a zero byte or the page's end).
// A page in another charset gives its text's pieces instead (AddText).
class CWholePageChecksum {
public:
    void Reset();
    // The next bytes of the page, exactly as they were decoded into its text (without a zero byte:
    // the text of a piece ends before its first).
    void Add(const char* bytes, qsizetype size);
    // The codec's text of the bytes added since the last end ends here (a zero byte cut the piece
    // short): a sequence they leave unfinished was written as escapes, one a byte.
    void EndText();
    // The next piece of the page's text, for a page in another charset than the program's own: its
    // bytes are not those its text encodes into, so the checksums are taken over its text instead,
    // until the next Reset.
    void AddText(QStringView text);
    // True when nothing was added: the page's text is empty.
    bool Empty() const { return m_fromText ? m_text.Empty() : m_folded + m_heldSize == 0; }
    // The checksums of the part that CutWatchedPart gives for the whole text decoded from what was
    // added (the page's end ends the last text), without a start or a stop text.
    SPartChecksums Finish() const;

private:
    // More than the bytes of the last three code units (a pair cut in two and the unit after it).
    static constexpr qsizetype kHeldBytes = 8;
    // The units the old cut needs to see: a pair cut in two and the unit after it.
    static constexpr qsizetype kTailUnits = 3;
    // Enough of a text's last bytes to give its last kTailUnits units, wherever they start.
    static constexpr qsizetype kTextEndBytes = 16;

    CCrc32 m_crc;
    qsizetype m_folded = 0; // bytes in the CRC's state
    char m_held[kHeldBytes] = {};
    qsizetype m_heldSize = 0;
    bool m_fromText = false;
    CWholeTextChecksum m_text;
    // The last bytes of the text still open.
    unsigned char m_textEnd[kTextEndBytes] = {};
    qsizetype m_textEndSize = 0;
    // The last units of the page's text so far (of the texts already ended), the newest last; as
    // many as the text has, up to kTailUnits.
    char16_t m_tail[kTailUnits] = {};
    qsizetype m_tailSize = 0;
};
