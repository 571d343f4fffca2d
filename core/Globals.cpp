/*
 * Defines core's globals; the listener and main window stay null until startup.
 */
#include "core/Globals.h"

#include "core/ConnectionOwner.h"

CConnectionOwner g_dbMutex;
CListener* g_pListener = nullptr;
std::atomic<HWND> g_hMainWnd { nullptr };
