#include "platform/inet/BodyInflater.h"

#include "platform/inet/InetObjects.h"

#include <QList>

#include <zlib.h>

#include <utility>

namespace taluvo::inet::detail {
namespace {

// The most one piece of a transfer may inflate into: a few hundred times a network buffer is any
// real page; more is a body made to exhaust its reader's memory.
constexpr qsizetype kMaxInflatedPerPiece = qsizetype(32) * 1024 * 1024;
constexpr int kMaxWindowBits = 15;

} // namespace

struct BodyInflater::Stream {
    z_stream z {};
    bool open = false;
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

std::unique_ptr<BodyInflater> BodyInflater::ForHeaders(const std::vector<Header>& headers)
{
    std::vector<Coding> codings;
    for (const Header& header : headers) {
        if (header.name.compare("Content-Encoding", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& field : header.value.split(',')) {
            const QByteArray name = field.trimmed().toLower();
            if (name.isEmpty() || name == "identity")
                continue;
            if (name == "gzip" || name == "x-gzip")
                codings.push_back(Coding::Gzip);
            else if (name == "deflate")
                codings.push_back(Coding::Deflate);
            else
                return nullptr; // unknown: the body is taken as sent
        }
    }
    // One coding is what servers send; a body coded twice over is taken as sent.
    if (codings.size() != 1)
        return nullptr;
    return std::make_unique<BodyInflater>(codings.front());
}

BodyInflater::BodyInflater(Coding coding)
    : m_stream(std::make_unique<Stream>())
    , m_coding(coding)
{
}

BodyInflater::~BodyInflater() = default;

bool BodyInflater::Start(bool raw)
{
    // gzip's own header (16 + window), zlib's, or none: "deflate" bodies come both ways.
    const int bits = m_coding == Coding::Gzip ? 16 + kMaxWindowBits : raw ? -kMaxWindowBits : kMaxWindowBits;
    if (inflateInit2(&m_stream->z, bits) != Z_OK)
        return false;
    m_stream->open = true;
    m_started = true;
    return true;
}

bool BodyInflater::Inflate(QByteArrayView bytes, QByteArray& out)
{
    if (m_failed)
        return false;
    if (bytes.isEmpty())
        return true;
    // Bytes held back from the piece before go first: what they start is told by the ones after.
    QByteArray joined;
    if (!m_head.isEmpty()) {
        joined = std::exchange(m_head, QByteArray());
        joined.append(bytes.data(), bytes.size());
        bytes = joined;
    }
    if (!m_started) {
        if (m_coding == Coding::Deflate) {
            // zlib's two-byte header (method 8, a check that divides by 31) or a bare deflate stream.
            if (bytes.size() < 2) {
                m_head = bytes.toByteArray();
                return true;
            }
            const auto cmf = static_cast<unsigned char>(bytes[0]);
            const auto flg = static_cast<unsigned char>(bytes[1]);
            const bool wrapped = (cmf & 0x0F) == 8 && (cmf * 256 + flg) % 31 == 0;
            if (!Start(!wrapped))
                return Fail();
        } else if (!Start(false)) {
            return Fail();
        }
    }
    z_stream& z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    const qsizetype before = out.size();
    while (z.avail_in > 0) {
        if (m_ended) {
            // Another gzip member may follow; anything else after the end is left out, as libcurl
            // does, and so is all that comes after it.
            if (m_trailing || m_coding != Coding::Gzip || z.next_in[0] != 0x1F) {
                m_trailing = true;
                break;
            }
            if (z.avail_in == 1) {
                // The piece ends one byte into what may be the next member's magic: the next piece
                // tells, and a body that ends here was cut short.
                m_head = QByteArray(1, static_cast<char>(z.next_in[0]));
                break;
            }
            if (z.next_in[1] != 0x8B) {
                m_trailing = true;
                break;
            }
            if (inflateReset(&z) != Z_OK)
                return Fail();
            m_ended = false;
        }
        char piece[64 * 1024];
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        const int result = inflate(&z, Z_NO_FLUSH);
        out.append(piece, static_cast<qsizetype>(sizeof piece - z.avail_out));
        if (result == Z_STREAM_END) {
            m_ended = true;
        } else if (result != Z_OK && !(result == Z_BUF_ERROR && z.avail_out > 0 && z.avail_in == 0)) {
            return Fail();
        }
        if (out.size() - before > kMaxInflatedPerPiece)
            return Fail();
    }
    return true;
}

bool BodyInflater::Fail()
{
    m_failed = true;
    return false;
}

bool BodyInflater::Ended() const
{
    return !m_failed && m_head.isEmpty() && (m_ended || !m_started);
}

} // namespace taluvo::inet::detail
