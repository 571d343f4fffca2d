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
    // contentType: the response's Content-Type header (empty when it has none).
    explicit CBodyDecoder(QByteArray contentType);
    ~CBodyDecoder();
    CBodyDecoder(const CBodyDecoder&) = delete;
    CBodyDecoder& operator=(const CBodyDecoder&) = delete;

    // Appends the text of the body's next piece to out. The first piece decides the charset: it
    // holds the body's first 1,024 bytes, or the whole body when that is shorter. A zero byte ends
    // the text of its piece, as it always did for UTF-8 and 8-bit pages (their stored checksums
    // were made so); a UTF-16 or UTF-32 body, whose text is full of zero bytes, is decoded whole.
    // The bytes are added to read only while the text is their decoding by the program's own
    // codec (it encodes back into exactly them); otherwise read is told to serve nothing.
    void TakePiece(QString& out, CWholePageChecksum& read, const char* bytes, qsizetype size);
    // Appends what is still carried at the body's end.
    void FinishTo(QString& out);
    // The charset the body was decoded in; empty for the program's own UTF-8 codec.
    const QByteArray& Charset() const { return m_chosen.charset; }

private:
    void Choose(const char* head, qsizetype size);

    QByteArray m_contentType;
    bool m_chosenYet = false;
    SBodyCharset m_chosen;
    taluvo::CAnsiStreamDecoder m_own;
    std::unique_ptr<taluvo::CCharsetDecoder> m_other; // set for a charset of the system's converter
};
