// Which pages are checked and when: the selections of the check-interval timer and of the group
// check, each queueing one record per page into the main window's check lists.
#pragma once

#include "engine/CheckLists.h"
#include "platform/base/WinTypes.h"

#include <QByteArray>

#include <cstdint>

class CConnectionOwner;
class CPreferences;
class CSqlDatabase;
class CSqlQuery;

// Where the checks of the main window come from and report to.
struct SCheckSource {
    CSqlDatabase& db;
    CConnectionOwner& dbMutex; // the window's thread, which alone uses db
    HWND hNotifyWnd;
    HINTERNET hInternet;
    CPreferences* pPrefs;

    SCheckTarget Target() const { return { hNotifyWnd, hInternet, pPrefs }; }
};

// The one statement that selects the pages due at now, through the index CheckDb makes: a page is
// due when its interval has passed since its last check, or when its last check lies after now
// (the clock was put back since); a page never checked (lastChecked 4294967295) is never due. Rows
// of the enabled pages of the enabled groups, the groups in their table's order and, within a
// group, the oldest check first (pages checked at the same second in the order of their ids).
QByteArray DuePagesStatement(uint32_t now);

// The page's check as F5 queues it: its row's columns, read by group and page id. Throws
// CCmnException when the page is not in the database, CSqlException for a database error.
SQueuedCheck ReadQueuedCheck(CSqlDatabase& db, WORD nGroupId, WORD nPageId);

// The interval timer's run: under the database lock, queues the due pages (DuePagesStatement) of
// the groups whose sort type the tree knows, skipping pages already running or queued, and starts
// the first check when the pending list was empty before. A database error ends the selection
// (traced); what was queued before it stays and is started.
void QueueDuePages(const SCheckSource& source, CCheckLists& lists, uint32_t now);

// The group check: queues the enabled pages of one group in the order of its sort type (any
// running page included; its turn drops it if it still runs) and starts the first check when the
// pending list was empty before. Throws CCmnException for an unknown sort type, an empty group or
// a database error ("SQL Error. ..."); pages queued before the failure stay queued and started.
void QueueGroupPages(const SCheckSource& source, CCheckLists& lists, WORD nGroupId, int sortType);

// The online check's verdict on the connected state WinInet reports (the result and flags of
// InternetGetConnectedState): offline when no connection is up at all (no interface but
// loopback), and for a dial-up (modem) connection without any dial-up link up. A LAN connection
// is online whatever the dial-up links do.
bool IsOfflineConnection(BOOL connected, DWORD flags, bool dialUpLinkUp);
