// Which pages are checked and when: the selections of the check-interval timer and of the group
// check, each queueing one record per page into the main window's check lists.
#pragma once

#include "engine/CheckLists.h"
#include "platform/base/WinTypes.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>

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

// The minute's tick comes every kTickSeconds; a page is checked at the tick before which its
// interval passes.
constexpr uint32_t kTickSeconds = 60;

// How long the interval timer waits for the next tick, at now, after a tick that was due at dueAt
// and began at began; dueAt moves on to the next tick's time. The ticks keep a minute apart on the
// whole, however long a tick's work took or the loop kept it waiting: re-armed a minute after its
// work, every tick put the later ones off by as much, and a page checked at one tick then found,
// some intervals later, its interval passed a tick early. The first tick (dueAt unset), one more
// than a tick late (the loop held up, the machine asleep, the program offline) and one well
// before its time (not the timer's) start the count again from began. At least a millisecond.
std::chrono::milliseconds TimeToNextTick(std::chrono::steady_clock::time_point& dueAt,
    std::chrono::steady_clock::time_point began, std::chrono::steady_clock::time_point now);

// The tick's rule, at the tick that began at now: a page is due when its interval passes before
// the next tick (lastChecked + interval < now + kTickSeconds), so it is checked neither a tick late
// (a check dated a second after its tick would otherwise wait a whole tick more) nor more than a
// tick early; and when its last check lies after now (the clock was put back since). A page never
// checked (lastChecked 4294967295) is never due.
bool IsDueAtTick(uint32_t lastChecked, int64_t interval, uint32_t now);

// The one statement that selects the pages due at the tick that began at now (IsDueAtTick),
// through the indexes CheckDb makes: the id, group id and last check of each enabled page due, in
// no particular order (ReadDuePages leaves out the pages of groups that are disabled or of an
// unknown sort type, and orders the rest).
QByteArray DuePagesStatement(uint32_t now);

// The page's check as F5 queues it: its row's columns, read by group and page id. Throws
// CCmnException when the page is not in the database, CSqlException for a database error.
SQueuedCheck ReadQueuedCheck(CSqlDatabase& db, WORD nGroupId, WORD nPageId);

// The interval timer's first step: under the database lock, finds the due pages
// (DuePagesStatement) of the enabled groups whose sort type the tree knows, and keeps their keys in
// the lists' due rows in place of any an earlier tick left: group by group in the order of their
// ids and, within a group, the oldest check first (pages checked at the same second in the order of
// their ids). A database error ends the reading (traced); the rows read before it stay.
void ReadDuePages(const SCheckSource& source, CCheckLists& lists, uint32_t now);

// Queues the due rows from the first, skipping pages already running or queued, until none is left
// or timeIsUp() says so (asked after each row, so a slice queues one row at least); true when none
// is left. Each page's record is made of its row as it stands when its slice comes, under the
// database lock; a page deleted, moved to another group or disabled since the tick is passed over,
// and so is one no longer due by the tick's rule or checked since the tick read it (its check
// ended, or its waiting result was stored, between the tick's statement and its slice).
// A database error ends the slice and drops the rows left (traced). Then starts queued checks in
// the free slots (CCheckLists::CheckPendingList).
bool QueueDueSlice(const SCheckSource& source, CCheckLists& lists, const std::function<bool()>& timeIsUp);

// Reads the due pages and queues them all at once, as the two steps above.
void QueueDuePages(const SCheckSource& source, CCheckLists& lists, uint32_t now);

// The group check: queues the enabled pages of one group in the order of its sort type (any
// running page included; its turn drops it if it still runs) and starts queued checks in the free
// slots. Throws CCmnException for an unknown sort type, an empty group or
// a database error ("SQL Error. ..."); pages queued before the failure stay queued and started.
void QueueGroupPages(const SCheckSource& source, CCheckLists& lists, WORD nGroupId, int sortType);

// The online check's verdict on the connected state WinInet reports (the result and flags of
// InternetGetConnectedState): offline when no connection is up at all (no interface but
// loopback), and for a dial-up (modem) connection without any dial-up link up. A LAN connection
// is online whatever the dial-up links do.
bool IsOfflineConnection(BOOL connected, DWORD flags, bool dialUpLinkUp);
