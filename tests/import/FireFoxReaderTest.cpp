/*
 * Checks the bookmarks importer against a Python reference parser and against profile folders
 * built for each test. SFirefoxHome makes a temporary home holding profiles.ini and the Profile0
 * folder. Tests either point a CFireFoxReader at a folder with SetFolder or override HOME, then
 * call ImportBookmarks and compare m_bookmarks with what the reference script prints; Pairs
 * reduces both sides to title and link pairs. ReadFailure calls ReadBookmarksHtml directly and
 * turns its exception into a message, so failure cases can sit in a table. Other tests cover the
 * path lookup from profiles.ini, refused files, the size and anchor bounds, characters split
 * between read pieces, and the order in which profile places are searched.
 */
#include "import/FireFoxReader.h"

#include "core/Exceptions.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

using taluvo::test::ImportTestFile;
using taluvo::test::ReadFile;
using taluvo::test::TempDir;
using taluvo::test::WriteFile;

namespace fs = std::filesystem;

namespace {

// Test paths are held as std::string, while the reader's API takes QString.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Shaped like an installed profiles.ini: an install section, an absolute profile listed before
// Profile0, and a General section. The lookup must pick Profile0's relative Path; SFirefoxHome
// creates that folder, and ProfilesIniDecidesThePath expects that path.
const char* const kProfilesIni = "[Install4F96D1932A9F858E]\n"
                                 "Default=Profiles/abcd1234.default-release\n"
                                 "Locked=1\n"
                                 "\n"
                                 "[Profile1]\n"
                                 "Name=work\n"
                                 "IsRelative=0\n"
                                 "Path=/somewhere/else\n"
                                 "\n"
                                 "[Profile0]\n"
                                 "Name=default-release\n"
                                 "IsRelative=1\n"
                                 "Path=Profiles/abcd1234.default-release\n"
                                 "Default=1\n"
                                 "\n"
                                 "[General]\n"
                                 "StartWithLastProfile=1\n"
                                 "Version=2\n";

// A Firefox folder below a temporary home, with profiles.ini and the first profile's folder.
struct SFirefoxHome {
    // The profile folder exists before profiles.ini names it. bookmarks.html is not created here;
    // each test writes or copies its own.
    SFirefoxHome()
    {
        // The XDG test shows that .mozilla/firefox below the home is used when no XDG folder holds
        // a profiles.ini.
        firefox = home.Path() + "/.mozilla/firefox";
        profile = firefox + "/Profiles/abcd1234.default-release";
        fs::create_directories(profile);
        WriteFile(firefox + "/profiles.ini", kProfilesIni);
    }
    // The file this path names does not exist until a test writes or copies it.
    std::string Bookmarks() const { return profile + "/bookmarks.html"; }

    TempDir home;
    std::string firefox;
    std::string profile;
};

// Keeps file order, so two lists compare with EXPECT_EQ in the same shape as the reference output.
std::vector<std::pair<QString, QString>> Pairs(const std::vector<SBookmark>& bookmarks)
{
    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(bookmarks.size());
    for (const SBookmark& b : bookmarks)
        pairs.emplace_back(b.m_strTitle, b.m_strHref);
    return pairs;
}

std::vector<std::pair<QString, QString>> PythonAnchors(const std::string& path)
{
    std::vector<std::pair<QString, QString>> pairs;
    // The script prints a JSON array of [title, href] arrays; the first two items of each inner
    // array become one pair.
    const QJsonArray anchors = taluvo::test::RunPythonJson("anchors_reference.py", { Q(path) }).array();
    for (const auto& anchor : anchors)

        pairs.emplace_back(anchor.toArray().at(0).toString(), anchor.toArray().at(1).toString());
    return pairs;
}

// The message of the failure ReadBookmarksHtml throws, or a null text when it throws none.
QString ReadFailure(const std::string& path, std::vector<SBookmark>& bookmarks)
{
    // Only CCmnException is caught, so any other exception still fails the test. A null QString,
    // not an empty one, marks success, which is why callers test isNull.
    try {
        taluvo::import::ReadBookmarksHtml(Q(path), bookmarks);
    } catch (CCmnException& e) {
        return e.GetShortText();
    }
    return QString();
}

} // namespace

TEST(FireFoxReader, ReadsTheFirstProfileLikePythonsHtmlParser)
{
    // Profile0's bookmarks.html is the fixture, and HOME points at the temporary home, so the
    // reader finds the file without SetFolder.
    SFirefoxHome firefox;
    fs::copy_file(ImportTestFile("fixtures/bookmarks.html"), firefox.Bookmarks());
    taluvo::test::CHomeOverride home(firefox.home.Path());

    CFireFoxReader reader;
    // The path is resolved through profiles.ini before anything has been read.
    EXPECT_EQ(reader.GetBookmarksPath(), Q(firefox.Bookmarks()));
    reader.ImportBookmarks(FALSE);
    const auto expected = PythonAnchors(firefox.Bookmarks());
    // 19 is the number of anchors the reference finds in the fixture. Any other count means the
    // script or the fixture reads differently, and comparing against it would show nothing about
    // the reader.
    ASSERT_EQ(expected.size(), 19u) << "the reference script reads the fixture differently";
    EXPECT_EQ(Pairs(reader.m_bookmarks), expected);

    // A second run reloads: the list holds its result alone.
    reader.ImportBookmarks(FALSE);
    // The list is no longer than before, so the second run replaced the result rather than
    // appending to it.
    EXPECT_EQ(Pairs(reader.m_bookmarks), expected);
}

// The documents cover a DT left unclosed, an anchor still open at the end of the file, an HREF
// without a value and a self-closed anchor, an anchor spanning paragraphs, named and numeric
// entities, stray and truncated UTF-8 and an encoded surrogate, and mixed letter case with line
// breaks inside tags. None may throw, and each must give exactly the reference's pairs.
TEST(FireFoxReader, AgreesWithPythonOnIrregularMarkup)
{
    const char* documents[] = {
        "<DL><p><DT><A HREF=\"https://a.example/\">unclosed dt<DT><A HREF=\"https://b.example/\">second</A></DL>",
        "<dl><dt><a href=x>anchor left open at the end",
        "<A HREF>no value</A><a href=\"q\"/>after a self-closed anchor",
        "<p><a href=\"x\">in one paragraph<p>into the next</a>",
        "<a href='single'>&lt;&gt;&amp;&quot;&#65;&#x42;&eacute;&hellip;</a>",
        "stray \xFF byte before <a href=\"\xC3\xA4\">\xC3\xA4 \xE3\x81 cut \xED\xA0\x80 surrogate</a>",
        "<A\nHREF=\"https://upper.example/\"\nADD_DATE=\"1\">Upper\ncase</A><a hReF=\"mixed\">Mixed</a>",
    };
    TempDir dir;
    for (const char* document : documents) {
        // One file is rewritten for each document, and the document is streamed into the message
        // of each failing check so the failing case is named.
        const std::string path = dir.File("irregular.html");
        WriteFile(path, document);
        std::vector<SBookmark> bookmarks;
        ASSERT_TRUE(ReadFailure(path, bookmarks).isNull()) << document;
        EXPECT_EQ(Pairs(bookmarks), PythonAnchors(path)) << document;
    }
}

// Each case writes only profiles.ini into a fresh folder, never the profile folder or
// bookmarks.html. The expected paths therefore depend on the ini alone.
TEST(FireFoxReader, ProfilesIniDecidesThePath)
{
    struct Case {
        const char* what;
        const char* ini; // null: no profiles.ini
        const char* expected; // below the Firefox folder, "/" for an absolute path, null for none
    };
    // Together the cases expect that section and key names match in any letter case, blanks around
    // '=' and a CR before the LF are dropped, and a key before any section is ignored.
    // IsRelative=0 with a relative Path, IsRelative=yes, a line without '=' anywhere, a repeated
    // Path, a missing Path or Profile0, an empty or binary file, and no file at all each give no
    // path.
    const Case cases[] = {
        { "Profile0 among other sections", kProfilesIni, "Profiles/abcd1234.default-release/bookmarks.html" },
        { "names in another letter case, spaces around =",
            "[profile0]\nname = x\nisrelative = 1\npath = Profiles/lower.default\n",
            "Profiles/lower.default/bookmarks.html" },
        { "key=value before any section is skipped", "Foo=1\n[Profile0]\nName=x\nIsRelative=1\nPath=p\n",
            "p/bookmarks.html" },
        { "CRLF lines", "[Profile0]\r\nName=x\r\nIsRelative=1\r\nPath=crlf\r\n", "crlf/bookmarks.html" },
        { "absolute folder", "[Profile0]\nName=x\nIsRelative=0\nPath=/srv/ff/p\n", "/srv/ff/p/bookmarks.html" },
        { "relative path with IsRelative 0", "[Profile0]\nName=x\nIsRelative=0\nPath=p\n", nullptr },
        { "Path missing", "[Profile0]\nName=x\nIsRelative=1\n", nullptr },
        { "IsRelative a word", "[Profile0]\nName=x\nIsRelative=yes\nPath=p\n", nullptr },
        { "line without = in Profile0", "[Profile0]\nName=x\nIsRelative=1\nPath=p\nbroken\n", nullptr },
        { "line without = before any section", "broken\n[Profile0]\nName=x\nIsRelative=1\nPath=p\n", nullptr },
        { "line without = in an undeclared section", "[General]\nbroken\n[Profile0]\nName=x\nIsRelative=1\nPath=p\n",
            nullptr },
        { "Path given twice", "[Profile0]\nName=x\nIsRelative=1\nPath=p\nPath=q\n", nullptr },
        { "no Profile0", "[Profile1]\nName=x\nIsRelative=1\nPath=p\n", nullptr },
        { "empty file", "", nullptr },
        { "binary garbage",
            "\x7F"
            "ELF\x02\x01\x01\xFF\xFE\n\x89PNG\r\n\x1A\n[\x01\x02]\n",
            nullptr },
        { "no profiles.ini", nullptr, nullptr },
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.ini)
            WriteFile(dir.File("profiles.ini"), c.ini);
        CFireFoxReader reader;
        reader.SetFolder(Q(dir.Path()));
        QString expected;
        if (c.expected)
            expected = c.expected[0] == '/' ? Q(c.expected) : Q(dir.Path() + "/" + c.expected);
        EXPECT_EQ(reader.GetBookmarksPath(), expected) << c.what;
    }
}

// A lookup that fails after a successful one keeps the earlier path and reads from it again. A
// reader that never succeeded keeps an empty path and lists nothing, without throwing.
TEST(FireFoxReader, AFailedLookupKeepsTheLastPath)
{
    SFirefoxHome firefox;
    WriteFile(firefox.Bookmarks(), "<DL><DT><A HREF=\"https://kept.example/\">Kept</A></DL>");
    CFireFoxReader reader;
    reader.SetFolder(Q(firefox.firefox));
    reader.ImportBookmarks(FALSE);
    ASSERT_EQ(reader.m_bookmarks.size(), 1u);

    // A line without '=' inside Profile0 is one of the shapes ProfilesIniDecidesThePath expects to
    // give no path.
    WriteFile(firefox.firefox + "/profiles.ini", "[Profile0]\nbroken\n");
    reader.ImportBookmarks(FALSE);
    EXPECT_EQ(reader.BookmarksPath(), Q(firefox.Bookmarks()));
    // The list was rebuilt from the kept file: it is neither empty nor doubled.
    ASSERT_EQ(reader.m_bookmarks.size(), 1u);
    EXPECT_EQ(reader.m_bookmarks[0].m_strTitle, QStringLiteral("Kept"));

    // A reader that never found a file runs with no path and lists nothing.
    CFireFoxReader empty;
    empty.SetFolder(Q(firefox.firefox));
    empty.ImportBookmarks(FALSE);
    EXPECT_TRUE(empty.BookmarksPath().isEmpty());
    EXPECT_TRUE(empty.m_bookmarks.empty());
}

// Unopenable paths, paths that are not regular files, an oversized file and an empty path must
// fail with a message naming the path and leave the list empty. Empty and garbage files must read
// without failure.
TEST(FireFoxReader, BadBookmarksFilesGiveAClearErrorOrNothing)
{
    TempDir dir;
    WriteFile(dir.File("empty.html"), "");
    WriteFile(dir.File("plain"), "x");
    // The fixed seed 7 makes the garbage the same on every run.
    std::mt19937 random(7);
    // Large enough that work growing faster than the file would show as a time-out.
    std::string garbage(16 << 20, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    WriteFile(dir.File("garbage.html"), garbage);
    // A FIFO opened for reading would wait for a writer. The table expects a message starting
    // "Bookmarks file" instead, and that also keeps the test from blocking.
    ASSERT_EQ(mkfifo(dir.File("pipe.html").c_str(), 0600), 0);
    // Larger than the limit without taking the disk space.
    WriteFile(dir.File("huge.html"), "");
    // 200ll keeps the product, 209,715,200, in a 64-bit type.
    ASSERT_EQ(truncate(dir.File("huge.html").c_str(), 200ll * 1024 * 1024), 0);

    struct Case {
        std::string path;
        const char* messageStart; // null: no failure
    };
    // A missing file, and a path whose parent is a plain file, give "Unable to open". A directory,
    // a FIFO and an oversized file give messages starting "Bookmarks file". An empty path has its
    // own message, which names no path.
    const Case cases[] = {
        { dir.File("missing.html"), "Unable to open bookmarks file" },
        { dir.File("plain/bookmarks.html"), "Unable to open bookmarks file" },
        { dir.Path(), "Bookmarks file" },
        { dir.File("pipe.html"), "Bookmarks file" },
        { dir.File("huge.html"), "Bookmarks file" },
        { "", "No bookmarks file was found." },
        { dir.File("empty.html"), nullptr },
        { dir.File("garbage.html"), nullptr },
    };
    for (const Case& c : cases) {
        std::vector<SBookmark> bookmarks;
        const QString failure = ReadFailure(c.path, bookmarks);
        if (!c.messageStart) {
            EXPECT_TRUE(failure.isNull()) << c.path << ": " << failure.toStdString();
            continue;
        }
        EXPECT_TRUE(failure.startsWith(QLatin1String(c.messageStart))) << c.path << ": " << failure.toStdString();
        // An empty path cannot be searched for in the message, so that check is skipped for it.
        if (!c.path.empty()) {
            EXPECT_TRUE(failure.contains(Q(c.path))) << failure.toStdString();
        }
        EXPECT_TRUE(bookmarks.empty());
    }
    // The huge file is read once more to pin down the reason in its message. The empty file is
    // then read into the same vector and must add nothing to it.
    std::vector<SBookmark> bookmarks;
    EXPECT_TRUE(ReadFailure(dir.File("huge.html"), bookmarks).contains(QLatin1String("too large")));
    EXPECT_TRUE(ReadFailure(dir.File("empty.html"), bookmarks).isNull());
    EXPECT_TRUE(bookmarks.empty());
}

// A bookmarks file of 50 MB is read whole, and a stop request ends such a read early.
TEST(FireFoxReader, LargeFilesAreReadWithoutHanging)
{
    SFirefoxHome firefox;
    // Counts the lines written, which is the number of anchors the reader must return.
    size_t anchors = 0;
    {
        // The scope flushes and closes the stream before the reader opens the file.
        std::ofstream out(firefox.Bookmarks(), std::ios::binary);
        out << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
               "charset=UTF-8\">\n<DL><p>\n";
        // With a 400-byte icon each line is over 500 bytes, so the 50,000,000-byte target takes
        // roughly ninety thousand lines.
        const std::string icon(400, 'A');
        size_t written = 0;
        // The loop stops once at least 50,000,000 bytes are written, so the file ends just past
        // the target. ++anchors runs together with ++i, once per line.
        for (size_t i = 0; written < size_t { 50 } * 1000 * 1000; ++i, ++anchors) {
            // The &amp; in the link must come back as a bare &, as the check below expects.
            const std::string line = "    <DT><A HREF=\"https://site" + std::to_string(i)
                + ".example/page?x=1&amp;y=2\" ADD_DATE=\"1700000000\" ICON=\"data:image/png;base64," + icon
                + "\">Bookmark n\xC2\xBA " + std::to_string(i) + "</A>\n";
            out << line;
            written += line.size();
        }
        out << "</DL>\n";
    }
    // Only the import is timed. The duration is recorded and printed, not asserted.
    const auto start = std::chrono::steady_clock::now();
    CFireFoxReader reader;
    reader.SetFolder(Q(firefox.firefox));
    reader.ImportBookmarks(FALSE);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // ASSERT stops the test before the index loop could read past a short list.
    ASSERT_EQ(reader.m_bookmarks.size(), anchors);
    const size_t count = anchors;
    // Every title, including those whose two-byte character was cut between two reads.
    size_t wrong = 0;
    for (size_t i = 0; i < count; ++i) {
        // arg(i) formats the index in decimal, the same way std::to_string wrote it.
        if (reader.m_bookmarks[i].m_strTitle != QStringLiteral("Bookmark n\u00BA %1").arg(i)
            || reader.m_bookmarks[i].m_strHref != QStringLiteral("https://site%1.example/page?x=1&y=2").arg(i))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("50 MB bookmarks file: %zu anchors in %.2f s\n", count, seconds);

    // A stop request ends the read early with what was found so far.
    std::vector<SBookmark> partial;
    int asked = 0;
    // The callback answers false three times and true on its fourth call. asked being exactly 4
    // shows the reader stopped asking once told to stop, and a list shorter than the full count
    // shows the read ended early.
    taluvo::import::ReadBookmarksHtml(Q(firefox.Bookmarks()), partial, [&] { return ++asked > 3; });
    EXPECT_LT(partial.size(), count);
    EXPECT_EQ(asked, 4);
}

// The file is parsed in pieces of 256 KiB; a character cut between two pieces stays whole.
TEST(FireFoxReader, CharactersCutBetweenPiecesStayWhole)
{
    // Written out here rather than taken from the parser; it must equal the parser's piece size
    // for the character to straddle a border.
    const size_t piece = size_t { 256 } * 1024;
    // UTF-8 characters of two, three and four bytes.
    const char* characters[] = { "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80" };
    for (const char* character : characters) {
        const std::string text(character);
        // before is how many of the character's bytes fall in the first piece. It runs from 1 to
        // the length minus 1, so every cut is tried: the four-byte character is cut after 1, 2 and
        // 3 bytes.
        for (size_t before = 1; before < text.size(); ++before) {
            const std::string head = "<a href=\"x\">";
            std::string document = head;
            // The padding places the character at piece - before. For the two-byte character with
            // before 1, the 12-byte head is followed by 262,131 spaces, and the character fills
            // bytes 262,143 and 262,144, one on each side of the border.
            document.append(piece - head.size() - before, ' ').append(text).append("</a>");
            // Confirms the layout itself before the parser is judged.
            ASSERT_EQ(document.compare(piece - before, text.size(), text), 0);
            std::vector<SBookmark> bookmarks;
            taluvo::import::ParseBookmarksHtml(document.data(), document.size(), bookmarks);
            ASSERT_EQ(bookmarks.size(), 1u);
            // The title equals the character alone, so the padding spaces do not appear in it.
            EXPECT_EQ(bookmarks[0].m_strTitle, QString::fromUtf8(character)) << before;
        }
    }
}

// Anchors past the bound are left out, as the favorites walk leaves entries out past its own: the
// list stays bounded however many a file holds.
TEST(FireFoxReader, AnchorsPastTheBoundAreLeftOut)
{
    const auto document = [](size_t anchors) {
        std::string text = "<DL><p>\n";
        for (size_t i = 0; i < anchors; ++i)
            text += "<DT><A HREF=\"https://a.example/" + std::to_string(i) + "\">" + std::to_string(i) + "</A>\n";
        return text + "</DL>\n";
    };
    const size_t bound = taluvo::import::kMaxBookmarkAnchors;
    // At exactly the bound nothing is left out; at bound + 3 the last three anchors are dropped.
    for (const size_t anchors : { bound, bound + 3 }) {
        SCOPED_TRACE(anchors);
        const std::string text = document(anchors);
        std::vector<SBookmark> bookmarks;
        // The return value is true only when every anchor fitted: true at the bound, false at
        // bound + 3.
        EXPECT_EQ(taluvo::import::ParseBookmarksHtml(text.data(), text.size(), bookmarks), anchors == bound);
        ASSERT_EQ(bookmarks.size(), bound);
        // The last entry is anchor bound - 1, so the first bound anchors are the ones kept.
        EXPECT_EQ(bookmarks.back().m_strTitle, QString::number(bound - 1));
        EXPECT_EQ(bookmarks.back().m_strHref, QStringLiteral("https://a.example/%1").arg(bound - 1));
    }
}

// A file the reader refuses is named with the reason, for the wizard to show; a file read says
// nothing.
TEST(FireFoxReader, TheLastRunSaysWhyItReadNoFile)
{
    SFirefoxHome firefox;
    CFireFoxReader reader;
    reader.SetFolder(Q(firefox.firefox));
    {
        // truncate only resizes a file that exists, so the stream creates it empty first.
        std::ofstream out(firefox.Bookmarks(), std::ios::binary);
    }
    // One byte past kMaxBookmarksFileSize tests the limit exactly.
    ASSERT_EQ(::truncate(firefox.Bookmarks().c_str(), taluvo::import::kMaxBookmarksFileSize + 1), 0);
    reader.ImportBookmarks(FALSE);
    EXPECT_TRUE(reader.m_bookmarks.empty());
    EXPECT_TRUE(reader.LastFailure().contains(QLatin1String("too large"))) << reader.LastFailure().toStdString();
    EXPECT_TRUE(reader.LastFailure().contains(Q(firefox.Bookmarks()))) << reader.LastFailure().toStdString();

    // After the file is shrunk to empty, the next run must clear LastFailure rather than keep the
    // earlier reason.
    ASSERT_EQ(::truncate(firefox.Bookmarks().c_str(), 0), 0);
    reader.ImportBookmarks(FALSE);
    EXPECT_TRUE(reader.LastFailure().isEmpty()) << reader.LastFailure().toStdString();
}

namespace {

// A profile folder below firefox with profiles.ini naming it and a bookmarks.html with one link.
void MakeProfile(const std::string& firefox, const std::string& link)
{
    fs::create_directories(firefox + "/p.default");
    // Path is relative, so the profile is found below whichever folder holds this profiles.ini.
    WriteFile(firefox + "/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\n");
    // The link ends with the folder's own name, which lets the test tell which place was read.
    WriteFile(firefox + "/p.default/bookmarks.html", "<DL><DT><A HREF=\"" + link + "\">Link</A></DL>\n");
}

} // namespace

// A current FireFox makes its profiles in its XDG place and no ~/.mozilla; an older one, or a
// profile carried over, keeps ~/.mozilla/firefox. The XDG place holding a profiles.ini comes first.
TEST(FireFoxReader, FindsTheProfilesOfTheXdgPlaceFirstThenOfTheHome)
{
    struct Case {
        const char* what;
        const char* config; // XDG_CONFIG_HOME below the temporary folder; null: unset
        std::vector<std::string> profiles; // folders below the home given a profile, with its own link
        std::vector<std::string> bare; // folders below the home made empty
        std::string expected; // the folder below the home whose profile is read
    };
    // In the third case the XDG folder exists but is empty, so ~/.mozilla/firefox is read. In the
    // relative case XDG_CONFIG_HOME names a folder that has no profile, and ~/.config is expected
    // instead.
    const Case cases[] = {
        { "only ~/.config/mozilla/firefox", nullptr, { ".config/mozilla/firefox" }, {}, ".config/mozilla/firefox" },
        { "both places", nullptr, { ".config/mozilla/firefox", ".mozilla/firefox" }, {}, ".config/mozilla/firefox" },
        { "the XDG folder without profiles.ini", nullptr, { ".mozilla/firefox" }, { ".config/mozilla/firefox" },
            ".mozilla/firefox" },
        { "XDG_CONFIG_HOME elsewhere", "elsewhere", { "elsewhere/mozilla/firefox", ".config/mozilla/firefox" }, {},
            "elsewhere/mozilla/firefox" },
        { "a relative XDG_CONFIG_HOME is ignored", "relative", { ".config/mozilla/firefox" }, {},
            ".config/mozilla/firefox" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        for (const std::string& folder : c.profiles)
            MakeProfile(home.File(folder), "https://x.example/" + folder);
        for (const std::string& folder : c.bare)
            fs::create_directories(home.File(folder));
        // config stays empty when the variable is unset. It is the literal relative/config for the
        // relative case, and otherwise a folder below the temporary home.
        const std::string config = !c.config      ? std::string()
            : std::string(c.config) == "relative" ? std::string("relative/config")
                                                  : home.File(c.config);
        taluvo::test::ScopedVariable homeVariable("HOME", home.Path().c_str());
        // A null value is how the cases with XDG_CONFIG_HOME unset are expressed.
        taluvo::test::ScopedVariable configVariable("XDG_CONFIG_HOME", c.config ? config.c_str() : nullptr);

        CFireFoxReader reader;
        // No SetFolder is called: the folder has already been chosen when construction ends, from
        // the variables in force at that point.
        EXPECT_EQ(reader.Folder(), Q(home.File(c.expected)));
        reader.ImportBookmarks(FALSE);
        EXPECT_EQ(reader.BookmarksPath(), Q(home.File(c.expected + "/p.default/bookmarks.html")));
        ASSERT_EQ(reader.m_bookmarks.size(), 1u);
        EXPECT_EQ(reader.m_bookmarks[0].m_strHref, Q("https://x.example/" + c.expected));
    }
}
