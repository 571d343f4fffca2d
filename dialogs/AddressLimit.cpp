/*
 * Writes counts with comma groups and builds the message for an address that is too long.
 */
#include "dialogs/AddressLimit.h"

QString GroupedCount(qsizetype count)
{
    QString digits = QString::number(count);
    // Commas go in from the right: "1234567" gets one at 4, then one at 1, giving "1,234,567".
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

QString AddressTooLongText(const QString& what, const QString& address)
{
    return QStringLiteral("%1 has %2 characters: an address may have at most %3.")
        .arg(what, GroupedCount(address.size()), GroupedCount(kMaxPageAddressLength));
}
