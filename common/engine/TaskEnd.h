// Telling the owner of an engine task when its run ends, so that a window waiting on it
// takes the end at once instead of at its next poll (a short open otherwise stood for a
// whole tick of its progress dialog).
#pragma once

#include "platform/com/Com.h"

struct ITaskEndSink : IUnknown {
    // Once per run, on the task's own thread, after IsRunning has turned false: also
    // after a stop or a failure. Do little here; post the rest to the owner's thread.
    virtual HRESULT OnTaskEnded() = 0;
};
COM_INTERFACE_ID(ITaskEndSink, "{1E4072E5-8C5D-4D9A-B8FC-02BC6789FEEB}");

struct ITaskEndNotice : IUnknown {
    // Set before Start; null sets none. The task holds the sink until the run's end.
    virtual HRESULT SetEndSink(ITaskEndSink* sink) = 0;
};
COM_INTERFACE_ID(ITaskEndNotice, "{206C9CA4-B668-4672-AAF9-8AB55D172767}");
