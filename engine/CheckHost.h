// The host a page's check talks to, as the check lists count it: two checks of one host never run
// at once, so a slow or dead server holds one check, not every page behind it, and no server gets
// more than one request of ours at a time.
#pragma once

#include <QString>

// The address's host name, lower-cased, with its port (the scheme's when the address names none):
// "example.org:443". An address that does not split is a host of its own (the address itself), so
// it never waits for another.
QString CheckHost(const QString& url);
