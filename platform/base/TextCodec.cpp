#include "platform/base/TextCodec.h"

#include <QtGlobal>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <array>

#include <tmmintrin.h>
#endif

namespace taluvo {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char32_t kReplacement = 0xFFFD;

enum class Step { Valid, Invalid, Incomplete };

// Looks at the sequence starting at bytes[0]: Valid with its length and code point, Invalid when
// the lead byte cannot start a sequence here, Incomplete when the bytes end inside a sequence
// that is valid so far. Overlong forms, encoded surrogates and values above U+10FFFF are invalid.
Step DecodeOne(const unsigned char* bytes, qsizetype available, qsizetype& length, char32_t& cp)
{
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        length = 1;
        cp = lead;
        return Step::Valid;
    }
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return Step::Invalid;
    }
    for (qsizetype i = 1; i < length; ++i) {
        if (i >= available)
            return Step::Incomplete;
        const unsigned char b = bytes[i];
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return Step::Invalid;
        cp = (cp << 6) | (b & 0x3F);
    }
    return Step::Valid;
}

// Writes a code point at out (one or two units); returns the units written.
inline int PutCodePoint(char16_t* out, char32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        return 2;
    }
    out[0] = static_cast<char16_t>(cp);
    return 1;
}

// Copies the run of ASCII bytes at bytes[pos] as code units; returns the new end of the output and
// moves pos past the run. Sixteen bytes are tested at once: pages are mostly ASCII.
inline char16_t* CopyAscii(const unsigned char* bytes, qsizetype len, qsizetype& pos, char16_t* dst)
{
    while (len - pos >= 16) {
#if defined(__SSE2__)
        // The compiler cannot tell that dst and bytes never overlap, so it widens byte by byte
        // unless told how: sixteen bytes become sixteen units in two stores.
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
        if (_mm_movemask_epi8(chunk) != 0)
            break;
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(chunk, zero));
#else
        uint64_t a, b;
        std::memcpy(&a, bytes + pos, 8);
        std::memcpy(&b, bytes + pos + 8, 8);
        if ((a | b) & 0x8080808080808080ull)
            break;
        for (int k = 0; k < 16; ++k)
            dst[k] = bytes[pos + k];
#endif
        dst += 16;
        pos += 16;
    }
    while (pos < len && bytes[pos] < 0x80)
        *dst++ = bytes[pos++];
    return dst;
}

// Decodes bytes into dst, which has room for len code units (the text never has more units than
// there are bytes); returns the end of what was written. When keepIncompleteTail is set, an
// incomplete sequence at the very end is not decoded and its start is returned through tailStart
// (otherwise tailStart = len).
char16_t* DecodeInto(
    const unsigned char* bytes, qsizetype len, bool keepIncompleteTail, qsizetype& tailStart, char16_t* dst)
{
    qsizetype pos = 0;
    tailStart = len;
    while (pos < len) {
        dst = CopyAscii(bytes, len, pos, dst);
        if (pos >= len)
            break;
        qsizetype length = 1;
        char32_t cp = 0;
        const Step step = DecodeOne(bytes + pos, len - pos, length, cp);
        if (step == Step::Valid) {
            dst += PutCodePoint(dst, cp);
            pos += length;
            continue;
        }
        if (step == Step::Incomplete && keepIncompleteTail) {
            tailStart = pos;
            break;
        }
        *dst++ = static_cast<char16_t>(kEscapeBase + bytes[pos]);
        ++pos;
    }
    return dst;
}

QString DecodeBytes(const unsigned char* bytes, qsizetype len, bool keepIncompleteTail, qsizetype& tailStart)
{
    QString out(len, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    out.truncate(DecodeInto(bytes, len, keepIncompleteTail, tailStart, begin) - begin);
    return out;
}

// Makes room for extra more code units at the end of out and returns where they go; the caller
// truncates to what it wrote. Capacity grows by doubling, so appending piece by piece stays linear.
char16_t* GrowForAppend(QString& out, qsizetype extra)
{
    const qsizetype size = out.size();
    if (out.capacity() < size + extra)
        out.reserve(std::max(size + extra, 2 * out.capacity()));
    out.resize(size + extra);
    return reinterpret_cast<char16_t*>(out.data()) + size;
}

// Writes the UTF-8 form of a code point at out; returns the bytes written.
inline int PutUtf8(char* out, char32_t cp)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Writes the bytes of the code unit at text[i] (with the next one, when the two make a pair, and i
// then moves on to it); returns the new end.
inline char* EncodeUnit(const char16_t* text, qsizetype len, qsizetype& i, char* dst)
{
    const char16_t unit = text[i];
    if (unit < 0x80) {
        *dst++ = static_cast<char>(unit);
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < len && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        dst += PutUtf8(dst, cp);
        ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
        *dst++ = static_cast<char>(unit - kEscapeBase);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        dst += PutUtf8(dst, kReplacement);
    } else {
        dst += PutUtf8(dst, unit);
    }
    return dst;
}

#if defined(__x86_64__)

// Eight code units below U+0800 encoded at once, as pages in Latin scripts are: each unit's one or
// two bytes are worked out in its own lane and then moved together by one byte shuffle, chosen by
// which of the eight are ASCII. A page's runs of ASCII are short: taken apart character by
// character, they cost more than the block does.
#define TALUVO_SSSE3 __attribute__((target("ssse3")))

struct SCompress {
    std::array<unsigned char, 16> shuffle; // the bytes kept, in order; 0x80 writes a zero
    int size; // how many are kept
};

// For each set of ASCII lanes (bit j: unit j is below U+0080): its low byte alone, or both bytes.
constexpr std::array<SCompress, 256> MakeCompressTable()
{
    std::array<SCompress, 256> table {};
    for (unsigned ascii = 0; ascii < 256; ++ascii) {
        SCompress& entry = table[ascii];
        entry.shuffle.fill(0x80);
        int size = 0;
        for (int lane = 0; lane < 8; ++lane) {
            entry.shuffle[static_cast<size_t>(size++)] = static_cast<unsigned char>(2 * lane);
            if ((ascii & (1u << lane)) == 0)
                entry.shuffle[static_cast<size_t>(size++)] = static_cast<unsigned char>(2 * lane + 1);
        }
        entry.size = size;
    }
    return table;
}

constexpr std::array<SCompress, 256> kCompress = MakeCompressTable();

// Encodes blocks of eight units from units while each is below U+0800 and dst has room for 16 bytes
// before end; returns the units taken (a multiple of eight) and moves dst past their bytes.
TALUVO_SSSE3 qsizetype EncodeBlocksBelow800(const char16_t* units, qsizetype len, char*& dst, const char* end)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i leadBits = _mm_set1_epi16(0x00C0);
    const __m128i low6 = _mm_set1_epi16(0x003F);
    const __m128i trailBits = _mm_set1_epi16(0x0080);
    qsizetype taken = 0;
    char* out = dst;
    while (len - taken >= 8 && end - out >= 16) {
        const __m128i unit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + taken));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(unit, high), zero)) != 0xFFFF)
            break;
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(unit, notAscii), zero);
        // Two bytes in each lane, 110xxxxx first and 10xxxxxx second; an ASCII lane's own byte
        // first.
        const __m128i lead = _mm_or_si128(_mm_srli_epi16(unit, 6), leadBits);
        const __m128i trail = _mm_slli_epi16(_mm_or_si128(_mm_and_si128(unit, low6), trailBits), 8);
        const __m128i bytes
            = _mm_or_si128(_mm_and_si128(ascii, unit), _mm_andnot_si128(ascii, _mm_or_si128(lead, trail)));
        const SCompress& compress
            = kCompress[static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, zero))) & 0xFFu];
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(compress.shuffle.data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
        out += compress.size;
        taken += 8;
    }
    dst = out;
    return taken;
}

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

} // namespace

QString AnsiDecode(const char* bytes, qsizetype len)
{
    if (!bytes)
        return QString();
    if (len < 0)
        len = static_cast<qsizetype>(std::strlen(bytes));
    qsizetype tail = 0;
    QString text = DecodeBytes(reinterpret_cast<const unsigned char*>(bytes), len, false, tail);
    if (text.isNull())
        text = QString(QLatin1String("")); // an empty input is an empty text, not a null one
    return text;
}

QString AnsiDecode(const QByteArray& bytes)
{
    return AnsiDecode(bytes.isNull() ? "" : bytes.constData(), bytes.size());
}

QByteArray AnsiEncode(const char16_t* text, qsizetype len)
{
    if (!text)
        return QByteArray();
    if (len < 0) {
        len = 0;
        while (text[len])
            ++len;
    }
    // Sized exactly first: a buffer three times the text would be page-faulted in for large pages.
    qsizetype size = 0;
    for (qsizetype i = 0; i < len; ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80)
            size += 1;
        else if (unit < 0x800 || (unit >= 0xDC80 && unit <= 0xDCFF))
            size += unit < 0x800 ? 2 : 1;
        else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < len && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            size += 4;
            ++i;
        } else
            size += 3;
    }
    QByteArray out(size, Qt::Uninitialized);
    char* const begin = out.data();
    char* dst = begin;
    for (qsizetype i = 0; i < len; ++i)
        dst = EncodeUnit(text, len, i, dst);
    out.truncate(dst - begin);
    if (out.isNull())
        out = QByteArray("");
    return out;
}

void AnsiEncodePieces(QStringView text, const std::function<bool(const char*, qsizetype)>& sink)
{
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype len = text.size();
    constexpr qsizetype kPiece = 16384;
    char piece[kPiece];
    char* const end = piece + kPiece - 4; // room for the longest sequence
    qsizetype i = 0;
#if defined(__x86_64__)
    const bool blocks = HasSsse3();
#endif
    while (i < len) {
        char* dst = piece;
        while (i < len && dst < end) {
#if defined(__x86_64__)
            if (blocks && len - i >= 8 && end - dst >= 32) {
                const qsizetype taken = EncodeBlocksBelow800(units + i, len - i, dst, end);
                i += taken;
                if (taken > 0)
                    continue;
                // Another script, or halves of pairs: eight units one by one (room for three bytes
                // each, a pair at their end taking four).
                for (const qsizetype blockEnd = i + 8; i < blockEnd; ++i)
                    dst = EncodeUnit(units, len, i, dst);
                continue;
            }
#endif
            // Runs of ASCII are the common case of web pages.
            const qsizetype run = std::min(len - i, static_cast<qsizetype>(end - dst));
            qsizetype n = 0;
            // Eight units tested at once.
            while (run - n >= 8) {
                uint64_t a, b;
                std::memcpy(&a, units + i + n, 8);
                std::memcpy(&b, units + i + n + 4, 8);
                if ((a | b) & 0xFF80FF80FF80FF80ull)
                    break;
                for (int k = 0; k < 8; ++k)
                    dst[n + k] = static_cast<char>(units[i + n + k]);
                n += 8;
            }
            while (n < run && units[i + n] < 0x80) {
                dst[n] = static_cast<char>(units[i + n]);
                ++n;
            }
            dst += n;
            i += n;
            if (i < len && dst < end && units[i] >= 0x80) {
                dst = EncodeUnit(units, len, i, dst);
                ++i;
            }
        }
        if (!sink(piece, dst - piece))
            return;
    }
}

QByteArray AnsiEncode(QStringView text)
{
    if (text.isNull())
        return QByteArray();
    return AnsiEncode(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

QByteArray AnsiTruncate(const QByteArray& bytes, qsizetype maxBytes)
{
    if (maxBytes < 0)
        maxBytes = 0;
    if (bytes.size() <= maxBytes)
        return bytes;
    qsizetype cut = maxBytes;
    // Step back over continuation bytes to the start of the sequence that would be split,
    // unless that sequence fits whole.
    qsizetype start = cut;
    while (start > 0 && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80 && cut - start < 3)
        --start;
    if (start < cut) {
        qsizetype length = 1;
        char32_t cp = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + start;
        if (DecodeOne(p, bytes.size() - start, length, cp) == Step::Valid && start + length > cut)
            cut = start;
    }
    return bytes.left(cut);
}

QString CAnsiStreamDecoder::Feed(const char* bytes, qsizetype len)
{
    QString text(QLatin1String(""));
    FeedTo(text, bytes, len);
    return text;
}

void CAnsiStreamDecoder::FeedTo(QString& out, const char* data, qsizetype len)
{
    if (len <= 0 || !data)
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // A sequence begun in the last piece: finish it with the first bytes of this one.
    char16_t joinedText[8];
    int joinedUnits = 0;
    qsizetype pos = 0;
    while (!m_pending.isEmpty()) {
        unsigned char joined[8];
        const qsizetype carried = m_pending.size();
        const qsizetype taken = std::min<qsizetype>(len, 4);
        std::memcpy(joined, m_pending.constData(), static_cast<size_t>(carried));
        std::memcpy(joined + carried, bytes, static_cast<size_t>(taken));
        qsizetype length = 1;
        char32_t cp = 0;
        const Step step = DecodeOne(joined, carried + taken, length, cp);
        if (step == Step::Incomplete) { // the whole input belongs to the sequence still
            m_pending.append(data, len);
            break;
        }
        if (step == Step::Valid) {
            // What was carried is a valid start of a sequence, so the sequence reaches into the input.
            joinedUnits += PutCodePoint(joinedText + joinedUnits, cp);
            pos = length - carried;
            m_pending.clear();
        } else {
            // The carried lead byte cannot start a sequence after all: its escape, and the rest
            // of what was carried is looked at again.
            joinedText[joinedUnits++] = static_cast<char16_t>(kEscapeBase + joined[0]);
            m_pending.remove(0, 1);
        }
    }
    if (!m_pending.isEmpty() && pos == 0 && joinedUnits == 0)
        return;
    // Never more units than bytes: text of a body of known length fits the room reserved for it.
    const qsizetype start = out.size();
    char16_t* const begin = GrowForAppend(out, joinedUnits + (len - pos));
    std::copy_n(joinedText, joinedUnits, begin);
    char16_t* dst = begin + joinedUnits;
    if (m_pending.isEmpty()) {
        qsizetype tail = 0;
        dst = DecodeInto(bytes + pos, len - pos, true, tail, dst);
        if (pos + tail < len)
            m_pending = QByteArray(data + pos + tail, len - pos - tail);
    }
    out.truncate(start + (dst - begin));
}

QString CAnsiStreamDecoder::Finish()
{
    QString text = AnsiDecode(m_pending);
    m_pending.clear();
    return text;
}

void CAnsiStreamDecoder::FinishTo(QString& out)
{
    if (m_pending.isEmpty())
        return;
    out += AnsiDecode(m_pending);
    m_pending.clear();
}

namespace {

// The converters write UTF-16 in the order of this machine's char16_t.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr char kUtf16Here[] = "UTF-16LE";
#else
constexpr char kUtf16Here[] = "UTF-16BE";
#endif
const auto kNoConverter = reinterpret_cast<iconv_t>(-1);

inline char16_t Utf16Unit(const unsigned char* at, bool swap)
{
    char16_t unit;
    std::memcpy(&unit, at, sizeof unit);
    return swap ? static_cast<char16_t>((unit << 8) | (unit >> 8)) : unit;
}

// Decodes UTF-16 units (swapped into this machine's order when swap is set) into dst, which has
// room for a unit a byte, and moves dst past what it wrote. Returns the bytes used: what is left is
// an odd last byte, or a pair's first half whose second has not come yet. A unit the converter
// refuses (a half of a pair without the other) becomes the escapes of its two bytes.
qsizetype DecodeUtf16(const unsigned char* in, qsizetype len, bool swap, char16_t*& dst)
{
    qsizetype at = 0;
    for (;;) {
#if defined(__SSE2__)
        // Eight units at a time while none of them is a half of a pair, as in nearly every page.
        const __m128i halfMask = _mm_set1_epi16(static_cast<short>(0xF800));
        const __m128i halves = _mm_set1_epi16(static_cast<short>(0xD800));
        while (len - at >= 16) {
            __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
            if (swap)
                units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, halfMask), halves)) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), units);
            dst += 8;
            at += 16;
        }
#endif
        if (len - at < 2)
            return at;
        const char16_t unit = Utf16Unit(in + at, swap);
        if (unit < 0xD800 || unit > 0xDFFF) {
            *dst++ = unit;
            at += 2;
            continue;
        }
        if (unit <= 0xDBFF) {
            if (len - at < 4)
                return at; // its second half may come with the next piece
            const char16_t second = Utf16Unit(in + at + 2, swap);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                *dst++ = unit;
                *dst++ = second;
                at += 4;
                continue;
            }
        }
        *dst++ = static_cast<char16_t>(kEscapeBase + in[at]);
        *dst++ = static_cast<char16_t>(kEscapeBase + in[at + 1]);
        at += 2;
    }
}

} // namespace

CCharsetDecoder::CCharsetDecoder(const QByteArray& charset)
    : m_converter(kNoConverter)
    , m_unitBytes(charset.startsWith("UTF-32") ? 4
              : charset.startsWith("UTF-16")   ? 2
                                               : 1)
{
    if (charset.compare("UTF-16LE", Qt::CaseInsensitive) == 0)
        m_utf16 = EUtf16::little;
    else if (charset.compare("UTF-16BE", Qt::CaseInsensitive) == 0)
        m_utf16 = EUtf16::big;
    else
        m_converter = iconv_open(kUtf16Here, charset.constData());
    if (m_converter != kNoConverter && m_unitBytes == 1)
        TakeByteTable();
}

void CCharsetDecoder::TakeByteTable()
{
    const auto converter = static_cast<iconv_t>(m_converter);
    auto units = std::make_unique<char16_t[]>(256);
    for (int byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        char* from = &in;
        size_t inLeft = 1;
        char16_t unit[2] = {};
        char* to = reinterpret_cast<char*>(unit);
        size_t outLeft = sizeof unit;
        const size_t done = iconv(converter, &from, &inLeft, &to, &outLeft);
        const size_t written = sizeof unit - outLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (done == static_cast<size_t>(-1) && errno == EILSEQ) {
            units[byte] = static_cast<char16_t>(kEscapeBase + byte);
        } else if (done != static_cast<size_t>(-1) && inLeft == 0 && written == sizeof(char16_t)
            && (unit[0] < 0xD800 || unit[0] > 0xDFFF)) {
            units[byte] = unit[0];
        } else {
            // A byte that starts a longer sequence, waits for a combining mark or gives more than one
            // unit: the charset is read by the converter.
            return;
        }
    }
    m_byteUnits = std::move(units);
}

CCharsetDecoder::~CCharsetDecoder()
{
    if (static_cast<iconv_t>(m_converter) != kNoConverter)
        iconv_close(static_cast<iconv_t>(m_converter));
}

bool CCharsetDecoder::IsValid() const
{
    return m_utf16 != EUtf16::no || static_cast<iconv_t>(m_converter) != kNoConverter;
}

void CCharsetDecoder::FeedTo(QString& out, const char* bytes, qsizetype len)
{
    if (len <= 0 || !bytes || !IsValid())
        return;
    if (m_utf16 != EUtf16::no) {
        FeedUtf16(out, bytes, len);
        return;
    }
    if (m_byteUnits) {
        const char16_t* const table = m_byteUnits.get();
        const auto* from = reinterpret_cast<const unsigned char*>(bytes);
        char16_t* dst = GrowForAppend(out, len);
        for (qsizetype i = 0; i < len; ++i)
            dst[i] = table[from[i]];
        return;
    }
    if (m_pending.isEmpty()) {
        Convert(out, bytes, len, false);
        return;
    }
    // A sequence begun in the last piece: it is finished with the first bytes of this one.
    QByteArray joined = std::exchange(m_pending, QByteArray());
    joined.append(bytes, len);
    Convert(out, joined.constData(), joined.size(), false);
}

void CCharsetDecoder::FinishTo(QString& out)
{
    if (!IsValid())
        return;
    const QByteArray rest = std::exchange(m_pending, QByteArray());
    if (m_utf16 != EUtf16::no) {
        // A half unit, or a pair's first half that no second followed: refused, byte by byte.
        char16_t* dst = GrowForAppend(out, rest.size());
        for (const char byte : rest)
            *dst++ = static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(byte));
        return;
    }
    Convert(out, rest.constData(), rest.size(), true);
}

// Converts the bytes, appending to out. Refused bytes become escapes; an incomplete sequence at the
// end is carried to the next piece, or, for the last piece, escaped byte by byte. The last piece
// also ends a shift state and starts the converter over.
void CCharsetDecoder::Convert(QString& out, const char* bytes, qsizetype len, bool last)
{
    const auto converter = static_cast<iconv_t>(m_converter);
    auto* in = const_cast<char*>(bytes);
    size_t inLeft = static_cast<size_t>(len);
    // Room for two units a byte is enough for every charset the pages use; more is made if not.
    const qsizetype start = out.size();
    const qsizetype room = 2 * len + 16;
    char16_t* begin = GrowForAppend(out, room);
    auto* dst = reinterpret_cast<char*>(begin);
    size_t outLeft = static_cast<size_t>(room) * sizeof(char16_t);
    const auto written = [&] { return static_cast<qsizetype>((dst - reinterpret_cast<char*>(begin)) / 2); };
    const auto grow = [&] {
        const qsizetype done = written();
        out.truncate(start + done);
        const qsizetype extra = 2 * static_cast<qsizetype>(inLeft) + 16;
        begin = GrowForAppend(out, extra) - done;
        dst = reinterpret_cast<char*>(begin + done);
        outLeft = static_cast<size_t>(extra) * sizeof(char16_t);
    };
    while (inLeft > 0) {
        if (iconv(converter, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            grow();
        } else if (errno == EINVAL && !last) {
            m_pending = QByteArray(in, static_cast<qsizetype>(inLeft));
            inLeft = 0;
        } else {
            // Refused (or cut short at the very end): its bytes are escaped and the rest goes on. A
            // charset of wide units escapes a whole unit, so the units after it stay in step.
            const size_t refused = std::min(inLeft, static_cast<size_t>(m_unitBytes));
            if (outLeft < refused * sizeof(char16_t))
                grow();
            for (size_t i = 0; i < refused; ++i) {
                const char16_t escape = static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(*in++));
                std::memcpy(dst, &escape, sizeof escape);
                dst += sizeof escape;
                outLeft -= sizeof escape;
            }
            inLeft -= refused;
        }
    }
    if (last) {
        // A stateful charset may owe a last character; then the converter starts over.
        if (outLeft < 8 * sizeof(char16_t))
            grow();
        iconv(converter, nullptr, nullptr, &dst, &outLeft);
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate(start + written());
}

void CCharsetDecoder::FeedUtf16(QString& out, const char* bytes, qsizetype len)
{
    const bool swap = (m_utf16 == EUtf16::big) == (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    // Never more units than bytes, the carried ones included.
    const qsizetype start = out.size();
    char16_t* const begin = GrowForAppend(out, m_pending.size() + len);
    char16_t* dst = begin;
    qsizetype from = 0;
    if (!m_pending.isEmpty()) {
        // What the last piece left (at most a pair's first half and one byte) is finished with the
        // first bytes of this one.
        unsigned char joined[8];
        const qsizetype carried = m_pending.size();
        const qsizetype taken = std::min<qsizetype>(len, 4);
        std::memcpy(joined, m_pending.constData(), static_cast<size_t>(carried));
        std::memcpy(joined + carried, in, static_cast<size_t>(taken));
        const qsizetype used = DecodeUtf16(joined, carried + taken, swap, dst);
        if (used < carried) {
            // Too few bytes came to finish it: all of them are carried on (taken is all of them).
            m_pending = QByteArray(reinterpret_cast<const char*>(joined) + used, carried + taken - used);
            out.truncate(start + (dst - begin));
            return;
        }
        from = used - carried;
        m_pending.clear();
    }
    from += DecodeUtf16(in + from, len - from, swap, dst);
    if (from < len)
        m_pending = QByteArray(bytes + from, len - from);
    out.truncate(start + (dst - begin));
}

QString DecodeCharset(const QByteArray& charset, QByteArrayView bytes)
{
    CCharsetDecoder decoder(charset);
    if (!decoder.IsValid())
        return QString();
    QString text(QLatin1String(""));
    decoder.FeedTo(text, bytes.data(), bytes.size());
    decoder.FinishTo(text);
    return text;
}

} // namespace taluvo
