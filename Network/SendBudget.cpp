/*
 * Takes bytes under the bound with a compare-and-swap loop, rechecking on each retry.
 */
#include "Network/SendBudget.h"

bool CSendBudget::TryTake(size_t bytes)
{
    size_t used = m_used.load();
    do {
        if (used + bytes > m_bound.load())
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}
