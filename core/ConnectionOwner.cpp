#include "core/ConnectionOwner.h"

#include "core/Exceptions.h"

CConnectionOwner::CConnectionOwner()
    : m_owner(std::this_thread::get_id())
{
}

void CConnectionOwner::Enter()
{
    FAIL_CHECK(IsOwnedByCaller(), QStringLiteral("The database connection was used off its own thread."));
    ++m_nDepth;
}

void CConnectionOwner::Leave()
{
    if (IsOwnedByCaller() && m_nDepth > 0)
        --m_nDepth;
}
