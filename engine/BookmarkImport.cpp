#include "engine/BookmarkImport.h"

#include "core/Conversion.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/db/FreeId.h"
#include "core/db/Savepoint.h"
#include "core/db/SqlWrapper.h"
#include "engine/GroupRows.h"

#include <string_view>
#include <unordered_set>
#include <vector>

TRACE_MODULE("CImportPropSheet");

namespace {

// A page that has never been fetched: no check time, no modification time, no checksum.
constexpr uint32_t kNever = 0xFFFFFFFFu;
constexpr int kStatusUnknown = 4;

QByteArray Ansi(const QString& text)
{
    return CWideToAnsi(text).Get();
}

// The pages of a group as an import meets them: the addresses of those that stay, and the ids
// (whole, not cut to 16 bits) of those a clearing removes.
struct SBytesHash {
    size_t operator()(const QByteArray& bytes) const
    {
        return std::hash<std::string_view>()(std::string_view(bytes.constData(), size_t(bytes.size())));
    }
};

struct SGroupPages {
    std::unordered_set<QByteArray, SBytesHash> addresses;
    std::vector<long long> going;
};

SGroupPages ReadGroupPages(CSqlDatabase& db, WORD nGroupId, bool clearing)
{
    CSqlBuffer sql;
    SGroupPages pages;
    CSqlQuery rows = db.runQuery(sql.format("SELECT id, url FROM PAGES WHERE groupId = %d;", int(nGroupId)));
    for (; !rows.eof(); rows.stepRow()) {
        if (clearing)
            pages.going.push_back(QByteArray(rows.columnText(0)).toLongLong());
        else
            pages.addresses.insert(QByteArray(rows.getStringField(1, "")));
    }
    return pages;
}

} // namespace

QString ImportedAddress(const QString& url)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return url;
    QString address = url.left(colon).toLower() + url.mid(colon);
    if (address.mid(colon + 1, 2) != QLatin1String("//"))
        return address;
    const qsizetype authorityStart = colon + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < address.size() && !QStringView(u"/?#").contains(address[authorityEnd]))
        ++authorityEnd;
    // A user name before "@" keeps its case; the port after the host has none.
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    const qsizetype hostStart = at >= authorityStart ? at + 1 : authorityStart;
    address.replace(hostStart, authorityEnd - hostStart, address.mid(hostStart, authorityEnd - hostStart).toLower());
    return address;
}

SImportOutcome StoreImportedBookmarks(CSqlDatabase& db, WORD nGroupId, const QString& newGroupTitle, bool clearGroup,
    const std::vector<SImportedBookmark>& bookmarks, uint32_t interval)
{
    SImportOutcome outcome;
    CSavepoint transaction(db, "ImportBookmarks");
    const bool newGroup = nGroupId == kNewImportGroup;
    if (!newGroup)
        FAIL_CHECK(!ReadGroupRow(db, nGroupId).eof(), QStringLiteral("Unable to find group in database."));

    // The group's pages are read once; each bookmark then meets them, and the bookmarks before
    // it, in a set. The pages a clearing removes go only after the new ones are in: their ids are
    // never given again to a new page, so a check of an old page that ends late cannot land on a
    // new one, and their addresses do not keep a bookmark out.
    SGroupPages pages = newGroup ? SGroupPages() : ReadGroupPages(db, nGroupId, clearGroup);
    std::vector<const SImportedBookmark*> fresh;
    std::vector<QByteArray> urls;
    for (const SImportedBookmark& bookmark : bookmarks) {
        QByteArray url = Ansi(bookmark.m_strUrl);
        if (!pages.addresses.insert(url).second)
            continue;
        fresh.push_back(&bookmark);
        urls.push_back(std::move(url));
    }

    // Known before anything is written: an import that cannot be stored whole stores nothing.
    CFreeIds ids(db, "PAGES");
    outcome.m_nNeeded = static_cast<int>(fresh.size());
    outcome.m_nRoom = ids.Count();
    if (outcome.m_nNeeded > outcome.m_nRoom) {
        outcome.m_bNoRoom = true;
        TRACE0(u"CImportPropSheet::CImportPropSheet_IEFavorites<>::OnWizardFinish. %d new pages, room for %d.\r\n",
            outcome.m_nNeeded, outcome.m_nRoom);
        return outcome;
    }

    if (newGroup) {
        const int id = InsertGroup(db, newGroupTitle, true, 1);
        FAIL_CHECK(id != 0, QStringLiteral("Unable to insert new group."));
        nGroupId = static_cast<WORD>(id);
        outcome.m_bNewGroup = true;
        TRACE1(u"CImportPropSheet::CImportPropSheet_IEFavorites<>::OnWizardFinish. New group id: %d\n", id);
    }
    outcome.m_nGroupId = nGroupId;

    CSqlStatement insert = db.prepareStatement(
        "INSERT INTO PAGES (id, groupId, url, urlBrowser, startCheckMask, stopCheckMask, descr, lastChecked, "
        "lastModified, checkSum, enable, interval, status, errorCode, httpStatusCode) VALUES (?1, ?2, ?3, ?3, '', '', "
        "?4, ?5, ?5, ?5, 1, ?6, ?7, 0, 0);");
    for (size_t i = 0; i < fresh.size(); ++i) {
        TRACE1(u"CImportPropSheet::CImportPropSheet_IEFavorites<>::OnWizardFinish. Adding page \"%hs\".\n", urls[i]);
        const int id = ids.Take();
        FAIL_CHECK(id != 0, QStringLiteral("Unable to insert page in group."));
        const QByteArray name = Ansi(fresh[i]->m_strName);
        insert.bind(1, id);
        insert.bind(2, int(nGroupId));
        insert.bind(3, urls[i].constData());
        insert.bind(4, name.constData());
        insert.bind(5, int64_t(kNever));
        insert.bind(6, int64_t(interval));
        insert.bind(7, kStatusUnknown);
        FAIL_CHECK(insert.execDML() == 1, QStringLiteral("Unable to insert page in group."));
        ++outcome.m_nAdded;
    }
    insert.finalize();
    if (!pages.going.empty()) {
        CSqlStatement remove = db.prepareStatement("DELETE FROM PAGES WHERE groupId = ?1 AND id = ?2;");
        for (long long id : pages.going) {
            remove.bind(1, int(nGroupId));
            remove.bind(2, int64_t(id));
            remove.execDML();
        }
    }
    transaction.Release();
    return outcome;
}
