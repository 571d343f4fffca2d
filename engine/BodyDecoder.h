// A page's body turned into its text piece by piece, in the charset the page declares.
#pragma once

#include "engine/PageCharset.h"
#include "platform/base/TextCodec.h"

#include <QByteArray>
#include <QString>

#include <memory>

class CWholePageChecksum;

class CBodyDecoder {
public:
    // contentType: the response's Content-Type header (empty when it has none). Without
    // textWanted no text is built: a page in UTF-8 gives its checksum from its bytes alone, one in
    // another charset from the text of each piece, decoded into a buffer of the piece's size. The
    // text of a page in another charset goes to the checksum taken as it is read only when that
    // checksum is used (wholeChecksum: a page watched whole); another page's part is cut from it.
    CBodyDecoder(QByteArray contentType, bool textWanted, bool wholeChecksum);
    ~CBodyDecoder();
    CBodyDecoder(const CBodyDecoder&) = delete;
    CBodyDecoder& operator=(const CBodyDecoder&) = delete;

    // Decides the charset from the body's first piece, once: it holds the body's first 1,024
    // bytes, or the whole body when that is shorter.
    void Choose(const char* head, qsizetype size);
    // Whether the pieces' text is built.
    bool BuildsText() const { return m_textWanted; }
    // Appends the text of the body's next piece to out, when it is built, and gives the piece to
    // read; the first piece decides the charset. A zero byte ends the text of its piece, as it
    // always did for UTF-8 and 8-bit pages (their stored checksums were made so); a UTF-16 or
    // UTF-32 body, whose text is full of zero bytes, is decoded whole. read takes the bytes while
    // the text is their decoding by the program's own codec (it encodes back into exactly them),
    // and the text otherwise.
    void TakePiece(QString& out, CWholePageChecksum& read, const char* bytes, qsizetype size);
    // Appends what is still carried at the body's end, and gives it to read.
    void FinishTo(QString& out, CWholePageChecksum& read);
    // The charset the body was decoded in; empty for the program's own UTF-8 codec.
    const QByteArray& Charset() const { return m_chosen.charset; }

private:
    // Where the text of a piece in another charset goes: out when the text is built, the piece's
    // own buffer (emptied) otherwise.
    QString& OtherText(QString& out);

    QByteArray m_contentType;
    bool m_textWanted;
    bool m_wholeChecksum;
    bool m_chosenYet = false;
    bool m_pieceTaken = false;
    SBodyCharset m_chosen;
    taluvo::CAnsiStreamDecoder m_own;
    std::unique_ptr<taluvo::CCharsetDecoder> m_other; // set for a charset of the system's converter
    // The text of a piece in another charset while no text is built, reused piece after piece.
    QString m_pieceText;
};
