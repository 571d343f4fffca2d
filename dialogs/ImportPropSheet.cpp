#include "dialogs/ImportPropSheet.h"

#include "core/Conversion.h"
#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "core/db/Database.h"
#include "core/prefs/Preferences.h"
#include "dialogs/AddressLimit.h"
#include "engine/BookmarkImport.h"
#include "platform/base/Format.h"
#include "platform/base/OneLine.h"
#include "platform/base/Process.h"
#include "platform/shell/Launch.h"
#include "platform/ui/Cursor.h"

#include <algorithm>

TRACE_MODULE("CImportPropSheet");

namespace {

constexpr int kColumnWidth = 200;

// A cell shows at most as much text as the longest address the import takes: laying out a title
// of megabytes would hold the window for as long as it takes.
constexpr qsizetype kMaxCellText = kMaxPageAddressLength;

QString ShownInCell(const QString& text)
{
    if (text.size() <= kMaxCellText)
        return text;
    qsizetype kept = kMaxCellText - 1;
    if (text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.left(kept) + QChar(0x2026);
}

// The wait cursor while the window's thread works without serving its loop; the cursor before it
// comes back.
class CBusyCursor {
public:
    CBusyCursor()
        : m_previous(SetCursor(LoadCursor(nullptr, IDC_WAIT)))
    {
    }
    ~CBusyCursor() { SetCursor(m_previous ? m_previous : LoadCursor(nullptr, IDC_ARROW)); }
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;

private:
    HCURSOR m_previous;
};

} // namespace

SImportData::SImportData(
    CConnectionOwner* lock, CSqlDatabase* db, std::vector<QByteArray> titles, std::vector<WORD> ids)
    : m_pLock(lock)
    , m_pDB(db)
    , m_groupTitles(std::move(titles))
    , m_groupIds(std::move(ids))
{
}

// ---------------------------------------------------------------------------------------------
// Source page

CImportPropSheet_ImportSource::CImportPropSheet_ImportSource(SImportData* data)
    : CPropertyPageImpl<CImportPropSheet_ImportSource>(QStringLiteral("Select import source"))
    , m_pData(data)
{
}

LRESULT CImportPropSheet_ImportSource::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    taluvo::ui::SetRadioGroupIndex(m_hWnd, IDC_IMPORT_FROM_IE, m_pData->m_nSource);
    return TRUE;
}

int CImportPropSheet_ImportSource::OnSetActive()
{
    ::PostMessage(GetPropertySheet(), PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT);
    return 0;
}

int CImportPropSheet_ImportSource::OnWizardNext()
{
    m_pData->m_nSource = taluvo::ui::GetRadioGroupIndex(m_hWnd, IDC_IMPORT_FROM_IE);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// List page

CImportPropSheet_IEFavorites::CImportPropSheet_IEFavorites(SImportData* data)
    : CPropertyPageImpl<CImportPropSheet_IEFavorites>(QStringLiteral("Import bookmarks"))
    , m_pData(data)
{
}

LRESULT CImportPropSheet_IEFavorites::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    m_lvBookmarks = GetDlgItem(IDC_IMPORT_BOOKMARKS);
    // An address longer than the list can show is shown whole under the pointer.
    m_lvBookmarks.SetExtendedListViewStyle(
        LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    m_lvBookmarks.InsertColumn(0, QStringLiteral("Name"), LVCFMT_LEFT, kColumnWidth);
    m_lvBookmarks.InsertColumn(1, QStringLiteral("Url"), LVCFMT_LEFT, kColumnWidth);
    m_lvBookmarks.DeleteAllItems();

    m_bClearGroup = FALSE;
    DoDataExchange(FALSE);

    m_cbGroups = GetDlgItem(IDC_IMPORT_GROUP);
    for (size_t i = 0; i < m_pData->m_groupTitles.size() && i < m_pData->m_groupIds.size(); ++i) {
        const int index = m_cbGroups.AddString(CAnsiToWide(m_pData->m_groupTitles[i]).Get());
        if (index >= 0)
            m_cbGroups.SetItemData(index, m_pData->m_groupIds[i]);
    }
    // Without a group the import makes one; the user sees its name where the groups would be.
    if (m_cbGroups.GetCount() == 0) {
        const int index = m_cbGroups.AddString(QString::fromUtf16(kImportedGroupTitle));
        if (index >= 0)
            m_cbGroups.SetItemData(index, kNewImportGroup);
    }
    m_cbGroups.SetCurSel(0);
    return TRUE;
}

int CImportPropSheet_IEFavorites::OnSetActive()
{
    FillBookmarks();
    SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    return 0;
}

void CImportPropSheet_IEFavorites::FillBookmarks()
{
    m_lvBookmarks.DeleteAllItems();
    m_nLeftOut = 0;
    m_wholeNames.clear();
    bool homeKnown = true;
    // Each bookmark is held once while listed: by its row. What a reader read goes as it is listed.
    if (m_pData->m_nSource == 0) {
        WalkFavoritesTree(m_pData->m_favoritesReader.Read(), *this, &CImportPropSheet_IEFavorites::AddBookmark);
        m_pData->m_favoritesReader.Clear();
    } else {
        try {
            m_pData->m_fireFoxReader.ImportBookmarks(FALSE);
        } catch (CCmnException& e) {
            TRACE0(u"CImportPropSheet_IEFavorites::OnInitDialog. Exception: %s.\r\n", e.GetMessage());
            homeKnown = false;
        }
        std::vector<SBookmark> read;
        read.swap(m_pData->m_fireFoxReader.m_bookmarks);
        for (SBookmark& bookmark : read) {
            AddBookmark(bookmark.m_strTitle, bookmark.m_strHref);
            bookmark = SBookmark();
        }
    }

    // An empty list alone would look like a browser without bookmarks: say where the import
    // looked instead, in the list's place.
    const bool empty = m_lvBookmarks.GetItemCount() == 0;
    const QString note = empty ? (homeKnown ? EmptyListNote()
                                            : QStringLiteral("No bookmarks were found: the "
                                                             "program cannot tell your home folder."))
                               : QString();
    SetDlgItemText(IDC_IMPORT_LEFT_OUT, LeftOutLine(m_nLeftOut));
    SetDlgItemText(IDC_IMPORT_EMPTY_NOTE, note);
    ::ShowWindow(GetDlgItem(IDC_IMPORT_EMPTY_NOTE), empty ? SW_SHOW : SW_HIDE);
    m_lvBookmarks.ShowWindow(empty ? SW_HIDE : SW_SHOW);
    ::EnableWindow(GetDlgItem(IDC_IMPORT_SELECT_ALL), empty ? FALSE : TRUE);
    ::EnableWindow(GetDlgItem(IDC_IMPORT_SELECT_NONE), empty ? FALSE : TRUE);
    if (empty)
        TRACE1(u"CImportPropSheet_IEFavorites::FillBookmarks. %s\r\n", note);
    else
        FitColumns();
}

QString CImportPropSheet_IEFavorites::LeftOutLine(int count)
{
    if (count <= 0)
        return QString();
    return (count == 1 ? QStringLiteral("1 bookmark was") : QStringLiteral("%1 bookmarks were").arg(count))
        + QStringLiteral(" left out: only http and https addresses up to %1 characters.")
              .arg(GroupedCount(kMaxPageAddressLength));
}

QString CImportPropSheet_IEFavorites::EmptyListNote() const
{
    const auto quoted = [](const QString& path) { return QStringLiteral("\n    %1\n").arg(path); };
    QString text = QStringLiteral("No bookmarks were found.\n\n");
    if (m_pData->m_nSource == 0) {
        const QString folder = m_pData->m_favoritesReader.Folder();
        text += QStringLiteral("The Internet Explorer import reads the Internet shortcut files (*.url) in the folder")
            + quoted(folder) + QStringLiteral("and in the folders below it. ");
        text += taluvo::FolderExists(folder) ? QStringLiteral("None of them holds a web address.")
                                             : QStringLiteral("That folder does not exist.");
        return text;
    }
    const CFireFoxReader& reader = m_pData->m_fireFoxReader;
    const QString profiles = reader.Folder() + QStringLiteral("/profiles.ini");
    const QStringList places = reader.FoldersLookedAt();
    if (places.size() > 1 && !FileExists(profiles)) {
        text += QStringLiteral("The FireFox import reads the file bookmarks.html of the first profile that the "
                               "file profiles.ini names, and looks for that file in");
        for (qsizetype i = 0; i < places.size(); ++i)
            text += (i == 0 ? QString() : QStringLiteral("and in"))
                + quoted(places[i] + QStringLiteral("/profiles.ini"));
        return text + QStringLiteral("Neither of them exists.");
    }
    text += QStringLiteral("The FireFox import reads the file bookmarks.html of the first profile that")
        + quoted(profiles) + QStringLiteral("names. ");
    if (!FileExists(profiles))
        return text + QStringLiteral("That file does not exist.");
    const QString bookmarks = reader.BookmarksPath();
    if (bookmarks.isEmpty())
        return text
            + QStringLiteral("It names no profile the program can read (section Profile0 with Name, "
                             "IsRelative and Path).");
    if (!FileExists(bookmarks))
        return text + QStringLiteral("The profile's file") + quoted(bookmarks)
            + QStringLiteral("does not exist: FireFox writes it only when asked to, when the setting "
                             "browser.bookmarks.autoExportHTML is true (about:config) or when the bookmarks are "
                             "exported to HTML into the profile's folder.");
    // A file that could not be read is not one without links.
    if (!reader.LastFailure().isEmpty())
        return text + reader.LastFailure();
    return text + QStringLiteral("Its file") + quoted(bookmarks) + QStringLiteral("holds no link with a web address.");
}

void CImportPropSheet_IEFavorites::FitColumns()
{
    // The address is what tells bookmarks apart: it gets the room the names do not need, and the
    // last column fills the list, so no space stays empty beside a cut address.
    m_lvBookmarks.SetColumnWidth(0, LVSCW_AUTOSIZE);
    m_lvBookmarks.SetColumnWidth(1, LVSCW_AUTOSIZE);
    const int names = m_lvBookmarks.GetColumnWidth(0);
    const int addresses = m_lvBookmarks.GetColumnWidth(1);
    m_lvBookmarks.SetColumnWidth(0, names);
    m_lvBookmarks.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER);
    const int room = names + m_lvBookmarks.GetColumnWidth(1);
    if (m_lvBookmarks.GetColumnWidth(1) >= addresses)
        return;
    // Names give way down to a quarter of the list before an address is cut.
    m_lvBookmarks.SetColumnWidth(0, std::max(room - addresses, std::min(names, room / 4)));
    m_lvBookmarks.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER);
}

void CImportPropSheet_IEFavorites::WalkFavoritesTree(const SFavoriteNode* head, CImportPropSheet_IEFavorites& page,
    void (CImportPropSheet_IEFavorites::*add)(const QString&, const QString&))
{
    if (!head)
        return;
    for (const SFavoriteNode* folder = head->m_pNextFolder; folder; folder = folder->m_pNextFolder)
        WalkFavoritesTree(folder->m_pChild, page, add);
    for (const SFavoriteNode* link = head->m_pNextLink; link; link = link->m_pNextLink)
        (page.*add)(link->m_pszName, link->m_pszUrl);
}

void CImportPropSheet_IEFavorites::AddBookmark(const QString& name, const QString& url)
{
    // Only what a check can fetch is listed: a shortcut or bookmark may point at a file, a script
    // or a desktop file, which the program would later hand to the desktop to open, or hold an
    // address no check would send.
    if (IsAddressTooLong(url)) {
        TRACE1(u"CImportPropSheet_IEFavorites::AddBookmark. Left out \"%s\": its address has %d characters.\r\n",
            taluvo::OneLine(ShownInCell(name)), int(url.size()));
        ++m_nLeftOut;
        return;
    }
    if (!taluvo::shell::IsWebAddress(url)) {
        TRACE1(u"CImportPropSheet_IEFavorites::AddBookmark. Left out \"%s\": \"%s\" is no http or https address.\r\n",
            taluvo::OneLine(name), taluvo::OneLine(url));
        ++m_nLeftOut;
        return;
    }
    // The list keeps the texts it is given beside what it shows, and gives them back as they were;
    // a name too long for its cell is kept whole here instead.
    const int row = m_lvBookmarks.AddItem(ShownInCell(name));
    if (row < 0)
        return;
    m_lvBookmarks.SetItemText(row, 1, ImportedAddress(url));
    if (name.size() > kMaxCellText) {
        m_wholeNames.push_back(name);
        m_lvBookmarks.SetItemData(row, m_wholeNames.size());
    }
}

QString CImportPropSheet_IEFavorites::RowName(int row) const
{
    const DWORD_PTR whole = m_lvBookmarks.GetItemData(row);
    return whole > 0 && whole <= m_wholeNames.size() ? m_wholeNames[whole - 1] : m_lvBookmarks.GetItemText(row, 0);
}

LRESULT CImportPropSheet_IEFavorites::OnSelectAll(WORD, WORD, HWND, BOOL&)
{
    for (int row = 0; row < m_lvBookmarks.GetItemCount(); ++row)
        m_lvBookmarks.SetCheckState(row, TRUE);
    return 0;
}

LRESULT CImportPropSheet_IEFavorites::OnSelectNone(WORD, WORD, HWND, BOOL&)
{
    for (int row = 0; row < m_lvBookmarks.GetItemCount(); ++row)
        m_lvBookmarks.SetCheckState(row, FALSE);
    return 0;
}

INT_PTR CImportPropSheet_IEFavorites::OnWizardFinish()
{
    SImportOutcome outcome;
    QString failure;
    int chosen = 0;
    {
        // The import is one transaction on this thread, and no event is served until it ends (a
        // check result stored meanwhile would join the transaction): the pointer says so first.
        const CBusyCursor busy;
        failure = StoreChosen(outcome, chosen);
    }
    if (!failure.isEmpty()) {
        // Nothing was stored: the wizard stays open, so the user can try again or cancel.
        MessageBox(failure, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        return TRUE;
    }
    if (outcome.m_bNoRoom) {
        RefuseForRoom(outcome);
        return TRUE;
    }
    m_pData->m_nGroupId = outcome.m_nGroupId;
    m_pData->m_bNewGroup = outcome.m_bNewGroup ? TRUE : FALSE;
    SayAlreadyThere(outcome, chosen);
    return FALSE;
}

void CImportPropSheet_IEFavorites::SayAlreadyThere(const SImportOutcome& outcome, int chosen)
{
    // A bookmark the group held already (or that the import itself repeated) is not stored again;
    // without a word the user would look for pages that never came.
    const int already = chosen - outcome.m_nAdded;
    if (already <= 0)
        return;
    const QString text = already == 1
        ? taluvo::Format(u"%d of %d bookmarks imported: 1 was in the group already.", outcome.m_nAdded, chosen)
        : taluvo::Format(
            u"%d of %d bookmarks imported: %d were in the group already.", outcome.m_nAdded, chosen, already);
    TRACE1(u"CImportPropSheet::CImportPropSheet_IEFavorites<>::OnWizardFinish. %s\r\n", text);
    MessageBox(text, QStringLiteral("Import bookmarks"), MB_OK | MB_ICONINFORMATION);
}

QString CImportPropSheet_IEFavorites::StoreChosen(SImportOutcome& outcome, int& chosenCount)
{
    DoDataExchange(TRUE);
    const int selected = m_cbGroups.GetCurSel();
    const WORD nGroupId = selected >= 0 ? static_cast<WORD>(m_cbGroups.GetItemData(selected)) : kNewImportGroup;
    std::vector<SImportedBookmark> chosen;
    for (int row = 0; row < m_lvBookmarks.GetItemCount(); ++row) {
        if (m_lvBookmarks.GetCheckState(row))
            chosen.push_back({ RowName(row), m_lvBookmarks.GetItemText(row, 1) });
    }
    chosenCount = static_cast<int>(chosen.size());
    try {
        const auto interval = static_cast<uint32_t>(g_prefs.GetParam(kDefaultUpdateInterval)->GetInt());
        AUTO_DB_LOCKER_ON(*m_pData->m_pLock);
        try {
            outcome = StoreImportedBookmarks(*m_pData->m_pDB, nGroupId, QString::fromUtf16(kImportedGroupTitle),
                m_bClearGroup != FALSE, chosen, interval);
        } catch (const CSqlException& e) {
            throw CCmnException(SqlErrorText(e));
        }
    } catch (CCmnException& e) {
        TRACE0(u"CImportPropSheet::CImportPropSheet_IEFavorites<>::OnWizardFinish - Exception. Error: %s\r\n",
            e.GetMessage());
        return e.GetShortText();
    }
    return QString();
}

void CImportPropSheet_IEFavorites::RefuseForRoom(const SImportOutcome& outcome)
{
    QString text = taluvo::Format(u"Nothing was imported: the chosen bookmarks would add %d pages, and only %d more "
                                  u"can be imported. The program holds at most 65,534 pages.",
        outcome.m_nNeeded, outcome.m_nRoom);
    if (m_bClearGroup)
        text += QStringLiteral("\nThe pages that \"Clear group before import\" removes count until the new ones are "
                               "in.");
    text += taluvo::Format(u"\n\nChoose at most %d new bookmarks.", outcome.m_nRoom);
    MessageBox(text, QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
}

// ---------------------------------------------------------------------------------------------
// Sheet

CImportPropSheet::CImportPropSheet(CConnectionOwner* lock, CSqlDatabase* db, std::vector<QByteArray> titles,
    std::vector<WORD> ids, const QString& caption, UINT startPage, HWND parent)
    : CPropertySheetImpl<CImportPropSheet>(caption, startPage, parent)
    , m_data(lock, db, std::move(titles), std::move(ids))
    , m_listPage(&m_data)
    , m_sourcePage(&m_data)
{
    SetWizardMode();
    // A page that cannot be made is left out; the wizard runs with the other.
    AddPage(m_sourcePage);
    AddPage(m_listPage);
}
