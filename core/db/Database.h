// The database file's schema and the settings row, and the scope every use of the window's
// connection is written in.
#pragma once

#include "core/ConnectionOwner.h"
#include "core/DebugTracer.h"
#include "core/Globals.h"
#include "core/Mutex.h"
#include "core/db/SqlWrapper.h"

#include <QString>

class CPreferences;

// The database's file name in the program's folder.
inline constexpr char kDatabaseFileName[] = "database.db";

// Text columns are declared TEXT so that SQLite keeps what is stored as text: a start text "0099"
// or a group title "007" must not come back as a number.
inline constexpr char kCreatePagesTable[]
    = "CREATE TABLE PAGES(id             INTEGER PRIMARY KEY, groupId        INTEGER, url            TEXT, "
      "urlBrowser     TEXT, startCheckMask TEXT, stopCheckMask  TEXT, descr          TEXT, lastChecked    INT, "
      "lastModified   INT, checkSum       INT, enable         INT, interval       INT, status         INT, "
      "errorCode      INT, httpStatusCode INT); ";
inline constexpr char kCreateGroupsTable[]
    = "CREATE TABLE GROUPS(id             INTEGER PRIMARY KEY, title          TEXT, enable         INTEGER, "
      "sortType       INTEGER, pagesOrder     BLOB);";
inline constexpr char kCreatePrefsTable[] = "CREATE TABLE PREFS (blobPrefs BLOB);";

// The pages whose stored checksum was taken of the watched part as earlier versions cut it, each
// with that checksum: made, at the first start of a version that cuts the part whole, of every
// page that had a checksum. A row holds only while the page's checksum is still the one it names.
inline constexpr char kOldCutTable[] = "OLDCUTCHECKSUMS";
inline constexpr char kCreateOldCutTable[] = "CREATE TABLE OLDCUTCHECKSUMS(id INTEGER PRIMARY KEY, checkSum INT);";

// The text a database error is shown with: "SQL Error. " and the database's message.
QString SqlErrorText(const CSqlException& e);
// SQLite's own words of a database error, without the code its message starts with.
QString SqlErrorReason(const CSqlException& e);

// Marks every page whose stored checksum is of the part as earlier versions cut it (none when the
// pages were made now): their check meets it with the old cut of the page's part. Makes the table
// of the marks, which must be missing; a failure reaches the caller and leaves nothing made.
void MarkOldCutChecksums(CSqlDatabase& db, bool pagesMadeNow);

// Creates whichever of PAGES, GROUPS and PREFS is missing (a new PREFS gets the settings row of
// prefs), then the marks of the pages holding old-cut checksums (when missing), then the indexes
// the tree and the minute's tick read by. A table's failure reaches the caller; the marks' and an
// index's are only traced (the first result stored makes the marks; an index's lack only slows).
void CheckDb(CSqlDatabase& db, CConnectionOwner& dbMutex, CPreferences& prefs);

// Replaces the PREFS row with the record of prefs, in one transaction: a failed save leaves the
// previous row. Failures are only traced; false tells the caller it failed.
bool SavePrefs(CSqlDatabase& db, CConnectionOwner& dbMutex, CPreferences& prefs);

// What was wrong with a stored settings row that could not be used as it stands, for the user.
struct SStoredPrefsProblem {
    QString what; // what was wrong; empty when the row was fine (or there was none)
    QString asidePath; // the file beside the database that holds the original row; empty when it
                       // could not be written, and then the row must stay in the database
};

// Loads the PREFS row into prefs, then reads the recipients file the settings name. Failures are
// only traced and leave the settings as they were; false tells the caller it failed.
// A row that does not decode, decodes to more bytes than the record holds, or holds values that
// would break the program is first copied whole into a new file beside the database (named with
// the date, readable by the user alone); then only the usable values are taken, the others keep
// their defaults, and problem (when given) says what happened.
bool LoadPrefs(
    CSqlDatabase& db, CConnectionOwner& dbMutex, CPreferences& prefs, SStoredPrefsProblem* problem = nullptr);

// The scope of a use of a connection, written once per scope before the connection is used:
//   AUTO_DB_LOCKER();            the window's connection m_db, owned by g_dbMutex (core/Globals.h)
//   AUTO_DB_LOCKER_ON(owner);    the connection that owner (a CConnectionOwner) stands for
// It locks nothing: the connection belongs to one thread, and the scope throws CFailException on
// any other (see core/ConnectionOwner.h). Inside the scope DB_UNLOCK() leaves it early and
// DB_LOCK() enters it again. Code said to hold the database lock is inside such a scope. The TRACE3
// lines go to the module of the file that uses the macros.
#define AUTO_DB_LOCKER_ON(owner)                                                                                       \
    TRACE3(u"AUTO_DB_LOCKER()\r\n");                                                                                   \
    CConnectionScope autoDbLocker_(owner)
#define AUTO_DB_LOCKER() AUTO_DB_LOCKER_ON(g_dbMutex)
#define DB_UNLOCK()                                                                                                    \
    do {                                                                                                               \
        TRACE3(u"DB_UNLOCK()\r\n");                                                                                    \
        g_dbMutex.Leave();                                                                                             \
    } while (0)
#define DB_LOCK()                                                                                                      \
    do {                                                                                                               \
        TRACE3(u"DB_LOCK()\r\n");                                                                                      \
        g_dbMutex.Enter();                                                                                             \
    } while (0)
