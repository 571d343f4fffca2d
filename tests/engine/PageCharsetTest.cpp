// Which charset a body is read in, from its mark, its header and its own declaration, with labels
// as browsers read them; and stored texts made of the escapes of such a page's bytes.
#include "engine/PageCharset.h"

#include "platform/base/TextCodec.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <set>
#include <sys/wait.h>
#include <vector>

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

namespace {

// A few bytes that only the converter of one encoding reads as the text beside them, among every
// converter the label table names and the near ones a wrong entry would name instead (ISO-8859-9
// for windows-1254, ISO-8859-1 for windows-1252, TIS-620 for windows-874, BIG5 for its
// extension, ...): a label sent to another converter reads them otherwise.
struct SProbe {
    const char* encoding; // the Encoding Standard's name
    QByteArray bytes;
    const char16_t* text;
    QString Text() const { return QString(reinterpret_cast<const QChar*>(text)); } // a leading U+FEFF kept
};

const std::vector<SProbe>& Probes()
{
    static const std::vector<SProbe> probes {
        { "ibm866", "\xa0", u"\u0430" },
        { "iso-8859-2", "\xa5", u"\u013d" },
        { "iso-8859-3", "\xa1", u"\u0126" },
        { "iso-8859-4", "\xa2", u"\u0138" },
        { "iso-8859-5", "\xa1", u"\u0401" },
        { "iso-8859-6", "\xac", u"\u060c" },
        { "iso-8859-7", "\xa1", u"\u2018" },
        { "iso-8859-8", "\xdf", u"\u2017" },
        { "iso-8859-8-i", "\xdf", u"\u2017" },
        { "iso-8859-10", "\xa2", u"\u0112" },
        { "iso-8859-13", "\xa1", u"\u201d" },
        { "iso-8859-14", "\xa1", u"\u1e02" },
        { "iso-8859-15", "\xa1\xa4", u"\u00a1\u20ac" },
        { "iso-8859-16", "\xa2", u"\u0105" },
        { "koi8-r", "\xa4", u"\u2553" },
        { "koi8-u", "\xa4", u"\u0454" },
        { "macintosh", "\x80", u"\u00c4" },
        { "windows-874", "\x80\xa1", u"\u20ac\u0e01" },
        { "windows-1250", "\x8c", u"\u015a" },
        { "windows-1251", "\x80", u"\u0402" },
        { "windows-1252", "\x80\xd0", u"\u20ac\u00d0" },
        { "windows-1253", "\xa1", u"\u0385" },
        { "windows-1254", "\x80\xd0", u"\u20ac\u011e" },
        { "windows-1255", "\xa4", u"\u20aa" },
        { "windows-1256", "\x81", u"\u067e" },
        { "windows-1257", "\x8d", u"\u00a8" },
        { "windows-1258", "\xcc", u"\u0300" },
        { "x-mac-cyrillic", "\xa2", u"\u0490" },
        { "gbk", QByteArray("\x81\x30\x81\x30", 4), u"\u0080" },
        { "gb18030", QByteArray("\x81\x30\x81\x30", 4), u"\u0080" },
        { "big5", "\x87\x40", u"\u43f0" },
        { "euc-jp", "\x8f\xb0\xa1", u"\u4e02" },
        { "iso-2022-jp", "\x1b$B$\"\x1b(B", u"\u3042" },
        { "shift_jis", "\x87\x40", u"\u2460" },
        { "euc-kr", "\x81\x41", u"\uac02" },
        // A mark the label's own byte order keeps as text, where "UTF-16" would take it as a mark.
        { "utf-16be", QByteArray("\xfe\xff\0A", 4), u"\ufeffA" },
        { "utf-16le",
            QByteArray("\xff\xfe"
                       "A\0",
                4),
            u"\ufeffA" },
    };
    return probes;
}

// The Encoding Standard's labels, from a copy of its table kept apart from the program
// (python3-webencodings), as "label encoding" lines; empty when it cannot be read.
std::vector<std::pair<QByteArray, QByteArray>> StandardLabels()
{
    const taluvo::test::TempDir folder;
    const std::string output = folder.File("labels.txt");
    const pid_t pid
        = taluvo::test::SpawnWithOutput({ "/usr/bin/python3", "-c",
                                            "import webencodings.labels as l\n"
                                            "for label, name in sorted(l.LABELS.items()): print(label, name)\n" },
            {}, output);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    std::vector<std::pair<QByteArray, QByteArray>> labels;
    for (const QByteArray& line : QByteArray::fromStdString(taluvo::test::ReadFile(output)).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            labels.emplace_back(fields[0], fields[1]);
    }
    return labels;
}

} // namespace

// Every label reads a page as the encoding the standard gives it, not merely as some converter:
// "latin5" read as ISO-8859-9 instead of windows-1254 would lose the euro sign and the Turkish G.
TEST(PageCharset, EachLabelReadsItsPagesAsTheEncodingItNames)
{
    std::vector<std::pair<QByteArray, QByteArray>> labels = StandardLabels();
    ASSERT_GT(labels.size(), 200u) << "the Encoding Standard's labels (python3-webencodings) could not be read";
    // Labels the standard took in after that copy was made.
    for (const char* label : { "csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff" })
        labels.emplace_back(label, "utf-16le");
    labels.emplace_back("unicodefffe", "utf-16be");
    labels.emplace_back("koi8-ru", "koi8-u");
    labels.emplace_back("ms932", "shift_jis");
    for (const char* label : { "unicode11utf8", "unicode20utf8", "x-unicode20utf8" })
        labels.emplace_back(label, "utf-8");

    // The probes tell the converters apart: each probe's text comes from one converter alone.
    std::set<QByteArray> converters { "ISO-8859-1", "ISO-8859-9", "ISO-8859-11", "TIS-620", "GBK", "BIG5", "SHIFT_JIS",
        "EUC-KR", "UTF-16", "UTF-32" };
    for (const auto& [label, encoding] : labels) {
        const QByteArray charset = CharsetOfLabel(label);
        if (!charset.isEmpty())
            converters.insert(charset);
    }
    for (const SProbe& probe : Probes()) {
        int readers = 0;
        for (const QByteArray& charset : converters)
            readers += taluvo::DecodeCharset(charset, probe.bytes) == probe.Text();
        EXPECT_EQ(readers, 1) << probe.encoding;
    }

    for (const auto& [label, encoding] : labels) {
        SCOPED_TRACE(label.toStdString() + " -> " + encoding.toStdString());
        bool known = false;
        const QByteArray charset = CharsetOfLabel(label, &known);
        if (encoding == "utf-8") {
            // The program's own codec, which keeps every byte.
            EXPECT_TRUE(known);
            EXPECT_TRUE(charset.isEmpty());
        } else if (encoding == "replacement" || encoding == "iso-2022-kr" || encoding == "hz-gb-2312"
            || encoding == "x-user-defined") {
            // Passed over as unknown: the standard reads the first three as nothing at all now, and
            // x-user-defined is read as windows-1252 where a page declares it.
            EXPECT_FALSE(known);
        } else {
            const auto probe = std::find_if(
                Probes().begin(), Probes().end(), [&name = encoding](const SProbe& p) { return name == p.encoding; });
            ASSERT_NE(probe, Probes().end()) << "no probe for the encoding";
            EXPECT_EQ(taluvo::DecodeCharset(charset, probe->bytes), probe->Text()) << charset.toStdString();
        }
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
