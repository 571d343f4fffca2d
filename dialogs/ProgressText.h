// The progress line the page dialogs show for their downloads.
#pragma once

#include "platform/base/WinTypes.h"

#include <QString>

struct SPageCtx;

// The text of a fetch worker's notice. A null string for the finished state and for states the
// line does not show.
QString UpdaterProgressText(LPARAM lParam);

// The content dialog's line after a download that brought the page's body (no error of the
// transfer): the server's refusal, a watched text not on the page, "Page contains NO DATA." for
// an empty body when reportEmpty, else nothing.
QString FinishedDownloadText(const SPageCtx& ctx, bool reportEmpty);
