/*
 * Works out which charset a downloaded page body is decoded with. It tries a byte order mark at
 * the start first, then a label in the Content-Type header, then a declaration in the first 1024
 * bytes of the body. Labels become converter names through kLabels, a table sorted by label,
 * searched by halves and checked for order at compile time. The body scan steps over comments and
 * tags with an attribute reader it shares with the meta tag parser, so a '>' inside a quoted value
 * does not end a tag. StoredTextInCharset reinterprets a stored text in a chosen charset.
 */
#include "engine/PageCharset.h"

#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The Encoding Standard's labels with the system converter's name of their charset, sorted by
// label. UTF-32, which the standard leaves out, is read as its name says.
struct SLabel {
    // Must be lower case: CharsetOfLabel lowers the name before searching, and the static_assert
    // checks only the order.
    const char* label;
    // The converter's name, or empty for the utf-8 labels.
    const char* charset;
};
// Several labels share a charset: ascii, latin1 and iso-8859-1, for one, all give CP1252.
constexpr SLabel kLabels[] = {
    { "866", "IBM866" },
    { "ansi_x3.4-1968", "CP1252" },
    { "arabic", "ISO-8859-6" },
    { "ascii", "CP1252" },
    { "asmo-708", "ISO-8859-6" },
    { "big5", "BIG5-HKSCS" },
    { "big5-hkscs", "BIG5-HKSCS" },
    { "chinese", "GB18030" },
    { "cn-big5", "BIG5-HKSCS" },
    { "cp1250", "CP1250" },
    { "cp1251", "CP1251" },
    { "cp1252", "CP1252" },
    { "cp1253", "CP1253" },
    { "cp1254", "CP1254" },
    { "cp1255", "CP1255" },
    { "cp1256", "CP1256" },
    { "cp1257", "CP1257" },
    { "cp1258", "CP1258" },
    { "cp819", "CP1252" },
    { "cp866", "IBM866" },
    { "csbig5", "BIG5-HKSCS" },
    { "cseuckr", "CP949" },
    { "cseucpkdfmtjapanese", "EUC-JP" },
    { "csgb2312", "GB18030" },
    { "csibm866", "IBM866" },
    { "csiso2022jp", "ISO-2022-JP" },
    { "csiso58gb231280", "GB18030" },
    { "csiso88596e", "ISO-8859-6" },
    { "csiso88596i", "ISO-8859-6" },
    { "csiso88598e", "ISO-8859-8" },
    { "csiso88598i", "ISO-8859-8" },
    { "csisolatin1", "CP1252" },
    { "csisolatin2", "ISO-8859-2" },
    { "csisolatin3", "ISO-8859-3" },
    { "csisolatin4", "ISO-8859-4" },
    { "csisolatin5", "CP1254" },
    { "csisolatin6", "ISO-8859-10" },
    { "csisolatin9", "ISO-8859-15" },
    { "csisolatinarabic", "ISO-8859-6" },
    { "csisolatincyrillic", "ISO-8859-5" },
    { "csisolatingreek", "ISO-8859-7" },
    { "csisolatinhebrew", "ISO-8859-8" },
    { "cskoi8r", "KOI8-R" },
    { "csksc56011987", "CP949" },
    { "csmacintosh", "MACINTOSH" },
    { "csshiftjis", "CP932" },
    { "csunicode", "UTF-16LE" },
    { "cyrillic", "ISO-8859-5" },
    { "dos-874", "CP874" },
    { "ecma-114", "ISO-8859-6" },
    { "ecma-118", "ISO-8859-7" },
    { "elot_928", "ISO-8859-7" },
    { "euc-jp", "EUC-JP" },
    { "euc-kr", "CP949" },
    { "gb18030", "GB18030" },
    { "gb2312", "GB18030" },
    { "gb_2312", "GB18030" },
    { "gb_2312-80", "GB18030" },
    { "gbk", "GB18030" },
    { "greek", "ISO-8859-7" },
    { "greek8", "ISO-8859-7" },
    { "hebrew", "ISO-8859-8" },
    { "ibm819", "CP1252" },
    { "ibm866", "IBM866" },
    { "iso-10646-ucs-2", "UTF-16LE" },
    { "iso-2022-jp", "ISO-2022-JP" },
    { "iso-8859-1", "CP1252" },
    { "iso-8859-10", "ISO-8859-10" },
    { "iso-8859-11", "CP874" },
    { "iso-8859-13", "ISO-8859-13" },
    { "iso-8859-14", "ISO-8859-14" },
    { "iso-8859-15", "ISO-8859-15" },
    { "iso-8859-16", "ISO-8859-16" },
    { "iso-8859-2", "ISO-8859-2" },
    { "iso-8859-3", "ISO-8859-3" },
    { "iso-8859-4", "ISO-8859-4" },
    { "iso-8859-5", "ISO-8859-5" },
    { "iso-8859-6", "ISO-8859-6" },
    { "iso-8859-6-e", "ISO-8859-6" },
    { "iso-8859-6-i", "ISO-8859-6" },
    { "iso-8859-7", "ISO-8859-7" },
    { "iso-8859-8", "ISO-8859-8" },
    { "iso-8859-8-e", "ISO-8859-8" },
    { "iso-8859-8-i", "ISO-8859-8" },
    { "iso-8859-9", "CP1254" },
    { "iso-ir-100", "CP1252" },
    { "iso-ir-101", "ISO-8859-2" },
    { "iso-ir-109", "ISO-8859-3" },
    { "iso-ir-110", "ISO-8859-4" },
    { "iso-ir-126", "ISO-8859-7" },
    { "iso-ir-127", "ISO-8859-6" },
    { "iso-ir-138", "ISO-8859-8" },
    { "iso-ir-144", "ISO-8859-5" },
    { "iso-ir-148", "CP1254" },
    { "iso-ir-149", "CP949" },
    { "iso-ir-157", "ISO-8859-10" },
    { "iso-ir-58", "GB18030" },
    { "iso8859-1", "CP1252" },
    { "iso8859-10", "ISO-8859-10" },
    { "iso8859-11", "CP874" },
    { "iso8859-13", "ISO-8859-13" },
    { "iso8859-14", "ISO-8859-14" },
    { "iso8859-15", "ISO-8859-15" },
    { "iso8859-2", "ISO-8859-2" },
    { "iso8859-3", "ISO-8859-3" },
    { "iso8859-4", "ISO-8859-4" },
    { "iso8859-5", "ISO-8859-5" },
    { "iso8859-6", "ISO-8859-6" },
    { "iso8859-7", "ISO-8859-7" },
    { "iso8859-8", "ISO-8859-8" },
    { "iso8859-9", "CP1254" },
    { "iso88591", "CP1252" },
    { "iso885910", "ISO-8859-10" },
    { "iso885911", "CP874" },
    { "iso885913", "ISO-8859-13" },
    { "iso885914", "ISO-8859-14" },
    { "iso885915", "ISO-8859-15" },
    { "iso88592", "ISO-8859-2" },
    { "iso88593", "ISO-8859-3" },
    { "iso88594", "ISO-8859-4" },
    { "iso88595", "ISO-8859-5" },
    { "iso88596", "ISO-8859-6" },
    { "iso88597", "ISO-8859-7" },
    { "iso88598", "ISO-8859-8" },
    { "iso88599", "CP1254" },
    { "iso_8859-1", "CP1252" },
    { "iso_8859-15", "ISO-8859-15" },
    { "iso_8859-1:1987", "CP1252" },
    { "iso_8859-2", "ISO-8859-2" },
    { "iso_8859-2:1987", "ISO-8859-2" },
    { "iso_8859-3", "ISO-8859-3" },
    { "iso_8859-3:1988", "ISO-8859-3" },
    { "iso_8859-4", "ISO-8859-4" },
    { "iso_8859-4:1988", "ISO-8859-4" },
    { "iso_8859-5", "ISO-8859-5" },
    { "iso_8859-5:1988", "ISO-8859-5" },
    { "iso_8859-6", "ISO-8859-6" },
    { "iso_8859-6:1987", "ISO-8859-6" },
    { "iso_8859-7", "ISO-8859-7" },
    { "iso_8859-7:1987", "ISO-8859-7" },
    { "iso_8859-8", "ISO-8859-8" },
    { "iso_8859-8:1988", "ISO-8859-8" },
    { "iso_8859-9", "CP1254" },
    { "iso_8859-9:1989", "CP1254" },
    { "koi", "KOI8-R" },
    { "koi8", "KOI8-R" },
    { "koi8-r", "KOI8-R" },
    { "koi8-ru", "KOI8-U" },
    { "koi8-u", "KOI8-U" },
    { "koi8_r", "KOI8-R" },
    { "korean", "CP949" },
    { "ks_c_5601-1987", "CP949" },
    { "ks_c_5601-1989", "CP949" },
    { "ksc5601", "CP949" },
    { "ksc_5601", "CP949" },
    { "l1", "CP1252" },
    { "l2", "ISO-8859-2" },
    { "l3", "ISO-8859-3" },
    { "l4", "ISO-8859-4" },
    { "l5", "CP1254" },
    { "l6", "ISO-8859-10" },
    { "l9", "ISO-8859-15" },
    { "latin1", "CP1252" },
    { "latin2", "ISO-8859-2" },
    { "latin3", "ISO-8859-3" },
    { "latin4", "ISO-8859-4" },
    { "latin5", "CP1254" },
    { "latin6", "ISO-8859-10" },
    { "logical", "ISO-8859-8" },
    { "mac", "MACINTOSH" },
    { "macintosh", "MACINTOSH" },
    { "ms932", "CP932" },
    { "ms_kanji", "CP932" },
    { "shift-jis", "CP932" },
    { "shift_jis", "CP932" },
    { "sjis", "CP932" },
    { "sun_eu_greek", "ISO-8859-7" },
    { "tis-620", "CP874" },
    { "ucs-2", "UTF-16LE" },
    { "unicode", "UTF-16LE" },
    { "unicode-1-1-utf-8", "" },
    { "unicode11utf8", "" },
    { "unicode20utf8", "" },
    { "unicodefeff", "UTF-16LE" },
    { "unicodefffe", "UTF-16BE" },
    { "us-ascii", "CP1252" },
    { "utf-16", "UTF-16LE" },
    { "utf-16be", "UTF-16BE" },
    { "utf-16le", "UTF-16LE" },
    { "utf-32", "UTF-32" },
    { "utf-32be", "UTF-32BE" },
    { "utf-32le", "UTF-32LE" },
    { "utf-8", "" },
    { "utf8", "" },
    { "visual", "ISO-8859-8" },
    { "windows-1250", "CP1250" },
    { "windows-1251", "CP1251" },
    { "windows-1252", "CP1252" },
    { "windows-1253", "CP1253" },
    { "windows-1254", "CP1254" },
    { "windows-1255", "CP1255" },
    { "windows-1256", "CP1256" },
    { "windows-1257", "CP1257" },
    { "windows-1258", "CP1258" },
    { "windows-31j", "CP932" },
    { "windows-874", "CP874" },
    { "windows-949", "CP949" },
    { "x-cp1250", "CP1250" },
    { "x-cp1251", "CP1251" },
    { "x-cp1252", "CP1252" },
    { "x-cp1253", "CP1253" },
    { "x-cp1254", "CP1254" },
    { "x-cp1255", "CP1255" },
    { "x-cp1256", "CP1256" },
    { "x-cp1257", "CP1257" },
    { "x-cp1258", "CP1258" },
    { "x-euc-jp", "EUC-JP" },
    { "x-gbk", "GB18030" },
    { "x-mac-cyrillic", "MAC-CYRILLIC" },
    { "x-mac-roman", "MACINTOSH" },
    { "x-mac-ukrainian", "MAC-CYRILLIC" },
    { "x-sjis", "CP932" },
    { "x-unicode20utf8", "" },
    { "x-x-big5", "BIG5-HKSCS" },
};

// Byte-wise less-than over unsigned chars, the order QByteArray::compare uses in CharsetOfLabel's
// search. A prefix sorts first: "koi8" comes before "koi8-r" because the end byte 0 is below '-'.
// Equal labels give false, so the check below also catches a label listed twice.
constexpr bool Before(const char* a, const char* b)
{
    for (; *a && *a == *b; ++a, ++b) { }
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

constexpr bool SortedByLabel()
{
    for (std::size_t i = 1; i < std::size(kLabels); ++i)
        if (!Before(kLabels[i - 1].label, kLabels[i].label))
            return false;
    return true;
}

// CharsetOfLabel searches the table by halves.
static_assert(SortedByLabel(), "kLabels must be sorted by label, with no label twice");

// Bytes of the body that a declaration inside it is looked for in.
constexpr qsizetype kPrescanBytes = 1024;

// HTML's space characters; a vertical tab is not one of them, so it counts as part of a word.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// ASCII-only lowering that does not depend on the locale, so bytes of other charsets pass
// unchanged.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool StartsWithNoCase(const char* at, const char* end, const char* word)
{
    // word must already be lower case, since only the page's bytes are lowered; too few bytes left
    // before end gives false.
    const qsizetype length = static_cast<qsizetype>(std::strlen(word));
    if (end - at < length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        if (Lower(at[i]) != word[i])
            return false;
    }
    return true;
}

// The value after "charset" in a Content-Type (of the header or of a meta tag's content): quoted or
// up to a space or a semicolon; empty when there is none.
QByteArray CharsetParameter(const QByteArray& text)
{
    // The search runs on a lowered copy of the same length, and the value is cut from the original
    // text, so its case is kept.
    const QByteArray lower = text.toLower();
    // For "text/html; Charset = koi8-r" the first hit is followed by spaces and then '=', and the
    // value runs to the end: koi8-r. A "charset" with no '=' after it, as in "charsets", moves on
    // to the next hit.
    for (qsizetype at = lower.indexOf("charset"); at >= 0; at = lower.indexOf("charset", at + 1)) {
        qsizetype pos = at + 7;
        while (pos < text.size() && IsSpace(text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] != '=')
            continue;
        ++pos;
        while (pos < text.size() && IsSpace(text[pos]))
            ++pos;
        // An '=' with nothing after it ends the search with no value.
        if (pos >= text.size())
            return QByteArray();
        const char quote = text[pos];
        // A quoted value needs its closing quote; without one the result is empty.
        if (quote == '"' || quote == '\'') {
            const qsizetype close = text.indexOf(quote, pos + 1);
            return close < 0 ? QByteArray() : text.mid(pos + 1, close - pos - 1);
        }
        qsizetype end = pos;
        while (end < text.size() && !IsSpace(text[end]) && text[end] != ';')
            ++end;
        return text.mid(pos, end - pos);
    }
    return QByteArray();
}

// One attribute of a tag at pos (moved past it); false at the tag's end.
bool NextAttribute(const char*& pos, const char* end, QByteArray& name, QByteArray& value)
{
    // Slashes are skipped like spaces, so the '/' of a self-closing tag leaves pos at its '>'.
    while (pos < end && (IsSpace(*pos) || *pos == '/'))
        ++pos;
    if (pos >= end || *pos == '>')
        return false;
    name.clear();
    value.clear();
    // Names are lowered as they are read; a '/' ends a name only after its first byte.
    while (pos < end && !IsSpace(*pos) && *pos != '=' && *pos != '>' && !(*pos == '/' && !name.isEmpty()))
        name += Lower(*pos++);
    while (pos < end && IsSpace(*pos))
        ++pos;
    // An attribute with no '=', such as async, is returned with an empty value.
    if (pos >= end || *pos != '=')
        return true;
    ++pos;
    while (pos < end && IsSpace(*pos))
        ++pos;
    // A quoted value may hold spaces and '>'; an unclosed quote takes everything up to end.
    if (pos < end && (*pos == '"' || *pos == '\'')) {
        const char quote = *pos++;
        while (pos < end && *pos != quote)
            value += *pos++;
        if (pos < end)
            ++pos;
        return true;
    }
    while (pos < end && !IsSpace(*pos) && *pos != '>')
        value += *pos++;
    return true;
}

// The label of a meta tag whose attributes start at pos: its charset, or the charset of its
// content when it is an http-equiv="Content-Type".
QByteArray MetaLabel(const char*& pos, const char* end)
{
    QByteArray name, value, label;
    bool pragma = false, needsPragma = false, fromCharset = false;
    while (NextAttribute(pos, end, name, value)) {
        if (name == "http-equiv" && value.trimmed().toLower() == "content-type") {
            pragma = true;
        } else if (name == "charset" && !fromCharset) {
            label = value;
            fromCharset = true;
            needsPragma = false;
        } else if (name == "content" && !fromCharset && label.isEmpty()) {
            label = CharsetParameter(value);
            needsPragma = !label.isEmpty();
        }
    }
    // A meta content="text/html; charset=koi8-r" with no http-equiv gives no label; with
    // http-equiv="Content-Type" it gives koi8-r.
    if (needsPragma && !pragma)
        return QByteArray();
    return label;
}

// A declaration in the page's first bytes, read as browsers look for one before they decode: an
// XML declaration's encoding at the very start, else the first meta tag that names a charset;
// comments and other tags (with quoted attribute values) are stepped over.
QByteArray DeclaredLabel(const char* head, qsizetype size)
{
    const char* pos = head;
    // At most kPrescanBytes are read, and never past the body's size.
    const char* const end = head + std::min(size, kPrescanBytes);
    // The XML declaration counts only at byte 0, and its encoding must be quoted; otherwise the
    // scan goes on to the meta tags.
    if (StartsWithNoCase(pos, end, "<?xml")) {
        const char* close = pos;
        // close stops at "?>" or at the last scanned byte, so an unclosed declaration is read to
        // the end of the scanned bytes.
        while (close + 1 < end && !(close[0] == '?' && close[1] == '>'))
            ++close;
        const QByteArray declaration(pos, close - pos);
        // "encoding" is matched case-sensitively.
        const qsizetype at = declaration.indexOf("encoding");
        if (at >= 0) {
            qsizetype from = at + 8;
            while (from < declaration.size() && (IsSpace(declaration[from]) || declaration[from] == '='))
                ++from;
            if (from < declaration.size() && (declaration[from] == '"' || declaration[from] == '\'')) {
                const qsizetype stop = declaration.indexOf(declaration[from], from + 1);
                // stop > from also rejects a missing closing quote, where indexOf gives -1.
                if (stop > from)
                    return declaration.mid(from + 1, stop - from - 1);
            }
        }
    }
    while (pos < end) {
        if (*pos != '<') {
            ++pos;
            continue;
        }
        if (StartsWithNoCase(pos, end, "<!--")) {
            const char* close = pos + 2; // "<!-->" closes at once
            while (close + 2 < end && !(close[0] == '-' && close[1] == '-' && close[2] == '>'))
                ++close;
            // An unclosed comment skips the rest; min keeps pos from passing end.
            pos = std::min(close + 3, end);
        } else if (StartsWithNoCase(pos, end, "<meta") && pos + 5 < end && (IsSpace(pos[5]) || pos[5] == '/')) {
            pos += 5;
            // A label nobody knows does not end the search.
            QByteArray label = MetaLabel(pos, end);
            bool known = false;
            CharsetOfLabel(label, &known);
            // x-user-defined is not in kLabels but is returned anyway, and ChooseBodyCharset maps
            // it to CP1252. Any other unknown label lets the scan go on after this tag's
            // attributes.
            if (known || label.trimmed().toLower() == "x-user-defined")
                return label;
        } else if (pos + 1 < end
            && ((Lower(pos[1]) >= 'a' && Lower(pos[1]) <= 'z')
                || (pos[1] == '/' && pos + 2 < end && Lower(pos[2]) >= 'a' && Lower(pos[2]) <= 'z'))) {
            // Another tag: its name, then its attributes, whose values may hold a '>'.
            ++pos;
            while (pos < end && !IsSpace(*pos) && *pos != '>')
                ++pos;
            // Reading the attributes keeps a quoted '>' from ending the tag, as in <a
            // title="x>y">.
            QByteArray name, value;
            while (NextAttribute(pos, end, name, value)) { }
        } else if (pos + 1 < end && (pos[1] == '!' || pos[1] == '/' || pos[1] == '?')) {
            // Markup such as <!DOCTYPE html> is skipped to its first '>', with no regard to
            // quotes.
            while (pos < end && *pos != '>')
                ++pos;
        } else {
            // A '<' that starts nothing, as in a < b, is passed over as text.
            ++pos;
        }
    }
    return QByteArray();
}

bool IsWide(const QByteArray& charset)
{
    // Any UTF-16 or UTF-32 name, whatever its byte order.
    return charset.startsWith("UTF-16") || charset.startsWith("UTF-32");
}

} // namespace

QByteArray CharsetOfLabel(const QByteArray& label, bool* known)
{
    // Labels are trimmed and lowered first: " Shift_JIS " becomes shift_jis and gives CP932.
    const QByteArray name = label.trimmed().toLower();
    // The comparator uses QByteArray::compare, the same byte order the static_assert checked with
    // Before; the entry found must then equal the label exactly.
    const auto* found = std::lower_bound(std::begin(kLabels), std::end(kLabels), name,
        [](const SLabel& entry, const QByteArray& wanted) { return wanted.compare(entry.label) > 0; });
    const bool hit = found != std::end(kLabels) && name == found->label;
    if (known)
        *known = hit;
    // An unknown label gives an empty result, the same as the utf-8 labels; only *known tells the
    // two apart.
    return hit ? QByteArray(found->charset) : QByteArray();
}

SBodyCharset ChooseBodyCharset(const QByteArray& contentType, const char* head, qsizetype size)
{
    SBodyCharset chosen;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head);
    const auto marked = [&](const char* charset, qsizetype mark) {
        chosen.charset = charset;
        chosen.markBytes = mark;
        chosen.wide = true;
        return chosen;
    };
    // A body opening with EF BB BF returns the default result at once, and the header's charset is
    // not read.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return chosen;
    // The four-byte UTF-32LE mark is tested before the two-byte UTF-16LE one, which is its prefix;
    // otherwise FF FE 00 00 would be read as UTF-16LE.
    if (size >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0)
        return marked("UTF-32LE", 4);
    if (size >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF)
        return marked("UTF-32BE", 4);
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return marked("UTF-16BE", 2);
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return marked("UTF-16LE", 2);

    // A label nobody knows is passed over, as browsers do; the page's own declaration may name one.
    bool known = false;
    // A known header label wins, including the utf-8 ones that map to an empty charset, and the
    // body is then not scanned.
    chosen.charset = CharsetOfLabel(CharsetParameter(contentType), &known);
    if (!known) {
        // Reached with no header charset, as for text/html alone, or with a label kLabels lacks.
        const QByteArray label = DeclaredLabel(head, size);
        chosen.charset = CharsetOfLabel(label);
        // A declaration read as ASCII cannot be in UTF-16 text: the page is not UTF-16 after all.
        if (IsWide(chosen.charset))
            chosen.charset.clear();
        else if (label.trimmed().toLower() == "x-user-defined")
            chosen.charset = "CP1252";
    }
    // A header naming utf-16 gives UTF-16LE and wide true from the header alone.
    chosen.wide = IsWide(chosen.charset);
    return chosen;
}

QString StoredTextInCharset(const QString& text, const QByteArray& charset)
{
    if (charset.isEmpty())
        return text;
    // Only a text holding a code unit in U+DC80 to U+DCFF is reinterpreted; any other text is
    // returned unchanged.
    const bool escaped
        = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; });
    if (!escaped)
        return text;
    // The text is turned into bytes with AnsiEncode and decoded in charset; a null result from
    // DecodeCharset keeps the text as it was.
    const QString decoded = taluvo::DecodeCharset(charset, taluvo::AnsiEncode(text));
    return decoded.isNull() ? text : decoded;
}
