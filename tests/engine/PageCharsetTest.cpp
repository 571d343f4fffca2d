// Which charset a body is read in, from its mark, its header and its own declaration, with labels
// as browsers read them; and stored texts made of the escapes of such a page's bytes.
#include "engine/PageCharset.h"

#include "platform/base/TextCodec.h"

#include <gtest/gtest.h>

namespace {

struct CharsetCase {
    const char* name;
    QByteArray contentType;
    QByteArray head;
    QByteArray charset;
    qsizetype markBytes;
    bool wide;
};

} // namespace

TEST(PageCharset, MarkThenHeaderThenDeclaration)
{
    const QByteArray filler(2000, 'x');
    const CharsetCase cases[] = {
        { "nothing declared", "text/html", "<html><p>hi", "", 0, false },
        { "utf-8 header", "text/html; charset=UTF-8", "<meta charset=latin1>", "", 0, false },
        { "utf-8 mark wins and stays in the text", "text/html; charset=latin1", "\xEF\xBB\xBF<p>", "", 0, false },
        { "utf-16 mark", "text/html; charset=latin1", QByteArray("\xFF\xFE<\0", 4), "UTF-16LE", 2, true },
        { "utf-16be mark", "", QByteArray("\xFE\xFF\0<", 4), "UTF-16BE", 2, true },
        { "utf-32 mark", "", QByteArray("\xFF\xFE\0\0<\0\0\0", 8), "UTF-32LE", 4, true },
        { "iso-8859-1 is windows-1252", "text/html; charset=iso-8859-1", "<p>", "CP1252", 0, false },
        { "quoted, any case", "text/html;Charset=\"Latin1\"", "<p>", "CP1252", 0, false },
        { "utf-16 by header alone", "text/html; charset=utf-16", QByteArray("<\0p\0", 4), "UTF-16LE", 0, true },
        { "header beats the page", "text/html; charset=koi8-r", "<meta charset=latin2>", "KOI8-R", 0, false },
        { "unknown header label: the page's own", "text/html; charset=bogus", "<meta charset=latin2>", "ISO-8859-2", 0,
            false },
        { "meta charset", "text/html", "<!doctype html><html><head><meta charset=\"windows-1252\">", "CP1252", 0,
            false },
        { "meta http-equiv", "",
            "<head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\"></head>", "CP932", 0,
            false },
        { "content without http-equiv is no declaration", "", "<meta content=\"text/html; charset=latin2\">", "", 0,
            false },
        { "meta in a comment is passed over", "", "<!-- <meta charset=latin2> --><meta charset=gbk>", "GB18030", 0,
            false },
        { "a '>' inside another tag's attribute", "", "<a title=\"x>y <meta charset=latin2>\"><meta charset=euc-kr>",
            "CP949", 0, false },
        { "xml declaration", "application/xhtml+xml", "<?xml version=\"1.0\" encoding='ISO-8859-15'?><html>",
            "ISO-8859-15", 0, false },
        { "a declared utf-16 is utf-8", "", "<meta charset=utf-16>", "", 0, false },
        { "x-user-defined is windows-1252", "", "<meta charset=x-user-defined>", "CP1252", 0, false },
        { "an unknown label", "", "<meta charset=klingon>", "", 0, false },
        { "an unknown label, then a known one", "", "<meta charset=klingon><meta charset=latin2>", "ISO-8859-2", 0,
            false },
        { "beyond the first 1,024 bytes", "", filler + "<meta charset=latin2>", "", 0, false },
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SBodyCharset chosen = ChooseBodyCharset(c.contentType, c.head.constData(), c.head.size());
        EXPECT_EQ(chosen.charset, c.charset);
        EXPECT_EQ(chosen.markBytes, c.markBytes);
        EXPECT_EQ(chosen.wide, c.wide);
    }
}

TEST(PageCharset, LabelsAsBrowsersReadThem)
{
    bool known = false;
    EXPECT_EQ(CharsetOfLabel(" US-ASCII ", &known), QByteArray("CP1252"));
    EXPECT_TRUE(known);
    EXPECT_EQ(CharsetOfLabel("utf8", &known), QByteArray());
    EXPECT_TRUE(known);
    EXPECT_EQ(CharsetOfLabel("iso-2022-kr", &known), QByteArray());
    EXPECT_FALSE(known);
    // Every charset the table names has a converter on this system.
    for (const char* label :
        { "ibm866", "latin2", "latin3", "latin4", "cyrillic", "arabic", "greek", "hebrew", "logical", "latin6",
            "iso-8859-13", "iso-8859-14", "l9", "iso-8859-16", "koi8-r", "koi8-u", "mac", "tis-620", "cp1250", "cp1251",
            "cp1252", "cp1253", "latin5", "cp1255", "cp1256", "cp1257", "cp1258", "x-mac-cyrillic", "gbk", "big5",
            "euc-jp", "iso-2022-jp", "sjis", "euc-kr", "utf-16be", "utf-16", "utf-32", "utf-32le", "utf-32be" }) {
        const QByteArray charset = CharsetOfLabel(label);
        ASSERT_FALSE(charset.isEmpty()) << label;
        EXPECT_FALSE(taluvo::DecodeCharset(charset, "a").isNull()) << label;
    }
}

TEST(PageCharset, StoredEscapedTextsReadInThePagesCharset)
{
    // "Grüße aus Köln" in windows-1252, as the program's own codec read it before.
    const QByteArray latin1("Gr\xFC\xDF"
                            "e aus K\xF6ln");
    const QString escaped = taluvo::AnsiDecode(latin1);
    ASSERT_TRUE(escaped.contains(QChar(0xDCFC)));
    EXPECT_EQ(StoredTextInCharset(escaped, "CP1252"), QStringLiteral("Grüße aus Köln"));
    // Typed texts, and any text in a page of the program's own codec, stay as they are.
    EXPECT_EQ(StoredTextInCharset(QStringLiteral("Köln"), "CP1252"), QStringLiteral("Köln"));
    EXPECT_EQ(StoredTextInCharset(escaped, QByteArray()), escaped);
}
