// Which pages are checked and when: the selections of the check-interval timer and of the group
// check, each queueing one check per page into the main window's check lists.
#pragma once

#include "engine/CheckLists.h"
#include "platform/base/WinTypes.h"

#include <cstdint>
#include <memory>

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
};

// A check for the page of the current PAGES row: the context filled from the row and its worker
// made (not started). An address no worker takes gives a refused check (it ends as an error at its
// turn); other failures throw, leaving nothing behind.
std::unique_ptr<CPageCheck> MakePageCheck(const SCheckSource& source, CSqlQuery& row, WORD nGroupId);

// The interval timer's run: under the database lock, queues the due pages of the enabled groups
// (oldest check first within a group): a page whose interval has passed at `now`, and one last
// checked after `now` (the clock was put back since); never one not checked yet. It skips pages
// already running
// or queued, and starts the first check when the pending list was empty before. A database error
// ends the selection (traced); what was queued before it stays and is started.
void QueueDuePages(const SCheckSource& source, CCheckLists& lists, uint32_t now);

// The group check: queues the enabled pages of one group in the order of its sort type (any
// running page included; its turn drops it if it still runs) and starts the first check when the
// pending list was empty before. Throws CCmnException for an unknown sort type, an empty group or
// a database error ("SQL Error. ..."); pages queued before the failure stay queued.
void QueueGroupPages(const SCheckSource& source, CCheckLists& lists, WORD nGroupId, int sortType);

// The online check's verdict on the connected state WinInet reports (the result and flags of
// InternetGetConnectedState): offline when no connection is up at all (no interface but
// loopback), and for a dial-up (modem) connection without any dial-up link up. A LAN connection
// is online whatever the dial-up links do.
bool IsOfflineConnection(BOOL connected, DWORD flags, bool dialUpLinkUp);
