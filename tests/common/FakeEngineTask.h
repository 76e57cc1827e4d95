// The engine task side of fake filters: the fake's Start decides how a run goes by
// setting running_ and result_, Stop ends a run that still goes as aborted, and the
// polls read the fields back.
#pragma once

#include "common/engine/Task.h"
#include "platform/com/Com.h"

namespace testcommon {

template <class Derived, class... Interfaces>
class FakeEngineTask : public ComObject<Derived, Interfaces...> {
public:
    HRESULT Stop() override {
        if (running_) result_ = E_ABORT;
        running_ = false;
        return S_OK;
    }
    HRESULT IsRunning(VARIANT_BOOL* running) override {
        *running = running_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetProgress(float* progress) override {
        *progress = progress_;
        return S_OK;
    }
    HRESULT GetDescription(BSTR* text) override {
        *text = description_ ? SysAllocStringUtf8(description_) : nullptr;
        return S_OK;
    }
    // ITaskResult's, when the fake lists that interface.
    HRESULT GetResult(HRESULT* result) {
        *result = result_;
        return S_OK;
    }

protected:
    explicit FakeEngineTask(const char* description = nullptr, float progress = 0.0f)
        : description_(description), progress_(progress) {}

    bool running_ = false;
    HRESULT result_ = E_UNEXPECTED;

private:
    const char* description_;
    float progress_;
};

}  // namespace testcommon
