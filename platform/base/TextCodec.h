// The program's "ANSI code page": UTF-8 with lossless byte escapes; and decoders of other charsets
// that escape the bytes they refuse the same way.
//
// Every byte that is not part of a valid UTF-8 sequence decodes to the code unit U+DC00+byte,
// and encoding turns such a lone code unit back into its byte, so any byte string survives a
// decode/encode round trip unchanged. Stored checksums and texts therefore stay exact for pages
// in any charset.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>

namespace taluvo {

// Decodes len bytes (len < 0: up to the first NUL). A null pointer gives a null QString.
QString AnsiDecode(const char* bytes, qsizetype len = -1);
QString AnsiDecode(const QByteArray& bytes);

// Encodes code units deterministically: a surrogate pair becomes its 4-byte sequence,
// a lone U+DC80..U+DCFF its escaped byte, any other lone surrogate the UTF-8 of U+FFFD.
QByteArray AnsiEncode(QStringView text);
QByteArray AnsiEncode(const char16_t* text, qsizetype len = -1);
// The same bytes handed to sink in order, a piece of at most 16 KB at a time, without building the
// whole result (a page's checksum needs no copy of it); stops early when sink returns false.
void AnsiEncodePieces(QStringView text, const std::function<bool(const char*, qsizetype)>& sink);

// Cuts encoded text to at most maxBytes bytes without splitting a UTF-8 sequence.
QByteArray AnsiTruncate(const QByteArray& bytes, qsizetype maxBytes);

// Decodes a byte stream that arrives in pieces: an incomplete sequence at the end of one piece
// is carried into the next, so the result never depends on where the pieces were cut.
class CAnsiStreamDecoder {
public:
    QString Feed(const char* bytes, qsizetype len);
    QString Feed(const QByteArray& bytes) { return Feed(bytes.constData(), bytes.size()); }
    // The same text appended to out, without a string of its own for each piece.
    void FeedTo(QString& out, const char* bytes, qsizetype len);
    // Decodes whatever is still carried (as escapes) and starts over.
    QString Finish();
    void FinishTo(QString& out);

private:
    QByteArray m_pending;
};

// Decodes a byte stream in a named charset (glibc's iconv name: "CP1252", "UTF-16LE", ...) that
// arrives in pieces, as CAnsiStreamDecoder does for the program's own: a sequence cut between two
// pieces is kept whole, and a byte the charset refuses becomes the code unit U+DC00+byte, so the
// same bytes always give the same text (a refused unit of UTF-16 or UTF-32 is escaped byte by
// byte, all of it). UTF-16LE and UTF-16BE are read directly (a copy or a byte swap of each unit),
// with the converter's results: a lone or reversed half of a pair is refused.
class CCharsetDecoder {
public:
    explicit CCharsetDecoder(const QByteArray& charset);
    ~CCharsetDecoder();
    CCharsetDecoder(const CCharsetDecoder&) = delete;
    CCharsetDecoder& operator=(const CCharsetDecoder&) = delete;

    // False when the system has no converter for the charset: nothing is decoded then.
    bool IsValid() const;
    void FeedTo(QString& out, const char* bytes, qsizetype len);
    // Decodes whatever is still carried (as escapes) and starts over.
    void FinishTo(QString& out);

private:
    void Convert(QString& out, const char* bytes, qsizetype len, bool last);
    // For a charset in which every byte alone is one character (or refused), and that keeps no
    // state: the unit of each byte, so the text is read by table.
    void TakeByteTable();
    // The direct UTF-16 reading; m_pending holds what the last piece left of a unit or a pair.
    void FeedUtf16(QString& out, const char* bytes, qsizetype len);

    enum class EUtf16 { no, little, big };

    void* m_converter;
    EUtf16 m_utf16 = EUtf16::no;
    int m_unitBytes; // bytes of the charset's code unit: a refused unit is escaped whole
    QByteArray m_pending;
    std::unique_ptr<char16_t[]> m_byteUnits; // 256 units when the charset is read by table
};

// The whole of bytes decoded in charset; a null QString when the system has no converter for it.
QString DecodeCharset(const QByteArray& charset, QByteArrayView bytes);

} // namespace taluvo
