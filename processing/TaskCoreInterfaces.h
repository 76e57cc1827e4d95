// Stand-in declarations of the engine's task interfaces until the engine's own
// header exists; CCoreTaskWrapper switches to that header then and this file goes.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

struct ICoreTask : IUnknown {
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT IsRunning(VARIANT_BOOL* running) = 0;
    virtual HRESULT GetProgress(float* progress) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;

protected:
    ~ICoreTask() = default;
};
COM_INTERFACE_ID(ICoreTask, "{6E0F3C52-2B8D-4F7A-9C41-0D5B7E2A1F93}");

// The final status of an engine task, asked once it has stopped.
struct ITaskResult : IUnknown {
    virtual HRESULT GetResult(HRESULT* result) = 0;

protected:
    ~ITaskResult() = default;
};
COM_INTERFACE_ID(ITaskResult, "{A3C7D914-5E2B-4B0C-8F16-7D29E4B05C21}");
