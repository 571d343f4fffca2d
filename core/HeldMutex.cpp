#include "core/HeldMutex.h"

#include "core/Exceptions.h"

void FailLockNotHeld(const std::source_location& where)
{
    throw CFailException(
        QStringLiteral("%1 runs under a lock its caller does not hold.").arg(QString::fromUtf8(where.function_name())),
        where.file_name(), static_cast<int>(where.line()), "IsHeldByCaller()");
}
