#include "core/ThreadOwner.h"

#include "core/Exceptions.h"

CThreadOwner::CThreadOwner(const char* what)
    : m_owner(std::this_thread::get_id())
    , m_what(what)
{
}

void CThreadOwner::Fail(const std::source_location& where) const
{
    throw CFailException(QStringLiteral("%1 was used off its own thread (in %2).")
                             .arg(QString::fromUtf8(m_what), QString::fromUtf8(where.function_name())),
        where.file_name(), static_cast<int>(where.line()), "IsOwnedByCaller()");
}
