/*
 * Decodes a response body into text piece by piece while feeding a whole-page checksum. The first
 * piece passed to TakePiece picks the charset once. When the system has a converter for it, that
 * decoder reads every piece; otherwise the program's own streaming codec reads them, and the
 * checksum gets the raw bytes. FinishTo comes after the last piece and flushes whichever decoder
 * was chosen.
 */
#include "engine/BodyDecoder.h"

#include "core/DebugTracer.h"
#include "engine/WatchedPart.h"

#include <cstring>
#include <utility>

TRACE_MODULE("CUpdater");

CBodyDecoder::CBodyDecoder(QByteArray contentType, bool textWanted, bool wholeChecksum)
    : m_contentType(std::move(contentType))
    , m_textWanted(textWanted)
    , m_wholeChecksum(wholeChecksum)
{
}

CBodyDecoder::~CBodyDecoder() = default;

void CBodyDecoder::Choose(const char* head, qsizetype size)
{
    // Runs only once: a direct call before the first piece leaves TakePiece's own call doing
    // nothing.
    if (m_chosenYet)
        return;
    m_chosenYet = true;
    m_chosen = ChooseBodyCharset(m_contentType, head, size);
    // An empty charset leaves m_other null, so the program's own codec reads the page.
    if (m_chosen.charset.isEmpty())
        return;
    m_other = std::make_unique<taluvo::CCharsetDecoder>(m_chosen.charset);
    if (!m_other->IsValid()) {
        // A system without that converter reads the page as every page was read before.
        TRACE0(u"CBodyDecoder - No converter for charset %hs.\n", m_chosen.charset.constData());
        m_other.reset();
        // Reset so that Charset() reads empty, matching the codec that now reads the page.
        m_chosen = SBodyCharset();
        return;
    }
    TRACE2(u"CBodyDecoder - The page is read as %hs.\n", m_chosen.charset.constData());
}

void CBodyDecoder::TakePiece(QString& out, CWholePageChecksum& read, const char* bytes, qsizetype size)
{
    if (!m_pieceTaken) {
        m_pieceTaken = true;
        Choose(bytes, size);
        // A byte-order mark of UTF-16 or UTF-32 is no part of the text.
        bytes += m_chosen.markBytes;
        size -= m_chosen.markBytes;
    }
    if (m_other) {
        QString& text = OtherText(out);
        const qsizetype from = text.size();
        if (m_chosen.wide) {
            m_other->FeedTo(text, bytes, size);
        } else {
            // In a narrow charset the piece's text stops at its first zero byte, and the decoder
            // is flushed there.
            const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, static_cast<size_t>(size)));
            m_other->FeedTo(text, bytes, zero ? zero - bytes : size);
            if (zero)
                m_other->FinishTo(text);
        }
        if (m_wholeChecksum)
            read.AddText(QStringView(text).sliced(from));
        return;
    }
    const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, static_cast<size_t>(size)));
    const qsizetype taken = zero ? zero - bytes : size;
    read.Add(bytes, taken);
    if (zero)
        read.EndText();
    // The checksum already has the bytes, so without wanted text nothing more is done.
    if (!m_textWanted)
        return;
    m_own.FeedTo(out, bytes, taken);
    if (zero)
        m_own.FinishTo(out);
}

void CBodyDecoder::FinishTo(QString& out, CWholePageChecksum& read)
{
    if (m_other) {
        QString& text = OtherText(out);
        const qsizetype from = text.size();
        m_other->FinishTo(text);
        if (m_wholeChecksum)
            read.AddText(QStringView(text).sliced(from));
    } else if (m_textWanted) {
        m_own.FinishTo(out);
    }
}

QString& CBodyDecoder::OtherText(QString& out)
{
    if (m_textWanted)
        return out;
    // Emptied, its room kept.
    m_pieceText.truncate(0);
    return m_pieceText;
}
