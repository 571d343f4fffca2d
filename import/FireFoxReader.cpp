/*
 * Finds the first Firefox profile's bookmarks.html through profiles.ini and reads its anchors on
 * the reader's worker thread. ImportBookmarks settles the path, starts the thread and waits for it
 * to end. Run clears the last run's anchors and failure text, then lets ReadBookmarksHtml append
 * the file's anchors, stopping early once the thread's stop count is raised. Failures thrown by
 * the read become text in m_strFailure.
 */
#include "import/FireFoxReader.h"

#include "core/Conversion.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "import/IniParser.h"
#include "import/IniValues.h"
#include "import/UserFolders.h"

#include <new>
#include <string>

TRACE_MODULE("ImportFireFox");

CFireFoxReader::CFireFoxReader() = default;

CFireFoxReader::~CFireFoxReader()
{
    // Run reads members through this, so the thread must end before they are destroyed.
    StopAndJoin();
}

QString CFireFoxReader::Folder() const
{
    return m_strFolder.isEmpty() ? taluvo::import::DefaultFirefoxFolder() : m_strFolder;
}

QStringList CFireFoxReader::FoldersLookedAt() const
{
    return m_strFolder.isEmpty() ? taluvo::import::FirefoxFolders() : QStringList { m_strFolder };
}

QString CFireFoxReader::GetBookmarksPath()
{
    const QString folder = Folder();
    // Only a missing home gives no folder, and that throws; a missing or broken profiles.ini below
    // returns an empty path instead.
    FAIL_CHECK(!folder.isEmpty(), QStringLiteral("Unable to get path to \"Application Data\"."));

    std::string name;
    std::string path;
    LONG isRelative = 0;
    // Firefox keeps sections and keys of its own in the file; only Profile0 matters here.
    IniParser::CIniFile profiles(false, true, true);
    IniParser::CSection* profile = profiles.AddSection("Profile0");
    profile->AddParameter("Name", new IniParser::CStringValue(&name, IniParser::CStringValue::kNoLimit, true), true);
    profile->AddParameter(
        "IsRelative", new IniParser::CNumberValue<LONG>(&isRelative, nullptr, IniParser::fmtDec, 0), true);
    profile->AddParameter("Path", new IniParser::CStringValue(&path, IniParser::CStringValue::kNoLimit, true), true);
    try {
        // The parser throws heap-allocated exceptions, so each one is deleted here.
        profiles.Load(CWideToAnsi(folder + QStringLiteral("/profiles.ini")).c_str());
    } catch (IniParser::CException* e) {
        delete e;
        return QString();
    }

    const QString profileFolder = CAnsiToWide(path.data(), static_cast<qsizetype>(path.size())).Get();
    // IsRelative 1 puts Path under the Firefox folder: folder ~/.mozilla/firefox with Path
    // abc.default gives ~/.mozilla/firefox/abc.default/bookmarks.html.
    if (isRelative == 1)
        return folder + QLatin1Char('/') + profileFolder + QStringLiteral("/bookmarks.html");
    // Otherwise Path names the profile's folder itself, which only an absolute path can do.
    if (!profileFolder.startsWith(QLatin1Char('/')))
        return QString();
    return profileFolder + QStringLiteral("/bookmarks.html");
}

void CFireFoxReader::ImportBookmarks(BOOL keepPath)
{
    TRACE_SCOPE(u"CFireFoxReader::ImportBookmarks");
    if (!keepPath) {
        const QString path = GetBookmarksPath();
        // An empty lookup keeps the path from the last successful one.
        if (!path.isEmpty())
            m_strBookmarksPath = path;
    }
    if (!Start()) {
        // The list must never show an earlier run's result as this one's.
        m_bookmarks.clear();
        TRACE0(u"CFireFoxReader::ImportBookmarks. Unable to start the reader thread.\r\n");
        return;
    }
    // Blocks without a time limit, so the caller only sees the finished list.
    Wait(INFINITE);
}

void CFireFoxReader::Run()
{
    m_bookmarks.clear();
    m_strFailure.clear();
    try {
        // False only means the anchor limit cut the file short; the first anchors stay in
        // m_bookmarks.
        if (!taluvo::import::ReadBookmarksHtml(m_strBookmarksPath, m_bookmarks, [this] { return GetStopCount() > 0; }))
            TRACE0(u"CFireFoxReader::Run. Only the first %d anchors of \"%s\" are read.\r\n",
                int(taluvo::import::kMaxBookmarkAnchors), m_strBookmarksPath);
    } catch (CCmnException& e) {
        TRACE0(u"CFireFoxReader::Run. %s.", e.GetMessage());
        m_strFailure = e.GetShortText();
    } catch (const std::bad_alloc&) {
        TRACE0(u"CFireFoxReader::Run. %s.", u"Not enough memory to read the bookmarks file");
        m_strFailure = QStringLiteral("Not enough memory to read the bookmarks file.");
    }
}
