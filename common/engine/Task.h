// Engine tasks: long work (decoding, encoding, copying, converting) that runs on a
// thread of the engine's own while the program polls it.
#pragma once

#include "platform/com/Com.h"

// Calling order: Start once; poll IsRunning (and GetProgress); Stop at any time;
// once IsRunning reports false, ITaskResult gives the outcome.
struct ICoreTask : IUnknown {
    // S_OK only when the work started on the task's own thread. Anything else means
    // it did not start; IsRunning then reports false.
    virtual HRESULT Start() = 0;
    // Asks the work to stop; the thread ends after its current block. The engine's own
    // tasks return once it has ended (asked from their own run, at once).
    virtual HRESULT Stop() = 0;
    // VARIANT_TRUE from Start until the work has ended.
    virtual HRESULT IsRunning(VARIANT_BOOL* running) = 0;
    // 0.0 to 1.0.
    virtual HRESULT GetProgress(float* progress) = 0;
    // The name of the work (progress dialog, undo step); may be empty.
    virtual HRESULT GetDescription(BSTR* description) = 0;
};
COM_INTERFACE_ID(ICoreTask, "{60429949-7C64-7AB5-AB6B-3C4A0DFE4508}");

// The outcome of an engine task, so that work that failed never passes for work done.
// Every object answering ICoreTask in the engine answers this too.
struct ITaskResult : IUnknown {
    // Once the last run has ended: S_OK, and *result = S_OK when the work ran to its
    // end, E_ABORT when Stop ended it early, or the failure that ended it (a file
    // that turned out broken, a full disk, a target that refused a block …).
    // Before a run has ended (never started, still running): S_FALSE and
    // *result = E_UNEXPECTED.
    virtual HRESULT GetResult(HRESULT* result) = 0;
};
COM_INTERFACE_ID(ITaskResult, "{A3C7D914-5E2B-4B0C-8F16-7D29E4B05C21}");
