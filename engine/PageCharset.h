// The charset a page's body is decoded in: the one the page declares, as browsers read it.
#pragma once

#include <QByteArray>
#include <QString>

struct SBodyCharset {
    // The system converter's name of the charset ("CP1252", "UTF-16LE", ...); empty for a page
    // that declares UTF-8, or nothing, or a charset nobody knows: it is decoded with the program's
    // own UTF-8 codec, as every page was before charsets were read, so its checksum stays.
    QByteArray charset;
    // Bytes of a byte-order mark at the body's start that are no part of its text (UTF-16, UTF-32;
    // a UTF-8 mark stays in the text, as it always did).
    qsizetype markBytes = 0;
    // Its text holds zero bytes (UTF-16, UTF-32): the body is decoded whole, not up to a zero.
    bool wide = false;
};

// The charset of a body from its byte-order mark, then the Content-Type header's charset, then a
// <meta charset>, a <meta http-equiv="Content-Type"> or an XML declaration's encoding in its first
// 1,024 bytes (head: the body's first bytes, as many as there are up to that).
SBodyCharset ChooseBodyCharset(const QByteArray& contentType, const char* head, qsizetype size);

// The converter's name for a label as browsers read it (the Encoding Standard's labels, letter
// case and surrounding white space ignored): "latin1" is "CP1252". Empty for UTF-8 and for a label
// nobody knows; known is false for the latter only.
QByteArray CharsetOfLabel(const QByteArray& label, bool* known = nullptr);

// A start or stop text stored while pages were all read as UTF-8 holds the codec's escapes of the
// bytes of a page in another charset (it was selected from that text): in a page now decoded in
// charset, the same words are those bytes decoded in it. Other texts are returned as they are.
QString StoredTextInCharset(const QString& text, const QByteArray& charset);
