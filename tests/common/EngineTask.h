// Running an engine task (ICoreTask) to its end in a test or a benchmark.
#pragma once

#include <chrono>

#include "common/engine/Task.h"
#include "tests/common/ThreadWait.h"

namespace testcommon {

// Win32's ERROR_TIMEOUT as an HRESULT: no outcome any engine task gives.
constexpr HRESULT kTaskTimedOut = HRESULT_FROM_WIN32(1460);

// Starts the task and waits for its end: its outcome (ITaskResult), the failure that kept
// it from starting, E_NOINTERFACE for an object that is no task, or kTaskTimedOut when it
// still ran at the deadline. It fails no test itself: the benchmarks use it too.
inline HRESULT RunEngineTask(IUnknown* object, std::chrono::seconds deadline = std::chrono::seconds(120),
                             std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    CComQIPtr<ICoreTask> task(object);
    CComQIPtr<ITaskResult> result(object);
    if (!task || !result) return E_NOINTERFACE;
    const HRESULT started = task->Start();
    if (started != S_OK) return FAILED(started) ? started : E_FAIL;
    if (!WaitForTaskEnd(*task, deadline, poll)) return kTaskTimedOut;
    HRESULT status = E_FAIL;
    if (result->GetResult(&status) != S_OK) return E_UNEXPECTED;
    return status;
}

}  // namespace testcommon
