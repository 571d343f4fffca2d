// The longest address the program stores. A check sends no longer address (it would end every
// check as an error), so the page dialogs refuse one at OK and the import leaves one out.
#pragma once

#include "platform/inet/WinInet.h"

#include <QString>

constexpr qsizetype kMaxPageAddressLength = static_cast<qsizetype>(INTERNET_MAX_URL_LENGTH);

inline bool IsAddressTooLong(const QString& address)
{
    return address.size() > kMaxPageAddressLength;
}

// 3000 as "3,000", as the program's messages write counts.
QString GroupedCount(qsizetype count);

// "<what> has 3,000 characters: an address may have at most 2,084." for a box that refuses it.
QString AddressTooLongText(const QString& what, const QString& address);
