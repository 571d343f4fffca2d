#include "core/HeldMutex.h"

#include "core/Exceptions.h"

// The one throw for a failed held-lock check, from CHeldMutex or CMutex.
void FailLockNotHeld()
{
    throw CFailException(
        QStringLiteral("Code that runs under a lock was called without it."), __FILE__, __LINE__, "IsHeldByCaller()");
}
