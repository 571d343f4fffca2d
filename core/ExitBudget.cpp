/*
 * Waits for the remaining workers within the window's leftover budget, tracing how many outlive
 * it.
 */
#include "core/ExitBudget.h"

#include "core/DebugTracer.h"
#include "core/WorkerThread.h"

TRACE_MODULE("Taluvo");

BOOL WaitForWorkersLeft(const CExitBudget* windowBudget)
{
    // With no window budget, a fresh one leaves 9500 ms: 10000 less the 500 reserve.
    const CExitBudget budget = windowBudget ? *windowBudget : CExitBudget();
    if (CWorkerThread::WaitForAllWorkers(budget.LeftMs()))
        return TRUE;
    TRACE0(u"%d worker threads still running at exit.\r\n", CWorkerThread::RunningWorkers());
    return FALSE;
}
