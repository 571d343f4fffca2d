/*
 * Enter fails off the owner's thread before counting a scope; Leave counts back only there.
 */
#include "core/ConnectionOwner.h"

CConnectionOwner::CConnectionOwner() = default;

void CConnectionOwner::Enter()
{
    m_owner.Check();
    ++m_nDepth;
}

void CConnectionOwner::Leave()
{
    if (IsOwnedByCaller() && m_nDepth > 0)
        --m_nDepth;
}
