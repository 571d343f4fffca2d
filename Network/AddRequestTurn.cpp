#include "Network/AddRequestTurn.h"

#include <atomic>

namespace {

// Process-wide, as the clipboard and the main window are; a flag, so that whoever holds it need
// not be the thread that took it.
std::atomic<bool>& TurnTaken()
{
    static std::atomic<bool> taken { false };
    return taken;
}

} // namespace

CAddRequestTurn::CAddRequestTurn()
    : m_bHeld(!TurnTaken().exchange(true))
{
}

CAddRequestTurn::~CAddRequestTurn()
{
    Release();
}

void CAddRequestTurn::Release()
{
    if (m_bHeld)
        TurnTaken().store(false);
    m_bHeld = false;
}
