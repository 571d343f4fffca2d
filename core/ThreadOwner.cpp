/*
 * Records the constructing thread as the owner and builds the failure thrown when any other thread
 * uses the object.
 */
#include "core/ThreadOwner.h"

#include "core/Exceptions.h"

CThreadOwner::CThreadOwner(const char* what)
    : m_owner(std::this_thread::get_id())
    , m_what(what)
{
}

void CThreadOwner::Fail() const
{
    throw CFailException(QStringLiteral("%1 was used off its own thread.").arg(QString::fromUtf8(m_what)), __FILE__,
        __LINE__, "IsOwnedByCaller()");
}
